#include "publish/rtmp/sigpipe_guard.h"

#include <cerrno>
#include <ctime>
#include <pthread.h>

namespace {

bool SigpipePending() {
    sigset_t pending;
    sigemptyset(&pending);
    return sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
}

sigset_t PipeOnly() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    return set;
}

}  // namespace

// Only a failed write raises SIGPIPE, and a failed call leaves errno non-zero (no library call sets it back
// to 0): errno cleared here tells the destructor whether the pending signal needs looking at. A SIGPIPE
// can be pending before the guard only where the host itself blocks it.
SigpipeGuard::SigpipeGuard() : iCallerErrno(errno), bWasPending(false) {
    const sigset_t pipeOnly = PipeOnly();
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &stOldMask);
    if (sigismember(&stOldMask, SIGPIPE) == 1) bWasPending = SigpipePending();
    errno = 0;
}

SigpipeGuard::~SigpipeGuard() {
    // errno still tells the caller why the last send failed.
    const int sendErrno = errno;
    if (sendErrno != 0 && !bWasPending && SigpipePending()) {
        const sigset_t pipeOnly = PipeOnly();
        timespec noWait = {0, 0};
        sigtimedwait(&pipeOnly, nullptr, &noWait);
    }
    pthread_sigmask(SIG_SETMASK, &stOldMask, nullptr);
    errno = sendErrno != 0 ? sendErrno : iCallerErrno;
}
