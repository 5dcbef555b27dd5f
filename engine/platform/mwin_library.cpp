#include "platform/mwin_library.h"

#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <map>
#include <mutex>
#include <string>
#include <unistd.h>

#include "zal.h"

namespace {

// Answers per module and name; a NULL address records that the library lacks the name.
struct EntryPointCache {
    std::mutex lock;
    std::map<void *, std::map<std::string, void *>> modules;
};

EntryPointCache g_cache;

// Made absolute once, against the current directory of this moment: the loader resolves a relative
// path against whatever directory is current when it opens, which another thread may change.
std::string AbsoluteFolder(const char *pcFolder) {
    if (pcFolder[0] == '/') return pcFolder;
    char current[PATH_MAX];
    if (getcwd(current, sizeof current) == nullptr) return std::string();
    std::string folder = current;
    if (folder.back() != '/') folder += '/';
    return folder + pcFolder;
}

} // namespace

// Paths are bytes here: they reach the file system as given, whatever the locale. The directory is
// never changed, as the loader does not look for a library's own dependencies in it.
void *Mwin_LoadLib(const char *pcName) {
    if (pcName == nullptr) return nullptr;
    const std::string workPath = AbsoluteFolder(Zal_GetWorkPath());
    if (workPath.empty()) return nullptr;
    char *path = Zal_VsprintfAlloc("%s%s", workPath.c_str(), pcName);
    if (path == nullptr) return nullptr;
    void *module = Zal_FileIsExist(path) ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr;
    free(path);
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
