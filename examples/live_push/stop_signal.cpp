/*
 * One handler serves both signals: it keeps the first signal's number in a flag that StopSignal
 * lets the program poll.
 */
#include "stop_signal.h"

#include <csignal>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t g_stopSignal = 0;

void OnStopSignal(int signal) {
    // _exit is async-signal-safe; SIGINT gives status 130.
    if (g_stopSignal != 0) _exit(128 + signal);
    g_stopSignal = signal;
}

} // namespace

void CatchStopSignals() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int StopSignal() { return g_stopSignal; }
