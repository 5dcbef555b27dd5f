#include "support/platform/work_dir.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

std::string CodecFileName(Codec codec) {
    switch (codec) {
    case Codec::Openh264: return "/libopenh264.so";
    case Codec::X264: return "/libx264.so." ENGINE_X264_BUILD;
    case Codec::FdkAac: return "/libfdk-aac.so";
    }
    return "";
}

WorkDir::WorkDir(const std::vector<Codec> &present, const std::string &stem) {
    std::string pattern = (fs::temp_directory_path() / (stem + "XXXXXX")).string();
    if (mkdtemp(&pattern[0]) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    for (Codec codec : present) {
        std::string name = CodecFileName(codec);
        fs::create_symlink(std::string(ENGINE_CODEC_DIR) + name, path_ + name);
    }
    setenv("ZAL_WORK_PATH", path_.c_str(), 1);
}

WorkDir::~WorkDir() {
    unsetenv("ZAL_WORK_PATH");
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}
