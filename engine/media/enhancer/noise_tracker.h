// Per-bin noise power estimate for the speech enhancer: half the mean power of the first frames, then a
// recursive update weighted by the probability that speech is present in the bin.
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

// Smoothing factors and the fixed a-priori SNR of the update; they depend on the frame shift alone.
struct trackerConstants {
    explicit trackerConstants(float frameShift);
    float aN, oneMinusAN;
    float aP, oneMinusAP;
    float xiOpt, c, onePlusXiOpt;
};

class noiseTracker {
public:
    noiseTracker(int32_t binCount, float frameShift);

    // Adds one frame to the initial estimate; true once it is complete.
    bool addInitFrame(const std::complex<float> *row);
    // Updates the estimate from one frame and copies it to out.
    bool update(const std::complex<float> *row, float *out);

    float initDuration;
    float initScale;
    int32_t initFrames;
    int32_t framesSeen;
    float frameShift;
    int32_t binCount;
    std::vector<float> noisePower;
    std::vector<float> presenceMean;

private:
    // One set for every tracker, built on first use; all trackers share the enhancer's frame shift.
    static const trackerConstants &constants(float frameShift);
};
