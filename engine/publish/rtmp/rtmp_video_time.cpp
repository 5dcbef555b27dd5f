#include "publish/rtmp/rtmp_video_time.h"

uint32_t Mep_RtmpVideoTime(const MepRtmpVideoClock &stClock, uint32_t uiLastAudioTs, uint64_t ullPts) {
    uint32_t uiTs = static_cast<uint32_t>(ullPts);
    // Message times are 32 bits and wrap: compare them as differences.
    bool bBehindAudio = static_cast<int32_t>(uiLastAudioTs - uiTs) > kMaxVideoBehindAudioMs;
    if (uiLastAudioTs != 0 && (ullPts == 0 || bBehindAudio)) uiTs = uiLastAudioTs + 2;
    if (stClock.bSent && static_cast<int32_t>(uiTs - stClock.uiLastTs) <= 0) uiTs = stClock.uiLastTs + 1;
    return uiTs;
}

void Mep_RtmpVideoSent(MepRtmpVideoClock *pstClock, uint32_t uiTs) {
    pstClock->bSent = true;
    pstClock->uiLastTs = uiTs;
}
