#include "platform/mwin_library.h"

#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <map>
#include <mutex>
#include <string>
#include <unistd.h>

#include "platform/mwin_string.h"
#include "zal.h"

namespace {

// Answers per module and name; a NULL address records that the library lacks the name.
struct EntryPointCache {
    std::mutex lock;
    std::map<void *, std::map<std::string, void *>> modules;
};

EntryPointCache g_cache;

bool EnterDirectory(const char *path) { return chdir(path) == 0; }

} // namespace

void *Mwin_LoadLib(const char *pcName) {
    const char *workPath = Zal_GetWorkPath();
    char *path = Zal_VsprintfAlloc("%s%s", workPath, pcName);
    if (path == nullptr) return nullptr;
    if (!Zal_FileIsExist(path)) {
        free(path);
        return nullptr;
    }
    char *localPath = Mwin_Utf8ToAnsi(path);
    free(path);
    if (localPath == nullptr) return nullptr;

    // Libraries that a codec needs are looked for beside it; the caller's directory comes back whatever happens.
    char saved[PATH_MAX] = {0};
    bool haveSaved = getcwd(saved, sizeof saved) != nullptr;
    bool entered = haveSaved && EnterDirectory(workPath);
    void *module = dlopen(localPath, RTLD_NOW | RTLD_LOCAL);
    if (entered) EnterDirectory(saved);
    free(localPath);
    return module;
}

void Mwin_FreeLib(void *hModule) {
    if (hModule == nullptr) return;
    std::lock_guard<std::mutex> guard(g_cache.lock);
    dlclose(hModule);
    g_cache.modules.erase(hModule);
}

void *Mwin_GetFunc(void *hModule, const char *pcName) {
    if (hModule == nullptr || pcName == nullptr) return nullptr;
    std::lock_guard<std::mutex> guard(g_cache.lock);
    auto &names = g_cache.modules[hModule];
    auto found = names.find(pcName);
    if (found != names.end()) return found->second;
    void *address = dlsym(hModule, pcName);
    names.emplace(pcName, address);
    return address;
}
