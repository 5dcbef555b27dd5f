// Temporary folders and whole-file reads for the tests.
#pragma once

#include <string>
#include <vector>

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return m_path; }
    // Removes the folder now; the destructor then has nothing left to do.
    void Remove();

private:
    std::string m_path;
};

std::string ReadFile(const std::string& path);
// Names of the entries of a folder, sorted; empty when it does not exist.
std::vector<std::string> ListFolder(const std::string& path);
bool Exists(const std::string& path);
std::wstring Wide(const std::string& text);
