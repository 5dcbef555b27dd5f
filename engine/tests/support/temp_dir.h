// A folder of the test's own, removed with everything in it at the end.
#pragma once

#include <string>

class TempDir {
public:
    // Below base when given (e.g. "/dev/shm"), else below the system's temporary folder.
    explicit TempDir(const std::string &base = "");
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &Path() const { return path_; }
    std::string File(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};
