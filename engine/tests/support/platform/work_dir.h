// A work directory of the test's own holding links to some of the codec libraries.
#pragma once

#include <string>
#include <vector>

enum class Codec { Openh264, X264, FdkAac };

class WorkDir {
public:
    // The folder's name is stem followed by six random characters.
    explicit WorkDir(const std::vector<Codec> &present, const std::string &stem = "engine-work-");
    ~WorkDir();
    WorkDir(const WorkDir &) = delete;
    WorkDir &operator=(const WorkDir &) = delete;

    const std::string &Path() const { return path_; }

private:
    std::string path_;
};

// The name the loader appends to the work directory for the codec, e.g. "/libopenh264.so".
std::string CodecFileName(Codec codec);
