#include "publish/rtmp/rtmp_send_buffer.h"

#include <sys/socket.h>

#include "zal.h"

namespace {

const int kMinSendBuffer = 65535;

int SendBufferSize(int iSocket) {
    int iSize = 0;
    socklen_t len = sizeof(iSize);
    if (getsockopt(iSocket, SOL_SOCKET, SO_SNDBUF, &iSize, &len) != 0) return -1;
    return iSize;
}

}  // namespace

void Mep_RtmpRaiseSendBuffer(int iSocket, const char *pcCall) {
    if (SendBufferSize(iSocket) >= kMinSendBuffer) return;
    int iSize = kMinSendBuffer;
    setsockopt(iSocket, SOL_SOCKET, SO_SNDBUF, &iSize, sizeof(iSize));
    // Linux reports twice the value set, so only a smaller answer means failure.
    if (SendBufferSize(iSocket) < kMinSendBuffer)
        Zal_LogPrintf(pcCall, __LINE__, "MEP_RTMP", ZAL_LOG_WARN, "setsockopt:%d sendbuf failed", iSocket);
}
