// A channel's sends: video (an AVC sequence header when one is due, then one NALU message that carries the
// host's user-data texts in front of the slice), audio (the AAC sequence header from the first ADTS frame,
// then one raw message a frame) and the stream metadata. Each tag body goes out as one RTMP message on its
// stream's packet, under the channel's mutex.
#include "publish/rtmp/rtmp_send.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "mep_rtmp.h"
#include "platform/engine_log.h"
#include "publish/flv/mep_flv_tags.h"
#include "publish/rtmp/rtmp_channel.h"
#include "publish/rtmp/rtmp_link.h"
#include "publish/stream/access_unit_walk.h"
#include "publish/stream/adts_walk.h"
#include "publish/stream/byte_writer.h"
#include "zal.h"

ENGINE_LOG_MODULE(kLogRtmp);

namespace {
const uint64_t kSlowStepMs = 100;
}

void checkDelayTime(const char *step, uint64_t startMs) {
    uint64_t elapsed = Zal_GetPreciseMsTime() - startMs;
    if (elapsed > kSlowStepMs)
        ENGINE_LOG(ZAL_LOG_WARN, "%s need [%llu]ms", step, static_cast<unsigned long long>(elapsed));
}

// The user-data SEI unit.

namespace {

const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const uint8_t kIdentifierBase[16] = {0xDC, 0x45, 0xE9, 0xBD, 0xE6, 0xD9, 0x48, 0xB7,
                                     0x96, 0x2C, 0xD8, 0x20, 0xD9, 0x23, 0xEE, 0xDD};
const int kIdentifierCount = 5;
const uint8_t kNalSei = 0x06;
const uint8_t kUserDataUnregistered = 0x05;
const uint8_t kStopBit = 0x80;

}  // namespace

int Mep_Base64Encode(char *out, const uint8_t *in, int len) {
    if (out == nullptr || in == nullptr || len <= 0) return 0;
    char *pos = out;
    for (int i = 0; i < len; i += 3) {
        int left = len - i;
        uint32_t group = static_cast<uint32_t>(in[i]) << 16;
        if (left > 1) group |= static_cast<uint32_t>(in[i + 1]) << 8;
        if (left > 2) group |= in[i + 2];
        pos[0] = kBase64Alphabet[(group >> 18) & 0x3F];
        pos[1] = kBase64Alphabet[(group >> 12) & 0x3F];
        pos[2] = left > 1 ? kBase64Alphabet[(group >> 6) & 0x3F] : '=';
        pos[3] = left > 2 ? kBase64Alphabet[group & 0x3F] : '=';
        pos += 4;
    }
    *pos = '\0';
    return static_cast<int>(pos - out);
}

size_t Mep_RtmpSeiRoom(int len) { return std::max<size_t>(2 * static_cast<size_t>(len), 1024); }

int Mep_RtmpBuildSei(uint8_t *out, const char *text, int len, int index) {
    if (out == nullptr || text == nullptr || len <= 0) return 0;
    if (index < 0 || index >= kIdentifierCount) index = 0;
    char *base64 = static_cast<char *>(calloc(1, Mep_RtmpSeiRoom(len)));
    if (base64 == nullptr) return 0;
    uint32_t base64Len =
        static_cast<uint32_t>(Mep_Base64Encode(base64, reinterpret_cast<const uint8_t *>(text), len));

    uint32_t payload = 16 + base64Len + 1;  // identifier, text, its zero byte
    uint32_t fullBytes = payload / 255;
    uint32_t unitLen = payload + fullBytes + 4;  // header, type, size bytes, stop bit
    uint8_t *pos = out;
    Mep_PutBe32(pos, unitLen);
    pos += 4;
    *pos++ = kNalSei;
    *pos++ = kUserDataUnregistered;
    memset(pos, 0xFF, fullBytes);
    pos += fullBytes;
    *pos++ = static_cast<uint8_t>(payload % 255);
    memcpy(pos, kIdentifierBase, sizeof(kIdentifierBase));
    pos[15] = static_cast<uint8_t>(kIdentifierBase[15] + index);
    pos += sizeof(kIdentifierBase);
    memcpy(pos, base64, base64Len);
    pos += base64Len;
    *pos++ = 0x00;
    *pos++ = kStopBit;
    free(base64);
    return static_cast<int>(pos - out);
}

