#include "media/enhancer/noise_tracker.h"

#include "media/enhancer/four_lanes.h"

#include <algorithm>
#include <cmath>

namespace {

float BinPower(const std::complex<float> &y) { return y.real() * y.real() + y.imag() * y.imag(); }

float Smoothing(float frameShift, float timeConstant) {
    return static_cast<float>(std::exp(static_cast<double>(frameShift / -timeConstant)));
}

float Complement(float a) { return static_cast<float>(1.0 - static_cast<double>(a)); }

// The bins are updated a block at a time and stage by stage, four at once where the rule allows, so that
// no data-dependent branch mispredicts. A block's last group of four may reach past the row: those lanes
// work on stand-ins and are never stored back.
const int32_t kBlock = 64;

// exp(t) in double for two lanes with -105 <= t <= 0 (or not a number), within a step of the library's
// exponential: t = n ln 2 + r with |r| <= ln 2 / 2, exp(r) from fourteen Taylor terms, times 2^n.
struct ExpTerms {
    double c[14];
    constexpr ExpTerms() : c() {
        double factorial = 1.0;
        for (int k = 0; k < 14; ++k) {
            if (k > 0) factorial *= k;
            c[13 - k] = 1.0 / factorial;
        }
    }
};
constexpr ExpTerms kExpTerms;

__m128d ExpOfExponent(__m128d t) {
    const __m128i n = _mm_cvtpd_epi32(_mm_mul_pd(t, _mm_set1_pd(1.4426950408889634)));
    const __m128d whole = _mm_cvtepi32_pd(n);
    // ln 2 in two parts, the first short enough that n times it is exact.
    const __m128d r = _mm_sub_pd(_mm_sub_pd(t, _mm_mul_pd(whole, _mm_set1_pd(6.93147180369123816490e-01))),
                                 _mm_mul_pd(whole, _mm_set1_pd(1.90821492927058770002e-10)));
    __m128d sum = _mm_set1_pd(kExpTerms.c[0]);
    for (int i = 1; i < 14; ++i) sum = _mm_add_pd(_mm_mul_pd(sum, r), _mm_set1_pd(kExpTerms.c[i]));
    const __m128i biased = _mm_add_epi32(n, _mm_set1_epi32(1023));
    const __m128d scale = _mm_castsi128_pd(_mm_slli_epi64(_mm_unpacklo_epi32(biased, _mm_setzero_si128()), 52));
    return _mm_mul_pd(sum, scale);
}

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
    const __m128 cap99 = _mm_set1_ps(static_cast<float>(1.0 - 0.01f)), one = _mm_set1_ps(1.0f);
    const __m128 c = _mm_set1_ps(consts.c), onePlusXiOpt = _mm_set1_ps(consts.onePlusXiOpt);
    const __m128 aP = _mm_set1_ps(consts.aP), oneMinusAP = _mm_set1_ps(consts.oneMinusAP);
    const __m128 aN = _mm_set1_ps(consts.aN), oneMinusAN = _mm_set1_ps(consts.oneMinusAN);
    // Below -104 the exponential rounds to a float 0 and p is exactly 1: exponents further down are held
    // at -105, which gives the same p without a branch.
    const __m128 tiny = _mm_set1_ps(1e-10f), lowest = _mm_set1_ps(-105.0f), limit = _mm_set1_ps(0.99f);
    alignas(16) float powers[kBlock], lambdas[kBlock], means[kBlock], exps[kBlock];
    for (int32_t base = 0; base < binCount; base += kBlock) {
        const int32_t count = std::min(kBlock, binCount - base);
        const int32_t lanes = (count + 3) / 4 * 4;
        for (int32_t i = 0; i < kBlock; ++i) {
            const bool inRow = i < count;
            powers[i] = inRow ? BinPower(row[base + i]) : 0.0f;
            lambdas[i] = inRow ? noisePower[base + i] : 1.0f;
            means[i] = inRow ? presenceMean[base + i] : initScale;
        }
        for (int32_t i = 0; i < lanes; i += 4) {
            const __m128 t = _mm_div_ps(_mm_mul_ps(_mm_load_ps(powers + i), c), _mm_load_ps(lambdas + i));
            _mm_store_ps(exps + i, InDouble(_mm_max_ps(lowest, t), ExpOfExponent));
        }
        for (int32_t i = 0; i < lanes; i += 4) {
            const __m128 power = _mm_load_ps(powers + i), lambda = _mm_load_ps(lambdas + i);
            // A noise power below 1e-10, or not a number, leaves p = 1.
            const __m128 presence = InDouble(_mm_mul_ps(_mm_load_ps(exps + i), onePlusXiOpt), [](__m128d scaled) {
                const __m128d one = _mm_set1_pd(1.0);
                return _mm_div_pd(one, _mm_add_pd(scaled, one));
            });
            __m128 p = SelectLanes(_mm_cmpge_ps(lambda, tiny), presence, one);
            const __m128 mean = _mm_add_ps(_mm_mul_ps(_mm_load_ps(means + i), aP), _mm_mul_ps(oneMinusAP, p));
            const __m128 cap = SelectLanes(_mm_cmpgt_ps(mean, limit), cap99, one);
            p = _mm_min_ps(p, cap);  // a p that is not a number becomes the cap
            const __m128 mixed = _mm_add_ps(_mm_mul_ps(power, _mm_sub_ps(one, p)), _mm_mul_ps(lambda, p));
            _mm_store_ps(means + i, mean);
            _mm_store_ps(lambdas + i, _mm_add_ps(_mm_mul_ps(mixed, oneMinusAN), _mm_mul_ps(lambda, aN)));
        }
        for (int32_t i = 0; i < count; ++i) {
            presenceMean[base + i] = means[i];
            noisePower[base + i] = lambdas[i];
            out[base + i] = lambdas[i];
        }
    }
    return true;
}
