#include "test_files.h"

#include "platform/win32/utf8.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

TempFolder::TempFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "veskmini-test-XXXXXX").string();
    // mkdtemp replaces the X's in place. On failure the path stays empty, which makes removal do
    // nothing.
    if (mkdtemp(&pattern[0]))
        m_path = pattern;
}

TempFolder::~TempFolder() { Remove(); }

void TempFolder::Remove()
{
    std::error_code ignored;
    if (!m_path.empty())
        std::filesystem::remove_all(m_path, ignored);
    // Clearing the path makes a second call harmless, such as the destructor's after an early
    // removal.
    m_path.clear();
}

bool CopyProgram(const std::string& from, const std::string& program, const std::string& to)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::create_directories(to, error);
    fs::create_hard_link(from + "/" + program, to + "/" + program, error);
    if (error) {
        error.clear();
        fs::copy_file(from + "/" + program, to + "/" + program, error);
    }
    for (const char* part : {"icon107.png", "veskmini-extension", "html"}) {
        if (!error && fs::exists(from + "/" + part))
            fs::copy(from + "/" + part, to + "/" + part, fs::copy_options::recursive, error);
    }
    return !error;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<std::string> ListFolder(const std::string& path)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(path, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

std::wstring Wide(const std::string& text) { return Utf8ToWide(text); }
