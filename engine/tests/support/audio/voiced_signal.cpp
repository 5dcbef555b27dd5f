/*
 * Builds a repeatable test signal in which voice, noise and the voiced stretches are kept apart,
 * so that a measurement can compare against each. The voice is synthesized first and scaled to a
 * fixed level, then the noise level is derived from the scaled voice's power. Mixed adds the two
 * and converts to 16 bits at the very end.
 */
#include "support/audio/voiced_signal.h"

#include <cmath>
#include <random>

namespace {

const double kPi = 3.14159265358979323846;
const double kPause = 0.4, kVoice = 0.8, kRamp = 0.02;

// Clips instead of wrapping: 1.2 scales to 39320 and becomes 32767.
int16_t ToPcm(double v) {
    double scaled = std::round(v * 32767.0);
    return static_cast<int16_t>(scaled > 32767 ? 32767 : scaled < -32768 ? -32768 : scaled);
}

} // namespace

std::vector<int16_t> NoisyVoice::Mixed() const {
    std::vector<int16_t> pcm(clean.size());
    for (size_t i = 0; i < clean.size(); ++i) pcm[i] = ToPcm(clean[i] + noise[i]);
    return pcm;
}

NoisyVoice MakeNoisyVoice(double seconds, double snrDb, unsigned seed, double rate) {
    const size_t count = static_cast<size_t>(seconds * rate);
    NoisyVoice out;
    out.clean.assign(count, 0.0f);
    out.voiced.assign(count, false);
    double phase = 0.0, power = 0.0;
    for (size_t i = 0; i < count; ++i) {
        const double t = i / rate;
        // Position inside the 1.2 s cycle, negative during the pause: t = 1.3 gives -0.3, t = 1.0
        // gives 0.6.
        const double inCycle = std::fmod(t, kPause + kVoice) - kPause;
        const double f0 = 140.0 + 40.0 * std::sin(2 * kPi * 0.7 * t) + 15.0 * std::sin(2 * kPi * 3.1 * t);
        // Summing the phase sample by sample keeps the wave continuous while the pitch glides. It
        // runs before the pause check, so it advances through pauses as well.
        phase += 2 * kPi * f0 / rate;
        if (inCycle < 0) continue;
        // Fades over 20 ms at both ends of a voiced stretch to avoid clicks; 10 ms in, the factor
        // is 0.5.
        const double ramp = std::fmin(1.0, std::fmin(inCycle, kVoice - inCycle) / kRamp);
        // Swings between 0.3 and 1.0 four times a second.
        const double syllable = 0.3 + 0.7 * std::pow(std::sin(kPi * 4.0 * inCycle), 2);
        double v = 0.0;
        // Harmonics stop below 4000 Hz: at a pitch of 140 Hz the last is the 28th, at 3920 Hz.
        for (int k = 1; k * f0 < 4000.0; ++k) {
            // Spectral tilt with two broad resonances, as in a vowel.
            const double f = k * f0;
            const double formants = 1.0 + 2.0 * std::exp(-std::pow((f - 700.0) / 250.0, 2)) +
                                    1.2 * std::exp(-std::pow((f - 1800.0) / 350.0, 2));
            v += formants / k * std::sin(k * phase);
        }
        out.clean[i] = static_cast<float>(v * ramp * syllable);
        out.voiced[i] = true;
    }
    // Scale the voice to an RMS of 0.1 while voiced.
    size_t voicedCount = 0;
    for (size_t i = 0; i < count; ++i) {
        power += double(out.clean[i]) * out.clean[i];
        voicedCount += out.voiced[i];
    }
    // A signal that ends within the first pause has no voiced samples; its gain is 0 rather than a
    // division by zero.
    const double gain = voicedCount ? 0.1 / std::sqrt(power / voicedCount) : 0.0;
    for (float &v : out.clean) v = static_cast<float>(v * gain);
    // Averages over the pauses too. Over whole cycles two thirds is voiced, so the power is 0.01 *
    // 2/3 = 0.0067, and 10 dB gives a noise RMS of about 0.026.
    const double signalPower = power * gain * gain / (count ? count : 1);
    const double noiseRms = std::sqrt(signalPower / std::pow(10.0, snrDb / 10.0));
    std::mt19937 random(seed);
    std::normal_distribution<double> normal(0.0, noiseRms);
    out.noise.resize(count);
    for (float &n : out.noise) n = static_cast<float>(normal(random));
    return out;
}

std::vector<int16_t> Interleave(const std::vector<int16_t> &mono, int channels) {
    std::vector<int16_t> out;
    out.reserve(mono.size() * channels);
    for (int16_t s : mono)
        for (int c = 0; c < channels; ++c) out.push_back(s);
    return out;
}
