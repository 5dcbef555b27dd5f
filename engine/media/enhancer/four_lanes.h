// Four float lanes for the per-bin stages of the speech enhancer (SSE2, part of every x86-64 processor).
#pragma once

#include <emmintrin.h>

// Per lane: yes where mask is set, else no.
inline __m128 SelectLanes(__m128 mask, __m128 yes, __m128 no) {
    return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no));
}

// Applies a formula to the four lanes widened to double, two at a time, and rounds the results to float.
template <typename Formula> __m128 InDouble(__m128 x, Formula formula) {
    const __m128 low = _mm_cvtpd_ps(formula(_mm_cvtps_pd(x)));
    const __m128 high = _mm_cvtpd_ps(formula(_mm_cvtps_pd(_mm_movehl_ps(x, x))));
    return _mm_movelh_ps(low, high);
}
