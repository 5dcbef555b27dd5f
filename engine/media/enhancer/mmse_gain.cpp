#include "media/enhancer/mmse_gain.h"

#include <boost/math/special_functions/expint.hpp>
#include <cmath>

namespace {

// Boost's default policy evaluates a double argument in long double; the gain needs only double.
using DoublePolicy = boost::math::policies::policy<boost::math::policies::promote_double<false>>;

// From here on E1(v) < 2^-24, so exp(E1(v) / 2) moves r by less than half a float step: G is r itself.
const float kGainIsR = 16.0f;

// G = r exp(E1(v) / 2) with v = r gamma. At v = 0, where Ei(-v) has no finite value, the gain's limit is 0.
float LsaGain(float r, float gamma) {
    const float v = r * gamma;
    if (!(v > 0.0f)) return 0.0f;
    if (v > kGainIsR) return r;
    const double ei = boost::math::expint(-static_cast<double>(v), DoublePolicy());
    return static_cast<float>(std::exp(-0.5 * static_cast<double>(static_cast<float>(ei))) * static_cast<double>(r));
}

} // namespace

mmseGain::mmseGain(int32_t binCount, float frameShift)
    : frameShift(frameShift), binCount(binCount), prevSnr(binCount, 1.0f), timeConstant(0.396f),
      alpha(static_cast<float>(std::exp(static_cast<double>(frameShift / -timeConstant)))),
      oneMinusAlpha(static_cast<float>(1.0 - static_cast<double>(alpha))) {}

bool mmseGain::apply(const std::complex<float> *in, const float *noise, std::complex<float> *out) {
    for (int32_t k = 0; k < binCount; ++k) {
        const std::complex<float> y = in[k];
        const float power = y.real() * y.real() + y.imag() * y.imag();
        float gamma = 1000.0f;
        if (noise[k] > 1e-10f) {
            float g = power / noise[k];
            if (g < 0.001f) g = 0.001f;
            gamma = g <= 1000.0f ? g : 1000.0f;
        }
        const float excess = gamma - 1.0f > 0.0f ? gamma - 1.0f : 0.0f;
        float xi = excess * oneMinusAlpha + prevSnr[k] * alpha;
        if (!(xi > 0.0f)) xi = 0.0f;
        const float r = static_cast<float>(static_cast<double>(xi) / (static_cast<double>(xi) + 1.0));
        const float gain = LsaGain(r, gamma);
        out[k] = std::complex<float>(y.real() * gain, y.imag() * gain);
        prevSnr[k] = (gain * gamma) * gain;
    }
    return true;
}
