// The user-data SEI unit that carries a host text behind a picture's slice.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Bytes of work room for a text of n bytes (the text and its zero byte): for the base64 text, and for a
// whole unit with its 4-byte length.
size_t Mep_RtmpSeiRoom(int iLen);
// Writes the unit with its 4-byte length for the n bytes at pcText and identifier index 0 to 4 (any other
// is taken as 0) into out, which holds Mep_RtmpSeiRoom(n) bytes; returns the bytes written, or 0.
int Mep_RtmpBuildSei(uint8_t *pucOut, const char *pcText, int iLen, int iIndex);
