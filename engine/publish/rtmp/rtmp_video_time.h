// The time that a video message carries. A picture goes out at its own decoding time: the host gives audio
// and video times on one clock. The last audio frame's time + 2 stands in only where the picture's own time
// cannot be right: a host that gives no video times (0 once audio flows), or a picture whose time lies more
// than kMaxVideoBehindAudioMs behind the last audio frame sent. A picture never carries a time at or below
// the previous picture's: players take equal or falling times for repeated or broken frames.
#pragma once

#include <stdint.h>

enum { kMaxVideoBehindAudioMs = 1000 };

struct MepRtmpVideoClock {
    bool bSent;         // a picture went out on this channel
    uint32_t uiLastTs;  // the time that it carried
};

// uiLastAudioTs is 0 while no audio with a time other than 0 was sent.
uint32_t Mep_RtmpVideoTime(const MepRtmpVideoClock &stClock, uint32_t uiLastAudioTs, uint64_t ullPts);

// A picture went out at that time.
void Mep_RtmpVideoSent(MepRtmpVideoClock *pstClock, uint32_t uiTs);
