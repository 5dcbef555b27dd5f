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

// Puts the program file `program` of the folder `from` into the folder `to` (a hard link where it
// can, else a copy), with the parts that lie beside it: the extension folder, the icon and the page
// folder. False when something could not be copied.
bool CopyProgram(const std::string& from, const std::string& program, const std::string& to);

std::string ReadFile(const std::string& path);
// Names of the entries of a folder, sorted; empty when it does not exist.
std::vector<std::string> ListFolder(const std::string& path);
bool Exists(const std::string& path);
std::wstring Wide(const std::string& text);
