/*
 * Runs the real program in a temporary home folder and reads back what it logged. The constructor
 * builds the home and copies the program into it, Start launches it with a replaced environment,
 * and Wait or Kill collects the process. The log is the channel back to the test: pages write to
 * it through note(), and Notes, Messages and Noted pick lines out of it. m_pid is above 0 only
 * while a started process has not been collected, and the functions that wait or signal depend on
 * that.
 */
#include "program_run.h"

#include "test_files.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

extern char** environ;

namespace {

// Reads the test program's own folder, where the program and its page folder are built.
std::string BuildFolder()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Whether two "NAME=value" entries name the same variable.
bool SameName(const std::string& entry, const std::string& setting)
{
    // Counts the '=' too, so "PATH=" does not match "PATHS=...". A setting must contain '=':
    // otherwise the length wraps to 0 and every entry matches.
    const size_t length = setting.find('=') + 1;
    return entry.compare(0, length, setting, 0, length) == 0;
}

// Variables that would point the program at the tester's own folders, and those a run replaces.
bool IsReplaced(const std::string& entry, const std::vector<std::string>& settings)
{
    return entry.compare(0, 4, "XDG_") == 0 ||
           std::any_of(settings.begin(), settings.end(), [&](const std::string& setting) { return SameName(entry, setting); });
}

// A field of a log line at `at`: quoted (doubled quotes inside) or up to `end`; false when malformed.
bool ReadField(const std::string& text, size_t& at, const std::string& end, std::string& field)
{
    field.clear();
    // In a quoted field a doubled quote stands for one and a single quote closes it: "a""b" reads
    // as a"b.
    if (at < text.size() && text[at] == '"') {
        for (++at; at < text.size(); ++at) {
            if (text[at] != '"') {
                field += text[at];
            } else if (at + 1 < text.size() && text[at + 1] == '"') {
                field += '"';
                ++at;
            } else {
                ++at;
                break;
            }
        }
        // The separator must follow the closing quote directly. The comma expression steps past it
        // and yields true.
        return text.compare(at, end.size(), end) == 0 && (at += end.size(), true);
    }
    const size_t stop = text.find(end, at);
    if (stop == std::string::npos)
        return false;
    field = text.substr(at, stop - at);
    at = stop + end.size();
    return true;
}

bool IsNumber(const std::string& text)
{
    if (text.empty())
        return false;
    for (size_t i = text[0] == '-' ? 1 : 0; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    // A lone minus has passed the loop without a digit.
    return text != "-";
}

// Accepts times such as 23:59:59:999. The digits are checked before std::stoi, which throws on
// text that is no number.
bool IsTime(const std::string& time)
{
    if (time.size() != 12 || time[2] != ':' || time[5] != ':' || time[8] != ':')
        return false;
    for (size_t i : {0, 1, 3, 4, 6, 7, 9, 10, 11})
        if (time[i] < '0' || time[i] > '9')
            return false;
    return std::stoi(time.substr(0, 2)) < 24 && std::stoi(time.substr(3, 2)) < 60 && std::stoi(time.substr(6, 2)) < 60;
}

}  // namespace

// Splits a line such as 12:30:45:678 , Test , "test.js : 1" , 4 , text into time, module, file,
// line number, level and message. The line must still have its "\r\n". On false, `parsed` may
// already be partly filled.
bool ParseLogLine(const std::string& text, LogLine& parsed)
{
    if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0)
        return false;
    parsed.text = text.substr(0, text.size() - 2);
    const std::string& body = parsed.text;
    std::string lineNumber, level;
    size_t at = 12;
    // IsTime accepts only 12 characters, so it must come first: compare throws when its position
    // lies beyond the end of the text.
    if (!IsTime(body.substr(0, 12)) || body.compare(at, 3, " , ") != 0)
        return false;
    parsed.time = body.substr(0, 12);
    at += 3;
    if (!ReadField(body, at, " , \"", parsed.module) || !ReadField(body, at, " : ", parsed.file) ||
        !ReadField(body, at, "\" , ", lineNumber) || !ReadField(body, at, " , ", level) || !IsNumber(lineNumber) ||
        !IsNumber(level))
        return false;
    parsed.line = std::stoi(lineNumber);
    parsed.level = std::stoi(level);
    const std::string message = body.substr(at);
    const bool quoted = message.size() >= 2 && message.front() == '"' && message.back() == '"';
    size_t start = 0;
    // A message in quotes must be used up to its last character: "a"b" stops at the second quote
    // and is refused.
    if (quoted && !(ReadField(message, start, "", parsed.message) && start == message.size()))
        return false;
    if (!quoted)
        parsed.message = message;
    return true;
}

