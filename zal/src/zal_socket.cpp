/*
 * Sorts errno into connection-gone and try-again flags; other errors clear both, and null outputs
 * are skipped.
 */
#include "zal.h"

#include <cerrno>

extern "C" void Zal_SocketGetLastSendState(int *piClosed, int *piWouldBlock) {
    int error = errno;
    if (piClosed != nullptr) *piClosed = (error == EPIPE || error == ECONNRESET || error == ENOTCONN);
    if (piWouldBlock != nullptr) *piWouldBlock = (error == EAGAIN || error == EWOULDBLOCK);
}
