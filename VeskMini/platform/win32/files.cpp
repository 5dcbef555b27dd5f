#include "platform/win32/files.h"

#include "platform/win32/kernel_object.h"
#include "platform/win32/utf8.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cwchar>
#include <fstream>
#include <string>

namespace {

class FileObject : public KernelObject {
public:
    explicit FileObject(int descriptor) : descriptor(descriptor) {}
    ~FileObject() override { close(descriptor); }
    const int descriptor;
};

class SearchObject : public KernelObject {};

std::string SystemPath(LPCWSTR path) { return WideToUtf8(path); }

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

bool FailWithErrno()
{
    SetLastError(Win32ErrorFromErrno(errno));
    return false;
}

int OpenFlags(DWORD access, DWORD disposition, bool& valid)
{
    valid = true;
    int flags = O_CLOEXEC;
    if ((access & GENERIC_READ) && (access & GENERIC_WRITE))
        flags |= O_RDWR;
    else if (access & GENERIC_WRITE)
        flags |= O_WRONLY;
    else
        flags |= O_RDONLY;
    switch (disposition) {
    case CREATE_NEW: return flags | O_CREAT | O_EXCL;
    case CREATE_ALWAYS: return flags | O_CREAT | O_TRUNC;
    case OPEN_EXISTING: return flags;
    case OPEN_ALWAYS: return flags | O_CREAT;
    case TRUNCATE_EXISTING: return flags | O_TRUNC;
    default: valid = false; return 0;
    }
}

std::shared_ptr<FileObject> FileOf(HANDLE file)
{
    auto object = LookupHandleOf<FileObject>(file);
    if (!object)
        SetLastError(ERROR_INVALID_HANDLE);
    return object;
}

bool IsFolder(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// XDG_DOCUMENTS_DIR of user-dirs.dirs: a quoted absolute path or one that starts with "$HOME/".
std::string DocumentsFromUserDirs(const std::string& home)
{
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    const std::string config = configHome && *configHome ? configHome : home + "/.config";
    std::ifstream file(config + "/user-dirs.dirs");
    const std::string key = "XDG_DOCUMENTS_DIR=\"";
    for (std::string line; std::getline(file, line);) {
        if (line.compare(0, key.size(), key) != 0 || line.back() != '"')
            continue;
        std::string value = line.substr(key.size(), line.size() - key.size() - 1);
        if (value.compare(0, 6, "$HOME/") == 0)
            value = home + value.substr(5);
        if (!value.empty() && value[0] == '/')
            return value;
    }
    return {};
}

std::string DocumentsFolder()
{
    const char* documents = std::getenv("XDG_DOCUMENTS_DIR");
    if (documents && *documents == '/')
        return documents;
    const char* home = std::getenv("HOME");
    if (!home || *home != '/')
        return {};
    const std::string fromUserDirs = DocumentsFromUserDirs(home);
    return fromUserDirs.empty() ? std::string(home) + "/Documents" : fromUserDirs;
}

int CreateFolders(const std::string& path)
{
    if (path.empty() || path[0] != '/')
        return static_cast<int>(ERROR_BAD_PATHNAME);
    if (IsFolder(path))
        return static_cast<int>(ERROR_ALREADY_EXISTS);
    for (size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        const std::string part = path.substr(0, end);
        if (!part.empty() && mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
            return static_cast<int>(errno == ENOENT ? ERROR_PATH_NOT_FOUND : Win32ErrorFromErrno(errno));
        if (end == std::string::npos)
            break;
    }
    return IsFolder(path) ? static_cast<int>(ERROR_SUCCESS) : static_cast<int>(ERROR_PATH_NOT_FOUND);
}

bool CopyPath(const std::wstring& path, LPWSTR destination, DWORD size)
{
    if (path.size() >= size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    std::wmemcpy(destination, path.c_str(), path.size() + 1);
    return true;
}

}  // namespace

HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD,
                   HANDLE templateFile)
{
    bool valid = false;
    const int flags = OpenFlags(access, disposition, valid);
    if (!path || !valid || templateFile) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const int descriptor = open(SystemPath(path).c_str(), flags, 0666);
    if (descriptor < 0) {
        SetLastError(errno == ENOENT && disposition != OPEN_EXISTING && disposition != TRUNCATE_EXISTING
                         ? ERROR_PATH_NOT_FOUND
                         : Win32ErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    return RegisterHandle(std::make_shared<FileObject>(descriptor));
}

BOOL WriteFile(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED overlapped)
{
    if (written)
        *written = 0;
    auto object = FileOf(file);
    if (!object)
        return FALSE;
    if (overlapped || (!data && size)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto* bytes = static_cast<const char*>(data);
    DWORD done = 0;
    while (done < size) {
        const ssize_t count = write(object->descriptor, bytes + done, size - done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            if (written)
                *written = done;  // a full disk may take part of the data
            return FailWithErrno();
        }
        done += static_cast<DWORD>(count);
    }
    if (written)
        *written = done;
    return TRUE;
}

DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh)
{
    auto object = FileOf(file);
    if (!object)
        return INVALID_FILE_SIZE;
    struct stat info {};
    if (fstat(object->descriptor, &info) != 0) {
        FailWithErrno();
        return INVALID_FILE_SIZE;
    }
    const auto size = static_cast<uint64_t>(info.st_size);
    if (sizeHigh)
        *sizeHigh = static_cast<DWORD>(size >> 32);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size);
}

DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method)
{
    auto object = FileOf(file);
    if (!object)
        return INVALID_SET_FILE_POINTER;
    static const int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (method > FILE_END) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    // With a high part the distance is 64-bit; without one it is a signed 32-bit value.
    const int64_t offset = distanceHigh ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
                                                               static_cast<uint32_t>(distance))
                                        : distance;
    const off_t position = lseek(object->descriptor, offset, kWhence[method]);
    if (position < 0) {
        FailWithErrno();
        return INVALID_SET_FILE_POINTER;
    }
    if (distanceHigh)
        *distanceHigh = static_cast<LONG>(static_cast<uint64_t>(position) >> 32);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(position);
}

BOOL SetEndOfFile(HANDLE file)
{
    auto object = FileOf(file);
    if (!object)
        return FALSE;
    const off_t position = lseek(object->descriptor, 0, SEEK_CUR);
    if (position < 0 || ftruncate(object->descriptor, position) != 0)
        return FailWithErrno();
    return TRUE;
}

HANDLE FindFirstFileW(LPCWSTR path, WIN32_FIND_DATAW* found)
{
    if (!path || !found || std::wcspbrk(path, L"*?")) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const std::wstring wide = path;
    struct stat info {};
    if (stat(SystemPath(path).c_str(), &info) != 0) {
        SetLastError(errno == ENOENT ? ERROR_FILE_NOT_FOUND : Win32ErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    *found = WIN32_FIND_DATAW{};
    found->dwFileAttributes = S_ISDIR(info.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    found->nFileSizeHigh = static_cast<DWORD>(static_cast<uint64_t>(info.st_size) >> 32);
    found->nFileSizeLow = static_cast<DWORD>(info.st_size);
    const size_t nameStart = wide.find_last_of(L'/');
    const std::wstring name = nameStart == std::wstring::npos ? wide : wide.substr(nameStart + 1);
    std::wcsncpy(found->cFileName, name.c_str(), MAX_PATH - 1);
    return RegisterHandle(std::make_shared<SearchObject>());
}

BOOL FindClose(HANDLE search)
{
    if (!LookupHandleOf<SearchObject>(search)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return CloseHandle(search);
}

BOOL PathFileExistsW(LPCWSTR path)
{
    struct stat info {};
    return path && stat(SystemPath(path).c_str(), &info) == 0 ? TRUE : FALSE;
}

int SHCreateDirectoryExW(HWND, LPCWSTR path, const SECURITY_ATTRIBUTES*)
{
    if (!path)
        return static_cast<int>(ERROR_BAD_PATHNAME);
    std::string folder = SystemPath(path);
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return CreateFolders(folder);
}

std::string ProgramFolder()
{
    std::string target(4096, '\0');
    const ssize_t length = readlink("/proc/self/exe", &target[0], target.size());
    if (length <= 0 || static_cast<size_t>(length) >= target.size())
        return ".";
    target.resize(static_cast<size_t>(length));
    return target.substr(0, target.rfind('/'));
}

std::string CanonicalPath(const std::string& path)
{
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

std::string FileUrlPath(const std::string& url)
{
    const std::string scheme = "file:";
    if (url.size() < scheme.size() ||
        !std::equal(scheme.begin(), scheme.end(), url.begin(), [](char a, char b) { return a == std::tolower(b); }))
        return std::string();
    std::string rest = url.substr(scheme.size());
    if (rest.compare(0, 2, "//") == 0) {
        const size_t slash = rest.find('/', 2);
        const std::string host = rest.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
        if (!host.empty() && host != "localhost")
            return std::string();
        rest = slash == std::string::npos ? std::string() : rest.substr(slash);
    }
    rest = rest.substr(0, rest.find_first_of("?#"));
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

DWORD GetModuleFileNameW(HMODULE module, LPWSTR path, DWORD size)
{
    if (module || !path || size == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string target(4096, '\0');
    const ssize_t length = readlink("/proc/self/exe", &target[0], target.size());
    if (length <= 0 || static_cast<size_t>(length) >= target.size()) {
        SetLastError(ERROR_GEN_FAILURE);
        return 0;
    }
    target.resize(static_cast<size_t>(length));
    const std::wstring wide = Utf8ToWide(target);
    if (wide.size() >= size) {
        // Windows hands back the cut path and the buffer size.
        std::wmemcpy(path, wide.c_str(), size - 1);
        path[size - 1] = L'\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::wmemcpy(path, wide.c_str(), wide.size() + 1);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(wide.size());
}

BOOL SHGetSpecialFolderPathW(HWND, LPWSTR path, int folder, BOOL create)
{
    if (!path || folder != CSIDL_PERSONAL) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::string documents = DocumentsFolder();
    if (documents.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    const int created = create ? CreateFolders(documents) : static_cast<int>(ERROR_SUCCESS);
    if ((created != static_cast<int>(ERROR_SUCCESS) && created != static_cast<int>(ERROR_ALREADY_EXISTS)) ||
        !IsFolder(documents)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    return CopyPath(Utf8ToWide(documents), path, PATH_MAX) ? TRUE : FALSE;
}
