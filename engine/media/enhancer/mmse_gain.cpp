#include "media/enhancer/mmse_gain.h"

#include "media/enhancer/four_lanes.h"

#include <algorithm>
#include <boost/math/special_functions/expint.hpp>
#include <cmath>
#include <cstddef>

namespace {

// Boost's default policy evaluates a double argument in long double; the gain needs only double.
using DoublePolicy = boost::math::policies::policy<boost::math::policies::promote_double<false>>;

// From here on E1(v) < 2^-24, so exp(E1(v) / 2) moves r by less than half a float step: G is r itself.
const float kGainIsR = 16.0f;

// Most bins of speech in noise have a small v. There E1(v) = -euler - ln v + S(v) with the quickly
// converging series S(v) = sum over n >= 1 of (-1)^(n+1) v^n / (n n!), and exp(E1(v) / 2) is
// exp(-euler / 2) v^(-1/2) H(v) with H(v) = exp(S(v) / 2), itself a power series: the gain needs neither
// Boost's general evaluation nor a second exponential.
const float kSmallV = 0.125f;
constexpr double kEuler = 0.57721566490153286061;
constexpr double kHalfExpMinusEuler = 0.74930600128844904;  // exp(-euler / 2)
constexpr int kSeriesTerms = 9;   // S(v) within 3e-16 for v <= 1/8
constexpr int kHalfExpTerms = 11; // H(v) within 2e-17 relative for v <= 1/8

// Both series' coefficients, highest power first: S(v) / v, and H(v) from n h_n = sum k u_k h_(n-k) with
// u_k = s_k / 2, the rule for the exponential of a power series.
struct SmallVSeries {
    double s[kSeriesTerms];
    double h[kHalfExpTerms];
    constexpr SmallVSeries() : s(), h() {
        double u[kHalfExpTerms] = {}, factorial = 1.0;
        for (int n = 1; n < kHalfExpTerms; ++n) {
            factorial *= n;
            u[n] = (n % 2 ? 0.5 : -0.5) / (n * factorial);
            if (n <= kSeriesTerms) s[kSeriesTerms - n] = 2.0 * u[n];
        }
        double ascending[kHalfExpTerms] = {1.0};
        for (int n = 1; n < kHalfExpTerms; ++n) {
            double sum = 0.0;
            for (int k = 1; k <= n; ++k) sum += k * u[k] * ascending[n - k];
            ascending[n] = sum / n;
        }
        for (int n = 0; n < kHalfExpTerms; ++n) h[kHalfExpTerms - 1 - n] = ascending[n];
    }
};
constexpr SmallVSeries kSmallVSeries;

template <size_t N> double Horner(const double (&c)[N], double x) {
    double sum = c[0];
    for (size_t i = 1; i < N; ++i) sum = sum * x + c[i];
    return sum;
}

// ln x for two positive normal doubles, within a step of the library's logarithm but two at a time:
// x = m 2^e with m in [sqrt(1/2), sqrt(2)), ln m = 2 atanh(s) = 2 (s + s^3/3 + s^5/5 + ...) with
// s = (m - 1) / (m + 1), |s| < 0.172, so that eleven terms suffice.
struct AtanhTerms {
    double c[11];
    constexpr AtanhTerms() : c() {
        for (int k = 0; k < 11; ++k) c[10 - k] = 1.0 / (2 * k + 1);
    }
};
constexpr AtanhTerms kAtanh;

__m128d LogOfPositive(__m128d x) {
    const __m128i bits = _mm_castpd_si128(x);
    const __m128i fraction = _mm_set1_epi64x(0x000FFFFFFFFFFFFFLL);
    const __m128i unitExponent = _mm_set1_epi64x(0x3FF0000000000000LL);
    __m128d m = _mm_castsi128_pd(_mm_or_si128(_mm_and_si128(bits, fraction), unitExponent));
    // The biased exponents sit in the low halves of the two 64-bit lanes.
    const __m128i biased = _mm_shuffle_epi32(_mm_srli_epi64(bits, 52), _MM_SHUFFLE(3, 1, 2, 0));
    __m128d e = _mm_sub_pd(_mm_cvtepi32_pd(biased), _mm_set1_pd(1023.0));
    const __m128d above = _mm_cmpgt_pd(m, _mm_set1_pd(1.4142135623730951));
    m = _mm_or_pd(_mm_and_pd(above, _mm_mul_pd(m, _mm_set1_pd(0.5))), _mm_andnot_pd(above, m));
    e = _mm_add_pd(e, _mm_and_pd(above, _mm_set1_pd(1.0)));
    const __m128d f = _mm_sub_pd(m, _mm_set1_pd(1.0));
    const __m128d s = _mm_div_pd(f, _mm_add_pd(f, _mm_set1_pd(2.0)));
    const __m128d z = _mm_mul_pd(s, s);
    __m128d sum = _mm_set1_pd(kAtanh.c[0]);
    for (int i = 1; i < 11; ++i) sum = _mm_add_pd(_mm_mul_pd(sum, z), _mm_set1_pd(kAtanh.c[i]));
    const __m128d lnM = _mm_mul_pd(_mm_add_pd(s, s), sum);
    // ln 2 in two parts, the first short enough that e times it is exact.
    const __m128d ln2High = _mm_set1_pd(6.93147180369123816490e-01), ln2Low = _mm_set1_pd(1.90821492927058770002e-10);
    return _mm_add_pd(_mm_mul_pd(e, ln2High), _mm_add_pd(lnM, _mm_mul_pd(e, ln2Low)));
}

// G = r exp(E1(v) / 2) for 0 < v <= 1/8, with E1(v) rounded to float first as the rule forms it; lnV is ln v.
double SmallVGain(float r, float v, double lnV) {
    const double x = v;
    const double e1 = x * Horner(kSmallVSeries.s, x) - kEuler - lnV;
    // exp(float(E1) / 2) = exp(E1 / 2) exp(d / 2) with the rounding d = float(E1) - E1, at most 2^-24 |E1|,
    // so that three terms of the second exponential are exact.
    const double half = 0.5 * (static_cast<double>(static_cast<float>(e1)) - e1);
    const double rounding = 1.0 + half * (1.0 + 0.5 * half);
    return static_cast<double>(r) * kHalfExpMinusEuler / std::sqrt(x) * Horner(kSmallVSeries.h, x) * rounding;
}

// The gain for the other v. At v = 0, where Ei(-v) has no finite value, the gain's limit is 0.
float OtherVGain(float r, float v) {
    if (!(v > 0.0f)) return 0.0f;
    if (v > kGainIsR) return r;
    const double ei = boost::math::expint(-static_cast<double>(v), DoublePolicy());
    return static_cast<float>(std::exp(-0.5 * static_cast<double>(static_cast<float>(ei))) * static_cast<double>(r));
}

// The bins go through the gain a block at a time and stage by stage: the loops have short bodies without
// data-dependent branches, so many bins are in flight at once. The few bins outside the small-v range are
// listed on the way and done last. A block's last group of four may reach past the row: those lanes work
// on stand-ins and are never stored back.
const int32_t kBlock = 64;

} // namespace

