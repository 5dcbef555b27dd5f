#include "PageFolder.h"

#include "platform/win32/files.h"
#include "platform/win32/utf8.h"

#include <climits>
#include <cstdlib>

namespace {

std::string Canonical(const std::string& path)
{
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The path of a file URL ("file:///p", "file://localhost/p", "file:/p") with escapes decoded, or
// the text itself when it is a plain path; "" for any other URL or a bad escape.
std::string PathOf(const std::string& url)
{
    std::string rest;
    const std::string scheme = "file:";
    if (url.size() >= scheme.size() && std::equal(scheme.begin(), scheme.end(), url.begin(), [](char a, char b) {
            return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
        })) {
        rest = url.substr(scheme.size());
        if (rest.compare(0, 2, "//") == 0) {
            const size_t slash = rest.find('/', 2);
            const std::string host = rest.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
            if (!host.empty() && host != "localhost")
                return std::string();
            rest = slash == std::string::npos ? std::string() : rest.substr(slash);
        }
        rest = rest.substr(0, rest.find_first_of("?#"));
    } else if (!url.empty() && url[0] == '/') {
        return url;
    } else {
        return std::string();
    }
    std::string path;
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            path += rest[i];
            continue;
        }
        const int high = i + 2 < rest.size() ? HexDigit(rest[i + 1]) : -1;
        const int low = high >= 0 ? HexDigit(rest[i + 2]) : -1;
        if (low < 0 || (high == 0 && low == 0))
            return std::string();
        path += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return path;
}

}  // namespace

std::wstring ProgramPageFolder()
{
    WCHAR program[MAX_PATH];
    if (!GetModuleFileNameW(nullptr, program, MAX_PATH))
        return std::wstring();
    std::string path = WideToUtf8(program);
    path = path.substr(0, path.rfind('/') + 1) + "html";
    return Utf8ToWide(Canonical(path));
}

bool IsPageInFolder(const std::wstring& url, const std::wstring& folder)
{
    if (folder.empty())
        return false;
    const std::string path = PathOf(WideToUtf8(url));
    if (path.empty())
        return false;
    // A page that does not exist yet still belongs where its folder is.
    std::string canonical = Canonical(path);
    if (canonical.empty()) {
        const size_t slash = path.rfind('/');
        const std::string name = path.substr(slash + 1);
        const std::string parent = Canonical(slash == 0 ? "/" : path.substr(0, slash));
        if (parent.empty() || name.empty() || name == "." || name == "..")
            return false;
        canonical = parent + "/" + name;
    }
    const std::string base = WideToUtf8(folder) + "/";
    return canonical.compare(0, base.size(), base) == 0 && canonical.size() > base.size();
}
