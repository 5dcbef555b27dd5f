// The record behind an RTMP channel handle and its per-stream send state.
#pragma once

#include <librtmp/rtmp.h>
#include <stdint.h>

#include "publish/rtmp/rtmp_link.h"
#include "publish/stream/access_unit_walk.h"
#include "zal.h"

// The time that a video message carries. A picture goes out at its own decoding time: the host gives audio
// and video times on one clock. The last audio frame's time + 2 stands in only where the picture's own time
// cannot be right: a host that gives no video times (0 once audio flows), or a picture whose time lies more
// than kMaxVideoBehindAudioMs behind the last audio frame sent. A picture never carries a time at or below
// the previous picture's: players take equal or falling times for repeated or broken frames.
enum { kMaxVideoBehindAudioMs = 1000 };

struct MepRtmpVideoClock {
    bool bSent;         // a picture went out on this channel
    uint32_t uiLastTs;  // the time that it carried
};

struct MepRtmpStream {
    RTMPPacket *pstPacket;  // the message filled and sent for each tag body
    uint8_t *pucTagBuf;     // one FLV tag is built here before its body goes into the packet
    int bSeqHeadSent;       // audio: the AAC sequence header went out
    uint32_t uiBodyCap;    // bytes of packet body
    uint32_t uiTagBufCap;  // bytes of tag buffer
};

enum MepRtmpChnState { MEP_RTMP_CREATED = 0, MEP_RTMP_PUBLISHING, MEP_RTMP_FAILED, MEP_RTMP_STOPPED };

struct MepRtmpChn {
    uint32_t uiLastAudioTs;  // 0 until an audio send with a time other than 0
    MepRtmpLink stLink;      // the connection record and the URL texts that stay ours
    ZAL_MUTEX mutex;
    MepRtmpStream *pstVideo;
    MepRtmpStream *pstAudio;
    uint8_t ucProfile;
    uint8_t ucSampleIdx;
    uint8_t ucChannelCfg;
    MepSeqHeadState stAvcHead;  // the parameter sets of the last AVC sequence header sent
    MepRtmpVideoClock stVideoClock;
    // A connection is opened once: a close releases the URL texts that the library keeps.
    MepRtmpChnState enState;
};

enum { MEP_RTMP_VIDEO_BODY = 2048000, MEP_RTMP_VIDEO_TAG_BUF = 8200000 };
enum { MEP_RTMP_AUDIO_BODY = 65536, MEP_RTMP_AUDIO_TAG_BUF = 10000 };

// A send through the library on a channel that never connected fails, and the library then closes the
// record and releases its URL texts: such a channel can no longer start.
inline void Mep_RtmpNoteLibrarySend(MepRtmpChn *channel) {
    if (channel->enState == MEP_RTMP_CREATED) channel->enState = MEP_RTMP_FAILED;
}

// A stream state with its packet (body with room for the chunk header in front) and tag buffer.
MepRtmpStream *Mep_RtmpStreamCreate(uint32_t bodySize, uint32_t tagBufSize);
// Frees the state and sets the pointer to NULL; NULL is allowed.
void Mep_RtmpStreamFree(MepRtmpStream **slot);
