// The library's connection record as every channel and connection test sets it up.
#pragma once

#include <librtmp/rtmp.h>

// An RTMP URL taken apart: the server part up to and including the first "/live/", and the stream name.
// Both are new strings (free them); returns 0, or 1 after logging "Url unsupported: %s" under the call's name.
int Mep_RtmpSplitUrl(const char *pcUrl, char **ppcServer, char **ppcStream, const char *pcCall);

// What a set-up connection record leaves to its owner: the URL texts that the library does not free.
struct MepRtmpLink {
    RTMP *pstRtmp;
    char *pcStreamName;  // Link.playpath points here; the library never frees it
    char *pcServerUrl;   // NULL when the library frees it as the connection's tcUrl at close
};

// Allocates and sets up the record for publishing to the URL with the time-out in seconds.
// Returns 0, or 1 after logging under the call's name (URL refused, "seturl failed") with nothing left allocated.
int Mep_RtmpLinkOpen(const char *pcUrl, int iTimeoutSec, MepRtmpLink *pstLink, const char *pcCall);
// RTMP_Connect, then the settings of an open connection: the chunk size of 4096 announced, Nagle's
// algorithm back on, a send that stalls given up within the time-out. FALSE when any of it fails (the connection is closed).
int Mep_RtmpLinkConnect(RTMP *pstRtmp);
// RTMP_SendPacket of one media message, not queued. The library closes a connection whose send failed; its
// close would first unpublish over the broken connection, waiting up to the time-out once more and
// overwriting errno, which tells the caller how the send failed. The stream is unpublished only by a close
// while the connection is sound.
int Mep_RtmpSendPacket(RTMP *pstRtmp, RTMPPacket *pstPacket);
// Closes the connection if it is open, then frees the record and the texts of the link.
void Mep_RtmpLinkFree(MepRtmpLink *pstLink);
