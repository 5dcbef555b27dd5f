// Writes the fuzz seeds into a folder: real encoder output cut into calls as a host makes them.
#include <filesystem>
#include <fstream>
#include <iostream>

#include "support/stream/es_fixtures.h"
#include "flv_fuzz_input.h"
#include "support/temp_dir.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        std::cerr << "usage: fuzz_seeds FOLDER\n";
        return 2;
    }
    std::filesystem::create_directories(argv[1]);
    TempDir work;
    H264Fixture video = MakeH264Fixture(work.Path(), 1, 64, 48, 10, 5);
    AdtsFixture audio = MakeAdtsFixture(work.Path(), 1, 22050, 1);

    std::vector<uint8_t> both, videoOnly, audioOnly;
    for (size_t i = 0; i < video.access_units.size(); ++i) {
        AppendFuzzChunk(both, false, 100, video.access_units[i]);
        AppendFuzzChunk(videoOnly, false, 100, video.access_units[i]);
        // Two audio frames go with each picture: 1024 samples at 22050 Hz last about 46 ms, so a
        // pair nearly fills the 100 ms step of the picture. In the mixed seed they add no time of
        // their own, in the audio seed 46 ms each.
        for (size_t j = i * 2; j < i * 2 + 2 && j < audio.frames.size(); ++j) {
            AppendFuzzChunk(both, true, 0, audio.frames[j]);
            AppendFuzzChunk(audioOnly, true, 46, audio.frames[j]);
        }
    }
    // Asks for a writer without video. The bit is also the top bit of the first chunk's time step,
    // so that step reads as 110 instead of 46.
    audioOnly[0] |= 0x80;
    const std::pair<const char *, const std::vector<uint8_t> *> seeds[] = {
        {"both", &both}, {"video", &videoOnly}, {"audio", &audioOnly}};
    for (const auto &seed : seeds) {
        std::ofstream out(std::string(argv[1]) + "/" + seed.first, std::ios::binary);
        out.write(reinterpret_cast<const char *>(seed.second->data()), std::streamsize(seed.second->size()));
        // A failed open leaves the stream in a failed state too, so this one test covers it.
        if (!out) return 1;
    }
    return 0;
}
