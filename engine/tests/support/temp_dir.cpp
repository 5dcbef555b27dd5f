/*
 * Has mkdtemp pick a unique folder name and removes the tree in the destructor without reporting
 * errors.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

TempDir::TempDir(const std::string &base) {
    std::string pattern = ((base.empty() ? fs::temp_directory_path() : fs::path(base)) / "engine-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so pattern then holds the real name.
    if (mkdtemp(&pattern[0]) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}
