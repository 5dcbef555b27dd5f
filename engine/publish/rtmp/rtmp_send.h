// One tag body sent as one RTMP message on a stream's packet.
#pragma once

#include <stdint.h>

#include "publish/rtmp/rtmp_channel.h"

// The labels of the two slow-step checks of a message.
struct MepRtmpSendLabels {
    const char *pcConnected;
    const char *pcSent;
};

enum MepRtmpSendResult { MEP_RTMP_SENT, MEP_RTMP_NOT_CONNECTED, MEP_RTMP_SEND_FAILED };

// Copies the body that stands at the start of the stream's tag buffer into its packet and sends it with
// the type (8 audio, 9 video) and time; the caller holds the channel's mutex.
MepRtmpSendResult Mep_RtmpSendTagBody(RTMP *pstRtmp, MepRtmpStream *pstStream, uint8_t ucPacketType, uint32_t uiTime,
                                  uint32_t uiBodyLen, const MepRtmpSendLabels &stLabels);

// Ends a send call whose message did not go out: unlocks the channel and logs under the call's name, for a
// failed send with the closed flag and the would-block flag (written through pbBlock) in the format; returns 1.
int Mep_RtmpFinishFailedSend(MepRtmpChn *pstRtmpChn, MepRtmpSendResult enResult, const char *pcFailFormat, int *pbBlock,
                             const char *pcCall);

// Locks the channel and hands out the stream state of a send. A channel that does not carry the stream
// (not started with it, or stopped) gives the engine's NULL-argument line with the field's text, e.g.
// "(_VOID *)(pstRtmpChn->pstVideo)", under the call's name, and NULL with the mutex released.
MepRtmpStream *Mep_RtmpLockStream(MepRtmpChn *pstRtmpChn, MepRtmpStream *MepRtmpChn::*pmStream, const char *pcField,
                                  const char *pcCall);

// The room for a body in a stream: what both its tag buffer and its packet body hold.
uint32_t Mep_RtmpBodyRoom(const MepRtmpStream *pstStream);
