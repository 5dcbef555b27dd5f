/*
 * Checks the Windows-style file calls against the real Linux file system: finding the documents
 * folder, creating files and folders, searching for them, and reading the program's own path. The
 * tests that touch files work in a TempFolder of their own and compare the results with what the
 * standard file library sees. Failures are read from GetLastError right after the failing call,
 * before another call can change it. The first test also changes process-wide environment
 * variables, which ScopedEnvironment puts back when it leaves scope.
 */
#include "platform/win32/files.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

// Sets a variable for one scope, or removes it when `value` is null, and restores the earlier
// state at the end. Only the pointer to the name is kept, so the name must outlive the object; the
// callers pass literals.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string* value) : m_name(name)
    {
        // Copied before setenv, which may invalidate what getenv returned. `m_had` tells a
        // variable that was unset from one that was set to an empty text.
        if (const char* old = std::getenv(name))
            m_old = old, m_had = true;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedEnvironment()
    {
        if (m_had)
            setenv(m_name, m_old.c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    std::string m_old;
    bool m_had = false;
};

TEST(Files, DocumentsFolderFollowsTheUserDirectories)
{
    TempFolder home;
    const std::string config = home.Path() + "/config";
    std::filesystem::create_directories(config);
    std::filesystem::create_directories(home.Path() + "/Documents");
    std::filesystem::create_directories(home.Path() + "/Papers");
    std::filesystem::create_directories(home.Path() + "/Own");
    const std::string own = home.Path() + "/Own";
    const std::string missing = home.Path() + "/Missing";

    // The cases fix the precedence: the environment variable wins over user-dirs.dirs, and
    // Documents serves only when neither names a folder. A named folder that is missing gives no
    // folder, even though Documents exists.
    struct {
        const std::string* documentsVariable;
        const char* userDirs;  // NULL: no user-dirs.dirs
        std::string expected;  // empty: no folder
    } const cases[] = {
        {&own, "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n", own},
        {nullptr, "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n", home.Path() + "/Papers"},
        {nullptr, nullptr, home.Path() + "/Documents"},
        {nullptr, "XDG_DOCUMENTS_DIR=\"$HOME/Missing\"\n", ""},
        {&missing, nullptr, ""},
    };
    const std::string homePath = home.Path();
    ScopedEnvironment homeVariable("HOME", &homePath);
    ScopedEnvironment configVariable("XDG_CONFIG_HOME", &config);
    for (const auto& c : cases) {
        ScopedEnvironment documents("XDG_DOCUMENTS_DIR", c.documentsVariable);
        // The cases share one config folder: without this, the third case would still read the
        // Papers line of the second.
        std::filesystem::remove(config + "/user-dirs.dirs");
        if (c.userDirs)
            std::ofstream(config + "/user-dirs.dirs") << c.userDirs;
        WCHAR path[MAX_PATH] = {};
        const BOOL found = SHGetSpecialFolderPathW(nullptr, path, CSIDL_PERSONAL, FALSE);
        EXPECT_EQ(found != FALSE, !c.expected.empty()) << c.expected;
        if (found) {
            EXPECT_EQ(std::wstring(path), Wide(c.expected));
        }
    }
    // The lookups passed FALSE for creation, so the missing folder must still be missing.
    EXPECT_FALSE(Exists(missing));
}

TEST(Files, CreateNewIsExclusiveAndWritesAppendAtTheEnd)
{
    TempFolder folder;
    const std::wstring path = Wide(folder.Path() + "/file.txt");
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file, "hello", 5, &written, nullptr));
    EXPECT_EQ(written, 5u);
    // The next write lands at offset 1 and replaces one byte: "hello" becomes "hEllo" and the size
    // stays 5.
    EXPECT_EQ(SetFilePointer(file, 1, nullptr, FILE_BEGIN), 1u);
    EXPECT_TRUE(WriteFile(file, "E", 1, &written, nullptr));
    // Starts at a nonzero value, so the check below shows that the call really writes the high
    // half.
    DWORD high = 7;
    EXPECT_EQ(GetFileSize(file, &high), 5u);
    EXPECT_EQ(high, 0u);
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_EQ(ReadFile(folder.Path() + "/file.txt"), "hEllo");

    EXPECT_EQ(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    const std::wstring noFolder = Wide(folder.Path() + "/none/file.txt");
    EXPECT_EQ(CreateFileW(noFolder.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(WriteFile(file, "x", 1, &written, nullptr));  // closed
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(Files, FoldersAreFoundAndCreatedWithTheirParents)
{
    TempFolder folder;
    const std::wstring deep = Wide(folder.Path() + "/a/b/c/");
    EXPECT_EQ(SHCreateDirectoryExW(nullptr, deep.c_str(), nullptr), static_cast<int>(ERROR_SUCCESS));
    EXPECT_EQ(SHCreateDirectoryExW(nullptr, deep.c_str(), nullptr), static_cast<int>(ERROR_ALREADY_EXISTS));
    // A relative path is refused, and the error comes back as the result.
    EXPECT_EQ(SHCreateDirectoryExW(nullptr, L"relative/path", nullptr), static_cast<int>(ERROR_BAD_PATHNAME));
    EXPECT_TRUE(PathFileExistsW(deep.c_str()));

    WIN32_FIND_DATAW found;
    // Without the closing slash the search finds the folder itself and reports its last name part,
    // "c".
    const std::wstring c = Wide(folder.Path() + "/a/b/c");
    HANDLE search = FindFirstFileW(c.c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_STREQ(found.cFileName, L"c");
    EXPECT_TRUE(FindClose(search));
    const std::wstring none = Wide(folder.Path() + "/none");
    EXPECT_EQ(FindFirstFileW(none.c_str(), &found), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(PathFileExistsW(none.c_str()));
}

TEST(Files, ModuleFileNameIsTheProgramPath)
{
    WCHAR path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    ASSERT_GT(length, 0u);
    EXPECT_EQ(std::wstring(path, length), Wide(std::filesystem::read_symlink("/proc/self/exe").string()));
    WCHAR small[4];
    // A path that does not fit is cut to the buffer size less one and still terminated: four
    // characters hold three of the path and the null. The result is then the buffer size, not the
    // path length.
    EXPECT_EQ(GetModuleFileNameW(nullptr, small, 4), 4u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::wstring(small), std::wstring(path, 3));
}

}  // namespace
