// A tmpfs of a given size in a folder of a test, mounted in a mount namespace of the test process only
// (needs root: Mounted() tells, Problem() why not).
#pragma once

#include <string>

class SmallFileSystem {
public:
    SmallFileSystem(const std::string &path, const std::string &size);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem &) = delete;
    SmallFileSystem &operator=(const SmallFileSystem &) = delete;

    bool Mounted() const { return mounted_; }
    const std::string &Problem() const { return problem_; }

private:
    std::string path_;
    std::string problem_;
    bool mounted_ = false;
};