mmseGain::mmseGain(int32_t binCount, float frameShift)
    : frameShift(frameShift), binCount(binCount), prevSnr(binCount, 1.0f), timeConstant(0.396f),
      alpha(static_cast<float>(std::exp(static_cast<double>(frameShift / -timeConstant)))),
      oneMinusAlpha(static_cast<float>(1.0 - static_cast<double>(alpha))) {}

bool mmseGain::apply(const std::complex<float> *in, const float *noise, std::complex<float> *out) {
    alignas(16) float powers[kBlock], noises[kBlock], previous[kBlock];
    alignas(16) float gammas[kBlock], ratios[kBlock], products[kBlock], gains[kBlock];
    double logs[kBlock];
    int32_t others[kBlock];
    const __m128 floor = _mm_set1_ps(0.001f), ceiling = _mm_set1_ps(1000.0f), tiny = _mm_set1_ps(1e-10f);
    const __m128 one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps(), smallV = _mm_set1_ps(kSmallV);
    const __m128 weightNow = _mm_set1_ps(oneMinusAlpha), weightBefore = _mm_set1_ps(alpha);
    for (int32_t base = 0; base < binCount; base += kBlock) {
        const int32_t count = std::min(kBlock, binCount - base);
        for (int32_t i = 0; i < kBlock; ++i) {
            const bool inRow = i < count;
            const std::complex<float> y = inRow ? in[base + i] : std::complex<float>();
            powers[i] = y.real() * y.real() + y.imag() * y.imag();
            noises[i] = inRow ? noise[base + i] : 1.0f;
            previous[i] = inRow ? prevSnr[base + i] : 1.0f;
        }
        int32_t otherCount = 0;
        for (int32_t i = 0; i < count; i += 4) {
            // The rule's comparisons as min, max and masks, with its answers for a NaN: a ratio that is not
            // a number passes the floor and stops at the ceiling, a noise power that is not a number gives 1000.
            const __m128 power = _mm_load_ps(powers + i), lambda = _mm_load_ps(noises + i);
            const __m128 raised = _mm_max_ps(floor, _mm_div_ps(power, lambda));
            const __m128 gamma = SelectLanes(_mm_cmpgt_ps(lambda, tiny), _mm_min_ps(raised, ceiling), ceiling);
            const __m128 excess = _mm_max_ps(_mm_sub_ps(gamma, one), zero);
            const __m128 before = _mm_mul_ps(_mm_load_ps(previous + i), weightBefore);
            const __m128 mixed = _mm_add_ps(_mm_mul_ps(excess, weightNow), before);
            const __m128 r = InDouble(_mm_max_ps(mixed, zero), [](__m128d xi) {
                return _mm_div_pd(xi, _mm_add_pd(xi, _mm_set1_pd(1.0)));
            });
            const __m128 v = _mm_mul_ps(r, gamma);
            const __m128 small = _mm_and_ps(_mm_cmpgt_ps(v, zero), _mm_cmple_ps(v, smallV));
            _mm_store_ps(gammas + i, gamma);
            _mm_store_ps(ratios + i, r);
            // Outside the range the small-v stage runs on a stand-in, overwritten below.
            _mm_store_ps(products + i, SelectLanes(small, v, smallV));
            const int smallLanes = _mm_movemask_ps(small);
            for (int lane = 0; lane < 4; ++lane) {
                others[otherCount] = i + lane;
                otherCount += i + lane < count && !(smallLanes >> lane & 1);
            }
        }
        for (int32_t i = 0; i < count; i += 4) {
            const __m128 v = _mm_load_ps(products + i);
            _mm_storeu_pd(logs + i, LogOfPositive(_mm_cvtps_pd(v)));
            _mm_storeu_pd(logs + i + 2, LogOfPositive(_mm_cvtps_pd(_mm_movehl_ps(v, v))));
        }
        for (int32_t i = 0; i < count; ++i)
            gains[i] = static_cast<float>(SmallVGain(ratios[i], products[i], logs[i]));
        for (int32_t j = 0; j < otherCount; ++j) {
            const int32_t i = others[j];
            gains[i] = OtherVGain(ratios[i], ratios[i] * gammas[i]);
        }
        for (int32_t i = 0; i < count; ++i) {
            const int32_t k = base + i;
            const float gain = gains[i];
            out[k] = std::complex<float>(in[k].real() * gain, in[k].imag() * gain);
            prevSnr[k] = (gain * gammas[i]) * gain;
        }
    }
    return true;
}
