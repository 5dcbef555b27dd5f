// Keeps SIGPIPE away from the host while the RTMP library writes to a socket that the peer closed:
// the library sends without MSG_NOSIGNAL, and the signal's default action ends the process.
#pragma once

#include <signal.h>

class SigpipeGuard {
public:
    SigpipeGuard();
    ~SigpipeGuard();
    SigpipeGuard(const SigpipeGuard &) = delete;
    SigpipeGuard &operator=(const SigpipeGuard &) = delete;

private:
    sigset_t stOldMask;
    int iCallerErrno;
    bool bWasPending;
};
