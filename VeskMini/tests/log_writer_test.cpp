#include "LogWriter.h"

#include "test_files.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <clocale>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

namespace {

// A child's exit code when it cannot do what the case needs, which skips the case.
constexpr int kChildSkipped = 77;

// The writer is set up once per process and never reset: each case meets a fresh one in a child.
// Returns the child's status.
int RunInFreshProcess(const std::function<void()>& body)
{
    std::fflush(nullptr);
    const pid_t child = fork();
    EXPECT_GE(child, 0);
    if (child == 0) {
        body();
        std::fflush(nullptr);
        _exit(testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == kChildSkipped))
        << "child status " << status;
    return status;
}

// Whether the text has the shape, in which each '#' stands for a digit.
bool HasShape(const std::string& text, const std::string& shape)
{
    if (text.size() != shape.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        // The equal sizes checked above keep shape[i] in range. The cast is needed because isdigit
        // is undefined for negative char values.
        if (shape[i] == '#' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != shape[i])
            return false;
    }
    return true;
}

std::string LogFolderUnder(const std::string& documents) { return documents + "/Morvane Files/Log"; }

// /proc/self/exe names the running test program. A forked child runs the same program, so the
// writer in the child and the search in the parent mean the same folder.
std::string ProgramLogFolder() { return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "Log"; }

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    // Only a carriage return with a line feed ends a line, so a lone line feed stays inside it.
    // "a\r\nb\r\n" gives "a" and "b" and leaves start at 6, the text size; a tail without a line
    // end is reported as a failure and is not returned.
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "text after the last line end";
    return lines;
}

// The single log file of a folder, with a run's name.
std::string OnlyLogFile(const std::string& folder)
{
    const auto names = ListFolder(folder);
    EXPECT_EQ(names.size(), 1u) << folder;
    // ASSERT macros cannot be used in a function that returns a value, so the early return is
    // written out. It also guards names[0] against an empty folder.
    if (names.size() != 1)
        return {};
    EXPECT_TRUE(HasShape(names[0], "VeskMini_####-##-##[##-##-##-###].log")) << names[0];
    return folder + "/" + names[0];
}

// A line without its time stamp, which is checked for its form.
std::string WithoutTime(const std::string& line)
{
    EXPECT_TRUE(HasShape(line.substr(0, 15), "##:##:##:### , ")) << line;
    // The stamp takes 12 characters and the separator after it 3, which makes 15. The line must be
    // at least that long, since substr throws when the start lies beyond the end.
    return line.substr(15);
}

// Sets up the writer in a documents folder of the test's own.
void StartInDocuments(const std::string& documents)
{
    // The variable is overwritten even if it is already set. Calling this inside the child leaves
    // the parent's environment as it was.
    setenv("XDG_DOCUMENTS_DIR", documents.c_str(), 1);
    InitLogFolder();
}

// Finds the fallback file that holds `marker`, returns its text and removes it.
std::string TakeFallbackFileWith(const std::string& marker)
{
    std::string found;
    // This folder does not belong to one test, so files of other runs may lie in it and only the
    // marker tells them apart. Without a match the result is empty, which the callers notice as a
    // line count of 0.
    for (const auto& name : ListFolder(ProgramLogFolder())) {
        const std::string path = ProgramLogFolder() + "/" + name;
        const std::string text = ReadFile(path);
        if (text.find(marker) == std::string::npos)
            continue;
        EXPECT_TRUE(found.empty()) << "marker in two files";
        found = text;
        // A file left here would still hold the marker on the next run, and the check for two
        // files would then fail.
        std::filesystem::remove(path);
    }
    return found;
}

std::string FileNameAt(std::chrono::system_clock::time_point when)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&seconds, &local);
    // Only the milliseconds within the second go into the name, while the other parts come from
    // local time. The cast below makes the 64-bit count fit the %03d argument.
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() % 1000;
    char name[64];
    std::snprintf(name, sizeof name, "VeskMini_%04d-%02d-%02d[%02d-%02d-%02d-%03d].log", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(millis));
    return name;
}

// One LogPrint call with the line it should leave. The source file and the module may be NULL, and
// the line number may be negative.
struct LineCase {
    const wchar_t* sourceFile;
    const wchar_t* module;
    int line;
    int level;
    const wchar_t* text;
    const char* expected;  // the line after its time stamp; NULL when nothing is written
};