// One tag body sent as one RTMP message.

namespace {

// The labels of the two slow-step checks of a message.
struct MepRtmpSendLabels {
    const char *pcConnected;
    const char *pcSent;
};

enum MepRtmpSendResult { MEP_RTMP_SENT, MEP_RTMP_NOT_CONNECTED, MEP_RTMP_SEND_FAILED };

// Copies the body that stands at the start of the stream's tag buffer into its packet and sends it with
// the type (8 audio, 9 video) and time; the caller holds the channel's mutex.
MepRtmpSendResult Mep_RtmpSendTagBody(RTMP *rtmp, MepRtmpStream *stream, uint8_t packetType, uint32_t time,
                                      uint32_t bodyLen, const MepRtmpSendLabels &labels) {
    RTMPPacket *packet = stream->pstPacket;
    // The library writes chunk headers into the body as it sends: every message is copied in anew.
    memcpy(packet->m_body, stream->pucTagBuf, bodyLen);
    packet->m_headerType = RTMP_PACKET_SIZE_MEDIUM;
    packet->m_packetType = packetType;
    packet->m_nChannel = 4;
    packet->m_hasAbsTimestamp = 0;
    packet->m_nInfoField2 = 0;
    packet->m_nTimeStamp = time;
    packet->m_nBodySize = bodyLen;
    packet->m_nBytesRead = 0;

    uint64_t start = Zal_GetPreciseMsTime();
    int connected = RTMP_IsConnected(rtmp);
    checkDelayTime(labels.pcConnected, start);
    if (!connected) return MEP_RTMP_NOT_CONNECTED;
    int sent = Mep_RtmpSendPacket(rtmp, packet);
    // The caller reads the socket's state of a failed send from errno.
    int sendErrno = errno;
    checkDelayTime(labels.pcSent, start);
    errno = sendErrno;
    return sent ? MEP_RTMP_SENT : MEP_RTMP_SEND_FAILED;
}

// Ends a send call whose message did not go out: unlocks the channel and logs under the call's name, for a
// failed send with the closed flag and the would-block flag (written through block) in the format; returns MEM_FAILED.
int Mep_RtmpFinishFailedSend(MepRtmpChn *channel, MepRtmpSendResult result, const char *failFormat, int *block,
                             const char *call) {
    Zal_MutexUnLock(&channel->mutex);
    if (result == MEP_RTMP_NOT_CONNECTED) {
        ENGINE_LOG_AT(call, ZAL_LOG_ERR, "rtmp is not connect");
        return MEM_FAILED;
    }
    int closed = 0;
    Zal_SocketGetLastSendState(&closed, block);
    ENGINE_LOG_AT(call, ZAL_LOG_ERR, failFormat, closed, block ? *block : 0);
    return MEM_FAILED;
}

// Locks the channel and hands out the stream state of a send. A channel that does not carry the stream
// (not started with it, or stopped) gives the engine's NULL-argument line with the field's text, e.g.
// "(_VOID *)(pstRtmpChn->pstVideo)", under the call's name, and NULL with the mutex released.
MepRtmpStream *Mep_RtmpLockStream(MepRtmpChn *channel, MepRtmpStream *MepRtmpChn::*member, const char *field,
                                  const char *call) {
    Zal_MutexLock(&channel->mutex);
    MepRtmpStream *stream = channel->*member;
    if (stream == nullptr) {
        Zal_MutexUnLock(&channel->mutex);
        Zal_LogPrintf(call, __LINE__, kLogArguments, ZAL_LOG_ERR, "inparam err (%s) == %s", field, "ZAL_NULL");
    }
    return stream;
}

// The room for a body in a stream: what both its tag buffer and its packet body hold.
uint32_t Mep_RtmpBodyRoom(const MepRtmpStream *stream) { return std::min(stream->uiBodyCap, stream->uiTagBufCap); }

}  // namespace

