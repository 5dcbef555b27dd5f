// The tone that live_push encodes, generated in mono at the chosen input rate and, when that is not the
// encoder's 44,100 Hz, resampled through the resampler of the engine's platform table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ToneInput {
public:
    ToneInput() = default;
    ~ToneInput();
    ToneInput(const ToneInput &) = delete;
    ToneInput &operator=(const ToneInput &) = delete;

    // Needs the platform table filled (Mem_LoadSysFuncs). False with a message in error.
    bool Open(int inputRate, std::string &error);
    // The next block at 44,100 Hz, every channel a copy of the mono tone. False when resampling fails.
    bool NextBlock(int samplesPerChannel, int channels, std::vector<int16_t> &pcm);

private:
    int inputRate_ = 44100;
    void *resampler_ = nullptr;
    int64_t position_ = 0;
    std::vector<int16_t> input_;
    std::vector<uint8_t> resampled_;  // 44,100 Hz bytes not handed out yet
    std::vector<uint8_t> room_;
};
