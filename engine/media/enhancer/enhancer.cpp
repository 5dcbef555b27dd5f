/*
 * Denoises a stream of PCM chunks: each chunk becomes overlapping spectra, every frame updates a
 * noise estimate, and its bins are scaled against that before resynthesis. Spectra are held until
 * the first estimate is complete, then processed together, so output starts late but no frame is
 * dropped. Sample, noise, gain and overlap state persists between calls, so one object serves one
 * stream, fed in order.
 */
#include "media/enhancer/enhancer.h"

#include <cstdlib>

namespace {

const float kClampLimit = 0.9999f;

} // namespace

enhancer::enhancer()
    : frameSize(1024), hopSize(512), frameShift(enhancerFrameShift), binCount(513), ready(false),
      noisePsd(binCount, 0.0f), heldSpectra(), tracker(binCount, frameShift), gain(binCount, frameShift),
      transform(frameSize, hopSize) {}

std::vector<float> enhancer::enhance(const float *samples, int32_t count) {
    spectrum spec = transform.analyze(samples, count);
    const int32_t frames = static_cast<int32_t>(spec.shape()[0]);
    if (frames < 1) return {};
    if (ready) return processFrames(spec, frames);

    // The tracker needs int(0.064 / 0.01161 + 1) = 6 frames here, so 1024 + 5 x 512 = 3584 samples
    // must arrive before any output.
    for (int32_t d = 0; d < frames && !ready; ++d) ready = tracker.addInitFrame(spec.data() + d * binCount);
    heldSpectra.push_back(std::move(spec));
    if (!ready) return {};

    std::vector<float> out;
    for (spectrum &held : heldSpectra) {
        std::vector<float> part = processFrames(held, static_cast<int32_t>(held.shape()[0]));
        out.insert(out.end(), part.begin(), part.end());
    }
    heldSpectra.clear();
    return out;
}

std::vector<float> enhancer::processFrames(spectrum &spec, int32_t frames) {
    for (int32_t d = 0; d < frames; ++d) {
        std::complex<float> *row = spec.data() + d * binCount;
        // The gain reads this frame's noise estimate, so the update comes first; the gain then
        // overwrites the row in place.
        tracker.update(row, noisePsd.data());
        gain.apply(row, noisePsd.data(), row);
    }
    std::vector<float> y = transform.synthesize(spec);
    for (float &v : y) {
        // The negated comparison also catches a NaN, which becomes 0.9999, so the later int16_t
        // cast stays in range (at most 32763).
        if (!(v < kClampLimit)) v = kClampLimit;
        if (!(v > -kClampLimit)) v = -kClampLimit;
    }
    return y;
}

int16_t *enhancer_enhanceSpeech(enhancer *pEnhancer, const int16_t *samples, int32_t count, int32_t *outCount) {
    if (pEnhancer == nullptr || outCount == nullptr || count < 0 || (samples == nullptr && count > 0))
        return nullptr;
    try {
        std::vector<float> x(count);
        for (int32_t i = 0; i < count; ++i) x[i] = static_cast<float>(samples[i]) / 32767.0f;
        std::vector<float> y = pEnhancer->enhance(x.data(), count);
        // Null here may just mean that the input was buffered.
        if (y.empty()) return nullptr;
        int16_t *out = static_cast<int16_t *>(malloc(y.size() * sizeof(int16_t)));
        if (out == nullptr) return nullptr;
        for (size_t i = 0; i < y.size(); ++i) out[i] = static_cast<int16_t>(y[i] * 32767.0f);
        *outCount = static_cast<int32_t>(y.size());
        return out;
    } catch (...) {
        return nullptr;
    }
}
