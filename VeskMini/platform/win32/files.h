// Files and folders. Paths are wide texts with "/" as separator, turned into UTF-8 for the system.
#pragma once

#include "platform/win32/handles.h"

#include <climits>
#include <string>

constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;

constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;

constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;

constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;

constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;

struct OVERLAPPED;
typedef OVERLAPPED* LPOVERLAPPED;

struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

struct WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    WCHAR cFileName[MAX_PATH];
    WCHAR cAlternateFileName[14];
};

// Share modes are accepted and not enforced; CREATE_NEW is an exclusive create.
HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                   DWORD disposition, DWORD flags, HANDLE templateFile);
// A failed write reports in `written` what reached the file before it failed.
BOOL WriteFile(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED overlapped);
// Cuts the file (or extends it) to its current position.
BOOL SetEndOfFile(HANDLE file);
DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh);
DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method);

// Looks up one path; wildcards are not supported. The handle is closed with FindClose.
HANDLE FindFirstFileW(LPCWSTR path, WIN32_FIND_DATAW* found);
BOOL FindClose(HANDLE search);
BOOL PathFileExistsW(LPCWSTR path);

// Creates the folder and its missing parents; the path must be absolute. Returns a Win32 error code.
int SHCreateDirectoryExW(HWND window, LPCWSTR path, const SECURITY_ATTRIBUTES* security);
// The path of the program file (/proc/self/exe); only the program itself (NULL) is known.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR path, DWORD size);
// The folder of the program file as a UTF-8 path without a trailing "/"; "." when it cannot be read.
std::string ProgramFolder();
// The path with its links and ".." steps resolved; "" when it does not exist.
std::string CanonicalPath(const std::string& path);
// The path that a file URL names ("file:///p", "file://localhost/p", "file:/p"; the scheme in any
// letter case) with its escapes decoded and without query or fragment; "" for any other URL,
// another host, or a bad or NUL escape.
std::string FileUrlPath(const std::string& url);

constexpr int CSIDL_PERSONAL = 0x0005;
// CSIDL_PERSONAL is the user's XDG documents folder: $XDG_DOCUMENTS_DIR, else XDG_DOCUMENTS_DIR of
// user-dirs.dirs, else $HOME/Documents. Without `create` a folder that does not exist is a failure.
// `path` holds PATH_MAX characters: a path here may be that long, far beyond MAX_PATH.
BOOL SHGetSpecialFolderPathW(HWND window, LPWSTR path, int folder, BOOL create);
