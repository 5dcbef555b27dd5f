/*
 * Checks a speech enhancer from its single-precision constants up to the quality of its output.
 * The stft cuts samples into 1024-sample frames that start 512 apart, the noiseTracker estimates
 * the noise power in each frequency bin, and mmseGain scales the bins by a gain worked out from
 * that estimate. All three carry state from frame to frame, so the tests build fresh objects, and
 * some set noisePower, presenceMean or prevSnr directly to reach a chosen case. Where floats are
 * compared with EXPECT_EQ, the expected expression keeps a fixed order of operations, since
 * another order could round differently.
 */
#include <gtest/gtest.h>

#include <boost/math/special_functions/expint.hpp>
#include <algorithm>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <vector>

#include "media/enhancer/enhancer.h"
#include "support/audio/voiced_signal.h"

namespace {

// Bins of a real 1024-point transform, 1024 / 2 + 1: bin 0 is DC and bin K - 1 = 512 lies at half
// the sample rate.
const int32_t K = 513;

uint32_t Bits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The standard fixes what mt19937 yields for a seed but not how the distribution maps it, so
// samples can differ between standard libraries. Expectations have to hold for whatever lies in
// the range, not for particular samples.
std::vector<int16_t> RandomPcm(size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> sample(-8000, 8000);
    std::vector<int16_t> pcm(count);
    for (int16_t &s : pcm) s = static_cast<int16_t>(sample(random));
    return pcm;
}

// Feeds the samples in calls of the given size; the samples returned by each call.
std::vector<int32_t> ReturnedCounts(const std::vector<int16_t> &pcm, size_t callSize) {
    // One enhancer serves all the calls, so samples held back by one call can come out of a later
    // one.
    enhancer e;
    std::vector<int32_t> counts;
    for (size_t at = 0; at + callSize <= pcm.size(); at += callSize) {
        // -1 marks the count as untouched: a call that returns null has to leave it alone, and one
        // that returns a buffer has to write it.
        int32_t count = -1;
        int16_t *out = enhancer_enhanceSpeech(&e, pcm.data() + at, static_cast<int32_t>(callSize), &count);
        EXPECT_EQ(out == nullptr, count == -1);
        counts.push_back(out ? count : 0);
        // The returned buffer belongs to the caller and is released with free, which accepts the
        // null of an empty call.
        free(out);
    }
    return counts;
}

// The expected value is kept as its IEEE 754 bit pattern, so a difference in the last place fails
// and no decimal rounding hides it.
struct ConstantCase {
    const char *name;
    float value;
    uint32_t bits;
};

TEST(EnhancerConstants, HaveTheirExactSinglePrecisionValues) {
    const trackerConstants tracker(enhancerFrameShift);
    const mmseGain gain(K, enhancerFrameShift);
    // The values hang together: c is -xiOpt / (1 + xiOpt) = -31.623 / 32.623 = -0.96935, and the
    // frame shift of 0.01161 is 512 / 44100. The complements are pinned separately because they
    // are stored as factors of their own.
    const ConstantCase cases[] = {
        {"frameShift", enhancerFrameShift, 0x3C3E37C6}, {"aN", tracker.aN, 0x3F59BABB},
        {"1 - aN", tracker.oneMinusAN, 0x3E191514},     {"aP", tracker.aP, 0x3F6D2CAA},
        {"1 - aP", tracker.oneMinusAP, 0x3D969AB0},     {"xiOpt", tracker.xiOpt, 0x41FCFB72},
        {"c", tracker.c, 0xBF782719},                   {"1 + xiOpt", tracker.onePlusXiOpt, 0x42027DB9},
        {"alpha", gain.alpha, 0x3F789A80},              {"1 - alpha", gain.oneMinusAlpha, 0x3CECB000},
    };
    for (const ConstantCase &c : cases) EXPECT_EQ(Bits(c.value), c.bits) << c.name << " = " << c.value;
}

TEST(EnhancerWindow, IsTheScaledRootOfAPeriodicHammingWindow) {
    const std::vector<float> w = makeWindow(1024, 512);
    ASSERT_EQ(w.size(), 1024u);
    // The Hamming window is 0.08 at its start, so the scaled root is sqrt(0.08) / 1.0899541 =
    // 0.2595.
    EXPECT_FLOAT_EQ(w[0], 0.2594997f);
    EXPECT_FLOAT_EQ(w[512], 0.9174698f);
    EXPECT_FLOAT_EQ(1.0f / w[512], 1.0899541f);  // c, since the unscaled window is 1 there
    // The window is applied before the forward and again after the inverse transform, so its
    // square is what overlapping frames add up. A Hamming value and the one half a period on sum
    // to 1.08, and 1.08 / 1.0899541^2 = 1 / 1.1 for each n, which makes the overlap-add gain
    // constant.
    for (int n = 0; n < 512; ++n) EXPECT_NEAR(w[n] * w[n] + w[n + 512] * w[n + 512], 1 / 1.1, 1e-6) << n;
}

TEST(EnhancerStft, ReconstructsTheInputAlignedAndScaledWhateverTheCallSizes) {
    const std::vector<int16_t> pcm = RandomPcm(6000, 3);
    std::vector<float> x(pcm.begin(), pcm.end());
    const std::vector<float> w = makeWindow(1024, 512);
    stft transform(1024, 512);
    std::vector<float> y;
    size_t at = 0;
    // The sizes add up to 6000 and mix calls that complete no frame (the first 700 are fewer than
    // 1024), a single sample, and calls that complete several frames. Samples left over have to
    // carry into the next analyze.
    for (size_t size : {700u, 300u, 1500u, 37u, 1000u, 1u, 2462u}) {
        spectrum spec = transform.analyze(x.data() + at, static_cast<int32_t>(size));
        std::vector<float> part = transform.synthesize(spec);
        y.insert(y.end(), part.begin(), part.end());
        at += size;
    }
    ASSERT_EQ(at, x.size());
    // 6000 samples hold 1 + (6000 - 1024) / 512 = 10 whole frames, rounded down, and each one
    // releases 512 samples.
    ASSERT_EQ(y.size(), 5120u);  // whole hops only; the last 880 samples wait for the next frame
    // Only one frame covers the first hop, so the squared window stays in the result and the
    // signal fades in from 0.0673 to 0.8417 of its size.
    for (size_t j = 0; j < 512; ++j) EXPECT_NEAR(y[j], x[j] * w[j] * w[j], 0.01) << j;  // samples up to 8000
    for (size_t j = 512; j < y.size(); ++j) EXPECT_NEAR(y[j], x[j] / 1.1f, 0.01) << j;
    EXPECT_NEAR(w[0] * w[0], 0.0673, 1e-4);
    EXPECT_NEAR(w[511] * w[511], 0.8417, 1e-4);
}

// The bin at half the sample rate is real for a real signal. The two spectra differ only in that
// bin's imaginary part, and synthesize clears it in the caller's spectrum, which the checks on a
// show. Each spectrum gets its own stft because the overlap kept from one synthesis would leak
// into the next.
TEST(EnhancerStft, ZeroesTheLastBinsImaginaryPartBeforeEachInverse) {
    stft withImag(1024, 512), without(1024, 512);
    spectrum a(boost::extents[2][K]), b(boost::extents[2][K]);
    for (int d = 0; d < 2; ++d) {
        a[d][3] = b[d][3] = {50.0f, -20.0f};
        a[d][K - 1] = {7.0f, 99.0f};
        b[d][K - 1] = {7.0f, 0.0f};
    }
    std::vector<float> ya = withImag.synthesize(a), yb = without.synthesize(b);
    EXPECT_EQ(a[0][K - 1].imag(), 0.0f);
    EXPECT_EQ(a[1][K - 1].imag(), 0.0f);
    EXPECT_EQ(ya, yb);
}

std::vector<std::complex<float>> Row(float value) { return std::vector<std::complex<float>>(K, {value, 0.0f}); }

TEST(NoiseTracker, StartsWithHalfTheMeanPowerOfSixFrames) {
    noiseTracker tracker(K, enhancerFrameShift);
    EXPECT_EQ(tracker.initFrames, 6);
    float sum = 0.0f;
    for (int f = 1; f <= 6; ++f) {
        std::vector<std::complex<float>> row = Row(0.0f);
        row[10] = {static_cast<float>(f), 2.0f};
        // The power is f^2 + 2^2, so over the six frames the sum is 91 + 24 = 115 and the starting
        // estimate is 115 / 12 = 9.583.
        sum += row[10].real() * row[10].real() + 4.0f;
        EXPECT_EQ(tracker.addInitFrame(row.data()), f == 6) << f;
    }
    // The factor is 1/12 as a float: the mean over six frames and the halving are one
    // multiplication of the sum, which the exact comparison relies on.
    EXPECT_EQ(tracker.noisePower[10], 0.083333336f * sum);
    EXPECT_EQ(tracker.noisePower[11], 0.0f);
    // Once the estimate is ready, a further frame still gets true but no longer changes it.
    std::vector<std::complex<float>> more = Row(100.0f);
    EXPECT_TRUE(tracker.addInitFrame(more.data()));
    EXPECT_EQ(tracker.noisePower[10], 0.083333336f * sum);
}

TEST(NoiseTracker, WeighsEachBinByItsSpeechPresence) {
    noiseTracker tracker(K, enhancerFrameShift);
    const trackerConstants k(enhancerFrameShift);
    // Setting the estimate directly takes the place of the six initial frames.
    tracker.noisePower.assign(K, 1.0f);
    tracker.noisePower[3] = 1e-11f;  // too small to judge: left as it is
    tracker.presenceMean[2] = 0.995f;
    std::vector<std::complex<float>> row = Row(0.0f);  // bin 0: silence against the noise estimate
    row[1] = row[2] = row[3] = {1000.0f, 0.0f};        // far above it: speech, p about 1
    std::vector<float> out(K);
    EXPECT_TRUE(tracker.update(row.data(), out.data()));

    // With no power the exponential is 1, which leaves 1 / (1 + 32.6228) = 0.02974. The line below
    // also shows that presenceMean starts at 0.5.
    const float pSilent = 0.029741744f;
    EXPECT_FLOAT_EQ(tracker.presenceMean[0], 0.5f * k.aP + k.oneMinusAP * pSilent);
    EXPECT_FLOAT_EQ(out[0], (1.0f * pSilent) * k.oneMinusAN + 1.0f * k.aN);
    EXPECT_FLOAT_EQ(out[1], 1.0f);  // speech leaves the estimate alone
    // The smoothed presence becomes 0.995 * 0.9265 + 0.0735 = 0.9954, above 0.99, so p is held at
    // 0.99 and one hundredth of the power enters the estimate, lifting it from 1 to about 1496.
    // Without the cap a bin that always looked like speech could never raise its estimate. Bin 1
    // reaches only 0.537 and keeps p near 1.
    EXPECT_FLOAT_EQ(out[2], (1e6f * (1.0f - 0.99f) + 0.99f) * k.oneMinusAN + k.aN);  // capped at 0.99
    EXPECT_EQ(out[3], 1e-11f);
    EXPECT_EQ(out, tracker.noisePower);
}

// The decision the stage keeps (G^2 gamma) for a bin against the noise power on its first frame.
float FirstFrameDecision(std::complex<float> y, float lambda) {
    mmseGain gain(K, enhancerFrameShift);
    std::vector<std::complex<float>> row = Row(0.0f);
    row[0] = y;
    std::vector<float> noise(K, lambda);
    // Input and output are the same row, so apply has to work in place.
    gain.apply(row.data(), noise.data(), row.data());
    return gain.prevSnr[0];
}

TEST(MmseGain, WorkedValueOfABinAtTheNoiseLevel) {
    mmseGain gain(K, enhancerFrameShift);
    std::vector<std::complex<float>> row = Row(0.0f);
    row[0] = {2.0f, 0.0f};
    row[1] = {0.0f, -2.0f};
    std::vector<float> noise(K, 4.0f);
    std::vector<std::complex<float>> out(K);
    EXPECT_TRUE(gain.apply(row.data(), noise.data(), out.data()));
    // Power 4 over noise 4 gives gamma = 1, so only the earlier decision, initially 1, feeds xi =
    // 0.9711. Then r = xi / (1 + xi) = 0.4927, and the integral term raises the gain to 0.6547.
    // The decision kept for the next frame is 0.6547^2 * 1 = 0.4287. Bin 1 shows that the phase is
    // left alone.
    EXPECT_FLOAT_EQ(out[0].real(), 2.0f * 0.65473008f);
    EXPECT_FLOAT_EQ(out[1].imag(), -2.0f * 0.65473008f);
    EXPECT_FLOAT_EQ(gain.prevSnr[0], 0.42867148f);
}

TEST(MmseGain, ClampsTheAPosterioriSnr) {
    struct Case {
        const char *name;
        std::complex<float> y;
        float lambda;
        std::complex<float> sameAsY;
        float sameAsLambda;
    };
    // Powers chosen to be exact: 70^2 + 10^2 = 5000, 30^2 + 10^2 = 1000.
    const Case cases[] = {
        {"5000 counts as 1000", {70, 10}, 1.0f, {30, 10}, 1.0f},
        {"0.0001 counts as 0.001", {1, 0}, 10000.0f, {1, 0}, 1000.0f},
        {"noise at 1e-10 counts as 1000", {2, 0}, 1e-10f, {30, 10}, 1.0f},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FirstFrameDecision(c.y, c.lambda), FirstFrameDecision(c.sameAsY, c.sameAsLambda)) << c.name;
    // Guards the equalities above: ratios of 1000 and 900, both inside the clamp, must still give
    // different decisions.
    EXPECT_NE(FirstFrameDecision({30, 10}, 1.0f), FirstFrameDecision({30, 0}, 1.0f));
}

TEST(MmseGain, GivesZeroWithoutExceptionWhereTheIntegralHasNoValue) {
    mmseGain gain(K, enhancerFrameShift);
    // gamma is 0.5 / 1000, clamped to 0.001, so gamma - 1 is negative and adds nothing; with no
    // earlier decision either, xi is 0. The exponential integral is infinite at 0, where Boost's
    // default policy throws.
    gain.prevSnr[0] = 0.0f;    // xi = 0, so v = 0
    // r stays near 1e-44, still a subnormal float, but r times 0.001 rounds to 0, so xi alone does
    // not reveal this case.
    gain.prevSnr[1] = 1e-44f;  // r x gamma below the smallest float
    std::vector<std::complex<float>> row = Row(0.0f);
    row[0] = row[1] = {0.5f, 0.5f};
    std::vector<float> noise(K, 1000.0f);
    EXPECT_NO_THROW(gain.apply(row.data(), noise.data(), row.data()));
    EXPECT_EQ(row[0], std::complex<float>(0.0f, 0.0f));
    EXPECT_EQ(row[1], std::complex<float>(0.0f, 0.0f));
    EXPECT_EQ(gain.prevSnr[0], 0.0f);
}

// The gain as the long-double evaluation of the integral gives it, for one bin after the given decision.
float LongDoubleGain(float power, float lambda, float previous) {
    // The stage is built only for its alpha constants; the gain is worked out independently of
    // apply.
    const mmseGain stage(K, enhancerFrameShift);
    const float gamma = std::min(std::max(power / lambda, 0.001f), 1000.0f);
    const float xi = std::max(gamma - 1.0f, 0.0f) * stage.oneMinusAlpha + previous * stage.alpha;
    const float r = static_cast<float>(static_cast<double>(xi) / (static_cast<double>(xi) + 1.0));
    // Boost's default policy evaluates a double argument in long double. E1(v) equals -Ei(-v),
    // hence the negative argument here and the factor -0.5 below.
    const double ei = boost::math::expint(-static_cast<double>(r * gamma));
    return static_cast<float>(std::exp(-0.5 * static_cast<double>(static_cast<float>(ei))) * static_cast<double>(r));
}

// Measures the distance in units of the gap from b to the next float away from zero. b must be
// positive: zero has no gap to divide by here, and a negative b would turn the result negative.
float FloatStepsApart(float a, float b) { return std::fabs(a - b) / (std::nextafter(b, 2.0f * b) - b); }

TEST(MmseGain, MatchesTheLongDoubleIntegralAcrossItsRange) {
    // a-posteriori SNRs from the clamp's floor to its ceiling, both sides of the point where G becomes r;
    // earlier decisions from the first frame's down to ones that leave v near the smallest floats, where
    // E1(v) is largest and its rounding to float weighs most
    for (float previous : {1.0f, 0.05f, 1e-4f, 1e-12f, 1e-30f}) {
        for (float gamma = 0.001f; gamma <= 1000.0f; gamma *= 1.07f) {
            // apply overwrites prevSnr, so each gamma needs a new stage to start from the chosen
            // decision.
            mmseGain gain(K, enhancerFrameShift);
            gain.prevSnr.assign(K, previous);
            std::vector<std::complex<float>> row = Row(0.0f);
            const float y = std::sqrt(gamma);
            for (int k = 0; k < 8; ++k) row[k] = {y * (1.0f + 0.01f * k), 0.0f};  // one group of four and more
            std::vector<float> noise(K, 1.0f);
            std::vector<std::complex<float>> out(K);
            gain.apply(row.data(), noise.data(), out.data());
            for (int k = 0; k < 8; ++k) {
                // The power is recomputed from the stored float, because squaring a rounded root
                // does not give gamma back exactly.
                const float expected = row[k].real() * LongDoubleGain(row[k].real() * row[k].real(), 1.0f, previous);
                EXPECT_LE(FloatStepsApart(out[k].real(), expected), 1.0f)
                    << "gamma " << gamma << " bin " << k << " previous " << previous;
            }
        }
    }
}

TEST(NoiseTracker, PresenceFollowsTheLibraryExponentialExactlyUpToWhereItVanishes) {
    const trackerConstants k(enhancerFrameShift);
    // P / lambda from silence to both sides of an exponent of -104, where exp rounds to the float 0; the last
    // bin of the row too, which is alone in its group of four.
    const float ratios[] = {0.0f, 0.003f, 0.2f, 0.9f, 1.0f, 1.7f, 4.0f, 13.0f, 31.0f, 77.0f,
                            100.0f, 104.0f, 107.0f, 107.3f, 108.0f, 120.0f, 1e6f};
    // K is 4 * 128 + 1, which leaves bin K - 1 alone. Starting there wraps the remaining ratios
    // round to bin 0, while starts at 0 and 5 put the same ratio at different places within a
    // group.
    for (int bin : {0, 5, K - 1}) {
        noiseTracker tracker(K, enhancerFrameShift);
        tracker.noisePower.assign(K, 1.0f);
        std::vector<std::complex<float>> row = Row(0.0f);
        for (size_t j = 0; j < std::size(ratios); ++j) row[(bin + j) % K] = {std::sqrt(ratios[j]), 0.0f};
        std::vector<float> out(K);
        tracker.update(row.data(), out.data());
        for (size_t j = 0; j < std::size(ratios); ++j) {
            const int at = static_cast<int>((bin + j) % K);
            const float power = row[at].real() * row[at].real();
            const float t = power * k.c / 1.0f;
            // The exponential is rounded to float before it is scaled. At ratio 107 the exponent
            // is -103.7 and the smallest subnormal remains; at 107.3 it is -104.01 and the result
            // is 0, so p becomes exactly 1.
            const float scaled = static_cast<float>(std::exp(static_cast<double>(t))) * k.onePlusXiOpt;
            const float p = static_cast<float>(1.0 / (static_cast<double>(scaled) + 1.0));
            EXPECT_EQ(tracker.presenceMean[at], 0.5f * k.aP + k.oneMinusAP * p) << ratios[j] << " at " << at;
            EXPECT_EQ(out[at], (power * (1.0f - p) + 1.0f * p) * k.oneMinusAN + 1.0f * k.aN) << ratios[j];
        }
    }
}

// With a noise estimate of 0, gamma sits at its ceiling of 1000. The first frame gives xi = 999 *
// 0.0289 + 0.9711 = 29.8 and a gain of 0.968; the decision of 936 it leaves lifts the second
// frame's gain to 0.9989. Several frames are therefore needed to pass 0.99, and r = xi / (1 + xi)
// keeps the gain below 1.
TEST(MmseGain, BinSilentDuringTheInitialEstimatePassesAlmostUnchanged) {
    noiseTracker tracker(K, enhancerFrameShift);
    mmseGain gain(K, enhancerFrameShift);
    std::vector<std::complex<float>> silent = Row(0.0f);
    for (int f = 0; f < 6; ++f) tracker.addInitFrame(silent.data());
    std::vector<float> noise(K);
    std::vector<std::complex<float>> row;
    for (int f = 0; f < 5; ++f) {
        row = Row(3.0f);
        tracker.update(row.data(), noise.data());
        gain.apply(row.data(), noise.data(), row.data());
    }
    EXPECT_EQ(noise[7], 0.0f);
    EXPECT_GT(row[7].real() / 3.0f, 0.99f);
    EXPECT_LT(row[7].real() / 3.0f, 1.0f);
}

TEST(Enhancer, ReturnsNothingUntilSixFramesThenEverythingHeld) {
    struct Case {
        size_t callSize;
        std::vector<int32_t> counts;
    };
    // Two calls of 2048 complete 3 and then 7 frames in total, so the second returns 7 * 512 =
    // 3584 samples. With 512 per call, the seventh completes the sixth frame and returns 3072.
    // After that each call returns as many samples as it takes.
    const Case cases[] = {
        {2048, {0, 3584, 2048, 2048}},
        {512, {0, 0, 0, 0, 0, 0, 3072, 512, 512}},
        {1024, {0, 0, 0, 3584, 1024, 1024}},
    };
    for (const Case &c : cases) {
        std::vector<int16_t> pcm = RandomPcm(c.callSize * c.counts.size(), 5);
        EXPECT_EQ(ReturnedCounts(pcm, c.callSize), c.counts) << c.callSize << "-sample calls";
    }
}

TEST(Enhancer, CountZeroAndBadArgumentsReturnNothingAndChangeNothing) {
    enhancer e;
    std::vector<int16_t> pcm = RandomPcm(2048 * 2, 9);
    int32_t count = -1;
    EXPECT_EQ(enhancer_enhanceSpeech(&e, pcm.data(), 2048, &count), nullptr);
    EXPECT_EQ(enhancer_enhanceSpeech(&e, pcm.data(), 0, &count), nullptr);
    EXPECT_EQ(enhancer_enhanceSpeech(&e, nullptr, 0, &count), nullptr);
    EXPECT_EQ(enhancer_enhanceSpeech(&e, pcm.data(), -5, &count), nullptr);
    EXPECT_EQ(enhancer_enhanceSpeech(nullptr, pcm.data(), 2048, &count), nullptr);
    // Valid samples with nowhere to put the count must not be consumed: the same block is fed
    // again below, and taking it twice would give 5632 samples instead of 3584.
    EXPECT_EQ(enhancer_enhanceSpeech(&e, pcm.data() + 2048, 2048, nullptr), nullptr);
    EXPECT_EQ(count, -1);
    int16_t *out = enhancer_enhanceSpeech(&e, pcm.data() + 2048, 2048, &count);
    EXPECT_EQ(count, 3584);  // as if the empty calls had not been made
    free(out);
}

TEST(Enhancer, FullScaleInputStaysWithinTheClamp) {
    std::vector<int16_t> pcm(44000);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = (i / 50) % 2 ? 32767 : -32768;
    enhancer e;
    int16_t lowest = 0, highest = 0;
    for (size_t at = 0; at < pcm.size(); at += 1000) {
        int32_t count = 0;
        int16_t *out = enhancer_enhanceSpeech(&e, pcm.data() + at, 1000, &count);
        for (int32_t i = 0; out && i < count; ++i) {
            lowest = std::min(lowest, out[i]);
            highest = std::max(highest, out[i]);
        }
        free(out);
    }
    // The limit of 0.9999 times 32767 is 32763.7, which has to be cut to 32763, not rounded up.
    EXPECT_GE(lowest, -32763);
    EXPECT_LE(highest, 32763);
    // Silence would also stay inside the limits, so some loud output is required.
    EXPECT_GT(highest, 10000);
}

TEST(Enhancer, ClampsOverflowAndNotANumber) {
    struct Case {
        const char *name;
        float dc;
        float expected;
    };
    const Case cases[] = {{"huge", 1e9f, 0.9999f}, {"negative", -1e9f, -0.9999f}, {"nan", NAN, 0.9999f}};
    for (const Case &c : cases) {
        enhancer e;
        spectrum spec(boost::extents[1][K]);
        // DC alone gives the whole frame one sign and the window is positive throughout, so all
        // 512 samples pass the limit together. A NaN fails ordinary comparisons, and the expected
        // result for it is the upper limit.
        spec[0][0] = {c.dc, 0.0f};
        std::vector<float> y = e.processFrames(spec, 1);
        ASSERT_EQ(y.size(), 512u);
        for (float v : y) EXPECT_EQ(v, c.expected) << c.name;
    }
    EXPECT_EQ(Bits(0.9999f), 0x3F7FF972u);
    EXPECT_EQ(Bits(-0.9999f), 0xBF7FF972u);
}

double Db(double ratio) { return 10.0 * std::log10(ratio); }

TEST(EnhancerQuality, RaisesTheSnrOfNoisyVoiceAndQuietsThePauses) {
    const NoisyVoice voice = MakeNoisyVoice(8.0, 5.0, 7);
    const std::vector<int16_t> pcm = voice.Mixed();
    enhancer e;
    std::vector<float> y;  // undone by the fixed overlap-add scale of 1/1.1
    for (size_t at = 0; at + 1024 <= pcm.size(); at += 1024) {
        int32_t count = 0;
        int16_t *out = enhancer_enhanceSpeech(&e, pcm.data() + at, 1024, &count);
        for (int32_t i = 0; out && i < count; ++i) y.push_back(out[i] / 32767.0f * 1.1f);
        free(out);
    }
    // At most 1023 samples miss the last full call and 512 wait for the next frame, 1535 in all.
    ASSERT_GT(y.size(), pcm.size() - 2048);

    // Output sample j lines up with input sample j; the first hop is a fade-in.
    double signal = 0, noiseIn = 0, errorOut = 0, pauseIn = 0, pauseOut = 0;
    for (size_t j = 512; j < y.size(); ++j) {
        const double s = voice.clean[j], x = pcm[j] / 32767.0;
        signal += s * s;
        noiseIn += (x - s) * (x - s);
        // The error counts both the noise that remains and any damage to the voice, so removing
        // noise at the voice's expense does not raise the output SNR.
        errorOut += (y[j] - s) * (y[j] - s);
        // Pauses, without the frames that reach into the neighbouring voice.
        bool deepPause = true;
        // Looks 1024 samples, one frame length, to either side in steps of 64 and stops at the
        // first voiced sample found.
        for (size_t k = j >= 1024 ? j - 1024 : 0; k < std::min(voice.voiced.size(), j + 1024) && deepPause; k += 64)
            deepPause = !voice.voiced[k];
        if (deepPause) {
            pauseIn += x * x;
            pauseOut += double(y[j]) * y[j];
        }
    }
    const double snrIn = Db(signal / noiseIn), snrOut = Db(signal / errorOut), pauseDrop = Db(pauseIn / pauseOut);
    std::printf("input SNR %.2f dB, output SNR %.2f dB (gain %.2f dB), noise in pauses down %.2f dB\n", snrIn,
                snrOut, snrOut - snrIn, pauseDrop);
    RecordProperty("snr_gain_db", std::to_string(snrOut - snrIn));
    RecordProperty("pause_drop_db", std::to_string(pauseDrop));
    EXPECT_NEAR(snrIn, 5.0, 0.3);
    EXPECT_GE(snrOut - snrIn, 6.0);
    EXPECT_GE(pauseDrop, 10.0);

    // A wrong alignment would show up as a better match at another lag.
    auto match = [&](int lag) {
        double m = 0;
        // Leaving out 2048 samples at both ends skips the start-up and keeps j + lag inside the
        // clean signal for negative and positive lags.
        for (size_t j = 2048; j + 2048 < y.size(); ++j) m += y[j] * voice.clean[j + lag];
        return m;
    };
    for (int lag : {-2, -1, 1, 2}) EXPECT_GT(match(0), match(lag)) << lag;
}

} // namespace
