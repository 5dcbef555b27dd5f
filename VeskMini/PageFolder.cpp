#include "PageFolder.h"

#include "platform/win32/files.h"
#include "platform/win32/utf8.h"

#include <sys/stat.h>

namespace {

// A file URL's path, or the text itself when it is a plain absolute path.
std::string PathOf(const std::string& url) { return !url.empty() && url[0] == '/' ? url : FileUrlPath(url); }

}  // namespace

std::wstring ProgramPageFolder()
{
    WCHAR program[PATH_MAX];
    if (!GetModuleFileNameW(nullptr, program, PATH_MAX))
        return std::wstring();
    std::string path = WideToUtf8(program);
    path = path.substr(0, path.rfind('/') + 1) + "html";
    return Utf8ToWide(CanonicalPath(path));
}

bool IsPageInFolder(const std::wstring& url, const std::wstring& folder)
{
    if (folder.empty())
        return false;
    const std::string path = PathOf(WideToUtf8(url));
    if (path.empty())
        return false;
    // A page that does not exist yet still belongs where its folder is.
    std::string canonical = CanonicalPath(path);
    if (canonical.empty()) {
        const size_t slash = path.rfind('/');
        const std::string name = path.substr(slash + 1);
        const std::string parent = CanonicalPath(slash == 0 ? "/" : path.substr(0, slash));
        if (parent.empty() || name.empty() || name == "." || name == "..")
            return false;
        canonical = parent + "/" + name;
    }
    const std::string base = WideToUtf8(folder) + "/";
    return canonical.compare(0, base.size(), base) == 0 && canonical.size() > base.size();
}

const wchar_t* PageRefusal(const std::wstring& path, const std::wstring& folder)
{
    struct stat status {};
    if (stat(WideToUtf8(path).c_str(), &status) != 0)
        return L"does not exist";
    if (!S_ISREG(status.st_mode))
        return L"is no file";
    if (!IsPageInFolder(path, folder))
        return L"lies outside the page folder";
    return status.st_size == 0 ? L"is empty" : nullptr;
}