// Video.

namespace {

const char kVideoSendFailed[] = "send failed, bClosed:%d, pbBlock:%d";
const int kUserDataTexts = 2;

// lastAudioTs is 0 while no audio with a time other than 0 was sent.
uint32_t Mep_RtmpVideoTime(const MepRtmpVideoClock &clock, uint32_t lastAudioTs, uint64_t pts) {
    uint32_t ts = static_cast<uint32_t>(pts);
    // Message times are 32 bits and wrap: compare them as differences.
    bool behindAudio = static_cast<int32_t>(lastAudioTs - ts) > kMaxVideoBehindAudioMs;
    if (lastAudioTs != 0 && (pts == 0 || behindAudio)) ts = lastAudioTs + 2;
    if (clock.bSent && static_cast<int32_t>(ts - clock.uiLastTs) <= 0) ts = clock.uiLastTs + 1;
    return ts;
}

void Mep_RtmpVideoSent(MepRtmpVideoClock *clock, uint32_t ts) {
    clock->bSent = true;
    clock->uiLastTs = ts;
}

// Appends one user-data unit per text to the body; false when they do not fit the room given.
bool AppendUserData(uint8_t *body, uint32_t room, uint32_t *bodyLen, const char *const *userData) {
    if (userData == nullptr) return true;
    for (int i = 0; i < kUserDataTexts; ++i) {
        const char *text = userData[i];
        if (text == nullptr) continue;
        int len = static_cast<int>(strlen(text)) + 1;
        uint8_t *unit = static_cast<uint8_t *>(calloc(1, Mep_RtmpSeiRoom(len)));
        if (unit == nullptr) return false;
        uint32_t unitLen = static_cast<uint32_t>(Mep_RtmpBuildSei(unit, text, len, i));
        bool fits = unitLen != 0 && *bodyLen <= room && unitLen <= room - *bodyLen;
        if (fits) {
            memcpy(body + *bodyLen, unit, unitLen);
            *bodyLen += unitLen;
        }
        free(unit);
        if (!fits) return false;
    }
    return true;
}

// The NALU body of a picture. The user-data units stand in front of the slices, since H.264 wants every
// SEI before the first slice of an access unit. 0, after logging, when the message cannot hold the body;
// the picture is then dropped, never written past the packet.
uint32_t BuildPictureBody(uint8_t *body, uint32_t room, const MepAccessUnit &unit, uint64_t cts,
                          const char *const *userData, const char *call) {
    Mep_FlvBuildAvcNaluHead(body, unit.bKeyFrame, cts);
    uint32_t bodyLen = MEP_FLV_AVC_VIDEO_HEAD_LEN;
    uint32_t slicesLen = 0;
    if (AppendUserData(body, room, &bodyLen, userData))
        slicesLen = static_cast<uint32_t>(Mep_FlvAppendSlices(body, room, bodyLen, unit));
    if (slicesLen != 0) return slicesLen;
    // Which of the two did not fit: the picture alone is tried only now.
    if (Mep_FlvAppendSlices(body, room, MEP_FLV_AVC_VIDEO_HEAD_LEN, unit) == 0) {
        ENGINE_LOG_AT(call, ZAL_LOG_ERR, "picture of %d bytes exceeds the message room of %u", unit.stSlices.iLen,
                      room);
    } else {
        ENGINE_LOG_AT(call, ZAL_LOG_ERR,
                      "user-data text does not fit the message room of %u beside a picture of %d bytes", room,
                      unit.stSlices.iLen);
    }
    return 0;
}

}  // namespace

