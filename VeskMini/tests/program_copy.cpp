/*
 * Replaces the test program with a copy of itself in a temporary folder. The code runs twice: the
 * first process makes the copy, names its folder in an environment variable and calls execv; the
 * copy finds the variable and registers the folder's removal for its exit.
 */
#include "program_copy.h"

#include "test_files.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr char kCopyFolder[] = "VESKMINI_TEST_COPY";

std::string& Folder()
{
    // Never deleted, so the text still exists when the exit handler reads it.
    static std::string* folder = new std::string;
    return *folder;
}

pid_t g_copy = 0;

// Only the copy's own process removes it, not children that it forks.
void RemoveCopy()
{
    std::error_code ignored;
    if (getpid() == g_copy)
        std::filesystem::remove_all(Folder(), ignored);
}

}  // namespace

void RunAsTemporaryCopy(char** argv)
{
    if (const char* folder = std::getenv(kCopyFolder)) {
        Folder() = folder;
        // Programs started by the tests must not inherit it and take themselves for the copy.
        unsetenv(kCopyFolder);
        g_copy = getpid();
        std::atexit(RemoveCopy);
        std::at_quick_exit(RemoveCopy);  // the window tests end through quick_exit
        return;
    }
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    std::string folder = (std::filesystem::temp_directory_path() / "veskmini-tests-XXXXXX").string();
    if (!mkdtemp(&folder[0]) || !CopyProgram(self.parent_path(), self.filename(), folder)) {
        std::fprintf(stderr, "no copy of the test program in %s: running in place\n", folder.c_str());
        return;
    }
    setenv(kCopyFolder, folder.c_str(), 1);
    const std::string copy = folder + "/" + self.filename().string();
    // Returns only on failure; the lines below then undo the setup.
    execv(copy.c_str(), argv);
    std::fprintf(stderr, "the copy of the test program did not start: running in place\n");
    unsetenv(kCopyFolder);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}
