// Short-time Fourier transform of the speech enhancer: windowed frames of N samples every H samples
// through kissfft's real FFT, and the inverse with overlap-add.
#pragma once

#include <boost/multi_array.hpp>
#include <complex>
#include <cstdlib>
#include <cstdint>
#include <kissfft/kiss_fftr.h>
#include <memory>
#include <vector>

// Frames (oldest first) by bins, rows stored one after the other.
using spectrum = boost::multi_array<std::complex<float>, 2>;

// Square root of the periodic Hamming window, scaled so that analysis and synthesis overlap-add to 1/1.1.
std::vector<float> makeWindow(int32_t frameSize, int32_t hopSize);

class stft {
public:
    stft(int32_t frameSize, int32_t hopSize);

    // Spectra of every frame completed by these samples and those left over from earlier calls.
    spectrum analyze(const float *samples, int32_t count);
    // Overlap-adds the frames; H samples per frame. Zeroes each row's last imaginary part in place.
    std::vector<float> synthesize(spectrum &spec);

private:
    // kissfft's plans and the work arrays come from malloc and go back with free.
    struct freeDeleter {
        void operator()(void *block) const { free(block); }
    };
    template <typename T> using mallocPtr = std::unique_ptr<T, freeDeleter>;

    mallocPtr<kiss_fftr_state> forwardPlan;
    mallocPtr<kiss_fftr_state> inversePlan;
    mallocPtr<kiss_fft_cpx> spectrumBuf;
    mallocPtr<kiss_fft_cpx> inverseInput;
    mallocPtr<float> inverseOutput;
    int32_t frameSize, hopSize, binCount;
    std::vector<float> window;
    std::vector<float> frameBuf;
    std::vector<float> leftover;
    std::vector<float> overlapTail;
};
