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

}  // namespace

SigpipeGuard::SigpipeGuard() {
    bWasPending = SigpipePending();
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &block, &stOldMask);
}

SigpipeGuard::~SigpipeGuard() {
    // errno still tells the caller why the last send failed.
    int savedErrno = errno;
    if (!bWasPending && SigpipePending()) {
        sigset_t pipeOnly;
        sigemptyset(&pipeOnly);
        sigaddset(&pipeOnly, SIGPIPE);
        timespec noWait = {0, 0};
        sigtimedwait(&pipeOnly, nullptr, &noWait);
    }
    pthread_sigmask(SIG_SETMASK, &stOldMask, nullptr);
    errno = savedErrno;
}