// Wraps the script in a page that defines note(). Its module, file, line and level are what Notes
// and Noted look for, so they must change together.
void WritePageFile(const std::string& path, const std::string& script)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    WriteText(path,
              "<!DOCTYPE html><html><head><meta charset='utf-8'></head><body><script>\n"
              "function note(text) { external.Log('Test', 'test.js', String(text), 4, 1); }\n" +
                  script + "\n</script></body></html>");
}

ProgramRun::ProgramRun()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "veskmini-run-XXXXXX").string();
    // Leaves m_home empty, which tells the destructor that there is nothing to remove.
    if (!mkdtemp(&pattern[0]))
        return;
    m_home = pattern;
    std::filesystem::create_directories(m_home + "/Documents");
    std::filesystem::create_directories(m_home + "/bin");
    // A runtime folder must be open to its user only.
    mkdir((m_home + "/run").c_str(), 0700);
    const std::string opener = m_home + "/bin/xdg-open";
    // Start puts this folder first in PATH, so the program finds this script as xdg-open. It opens
    // nothing and appends its arguments to a file, which OpenerRecord returns.
    WriteText(opener, "#!/bin/sh\n{ echo \"argc=$#\"; for a in \"$@\"; do printf 'arg=[%s]\\n' \"$a\"; done; } >> "
                      "\"$HOME/opener.txt\"\n");
    chmod(opener.c_str(), 0755);
    UseCopyIn(m_home + "/app");
}

ProgramRun::~ProgramRun()
{
    // The program must be gone first, or it could still write into the folder while it is removed.
    Kill();
    std::error_code ignored;
    if (!m_home.empty())
        std::filesystem::remove_all(m_home, ignored);
}

bool ProgramRun::UseCopyIn(const std::string& folder)
{
    // From here on Start runs this copy, and PageFolder lies beside it.
    m_program = folder + "/VeskMini";
    return CopyProgram(BuildFolder(), "VeskMini", folder);
}

std::string ProgramRun::PageFolder() const { return m_program.substr(0, m_program.rfind('/')) + "/html"; }

void ProgramRun::WritePage(const std::string& folder, const std::string& name, const std::string& script) const
{
    WritePageFile(PageFolder() + "/" + folder + "/" + name, script);
}

bool ProgramRun::Start(const std::vector<std::string>& arguments, const std::vector<std::string>& settings)
{
    const char* testPath = std::getenv("PATH");
    // These three keep the run inside its own home. HOME also marks its processes: Processes finds
    // them by it.
    std::vector<std::string> replaced{"HOME=" + m_home,
                                      "PATH=" + m_home + "/bin:" + (testPath ? testPath : "/usr/bin:/bin"),
                                      "XDG_RUNTIME_DIR=" + m_home + "/run"};
    // A caller's setting takes the place of an earlier entry of the same name, so each name is
    // passed once.
    for (const std::string& setting : settings) {
        replaced.erase(std::remove_if(replaced.begin(), replaced.end(),
                                      [&](const std::string& entry) { return SameName(entry, setting); }),
                       replaced.end());
        replaced.push_back(setting);
    }
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry)
        if (!IsReplaced(*entry, replaced))
            environment.push_back(*entry);
    environment.insert(environment.end(), replaced.begin(), replaced.end());

    std::vector<std::string> command{m_program};
    command.insert(command.end(), arguments.begin(), arguments.end());
    // The arrays point into the strings of `command` and `environment`, which must not change from
    // here until the spawn. Both arrays end with a null pointer.
    std::vector<char*> argv, envp;
    for (std::string& part : command)
        argv.push_back(&part[0]);
    argv.push_back(nullptr);
    for (std::string& entry : environment)
        envp.push_back(&entry[0]);
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string output = m_home + "/output.txt";
    // The order counts: standard output goes to the file first, then standard error joins it. Each
    // start empties the file.
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addchdir_np(&actions, m_home.c_str());
    pid_t pid = -1;
    const bool started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    m_pid = started ? pid : -1;
    return started;
}

