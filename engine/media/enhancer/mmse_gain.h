// Log-spectral-amplitude suppression gain with a decision-directed a-priori SNR, per bin.
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

class mmseGain {
public:
    mmseGain(int32_t binCount, float frameShift);

    // Scales every bin of in by its gain against the noise powers; in and out may be the same row.
    bool apply(const std::complex<float> *in, const float *noise, std::complex<float> *out);

    float frameShift;
    int32_t binCount;
    std::vector<float> prevSnr;
    float timeConstant;
    float alpha;
    float oneMinusAlpha;
};
