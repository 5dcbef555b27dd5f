// Standard base64 with "=" padding.
#pragma once

#include <stdint.h>

// Writes 4 x ceil(n / 3) characters and a terminating zero to out; returns the text length, or 0 for a
// NULL buffer or n not above 0. out holds at least that length + 1 bytes.
int Mep_Base64Encode(char *pcOut, const uint8_t *pucIn, int iLen);
