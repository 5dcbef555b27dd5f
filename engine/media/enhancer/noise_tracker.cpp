#include "media/enhancer/noise_tracker.h"

#include <cmath>

namespace {

float BinPower(const std::complex<float> &y) { return y.real() * y.real() + y.imag() * y.imag(); }

float Smoothing(float frameShift, float timeConstant) {
    return static_cast<float>(std::exp(static_cast<double>(frameShift / -timeConstant)));
}

float Complement(float a) { return static_cast<float>(1.0 - static_cast<double>(a)); }

} // namespace

trackerConstants::trackerConstants(float frameShift)
    : aN(Smoothing(frameShift, 0.0717f)), oneMinusAN(Complement(aN)), aP(Smoothing(frameShift, 0.152f)),
      oneMinusAP(Complement(aP)), xiOpt(static_cast<float>(std::pow(10.0, 1.5))),
      c(static_cast<float>(1.0 / (1.0 + static_cast<double>(xiOpt)) - 1.0)),
      onePlusXiOpt(static_cast<float>(1.0 + static_cast<double>(xiOpt))) {}

const trackerConstants &noiseTracker::constants(float frameShift) {
    static const trackerConstants shared(frameShift);
    return shared;
}

noiseTracker::noiseTracker(int32_t binCount, float frameShift)
    : initDuration(0.064f), initScale(0.5f), initFrames(static_cast<int32_t>(initDuration / frameShift + 1.0f)),
      framesSeen(0), frameShift(frameShift), binCount(binCount), noisePower(binCount, 0.0f),
      presenceMean(binCount, initScale) {
    constants(frameShift);
}

bool noiseTracker::addInitFrame(const std::complex<float> *row) {
    if (framesSeen == initFrames) return true;
    for (int32_t k = 0; k < binCount; ++k) noisePower[k] += BinPower(row[k]);
    if (++framesSeen < initFrames) return false;
    const float scale = initScale / static_cast<float>(initFrames);
    for (float &lambda : noisePower) lambda = scale * lambda;
    return true;
}

bool noiseTracker::update(const std::complex<float> *row, float *out) {
    const trackerConstants &consts = constants(frameShift);
    const float cap99 = static_cast<float>(1.0 - 0.01f);
    for (int32_t k = 0; k < binCount; ++k) {
        const float power = BinPower(row[k]);
        float &lambda = noisePower[k];
        float p = 1.0f;
        if (lambda >= 1e-10f) {
            const float t = power * consts.c / lambda;
            // Below -104 the exponential rounds to a float 0 and p is exactly 1: a strong bin needs no exp.
            if (!(t < -104.0f)) {
                const float scaled = static_cast<float>(std::exp(static_cast<double>(t))) * consts.onePlusXiOpt;
                p = static_cast<float>(1.0 / (static_cast<double>(scaled) + 1.0));
            }
        }
        presenceMean[k] = presenceMean[k] * consts.aP + consts.oneMinusAP * p;
        const float cap = presenceMean[k] > 0.99f ? cap99 : 1.0f;
        if (!(p <= cap)) p = cap;
        lambda = (power * (1.0f - p) + lambda * p) * consts.oneMinusAN + lambda * consts.aN;
        out[k] = lambda;
    }
    return true;
}