int Mep_RtmpChnSendVideoFrame(void *hChn, const uint8_t *pucData, int32_t iDataLen, uint64_t ullCts,
                              uint64_t ullPts, const char *const *ppucUserData, int32_t iReserved, int *pbBlock) {
    (void)iReserved;
    ZAL_CHK_PARAM_RET(hChn, MEM_NULL_PARAM);
    MepRtmpChn *channel = static_cast<MepRtmpChn *>(hChn);
    MepRtmpStream *video =
        Mep_RtmpLockStream(channel, &MepRtmpChn::pstVideo, "(_VOID *)(pstRtmpChn->pstVideo)", __FUNCTION__);
    if (video == nullptr) return MEM_NULL_PARAM;
    RTMP *rtmp = channel->stLink.pstRtmp;
    uint32_t time = Mep_RtmpVideoTime(channel->stVideoClock, channel->uiLastAudioTs, ullPts);
    uint32_t room = Mep_RtmpBodyRoom(video);

    MepAccessUnit unit;
    Mep_WalkAccessUnit(pucData, iDataLen, &channel->stAvcHead, &unit);
    if (unit.bSpsWithoutPps) {
        ENGINE_LOG(ZAL_LOG_ERR, "No Nal after SPS");
        Zal_MutexUnLock(&channel->mutex);
        return MEM_OK;
    }
    if (unit.bNewSeqHead) {
        uint32_t bodyLen = static_cast<uint32_t>(Mep_FlvBuildAvcSeqHeader(
            video->pucTagBuf, room, unit.stSps.pucNal, unit.stSps.iLen, unit.stPps.pucNal, unit.stPps.iLen));
        if (bodyLen == 0) {
            ENGINE_LOG(ZAL_LOG_ERR, "SPS %d or PPS %d bytes too long", unit.stSps.iLen, unit.stPps.iLen);
            Zal_MutexUnLock(&channel->mutex);
            return MEM_FAILED;
        }
        MepRtmpSendResult result = Mep_RtmpSendTagBody(rtmp, video, RTMP_PACKET_TYPE_VIDEO, time, bodyLen,
                                                       {"RTMP_IsConnected 1", "RTMP_SendPacket 1"});
        if (result != MEP_RTMP_SENT)
            return Mep_RtmpFinishFailedSend(channel, result, kVideoSendFailed, pbBlock, __FUNCTION__);
        Mep_SeqHeadRemember(&channel->stAvcHead, &unit);
    }
    // A picture without a sequence header in front of it on this channel is of no use to any decoder.
    if (unit.bPictureUsable) {
        uint32_t bodyLen = BuildPictureBody(video->pucTagBuf, room, unit, ullCts, ppucUserData, __FUNCTION__);
        if (bodyLen == 0) {
            Zal_MutexUnLock(&channel->mutex);
            return MEM_FAILED;
        }
        MepRtmpSendResult result = Mep_RtmpSendTagBody(rtmp, video, RTMP_PACKET_TYPE_VIDEO, time, bodyLen,
                                                       {"RTMP_IsConnected 2", "RTMP_SendPacket 2"});
        if (result != MEP_RTMP_SENT)
            return Mep_RtmpFinishFailedSend(channel, result, kVideoSendFailed, pbBlock, __FUNCTION__);
        Mep_RtmpVideoSent(&channel->stVideoClock, time);
    }
    Zal_MutexUnLock(&channel->mutex);
    return MEM_OK;
}

// Audio.

namespace {
const char kAudioSendFailed[] = "rtmp connect bClosed:%d, bBlock:%d";
}

