// The pieces of a channel's sends that other files and the tests use.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Logs "%s need [%llu]ms" when more than 100 ms have passed since the start time: a slow step of a send.
void checkDelayTime(const char *step, uint64_t startMs);

// Standard base64 with "=" padding. Writes 4 x ceil(n / 3) characters and a terminating zero to out;
// returns the text length, or 0 for a NULL buffer or n not above 0. out holds at least that length + 1 bytes.
int Mep_Base64Encode(char *out, const uint8_t *in, int len);

// The user-data SEI unit that carries a host text behind a picture's slice.
// Bytes of work room for a text of n bytes (the text and its zero byte): for the base64 text, and for a
// whole unit with its 4-byte length.
size_t Mep_RtmpSeiRoom(int len);
// Writes the unit with its 4-byte length for the n bytes at text and identifier index 0 to 4 (any other
// is taken as 0) into out, which holds Mep_RtmpSeiRoom(n) bytes; returns the bytes written, or 0.
int Mep_RtmpBuildSei(uint8_t *out, const char *text, int len, int index);
