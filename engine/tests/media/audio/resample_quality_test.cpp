// A 1 kHz sine through the resampler in blocks of odd sizes, against the same sine at the output rate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "mem_sys.h"

namespace {

const double kPi = 3.14159265358979323846;
const double kToneHz = 1000.0;
const double kAmplitude = 16384.0;

std::vector<int16_t> Sine(int rate, double seconds) {
    std::vector<int16_t> pcm(static_cast<size_t>(rate * seconds));
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<int16_t>(std::lround(kAmplitude * std::sin(2 * kPi * kToneHz * i / rate)));
    return pcm;
}

// Feeds the whole signal in blocks of the given byte sizes, in turn, and collects the output.
std::vector<int16_t> Resample(int inRate, int outRate, const std::vector<int16_t> &in,
                              const std::vector<int> &blockBytes) {
    MemSysFuncTable &table = *Mem_GetSysFuncSenv();
    void *ctx = table.pfnAudioResampleOpen(inRate, outRate, 1);
    EXPECT_NE(ctx, nullptr);
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(in.data());
    const int total = static_cast<int>(in.size() * 2);
    const int inChunk = inRate / 100 * 2, outChunk = outRate / 100 * 2;
    std::vector<uint8_t> out;
    std::vector<uint8_t> block;
    for (int at = 0, turn = 0; at < total; ++turn) {
        const int length = std::min(blockBytes[turn % blockBytes.size()], total - at);
        // The room the header asks for, with a byte more to see that nothing is written past it.
        block.assign(static_cast<size_t>((length / inChunk + 1) * outChunk + 1), 0xEE);
        int outLen = -1;
        EXPECT_EQ(table.pfnAudioResampleProc(ctx, 1, inRate, outRate, bytes + at, length, block.data(), &outLen), 0);
        EXPECT_EQ(block.back(), 0xEE);
        out.insert(out.end(), block.begin(), block.begin() + outLen);
        at += length;
    }
    table.pfnAudioResampleClose(&ctx);
    EXPECT_EQ(out.size(), static_cast<size_t>(total / inChunk * outChunk));
    std::vector<int16_t> samples(out.size() / 2);
    std::copy(out.begin(), out.begin() + samples.size() * 2, reinterpret_cast<uint8_t *>(samples.data()));
    return samples;
}

struct Fit {
    double amplitude;
    double sinadDb;
    double worstError;  // largest distance from the fitted sine, in LSB
};

// Least-squares fit of a sine of the tone's frequency (any phase) plus an offset.
Fit FitTone(const std::vector<int16_t> &pcm, int rate, size_t from) {
    double ss = 0, sc = 0, cc = 0, s1 = 0, c1 = 0, n = 0, ys = 0, yc = 0, y1 = 0;
    for (size_t i = from; i < pcm.size(); ++i) {
        const double w = 2 * kPi * kToneHz * i / rate, s = std::sin(w), c = std::cos(w), y = pcm[i];
        ss += s * s, sc += s * c, cc += c * c, s1 += s, c1 += c, n += 1, ys += y * s, yc += y * c, y1 += y;
    }
    // Solve the 3x3 normal equations by Cramer's rule.
    auto det = [](double a, double b, double c, double d, double e, double f, double g, double h, double i) {
        return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    };
    const double d = det(ss, sc, s1, sc, cc, c1, s1, c1, n);
    const double a = det(ys, sc, s1, yc, cc, c1, y1, c1, n) / d;
    const double b = det(ss, ys, s1, sc, yc, c1, s1, y1, n) / d;
    const double k = det(ss, sc, ys, sc, cc, yc, s1, c1, y1) / d;
    double signal = 0, error = 0, worst = 0;
    for (size_t i = from; i < pcm.size(); ++i) {
        const double w = 2 * kPi * kToneHz * i / rate;
        const double model = a * std::sin(w) + b * std::cos(w);
        const double e = pcm[i] - model - k;
        signal += model * model;
        error += e * e;
        worst = std::max(worst, std::fabs(e));
    }
    return {std::hypot(a, b), 10 * std::log10(signal / error), worst};
}

struct QualityCase {
    const char *name;
    int inRate, outRate;
};

void PrintTo(const QualityCase &c, std::ostream *os) { *os << c.name; }

class ResampleQuality : public testing::TestWithParam<QualityCase> {
protected:
    void SetUp() override { Mem_LoadSysFuncs(); }
    void TearDown() override { Mem_UnloadSysFuncs(); }
};

TEST_P(ResampleQuality, OddBlocksGiveTheStreamOfWholeChunksAndAClean1kHzTone) {
    const QualityCase &c = GetParam();
    const std::vector<int16_t> in = Sine(c.inRate, 2.0);
    // Odd byte counts split samples across calls and leave the input misaligned.
    const std::vector<int16_t> odd = Resample(c.inRate, c.outRate, in, {1, 333, 2047, 7, 1501, 881, 4095});
    const std::vector<int16_t> whole = Resample(c.inRate, c.outRate, in, {c.inRate / 100 * 2});
    ASSERT_EQ(odd.size(), whole.size());
    EXPECT_TRUE(odd == whole) << "the carry changed the stream";

    // Past the resampler's start-up, the output is the tone as generated at the output rate.
    const Fit fit = FitTone(odd, c.outRate, static_cast<size_t>(c.outRate / 20));
    std::printf("%s: SINAD %.1f dB, amplitude %.1f, largest error %.1f LSB\n", c.name, fit.sinadDb, fit.amplitude,
                fit.worstError);
    EXPECT_GT(fit.sinadDb, 80.0);
    EXPECT_NEAR(fit.amplitude, kAmplitude, kAmplitude * 0.01);
    EXPECT_LT(fit.worstError, 16.0) << "a click";
}

INSTANTIATE_TEST_SUITE_P(Rates, ResampleQuality,
                         testing::Values(QualityCase{"from_44100_to_48000", 44100, 48000},
                                         QualityCase{"from_48000_to_44100", 48000, 44100},
                                         QualityCase{"from_16000_to_44100", 16000, 44100}),
                         [](const testing::TestParamInfo<QualityCase> &info) { return info.param.name; });

} // namespace
