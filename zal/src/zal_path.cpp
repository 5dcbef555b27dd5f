#include "zal.h"

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <string>
#include <sys/stat.h>

namespace {

std::string FolderOf(const std::string &file) {
    size_t slash = file.rfind('/');
    // "/opt/app/libengine.so" gives "/opt/app"; a bare file name gives ".".
    return slash == std::string::npos ? std::string(".") : file.substr(0, slash);
}

// The folder of the loaded engine library; the folder of this library when the engine is linked statically.
std::string EngineFolder() {
    std::string found;
    dl_iterate_phdr(
        [](struct dl_phdr_info *info, size_t, void *data) {
            const char *name = info->dlpi_name;
            const char *base = name ? std::strrchr(name, '/') : nullptr;
            // Comparing 13 characters also accepts versioned names such as libengine.so.1.
            if (base != nullptr && std::strncmp(base, "/libengine.so", 13) == 0) {
                *static_cast<std::string *>(data) = name;
                // A nonzero result ends the walk, so the first match wins.
                return 1;
            }
            return 0;
        },
        &found);
    if (found.empty()) {
        Dl_info self;
        // Asks which loaded object contains this very function.
        if (dladdr(reinterpret_cast<void *>(&Zal_GetWorkPath), &self) != 0 && self.dli_fname != nullptr)
            found = self.dli_fname;
    }
    return FolderOf(found);
}

} // namespace

// Each thread gets its own copy, so that no call on another thread replaces the text under a caller.
extern "C" const char *Zal_GetWorkPath(void) {
    thread_local std::string workPath;
    const char *setting = std::getenv("ZAL_WORK_PATH");
    workPath = (setting != nullptr && *setting != '\0') ? setting : EngineFolder();
    while (workPath.size() > 1 && workPath.back() == '/') workPath.pop_back();
    return workPath.c_str();
}

extern "C" int Zal_FileIsExist(const char *pcPath) {
    struct stat info;
    // Folders count too, and any stat failure reads as absent.
    return pcPath != nullptr && stat(pcPath, &info) == 0;
}
