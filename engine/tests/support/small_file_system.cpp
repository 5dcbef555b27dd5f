#include "support/small_file_system.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sched.h>
#include <sys/mount.h>

SmallFileSystem::SmallFileSystem(const std::string &path, const std::string &size) : path_(path) {
    std::filesystem::create_directory(path_);
    if (unshare(CLONE_NEWNS) != 0) {
        problem_ = std::string("unshare: ") + std::strerror(errno);
    } else if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        problem_ = std::string("private mounts: ") + std::strerror(errno);
    } else if (mount("tmpfs", path_.c_str(), "tmpfs", 0, ("size=" + size).c_str()) != 0) {
        problem_ = std::string("mount: ") + std::strerror(errno);
    } else {
        mounted_ = true;
    }
}

SmallFileSystem::~SmallFileSystem() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
}
