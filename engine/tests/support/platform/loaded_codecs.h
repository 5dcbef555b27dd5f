// The platform table filled and the chosen codec libraries loaded from a work directory of the
// test's own, for the length of a test.
#pragma once

#include <vector>

#include "support/platform/work_dir.h"

class LoadedCodecs {
public:
    explicit LoadedCodecs(const std::vector<Codec> &present);
    ~LoadedCodecs();
    LoadedCodecs(const LoadedCodecs &) = delete;
    LoadedCodecs &operator=(const LoadedCodecs &) = delete;

    const std::string &Path() const { return dir_.Path(); }

private:
    WorkDir dir_;
};
