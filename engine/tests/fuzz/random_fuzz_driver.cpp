// Stands in for libFuzzer where clang's is not usable: random inputs and random mutations of the seeds, for a
// bounded time. Takes libFuzzer's "-max_total_time=SECONDS" and "-seed=N"; other arguments are seed folders.
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "support/stream/es_streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t size);

int main(int argc, char **argv) {
    double seconds = 10;
    unsigned seed = 1;
    std::vector<Bytes> seeds;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // rfind with position 0 matches only at the start of the argument; 16 and, below, 6 are
        // the lengths of the two prefixes.
        if (arg.rfind("-max_total_time=", 0) == 0) {
            seconds = std::stod(arg.substr(16));
        } else if (arg.rfind("-seed=", 0) == 0) {
            seed = static_cast<unsigned>(std::stoul(arg.substr(6)));
        } else if (arg[0] != '-') {
            for (const auto &entry : std::filesystem::directory_iterator(arg))
                seeds.push_back(ReadFileBytes(entry.path()));
        }
    }
    // With the same seed and the same order of seed files the inputs repeat; the clock decides
    // only how many of them are run.
    std::mt19937 rng(seed);
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    long runs = 0;
    while (std::chrono::steady_clock::now() < end) {
        Bytes input;
        // About three runs in four change a seed, if there are any; the others build an input from
        // nothing.
        if (!seeds.empty() && rng() % 4 != 0) {
            input = seeds[rng() % seeds.size()];
            // Overwrites 1 to 16 bytes and keeps the length; the cut below, made in about one case
            // in three, leaves units and chunks that end too early.
            for (int edits = 1 + int(rng() % 16); edits > 0 && !input.empty(); --edits)
                input[rng() % input.size()] = static_cast<uint8_t>(rng());
            if (!input.empty() && rng() % 3 == 0) input.resize(rng() % input.size());
        } else {
            input.resize(rng() % 4096);
            // About three bytes in four become 0 or 1, so that start codes such as 00 00 01 turn
            // up often.
            for (uint8_t &byte : input) byte = static_cast<uint8_t>(rng() % 4 == 0 ? rng() : rng() % 2);
        }
        LLVMFuzzerTestOneInput(input.data(), input.size());
        ++runs;
    }
    // Reached only if no run ended the process, as a failed check in the target calls abort().
    std::cout << "Done " << runs << " runs\n";
    return 0;
}
