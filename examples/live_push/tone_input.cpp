/*
 * Produces the tone in blocks of whatever size is asked for. Open decides the path: a null
 * resampler afterwards means NextBlock generates at the encoder's rate directly. Otherwise it
 * resamples mono chunks into a byte buffer, cuts the block from its front and keeps the rest for
 * the next call.
 */
#include "tone_input.h"

#include <cstring>

#include "engine.h"
#include "test_signal.h"

namespace {

const int kEncoderRate = 44100;

} // namespace

ToneInput::~ToneInput() {
    if (resampler_ != nullptr) Mem_GetSysFuncSenv()->pfnAudioResampleClose(&resampler_);
}

bool ToneInput::Open(int inputRate, std::string &error) {
    inputRate_ = inputRate;
    if (inputRate == kEncoderRate) return true;
    MemSysFuncTable &table = *Mem_GetSysFuncSenv();
    if (table.pfnAudioResampleOpen != nullptr)
        resampler_ = table.pfnAudioResampleOpen(inputRate, kEncoderRate, 1);
    if (resampler_ == nullptr) {
        error = "the engine cannot resample " + std::to_string(inputRate) + " Hz input";
        return false;
    }
    return true;
}

bool ToneInput::NextBlock(int samplesPerChannel, int channels, std::vector<int16_t> &pcm) {
    if (resampler_ == nullptr) {
        NextToneBlock(samplesPerChannel, channels, position_, pcm, inputRate_);
        return true;
    }
    MemSysFuncTable &table = *Mem_GetSysFuncSenv();
    // Bytes, not samples: the buffer holds 16-bit mono. A block of 1024 samples needs 2048 bytes.
    const size_t needed = static_cast<size_t>(samplesPerChannel) * 2;
    // 10 ms of input at a time: one chunk in, one chunk out.
    const int chunkSamples = inputRate_ / 100;
    while (resampled_.size() < needed) {
        NextToneBlock(chunkSamples, 1, position_, input_, inputRate_);
        // Room for 882 samples, twice the 441 that 10 ms holds at 44,100 Hz.
        room_.resize(static_cast<size_t>(kEncoderRate / 100 * 2 * 2));
        int outLen = 0;
        if (table.pfnAudioResampleProc(resampler_, 1, inputRate_, kEncoderRate,
                                       reinterpret_cast<const uint8_t *>(input_.data()), chunkSamples * 2,
                                       room_.data(), &outLen) != 0)
            return false;
        // Only the bytes reported in outLen are kept, as a chunk's output may not fill the room.
        resampled_.insert(resampled_.end(), room_.begin(), room_.begin() + outLen);
    }
    pcm.resize(static_cast<size_t>(samplesPerChannel) * channels);
    for (int i = 0; i < samplesPerChannel; ++i) {
        int16_t sample = 0;
        std::memcpy(&sample, resampled_.data() + 2 * i, sizeof sample);
        for (int c = 0; c < channels; ++c) pcm[static_cast<size_t>(i) * channels + c] = sample;
    }
    // Bytes beyond this block stay queued, so no resampled sound is lost between calls.
    resampled_.erase(resampled_.begin(), resampled_.begin() + static_cast<std::ptrdiff_t>(needed));
    return true;
}
