// Stream records as a host fills them for a 720p picture and 44.1 kHz AAC.
#pragma once

#include "mem_records.h"

inline MemVideoParam TestVideoParam(int enc_width = 1280, int enc_height = 720) {
    MemVideoParam video{};
    video.enc_width = enc_width;
    video.enc_height = enc_height;
    video.bitrate = 1500000;
    video.framerate = 25;
    return video;
}

inline MemAudioParam TestAudioParam(int channels = 2) {
    MemAudioParam audio{};
    audio.sample_rate = 44100;
    audio.channels = channels;
    audio.fmt = 1;
    audio.bitrate = 64000;
    return audio;
}
