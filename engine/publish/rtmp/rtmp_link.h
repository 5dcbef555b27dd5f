// The link to the server: the library's connection record as every channel and connection test sets it up,
// the URL, the socket settings and the SIGPIPE guard around the library's writes.
#pragma once

#include <librtmp/rtmp.h>
#include <signal.h>

#include "publish/rtmp/rtmp_guard_relay.h"

// An RTMP URL taken apart: the server part up to and including the first "/live/", and the stream name.
// Both are new strings (free them); returns MEM_OK, or MEM_FAILED after logging "Url unsupported: %s" under the call's name.
int Mep_RtmpSplitUrl(const char *url, char **server, char **stream, const char *call);

// What a set-up connection record leaves to its owner: the URL texts that the library does not free.
struct MepRtmpLink {
    RTMP *pstRtmp;
    char *pcStreamName;  // Link.playpath points here; the library never frees it
    char *pcServerUrl;   // NULL when the library frees it as the connection's tcUrl at close
    MepRtmpGuard *pstGuard;  // between the library and the server while the connection is made
};

// Allocates and sets up the record for publishing to the URL with the time-out in seconds.
// Returns MEM_OK, or MEM_FAILED after logging under the call's name (URL refused, "seturl failed") with nothing left allocated.
int Mep_RtmpLinkOpen(const char *url, int timeoutSec, MepRtmpLink *link, const char *call);
// The library's connect through the guard: the TCP connection made here (Nagle's algorithm on, a send that
// stalls given up within the time-out), then the library's handshake and "connect", then the chunk size of
// 4096 announced. The link's time-out is the deadline of the whole making of the connection, up to
// Mep_RtmpLinkConnectStream. FALSE when any of it fails (logged under the call's name; the connection is closed).
int Mep_RtmpLinkConnect(MepRtmpLink *link, const char *call);
// RTMP_ConnectStream; FALSE, after logging what the guard saw, when the server did not let us publish.
int Mep_RtmpLinkConnectStream(MepRtmpLink *link, const char *call);
// Publishing has started and the library reads nothing more: from now on it writes to the server socket
// itself. FALSE when that failed (the connection is closed).
int Mep_RtmpLinkHandOver(MepRtmpLink *link, const char *call);
// RTMP_Close, and the guard's end.
void Mep_RtmpLinkClose(MepRtmpLink *link);
// RTMP_SendPacket of one media message, not queued. The library closes a connection whose send failed; its
// close would first unpublish over the broken connection, waiting up to the time-out once more and
// overwriting errno, which tells the caller how the send failed. The stream is unpublished only by a close
// while the connection is sound.
int Mep_RtmpSendPacket(RTMP *rtmp, RTMPPacket *packet);
// Closes the connection if it is open, then frees the record and the texts of the link.
void Mep_RtmpLinkFree(MepRtmpLink *link);

// Raises the socket's send buffer to 65,535 bytes when it is smaller; warns under the call's name when it
// stays smaller.
void Mep_RtmpRaiseSendBuffer(int socket, const char *call);

// Keeps SIGPIPE away from the host while the RTMP library writes to a socket that the peer closed:
// the library sends without MSG_NOSIGNAL, and the signal's default action ends the process.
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
