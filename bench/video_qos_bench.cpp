// One quality-controller call per picture: what it costs against a call that only reads the controller,
// and against the microsecond that the host can spare for it. The same congestion values are replayed
// through every case, in interleaved repetitions; the median of each case is printed with the ratios.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "mem_video_qos.h"
#include "zal.h"

namespace {

const int kCalls = 1 << 16;
const int kRepetitions = 15;

// Congestion values of a network that is calm for a while, then congested for a few pictures: the
// controller drops, climbs, probes and changes size.
std::vector<uint64_t> Congestion() {
    std::vector<uint64_t> values;
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % range;
    };
    while (values.size() < kCalls) {
        for (uint32_t calm = 200 + next(1800); calm > 0; --calm) values.push_back(next(60));
        for (uint32_t burst = 1 + next(8); burst > 0; --burst) values.push_back(60 + next(400));
    }
    values.resize(kCalls);
    return values;
}

struct Case {
    const char *name;
    uint32_t resize;
    bool advise;  // false: only read the current values
};

double NsPerCall(const Case &c, const std::vector<uint64_t> &values, uint64_t &sink) {
    MemVideoQos *qos = Mem_VideoQosOpen(1280, 720, 30, 2000000, c.resize);
    uint32_t w = 0, h = 0, fps = 0, bitrate = 0;
    const auto start = std::chrono::steady_clock::now();
    for (uint64_t v : values) {
        sink += c.advise ? static_cast<uint64_t>(Mem_VideoQoSNeedChange(qos, v, &w, &h, &fps, &bitrate))
                         : static_cast<uint64_t>(Mem_VideoGetQosChangeParam(qos, &w, &h, &fps, &bitrate)) + v;
        sink += bitrate;
    }
    const auto took = std::chrono::steady_clock::now() - start;
    Mem_VideoQosClose(qos);
    return std::chrono::duration<double, std::nano>(took).count() / static_cast<double>(values.size());
}

// Untimed: how much of the controller the values reach.
void PrintCoverage(const std::vector<uint64_t> &values) {
    MemVideoQos *qos = Mem_VideoQosOpen(1280, 720, 30, 2000000, 1);
    uint32_t w = 0, h = 0, fps = 0, bitrate = 0, lowest = 15;
    int advised = 0, sizes = 0;
    for (uint64_t v : values) {
        w = 0;
        advised += Mem_VideoQoSNeedChange(qos, v, &w, &h, &fps, &bitrate);
        sizes += w != 0;
        lowest = std::min(lowest, qos->uiLvl);
    }
    Mem_VideoQosClose(qos);
    std::printf("the values give %d changes, %d of them in size, down to level %u\n", advised, sizes, lowest);
}

} // namespace

int main() {
    // The barrier lines would dominate what is measured.
    Zal_SetLogSink([](void *, int, const char *, const char *, int, const char *) {}, nullptr);
    const Case cases[] = {{"read the current values", 0, false},
                          {"advise, rates only", 0, true},
                          {"advise, with size changes", 1, true}};
    const std::vector<uint64_t> values = Congestion();
    PrintCoverage(values);
    std::vector<std::vector<double>> samples(std::size(cases));
    uint64_t sink = 0;
    for (int r = 0; r < kRepetitions; ++r)
        for (size_t i = 0; i < std::size(cases); ++i) samples[i].push_back(NsPerCall(cases[i], values, sink));

    std::printf("%d calls per case, median of %d interleaved repetitions (checksum %llu)\n", kCalls, kRepetitions,
                static_cast<unsigned long long>(sink % 1000));
    std::vector<double> medians;
    for (std::vector<double> &s : samples) {
        std::sort(s.begin(), s.end());
        medians.push_back(s[s.size() / 2]);
    }
    for (size_t i = 0; i < std::size(cases); ++i)
        std::printf("  %-28s %7.1f ns per call; %5.2f x reading; %.4f of a microsecond\n", cases[i].name, medians[i],
                    medians[i] / medians[0], medians[i] / 1000.0);
    return 0;
}