// Returns the exit code, or 128 plus the signal number: 137 after SIGKILL, which is 9. The result
// is -1 when nothing runs or the time is up; after a timeout the process is still held, so a
// caller can wait again.
int ProgramRun::Wait(int seconds)
{
    if (m_pid <= 0)
        return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (waitpid(m_pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The process is collected and its number may be given to another, so it must not be signalled
    // any more.
    m_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void ProgramRun::Kill()
{
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGKILL);
    int status = 0;
    // Collects the killed process, which would otherwise remain as a zombie.
    waitpid(m_pid, &status, 0);
    m_pid = -1;
}

void ProgramRun::Signal(int number) const
{
    // The check matters: kill with -1 would signal every process this user may reach.
    if (m_pid > 0)
        kill(m_pid, number);
}

// Finds the run's processes by the HOME entry in their environment, which child processes inherit,
// so those that outlive the program are found too.
std::vector<int> ProgramRun::Processes() const
{
    // Entries are separated by nulls. The null in front keeps names that merely end in HOME from
    // matching, the one behind keeps out longer paths. The search adds a null before the
    // environment, so that its first entry can match as well.
    const std::string home = std::string(1, '\0') + "HOME=" + m_home + '\0';
    std::vector<int> processes;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        // Only the folders named by a number belong to processes.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // A zombie has no environment left: it runs no more.
        if (('\0' + ReadFile(entry.path().string() + "/environ")).find(home) != std::string::npos)
            processes.push_back(std::stoi(name));
    }
    return processes;
}

bool ProgramRun::WaitUntilNoProcessIsLeft(int seconds) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!Processes().empty()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

std::string ProgramRun::LogFolder() const
{
    return m_logFolder.empty() ? m_home + "/Documents/Morvane Files/Log" : m_logFolder;
}

std::vector<std::string> ProgramRun::LogFiles() const { return ListFolder(LogFolder()); }

// Expects exactly one log file with nothing but well-formed lines. Anything else is reported as a
// test failure, but the lines that parse are still returned when there is one file.
std::vector<LogLine> ProgramRun::Log() const
{
    std::vector<LogLine> lines;
    const std::vector<std::string> files = LogFiles();
    if (files.size() != 1) {
        ADD_FAILURE() << files.size() << " log files";
        return lines;
    }
    const std::string text = ReadFile(LogFolder() + "/" + files[0]);
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        // Keeps the line end, because ParseLogLine requires it. A last piece without one is
        // therefore reported as malformed.
        const std::string raw = text.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
        LogLine line;
        if (ParseLogLine(raw, line))
            lines.push_back(line);
        else
            ADD_FAILURE() << "not a log line: " << raw;
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

std::vector<std::string> ProgramRun::Notes() const
{
    std::vector<std::string> notes;
    for (const LogLine& line : Log())
        if (line.module == "Test")
            notes.push_back(line.message);
    return notes;
}

std::vector<std::string> ProgramRun::Messages(const std::string& start) const
{
    std::vector<std::string> messages;
    for (const LogLine& line : Log())
        if (line.module == "Velmora" && line.message.compare(0, start.size(), start) == 0)
            messages.push_back(line.message);
    return messages;
}

std::string ProgramRun::OpenerRecord() const { return ReadFile(m_home + "/opener.txt"); }

std::string ProgramRun::Output() const { return ReadFile(m_home + "/output.txt"); }

// Meant for polling while the program runs: it searches the raw text, as Log would report a
// failure for a missing file or a half-written line. The line end in the search keeps "child1"
// from matching "child12".
bool ProgramRun::Noted(const std::string& text) const
{
    const std::vector<std::string> files = LogFiles();
    return files.size() == 1 &&
           ReadFile(LogFolder() + "/" + files[0]).find("\"test.js : 1\" , 4 , " + text + "\r\n") != std::string::npos;
}

