// UTF-8 for the file system and the environment: the layer's wide text is UTF-32.
#pragma once

#include <string>

std::string WideToUtf8(const std::wstring& text);
std::wstring Utf8ToWide(const std::string& text);