// Quoting is decided on the text as passed: a carriage return that becomes a space leaves "a b"
// bare, while a message with real spaces is quoted. Quotes inside a message are doubled, but those
// around a file name with a space are not doubled again. A path keeps only its last part with the
// slash before it, so "js/lobby.js" gives "/lobby.js".
const LineCase kLineCases[] = {
    // The worked example and the quoting table.
    {L"js/lobby.js", L"Lobby", 42, 4, L"user joined, id=7", R"(Lobby , "/lobby.js : 42" , 4 , "user joined, id=7")"},
    {L"p.js", L"A,B", 1, 4, L"m", R"("A,B" , "p.js : 1" , 4 , m)"},
    {L"p.js", L"M", 1, 4, L"say \"hi\"", R"(M , "p.js : 1" , 4 , "say ""hi""")"},
    {L"p.js", L"M", 1, 4, L"\"x\"", R"(M , "p.js : 1" , 4 , """x""")"},
    {L"p.js", L"M", 1, 4, L"one\r\ntwo", R"(M , "p.js : 1" , 4 , "one  two")"},
    // A carriage return or a tab alone is no reason to quote; in a message the carriage return goes.
    {L"p.js", L"M", 1, 4, L"a\rb", R"(M , "p.js : 1" , 4 , a b)"},
    {L"p.js", L"M", 1, 4, L"a\tb", "M , \"p.js : 1\" , 4 , a\tb"},
    {L"p.js", L"M", 1, 4, L"100%", R"(M , "p.js : 1" , 4 , 100%)"},
    // File fields.
    {L"C:\\a\\b\\Page.js", L"M", 7, 4, L"m", R"(M , "\Page.js : 7" , 4 , m)"},
    {L"lib/x.js", L"M", 7, 4, L"m", R"(M , "/x.js : 7" , 4 , m)"},
    {L"x.js", L"M", 7, 4, L"m", R"(M , "x.js : 7" , 4 , m)"},
    {L"\\x.js", L"M", 7, 4, L"m", R"(M , "\x.js : 7" , 4 , m)"},
    {L"/a b.js", L"M", 3, 4, L"m", R"(M , ""/a b.js" : 3" , 4 , m)"},
    {nullptr, nullptr, -8, 4, L"m", R"( , " : -8" , 4 , m)"},
    // Levels: the signed comparison with 4.
    {L"p.js", L"M", 1, 0, L"zero", R"(M , "p.js : 1" , 0 , zero)"},
    {L"p.js", L"M", 1, -1, L"minus", R"(M , "p.js : 1" , -1 , minus)"},
    {L"p.js", L"M", 1, 5, L"five", nullptr},
    {L"p.js", L"M", 1, 1000, L"more", nullptr},
};

TEST(LogWriter, WritesEachLineInItsFormat)
{
    TempFolder documents;
    RunInFreshProcess([&] {
        StartInDocuments(documents.Path());
        // Passing the text as an argument of %s keeps a case such as "100%" from being read as a
        // format.
        for (const auto& c : kLineCases)
            LogPrint(c.sourceFile, c.module, c.line, c.level, L"%s", c.text);
        LogPrint(L"/src/Page.cpp", VESK_MODULE, 12, 2, L"code %d of %s", -3, L"wide text");
    });
    const std::vector<std::string> lines = Lines(ReadFile(OnlyLogFile(LogFolderUnder(documents.Path()))));
    std::vector<std::string> expected;
    for (const auto& c : kLineCases) {
        // Cases that write nothing are left out here, so a level 5 line that got through would
        // upset the count.
        if (c.expected)
            expected.push_back(c.expected);
    }
    expected.push_back(R"(Velmora , "/Page.cpp : 12" , 2 , "code -3 of wide text")");
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(WithoutTime(lines[i]), expected[i]);
}

TEST(LogWriter, WritesLinesUpTo99999Characters)
{
    // Module "M", file "f", line 1 and level 4 leave 35 characters of the line around the message.
    const size_t longest = 99999 - 35;
    TempFolder documents;
    RunInFreshProcess([&] {
        StartInDocuments(documents.Path());
        LogPrint(L"f", L"M", 1, 4, L"%s", std::wstring(longest, L'x').c_str());
        // With one more character the line would reach 100000 and is dropped whole: the search for
        // 'y' finds not even a part of it. The message after it shows that the writer carries on.
        LogPrint(L"f", L"M", 1, 4, L"%s", std::wstring(longest + 1, L'y').c_str());
        LogPrint(L"f", L"M", 1, 4, L"%s", L"after");
    });
    const std::string text = ReadFile(OnlyLogFile(LogFolderUnder(documents.Path())));
    const std::vector<std::string> lines = Lines(text);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].size() + 2, 99999u);
    EXPECT_EQ(WithoutTime(lines[0]), R"(M , "f : 1" , 4 , )" + std::string(longest, 'x'));
    EXPECT_EQ(WithoutTime(lines[1]), R"(M , "f : 1" , 4 , after)");
    EXPECT_EQ(text.find('y'), std::string::npos);
}

TEST(LogWriter, FallsBackBesideTheProgramWhenTheRunFileNameIsTaken)
{
    // Another start took every file name of the next ten seconds.
    TempFolder documents;
    const std::string folder = LogFolderUnder(documents.Path());
    std::filesystem::create_directories(folder);
    // The names start from the parent's clock before the fork, so the child has to choose its file
    // name within those ten seconds for the clash to happen.
    const auto now = std::chrono::system_clock::now();
    for (int ms = 0; ms < 10000; ++ms)
        std::ofstream(folder + "/" + FileNameAt(now + std::chrono::milliseconds(ms)));
    const size_t taken = ListFolder(folder).size();

    RunInFreshProcess([&] {
        StartInDocuments(documents.Path());
        LogPrint(L"f", L"M", 1, 4, L"%s", L"taken-name-marker");
    });
    // The count shows that no file was added, and the zero sizes show that the writer did not
    // append to one it found.
    EXPECT_EQ(ListFolder(folder).size(), taken);
    for (const auto& name : ListFolder(folder))
        EXPECT_EQ(std::filesystem::file_size(folder + "/" + name), 0u);
    const auto lines = Lines(TakeFallbackFileWith("taken-name-marker"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(WithoutTime(lines[0]), R"(M , "f : 1" , 4 , taken-name-marker)");
}

TEST(LogWriter, FallsBackBesideTheProgramWithoutADocumentsFolder)
{
    TempFolder parent;
    // This folder is never created. The writer must not create it either, although it does create
    // its own folders below an existing one.
    const std::string documents = parent.Path() + "/Documents";
    RunInFreshProcess([&] {
        StartInDocuments(documents);
        LogPrint(L"f", L"M", 1, 4, L"%s", L"no-documents-marker");
    });
    EXPECT_FALSE(Exists(documents));
    const auto lines = Lines(TakeFallbackFileWith("no-documents-marker"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(WithoutTime(lines[0]), R"(M , "f : 1" , 4 , no-documents-marker)");
}

TEST(LogWriter, CreatesMissingFoldersUnderDocuments)
{
    TempFolder documents;
    RunInFreshProcess([&] {
        EXPECT_EQ(LogInit(Wide(documents.Path() + "/deep/er/Log/").c_str()), S_OK);
        // The second call must succeed without moving the log: the line printed after it is
        // expected in the folder given first.
        EXPECT_EQ(LogInit(nullptr), S_OK);  // already set up
        LogPrint(L"f", L"M", 1, 4, L"%s", L"deep");
    });
    const auto lines = Lines(ReadFile(OnlyLogFile(documents.Path() + "/deep/er/Log")));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(WithoutTime(lines[0]), R"(M , "f : 1" , 4 , deep)");
}

TEST(LogWriter, WritesTheLocaleCharacterSetWithQuestionMarksOutsideIt)
{
    struct {
        const char* locale;
        std::string expected;
    } const cases[] = {
        {"C", "caf? ?"},
        {"C.UTF-8", "caf\xC3\xA9 \xE4\xB8\xAD"},
    };
    for (const auto& c : cases) {
        TempFolder documents;
        RunInFreshProcess([&] {
            // The locale belongs to the whole process, so it is set in the child, and before the
            // writer starts.
            ASSERT_NE(std::setlocale(LC_ALL, c.locale), nullptr);
            StartInDocuments(documents.Path());
            LogPrint(L"f", L"M", 1, 4, L"%s", L"caf\u00e9 \u4e2d");
        });
        const auto lines = Lines(ReadFile(OnlyLogFile(LogFolderUnder(documents.Path()))));
        ASSERT_EQ(lines.size(), 1u) << c.locale;
        EXPECT_EQ(WithoutTime(lines[0]), R"(M , "f : 1" , 4 , ")" + c.expected + "\"") << c.locale;
    }
}

TEST(LogWriter, LinesOfManyThreadsNeverInterleave)
{
    constexpr int kThreads = 12;
    constexpr int kLinesEach = 300;
    const std::string padding(3000, 'p');
    TempFolder documents;
    RunInFreshProcess([&] {
        StartInDocuments(documents.Path());
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // The loop variable t is captured by value, since it changes while the threads run. It
            // goes out both as the line number and in the message, so a header joined to another
            // thread's message is noticed.
            threads.emplace_back([&, t] {
                for (int n = 0; n < kLinesEach; ++n)
                    LogPrint(L"f", L"M", t, 4, L"%d:%d:%s", t, n, Wide(padding).c_str());
            });
        }
        for (auto& thread : threads)
            thread.join();
    });
    const auto lines = Lines(ReadFile(OnlyLogFile(LogFolderUnder(documents.Path()))));
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLinesEach));
    std::set<std::pair<int, int>> seen;
    for (const auto& line : lines) {
        const std::string rest = WithoutTime(line);
        // The unsigned subtraction wraps if the line is shorter than the padding; the assertion
        // below ends the test before the result is used.
        const size_t bodyStart = rest.size() - padding.size();
        ASSERT_GT(rest.size(), padding.size()) << rest;
        const std::string head = rest.substr(0, bodyStart);
        int sourceLine = -1, thread = -2, number = -1, end = 0;
        // The %n is not counted in the result, hence 3. It stores how far the parse got, which
        // must be the whole head. The differing start values keep unread numbers from passing as
        // equal.
        ASSERT_EQ(std::sscanf(head.c_str(), "M , \"f : %d\" , 4 , %d:%d:%n", &sourceLine, &thread, &number, &end), 3)
            << head;
        EXPECT_EQ(static_cast<size_t>(end), head.size()) << head;
        EXPECT_EQ(sourceLine, thread);
        EXPECT_EQ(rest.substr(bodyStart), padding);
        seen.emplace(thread, number);
    }
    // With 3600 lines and 3600 different pairs, no line was lost or written twice.
    EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLinesEach));
}

// Texts of a page: what the ANSI code page cannot show, a lone surrogate among it, becomes "?", and
// so does a NUL, which a line of text cannot hold; the line goes on after either.
TEST(LogWriter, WritesWhatItCannotShowAsQuestionMarks)
{
    const std::wstring texts[] = {std::wstring(L"a\xD800" L"b"), std::wstring(L"a\xDC00" L"b"),
                                  std::wstring(L"a\0b", 3), std::wstring(L"\0\0", 2)};
    for (const char* locale : {"C", "C.UTF-8"}) {
        TempFolder documents;
        RunInFreshProcess([&] {
            ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr);
            StartInDocuments(documents.Path());
            for (const std::wstring& text : texts)
                LogPrint(L"f", L"M", 1, 4, L"%s", LogText(text.data(), text.size()).c_str());
        });
        const auto lines = Lines(ReadFile(OnlyLogFile(LogFolderUnder(documents.Path()))));
        ASSERT_EQ(lines.size(), 4u) << locale;
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(WithoutTime(lines[i]), std::string(R"(M , "f : 1" , 4 , )") + (i < 3 ? "a?b" : "??"))
                << locale << " " << i;
    }
}

// On a full disk a line that goes out in part is cut off again: once space returns, the file holds
// whole lines only, those written before the disk filled and those after.
TEST(LogWriter, AFullDiskLosesOnlyTheLinesThatDidNotFit)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a small file system needs root";
    TempFolder folder;
    const std::string disk = folder.Path() + "/disk";
    const std::string filler = disk + "/filler";
    const std::wstring padding(1000, L'p');
    const int status = RunInFreshProcess([&] {
        // A file system of 16 pages, seen by this child only.
        std::filesystem::create_directory(disk);
        if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
            _exit(kChildSkipped);
        std::ofstream(filler) << std::string(32 * 1024, 'f');
        ASSERT_EQ(LogInit(Wide(disk + "/Log/").c_str()), S_OK);
        constexpr int kLines = 100;
        for (int n = 0; n < kLines; ++n)
            LogPrint(L"f", L"M", 1, 4, L"%d %s", n, padding.c_str());
        std::filesystem::remove(filler);
        LogPrint(L"f", L"M", 1, 4, L"%s", L"after");

        const auto lines = Lines(ReadFile(OnlyLogFile(disk + "/Log")));
        ASSERT_GE(lines.size(), 2u);
        EXPECT_LT(lines.size(), static_cast<size_t>(kLines)) << "the disk never filled";
        for (size_t n = 0; n + 1 < lines.size(); ++n)
            EXPECT_EQ(WithoutTime(lines[n]), R"(M , "f : 1" , 4 , ")" + std::to_string(n) + " " +
                                                 std::string(padding.size(), 'p') + "\"");
        EXPECT_EQ(WithoutTime(lines.back()), R"(M , "f : 1" , 4 , after)");
        umount2(disk.c_str(), MNT_DETACH);
    });
    if (WIFEXITED(status) && WEXITSTATUS(status) == kChildSkipped)
        GTEST_SKIP() << "no private mount of a small file system here";
}

}  // namespace
