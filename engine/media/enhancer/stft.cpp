/*
 * Turns a sample stream into rows of spectrum bins and back. Analysis keeps the samples that do
 * not yet fill a frame and puts them ahead of the next call's; synthesis adds each inverse frame
 * to the tail of the one before and emits one hop. Both apply the same window and use frameBuf as
 * scratch, so calls on one object must not overlap in time, and spectra must be synthesized in
 * stream order.
 */
#include "media/enhancer/stft.h"

#include <cmath>
#include <cstdlib>
#include <new>

std::vector<float> makeWindow(int32_t frameSize, int32_t hopSize) {
    std::vector<float> window(frameSize);
    for (int32_t n = 0; n < frameSize; ++n) {
        // The window is applied in both analysis and synthesis, so the square root makes the
        // combined weight a Hamming curve.
        const double hamming = 0.54 - 0.46 * std::cos(n * 6.283185307179586 / frameSize);
        window[n] = static_cast<float>(std::sqrt(hamming));
    }
    // For 1024 and 512 the sum is 0.08 + 1.0 = 1.08, and it is the same at every offset within a
    // hop. After the division the overlapped squared windows add up to 1 / 1.1, so an unchanged
    // spectrum returns at about 0.91 of its level.
    float sum = 0.0f;
    for (int32_t k = 0; k < frameSize; k += hopSize) sum += window[k] * window[k];
    const float norm = static_cast<float>(std::sqrt(static_cast<double>(sum) * 1.1));
    for (float &w : window) w = w / norm;
    return window;
}

namespace {

template <typename T> T *AllocArray(int32_t count) { return static_cast<T *>(malloc(sizeof(T) * count)); }

} // namespace

stft::stft(int32_t frameSize, int32_t hopSize)
    : forwardPlan(kiss_fftr_alloc(frameSize, 0, nullptr, nullptr)),
      inversePlan(kiss_fftr_alloc(frameSize, 1, nullptr, nullptr)),
      spectrumBuf(AllocArray<kiss_fft_cpx>(frameSize / 2 + 1)),
      inverseInput(AllocArray<kiss_fft_cpx>(frameSize / 2 + 1)), inverseOutput(AllocArray<float>(frameSize)),
      frameSize(frameSize), hopSize(hopSize),
      binCount(frameSize / 2 + 1), window(makeWindow(frameSize, hopSize)), frameBuf(frameSize, 0.0f), leftover(),
      overlapTail(frameSize - hopSize, 0.0f) {
    // One check covers every plan and buffer, so the other methods use them without testing for
    // null.
    if (!forwardPlan || !inversePlan || !spectrumBuf || !inverseInput || !inverseOutput) throw std::bad_alloc();
}

spectrum stft::analyze(const float *samples, int32_t count) {
    const int32_t held = static_cast<int32_t>(leftover.size());
    if (held + count < frameSize) {
        leftover.insert(leftover.end(), samples, samples + count);
        return spectrum();
    }
    // With 576 samples held and 1000 new ones this gives (1576 - 1024) / 512 + 1 = 2 frames; 1024
    // samples are consumed and 552 stay.
    const int32_t frames = (held + count - frameSize) / hopSize + 1;
    spectrum spec(boost::extents[frames][binCount]);
    for (int32_t d = 0; d < frames; ++d) {
        const int32_t start = d * hopSize;
        if (start < held) {
            // The frame begins in the samples left over from earlier calls.
            const int32_t fromLeftover = held - start;
            // The leftover is always shorter than a frame, so the new samples supply the rest.
            for (int32_t i = 0; i < fromLeftover; ++i) frameBuf[i] = window[i] * leftover[start + i];
            for (int32_t i = fromLeftover; i < frameSize; ++i)
                frameBuf[i] = window[i] * samples[i - fromLeftover];
        } else {
            const float *frame = samples + (start - held);
            for (int32_t i = 0; i < frameSize; ++i) frameBuf[i] = window[i] * frame[i];
        }
        kiss_fftr(forwardPlan.get(), frameBuf.data(), spectrumBuf.get());
        const kiss_fft_cpx *bins = spectrumBuf.get();
        std::complex<float> *row = spec.data() + static_cast<size_t>(d) * binCount;
        for (int32_t k = 0; k < binCount; ++k) row[k] = std::complex<float>(bins[k].r, bins[k].i);
    }
    const int32_t consumed = frames * hopSize;
    // The consumed hops can end inside the old leftover: with 800 held and 300 new, 512 go, and
    // 288 old plus all 300 new samples remain.
    if (consumed < held) {
        leftover.erase(leftover.begin(), leftover.begin() + consumed);
        leftover.insert(leftover.end(), samples, samples + count);
    } else {
        leftover.assign(samples + (consumed - held), samples + count);
    }
    return spec;
}

std::vector<float> stft::synthesize(spectrum &spec) {
    const int32_t frames = static_cast<int32_t>(spec.shape()[0]);
    std::vector<float> out;
    out.reserve(static_cast<size_t>(frames) * hopSize);
    for (int32_t d = 0; d < frames; ++d) {
        std::complex<float> *row = spec.data() + static_cast<size_t>(d) * binCount;
        row[binCount - 1].imag(0.0f);
        kiss_fft_cpx *input = inverseInput.get();
        for (int32_t k = 0; k < binCount; ++k) input[k] = {row[k].real(), row[k].imag()};
        kiss_fftri(inversePlan.get(), input, inverseOutput.get());
        const float *frame = inverseOutput.get();
        // A kiss_fftr and kiss_fftri round trip multiplies by frameSize, which the division
        // undoes.
        for (int32_t i = 0; i < frameSize; ++i) frameBuf[i] = window[i] * (frame[i] / static_cast<float>(frameSize));
        // The old tail must be added before the loop below replaces it. The stream's first frame
        // meets a tail of zeros, so its first hop fades in with the window.
        for (int32_t i = 0; i < frameSize - hopSize; ++i) frameBuf[i] += overlapTail[i];
        out.insert(out.end(), frameBuf.begin(), frameBuf.begin() + hopSize);
        for (int32_t i = hopSize; i < frameSize; ++i) overlapTail[i - hopSize] = frameBuf[i];
    }
    return out;
}
