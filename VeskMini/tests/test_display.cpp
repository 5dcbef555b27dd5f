#include "test_display.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace {

// Starts a program from the PATH and returns its process id, or -1 when it could not be started.
// The caller has to reap the child.
int Spawn(const std::vector<std::string>& command, int outputFd = -1)
{
    std::vector<char*> arguments;
    // The pointers borrow the strings of `command`, which outlive the spawn call. The cast is
    // there because the interface takes non-const pointers.
    for (const std::string& part : command)
        arguments.push_back(const_cast<char*>(part.c_str()));
    arguments.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (outputFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, outputFd, 3);
    pid_t pid = -1;
    if (posix_spawnp(&pid, arguments[0], &actions, nullptr, arguments.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Waits up to `seconds` for `ready`.
template <class Ready>
bool WaitFor(Ready ready, int seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (ready())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

}  // namespace

std::string RunTool(const std::string& command)
{
    std::string output;
    // The shell runs the command, so quotes and pipes work in it. The exit status is dropped; a
    // tool that fails shows only through missing output.
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe)
        return output;
    char buffer[4096];
    size_t got = 0;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, got);
    pclose(pipe);
    return output;
}

namespace {

bool StartDisplay(bool composited, std::vector<int>& processes)
{
    // Xvfb picks a free display number itself and writes it to the pipe.
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;
    const int server = Spawn({"Xvfb", "-displayfd", "3", "-screen", "0",
                              std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24", "-br",
                              "-nolisten", "tcp"},
                             pipeFds[1]);
    close(pipeFds[1]);
    if (server <= 0)
        return false;
    processes.push_back(server);
    std::string number;
    char c = 0;
    // Without O_NONBLOCK a silent server would hold the read for ever and the 20 seconds would
    // never be checked.
    fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
    const bool started = WaitFor(
        [&] {
            // Digits gather in `number` across polls until the newline: "99" and a newline give
            // the display ":99".
            while (read(pipeFds[0], &c, 1) == 1) {
                if (c == '\n')
                    return true;
                number += c;
            }
            return false;
        },
        20);
    close(pipeFds[0]);
    if (!started)
        return false;
    // Must come before the next spawn, since openbox, xcompmgr and the tools inherit it.
    setenv("DISPLAY", (":" + number).c_str(), 1);
    setenv("GDK_BACKEND", "x11", 1);
    unsetenv("WAYLAND_DISPLAY");

    const int manager = Spawn({"openbox"});
    if (manager <= 0)
        return false;
    processes.push_back(manager);
    // The window manager sets this root property once it is running; windows mapped earlier might
    // go unmanaged.
    if (!WaitFor([] { return RunTool("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos; },
                 20))
        return false;
    if (composited) {
        const int compositor = Spawn({"xcompmgr"});
        if (compositor <= 0)
            return false;
        processes.push_back(compositor);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    return true;
}

void StopDisplay(std::vector<int>& processes)
{
    // Newest first, so that the X server goes last and its clients are not cut off while they shut
    // down.
    for (auto it = processes.rbegin(); it != processes.rend(); ++it) {
        kill(*it, SIGTERM);
        int status = 0;
        // waitpid also reaps the child. One that ignores SIGTERM for five seconds is killed, after
        // which the blocking wait ends soon.
        if (!WaitFor([&] { return waitpid(*it, &status, WNOHANG) == *it; }, 5)) {
            kill(*it, SIGKILL);
            waitpid(*it, &status, 0);
        }
    }
    processes.clear();
}

// Present in sanitizer builds only: the leak check that exit would run.
extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));

// Xlib ends the process when an I/O error handler returns, so this one never does.
int ParkForever(Display*)
{
    for (;;)
        pause();
}

}  // namespace

int RunTestsOnDisplay(bool composited)
{
    // Many test programs start displays at once; one that does not come up is tried again.
    std::vector<int> processes;
    bool started = false;
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
        started = StartDisplay(composited, processes);
        if (!started)
            StopDisplay(processes);
    }
    if (!started) {
        std::fprintf(stderr, "the test display did not start\n");
        return 1;
    }
    int result = RUN_ALL_TESTS();
    // The weak symbol is null without the sanitizer, hence the test of its address before the
    // call. A leak turns a passing run into a failing one.
    if (__lsan_do_recoverable_leak_check && __lsan_do_recoverable_leak_check() != 0)
        result = 1;
    // Has to be set before the server stops, because that breaks the connections still open.
    XSetIOErrorHandler(ParkForever);
    StopDisplay(processes);
    // quick_exit does not flush the standard streams.
    std::fflush(nullptr);
    // quick_exit: no static destructors under threads still running, but the handlers registered for it
    // run: the web processes end, the log folder and the copy of this program go.
    std::quick_exit(result);
}

unsigned Screenshot::Pixel(int x, int y) const
{
    // No packed colour has the top byte set, so this value matches none. A failed screenshot has
    // width 0 and gives it everywhere.
    if (x < 0 || y < 0 || x >= width || y >= height)
        return 0xFFFFFFFFu;
    // Three bytes per pixel: at width 1280, (2, 1) starts at (1280 + 2) * 3 = 3846.
    const size_t at = (static_cast<size_t>(y) * width + x) * 3;
    return static_cast<unsigned>(rgb[at]) << 16 | static_cast<unsigned>(rgb[at + 1]) << 8 | rgb[at + 2];
}

Screenshot TakeScreenshot()
{
    Screenshot shot;
    const std::string raw = RunTool("import -silent -window root -depth 8 rgb:-");
    if (raw.size() != static_cast<size_t>(kScreenWidth) * kScreenHeight * 3)
        return shot;
    shot.width = kScreenWidth;
    shot.height = kScreenHeight;
    shot.rgb.assign(raw.begin(), raw.end());
    return shot;
}
