// A synthetic voiced signal (harmonics of a gliding pitch with a syllable-like envelope, and pauses)
// in stationary white noise, for measuring the speech enhancer.
#pragma once

#include <cstdint>
#include <vector>

struct NoisyVoice {
    std::vector<float> clean;       // the voice alone, about -20 dBFS while voiced
    std::vector<float> noise;       // the white noise alone
    std::vector<bool> voiced;       // true inside a voiced segment
    std::vector<int16_t> Mixed() const;  // clean + noise as 16-bit PCM
};

// Mono at the rate given. Pauses of 0.4 s open the signal and follow every 0.8 s of voice; the noise is scaled
// so that the voice's power over the whole signal is snrDb above the noise power.
NoisyVoice MakeNoisyVoice(double seconds, double snrDb, unsigned seed, double rate = 44100.0);

// Interleaves copies of a mono signal into channels.
std::vector<int16_t> Interleave(const std::vector<int16_t> &mono, int channels);