int Mep_RtmpChnSendAudioFrame(void *hChn, const uint8_t *pucData, int32_t iDataLen, uint64_t ullPts, int *pbBlock) {
    ZAL_CHK_PARAM_RET(hChn, MEM_NULL_PARAM);
    MepRtmpChn *channel = static_cast<MepRtmpChn *>(hChn);
    MepRtmpStream *audio =
        Mep_RtmpLockStream(channel, &MepRtmpChn::pstAudio, "(_VOID *)(pstRtmpChn->pstAudio)", __FUNCTION__);
    if (audio == nullptr) return MEM_NULL_PARAM;
    RTMP *rtmp = channel->stLink.pstRtmp;
    channel->uiLastAudioTs = static_cast<uint32_t>(ullPts);

    MepAdtsWalk walk;
    MepAdtsFrame frame;
    Mep_AdtsWalkStart(&walk, pucData, iDataLen, ullPts);
    while (Mep_AdtsWalkNext(&walk, &frame)) {
        uint32_t frameTime = static_cast<uint32_t>(frame.ullTime);
        MepRtmpSendResult result;
        if (!audio->bSeqHeadSent) {
            channel->ucProfile = frame.stConfig.ucProfile;
            channel->ucSampleIdx = frame.stConfig.ucSampleIdx;
            channel->ucChannelCfg = frame.stConfig.ucChannelCfg;
            Mep_FlvBuildAacSeqHeader(audio->pucTagBuf, frame.stConfig);
            result = Mep_RtmpSendTagBody(rtmp, audio, RTMP_PACKET_TYPE_AUDIO, frameTime, MEP_FLV_AAC_SEQ_HEAD_LEN,
                                         {"RTMP_IsConnected 5", "RTMP_SendPacket 5"});
            if (result == MEP_RTMP_SENT) audio->bSeqHeadSent = 1;
        } else {
            MepAacConfig config = {channel->ucProfile, channel->ucSampleIdx, channel->ucChannelCfg};
            // An ADTS frame (at most 8,191 bytes) always fits the audio buffers.
            uint32_t bodyLen =
                static_cast<uint32_t>(Mep_FlvBuildAacRaw(audio->pucTagBuf, Mep_RtmpBodyRoom(audio), config, frame));
            result = Mep_RtmpSendTagBody(rtmp, audio, RTMP_PACKET_TYPE_AUDIO, frameTime, bodyLen,
                                         {"RTMP_IsConnected 6", "RTMP_IsConnected 7"});
        }
        if (result != MEP_RTMP_SENT)
            return Mep_RtmpFinishFailedSend(channel, result, kAudioSendFailed, pbBlock, __FUNCTION__);
        // Video follows the last audio message.
        channel->uiLastAudioTs = frameTime;
    }
    Zal_MutexUnLock(&channel->mutex);
    return MEM_OK;
}

// The stream metadata, sent at start and again whenever the encode size changes.
int Mep_RtmpChnSendHeadData(void *hChn, uint32_t uiTime, const MemVideoParam *pstVideoParam,
                            const MemAudioParam *pstAudioParam) {
    if (hChn == nullptr) return MEM_FAILED;
    MepRtmpChn *channel = static_cast<MepRtmpChn *>(hChn);
    Zal_MutexLock(&channel->mutex);
    // The metadata describes every stream that the channel carries.
    if ((channel->pstVideo != nullptr && pstVideoParam == nullptr) ||
        (channel->pstAudio != nullptr && pstAudioParam == nullptr)) {
        ENGINE_LOG(ZAL_LOG_ERR, "no stream record for the metadata");
        Zal_MutexUnLock(&channel->mutex);
        return MEM_FAILED;
    }
    Mep_SeqHeadMarkDue(&channel->stAvcHead);

    uint8_t tag[MEP_FLV_TAG_OVERHEAD + MEP_FLV_METADATA_MAX_LEN];
    size_t bodyLen = Mep_FlvBuildMetaData(tag + MEP_FLV_TAG_HEADER_LEN, MEP_FLV_METADATA_MAX_LEN,
                                          channel->pstVideo ? pstVideoParam : nullptr,
                                          channel->pstAudio ? pstAudioParam : nullptr);
    size_t tagLen =
        Mep_FlvFrameTag(tag, MEP_FLV_TAG_SCRIPT, static_cast<uint32_t>(bodyLen), uiTime, MEP_FLV_TRAILER_ZERO);
    int written;
    {
        SigpipeGuard guard;
        written = RTMP_Write(channel->stLink.pstRtmp, reinterpret_cast<const char *>(tag), static_cast<int>(tagLen));
    }
    Mep_RtmpNoteLibrarySend(channel);
    Zal_MutexUnLock(&channel->mutex);
    // The library answers the bytes it took, 0 when it could not build its message, -1 for a failed send.
    return written == static_cast<int>(tagLen) ? MEM_OK : MEM_FAILED;
}
