// The x264 adapter's records, laid out by the library's own header.
#pragma once

#include <cstdint>
#include <x264.h>

#include "media/h264/mem_x264_encode.h"

// The user-data pairs of one picture, riding on its opaque pointer through x264's reordering.
struct MemX264UserData {
    uint32_t user_word[2];
    void *user_data[2];
    MemX264UserData *next;  // in the encoder's list of pictures it still holds
};

struct MemX264Encode {
    x264_t *encoder;
    x264_param_t param;
    x264_picture_t input;  // its planes point at the caller's picture while encoding
    x264_picture_t output;
    uint8_t *allocated_plane[3];  // the input planes as allocated, handed back at close
    MemX264UserData *held_user_data;
};
