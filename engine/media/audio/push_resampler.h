// webrtc-audio-processing exports its 16-bit push resampler without a header; this declaration matches the
// library's layout (the virtual destructor is its only virtual function).
#pragma once

#include <cstddef>
#include <cstdint>

namespace webrtc {

class PushSincResampler;

template <typename T>
class PushResampler {
public:
    PushResampler();
    virtual ~PushResampler();

    // 0, or -1 for a rate of 0 or less or a channel count other than 1 or 2.
    int InitializeIfNeeded(int src_hz, int dst_hz, int num_channels);
    // Exactly 10 ms of interleaved input in; the number of samples written, or -1.
    int Resample(const T *src, size_t src_length, T *dst, size_t dst_capacity);

private:
    PushSincResampler *sinc_;
    PushSincResampler *sinc_right_;
    int src_hz_;
    int dst_hz_;
    int channels_;
    T *src_left_;
    T *src_right_;
    T *dst_left_;
    T *dst_right_;
};

extern template class PushResampler<int16_t>;

} // namespace webrtc

static_assert(sizeof(webrtc::PushResampler<int16_t>) == 72, "must match the library's object size");
