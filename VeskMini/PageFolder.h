// The program's page folder ("html" beside the program) and the test whether a URL names a page in it.
#pragma once

#include <string>

// The folder's canonical path, without a trailing "/"; empty when it does not exist.
std::wstring ProgramPageFolder();
// True when `url` (a path, or a URL of the file scheme with escapes) names a file inside `folder`
// once both are canonical: ".." steps and links are resolved first, and "html2" is not inside "html".
bool IsPageInFolder(const std::wstring& url, const std::wstring& folder);
// Why the page at `path` cannot open as a window's page (it does not exist, lies outside `folder`,
// is no file or is empty), or NULL when it can.
const wchar_t* PageRefusal(const std::wstring& path, const std::wstring& folder);
