// One run of the real program on the test display: its home is a fresh temporary folder (so its
// log lands there) that also holds the copy of the program that runs, with its own page folder,
// and a stand-in xdg-open, first on PATH, records the arguments it gets.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "wait_until.h"

// How long a run may take before it counts as hung and is killed.
constexpr int kProgramSeconds = 120;

// One line of the log file, its fields unquoted.
struct LogLine {
    std::string time;  // hh:mm:ss:mmm
    std::string module;
    std::string file;
    int line = 0;
    int level = 0;
    std::string message;
    std::string text;  // the line as written, without its CR LF
};

// Splits a log line (with its CR LF); false when it does not have the log's format.
bool ParseLogLine(const std::string& text, LogLine& parsed);

// A test page at `path`, running `script` with note(text), which writes the text as a log line of
// the module "Test".
void WritePageFile(const std::string& path, const std::string& script);

// How long a test waits for the program to do what a page asked.
constexpr std::chrono::seconds kProgramWait{60};

class ProgramRun {
public:
    ProgramRun();
    // Kills a program that still runs.
    ~ProgramRun();
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    // Runs a copy of the program, with its extension, icon and pages, made in `folder` (by default
    // one in the home).
    bool UseCopyIn(const std::string& folder);
    // The page folder of the copy that runs.
    std::string PageFolder() const;
    // A test page (see WritePageFile) at "<page folder>/<folder>/<name>".
    void WritePage(const std::string& folder, const std::string& name, const std::string& script) const;
    // Starts the program with these arguments after its path; each "NAME=value" of `settings`
    // replaces that variable of the run's environment.
    bool Start(const std::vector<std::string>& arguments, const std::vector<std::string>& settings = {});
    // Waits up to `seconds` for the program to end: its exit code, or -1 (then it still runs).
    int Wait(int seconds = kProgramSeconds);
    void Kill();
    // Sends the signal to the program.
    void Signal(int number) const;
    // Every process of the run still there (the program's, its web processes'), by its home.
    std::vector<int> Processes() const;
    // Waits up to `seconds` until no process of the run is left; false when some still are.
    bool WaitUntilNoProcessIsLeft(int seconds = 10) const;

    const std::string& Home() const { return m_home; }
    int Pid() const { return m_pid; }
    // Where the run's log is looked for (by default "Morvane Files/Log" in the home's Documents).
    std::string LogFolder() const;
    void ExpectLogIn(const std::string& folder) { m_logFolder = folder; }
    // The names of the files in the log folder.
    std::vector<std::string> LogFiles() const;
    // The lines of the run's one log file; a line out of format fails the test.
    std::vector<LogLine> Log() const;
    // The messages of the page lines (module "Test"), in order.
    std::vector<std::string> Notes() const;
    // Whether a page noted the text yet (the log read as it is being written).
    bool Noted(const std::string& text) const;
    // The messages of the program's lines that begin with `start`.
    std::vector<std::string> Messages(const std::string& start) const;
    // What the stand-in opener recorded: per call "argc=<n>" and "arg=[<argument>]" lines.
    std::string OpenerRecord() const;
    // The program's standard output and error, for failure messages.
    std::string Output() const;

private:
    std::string m_home;
    std::string m_program;
    std::string m_logFolder;
    int m_pid = -1;
};
