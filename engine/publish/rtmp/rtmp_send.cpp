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

void checkDelayTime(const char *pcStep, uint64_t ullStartMs) {
    uint64_t ullElapsed = Zal_GetPreciseMsTime() - ullStartMs;
    if (ullElapsed > kSlowStepMs)
        ENGINE_LOG(ZAL_LOG_WARN, "%s need [%llu]ms", pcStep, static_cast<unsigned long long>(ullElapsed));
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

int Mep_Base64Encode(char *pcOut, const uint8_t *pucIn, int iLen) {
    if (pcOut == nullptr || pucIn == nullptr || iLen <= 0) return 0;
    char *pcPos = pcOut;
    for (int i = 0; i < iLen; i += 3) {
        int iLeft = iLen - i;
        uint32_t uiGroup = static_cast<uint32_t>(pucIn[i]) << 16;
        if (iLeft > 1) uiGroup |= static_cast<uint32_t>(pucIn[i + 1]) << 8;
        if (iLeft > 2) uiGroup |= pucIn[i + 2];
        pcPos[0] = kBase64Alphabet[(uiGroup >> 18) & 0x3F];
        pcPos[1] = kBase64Alphabet[(uiGroup >> 12) & 0x3F];
        pcPos[2] = iLeft > 1 ? kBase64Alphabet[(uiGroup >> 6) & 0x3F] : '=';
        pcPos[3] = iLeft > 2 ? kBase64Alphabet[uiGroup & 0x3F] : '=';
        pcPos += 4;
    }
    *pcPos = '\0';
    return static_cast<int>(pcPos - pcOut);
}

size_t Mep_RtmpSeiRoom(int iLen) { return std::max<size_t>(2 * static_cast<size_t>(iLen), 1024); }

int Mep_RtmpBuildSei(uint8_t *pucOut, const char *pcText, int iLen, int iIndex) {
    if (pucOut == nullptr || pcText == nullptr || iLen <= 0) return 0;
    if (iIndex < 0 || iIndex >= kIdentifierCount) iIndex = 0;
    char *pcBase64 = static_cast<char *>(calloc(1, Mep_RtmpSeiRoom(iLen)));
    if (pcBase64 == nullptr) return 0;
    uint32_t uiBase64Len =
        static_cast<uint32_t>(Mep_Base64Encode(pcBase64, reinterpret_cast<const uint8_t *>(pcText), iLen));

    uint32_t uiPayload = 16 + uiBase64Len + 1;  // identifier, text, its zero byte
    uint32_t uiFullBytes = uiPayload / 255;
    uint32_t uiUnitLen = uiPayload + uiFullBytes + 4;  // header, type, size bytes, stop bit
    uint8_t *pucPos = pucOut;
    Mep_PutBe32(pucPos, uiUnitLen);
    pucPos += 4;
    *pucPos++ = kNalSei;
    *pucPos++ = kUserDataUnregistered;
    memset(pucPos, 0xFF, uiFullBytes);
    pucPos += uiFullBytes;
    *pucPos++ = static_cast<uint8_t>(uiPayload % 255);
    memcpy(pucPos, kIdentifierBase, sizeof(kIdentifierBase));
    pucPos[15] = static_cast<uint8_t>(kIdentifierBase[15] + iIndex);
    pucPos += sizeof(kIdentifierBase);
    memcpy(pucPos, pcBase64, uiBase64Len);
    pucPos += uiBase64Len;
    *pucPos++ = 0x00;
    *pucPos++ = kStopBit;
    free(pcBase64);
    return static_cast<int>(pucPos - pucOut);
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
MepRtmpSendResult Mep_RtmpSendTagBody(RTMP *pstRtmp, MepRtmpStream *pstStream, uint8_t ucPacketType, uint32_t uiTime,
                                      uint32_t uiBodyLen, const MepRtmpSendLabels &stLabels) {
    RTMPPacket *pstPacket = pstStream->pstPacket;
    // The library writes chunk headers into the body as it sends: every message is copied in anew.
    memcpy(pstPacket->m_body, pstStream->pucTagBuf, uiBodyLen);
    pstPacket->m_headerType = RTMP_PACKET_SIZE_MEDIUM;
    pstPacket->m_packetType = ucPacketType;
    pstPacket->m_nChannel = 4;
    pstPacket->m_hasAbsTimestamp = 0;
    pstPacket->m_nInfoField2 = 0;
    pstPacket->m_nTimeStamp = uiTime;
    pstPacket->m_nBodySize = uiBodyLen;
    pstPacket->m_nBytesRead = 0;

    uint64_t ullStart = Zal_GetPreciseMsTime();
    int bConnected = RTMP_IsConnected(pstRtmp);
    checkDelayTime(stLabels.pcConnected, ullStart);
    if (!bConnected) return MEP_RTMP_NOT_CONNECTED;
    int bSent = Mep_RtmpSendPacket(pstRtmp, pstPacket);
    // The caller reads the socket's state of a failed send from errno.
    int iSendErrno = errno;
    checkDelayTime(stLabels.pcSent, ullStart);
    errno = iSendErrno;
    return bSent ? MEP_RTMP_SENT : MEP_RTMP_SEND_FAILED;
}

// Ends a send call whose message did not go out: unlocks the channel and logs under the call's name, for a
// failed send with the closed flag and the would-block flag (written through pbBlock) in the format; returns MEM_FAILED.
int Mep_RtmpFinishFailedSend(MepRtmpChn *pstRtmpChn, MepRtmpSendResult enResult, const char *pcFailFormat,
                             int *pbBlock, const char *pcCall) {
    Zal_MutexUnLock(&pstRtmpChn->mutex);
    if (enResult == MEP_RTMP_NOT_CONNECTED) {
        ENGINE_LOG_AT(pcCall, ZAL_LOG_ERR, "rtmp is not connect");
        return MEM_FAILED;
    }
    int bClosed = 0;
    Zal_SocketGetLastSendState(&bClosed, pbBlock);
    ENGINE_LOG_AT(pcCall, ZAL_LOG_ERR, pcFailFormat, bClosed, pbBlock ? *pbBlock : 0);
    return MEM_FAILED;
}

// Locks the channel and hands out the stream state of a send. A channel that does not carry the stream
// (not started with it, or stopped) gives the engine's NULL-argument line with the field's text, e.g.
// "(_VOID *)(pstRtmpChn->pstVideo)", under the call's name, and NULL with the mutex released.
MepRtmpStream *Mep_RtmpLockStream(MepRtmpChn *pstRtmpChn, MepRtmpStream *MepRtmpChn::*pmStream, const char *pcField,
                                  const char *pcCall) {
    Zal_MutexLock(&pstRtmpChn->mutex);
    MepRtmpStream *pstStream = pstRtmpChn->*pmStream;
    if (pstStream == nullptr) {
        Zal_MutexUnLock(&pstRtmpChn->mutex);
        Zal_LogPrintf(pcCall, __LINE__, kLogArguments, ZAL_LOG_ERR, "inparam err (%s) == %s", pcField, "ZAL_NULL");
    }
    return pstStream;
}

// The room for a body in a stream: what both its tag buffer and its packet body hold.
uint32_t Mep_RtmpBodyRoom(const MepRtmpStream *pstStream) {
    return std::min(pstStream->uiBodyCap, pstStream->uiTagBufCap);
}

}  // namespace

// Video.

namespace {

const char kVideoSendFailed[] = "send failed, bClosed:%d, pbBlock:%d";
const int kUserDataTexts = 2;

// uiLastAudioTs is 0 while no audio with a time other than 0 was sent.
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

// Appends one user-data unit per text to the body; false when they do not fit the room given.
bool AppendUserData(uint8_t *pucBody, uint32_t uiRoom, uint32_t *puiBodyLen, const char *const *ppucUserData) {
    if (ppucUserData == nullptr) return true;
    for (int i = 0; i < kUserDataTexts; ++i) {
        const char *pcText = ppucUserData[i];
        if (pcText == nullptr) continue;
        int iLen = static_cast<int>(strlen(pcText)) + 1;
        uint8_t *pucUnit = static_cast<uint8_t *>(calloc(1, Mep_RtmpSeiRoom(iLen)));
        if (pucUnit == nullptr) return false;
        uint32_t uiUnitLen = static_cast<uint32_t>(Mep_RtmpBuildSei(pucUnit, pcText, iLen, i));
        bool bFits = uiUnitLen != 0 && *puiBodyLen <= uiRoom && uiUnitLen <= uiRoom - *puiBodyLen;
        if (bFits) {
            memcpy(pucBody + *puiBodyLen, pucUnit, uiUnitLen);
            *puiBodyLen += uiUnitLen;
        }
        free(pucUnit);
        if (!bFits) return false;
    }
    return true;
}

// The NALU body of a picture. The user-data units stand in front of the slices, since H.264 wants every
// SEI before the first slice of an access unit. 0, after logging, when the message cannot hold the body;
// the picture is then dropped, never written past the packet.
uint32_t BuildPictureBody(uint8_t *pucBody, uint32_t uiRoom, const MepAccessUnit &stUnit, uint64_t ullCts,
                          const char *const *ppucUserData, const char *pcCall) {
    Mep_FlvBuildAvcNaluHead(pucBody, stUnit.bKeyFrame, ullCts);
    uint32_t uiBodyLen = MEP_FLV_AVC_VIDEO_HEAD_LEN;
    uint32_t uiSlicesLen = 0;
    if (AppendUserData(pucBody, uiRoom, &uiBodyLen, ppucUserData))
        uiSlicesLen = static_cast<uint32_t>(Mep_FlvAppendSlices(pucBody, uiRoom, uiBodyLen, stUnit));
    if (uiSlicesLen != 0) return uiSlicesLen;
    // Which of the two did not fit: the picture alone is tried only now.
    if (Mep_FlvAppendSlices(pucBody, uiRoom, MEP_FLV_AVC_VIDEO_HEAD_LEN, stUnit) == 0) {
        ENGINE_LOG_AT(pcCall, ZAL_LOG_ERR, "picture of %d bytes exceeds the message room of %u", stUnit.stSlices.iLen,
                      uiRoom);
    } else {
        ENGINE_LOG_AT(pcCall, ZAL_LOG_ERR,
                      "user-data text does not fit the message room of %u beside a picture of %d bytes", uiRoom,
                      stUnit.stSlices.iLen);
    }
    return 0;
}

}  // namespace

int Mep_RtmpChnSendVideoFrame(void *hChn, const uint8_t *pucData, int32_t iDataLen, uint64_t ullCts,
                              uint64_t ullPts, const char *const *ppucUserData, int32_t iReserved, int *pbBlock) {
    (void)iReserved;
    ZAL_CHK_PARAM_RET(hChn, MEM_NULL_PARAM);
    MepRtmpChn *pstRtmpChn = static_cast<MepRtmpChn *>(hChn);
    MepRtmpStream *pstVideo = Mep_RtmpLockStream(pstRtmpChn, &MepRtmpChn::pstVideo, "(_VOID *)(pstRtmpChn->pstVideo)",
                                                 __FUNCTION__);
    if (pstVideo == nullptr) return MEM_NULL_PARAM;
    RTMP *pstRtmp = pstRtmpChn->stLink.pstRtmp;
    uint32_t uiTime = Mep_RtmpVideoTime(pstRtmpChn->stVideoClock, pstRtmpChn->uiLastAudioTs, ullPts);
    uint32_t uiRoom = Mep_RtmpBodyRoom(pstVideo);

    MepAccessUnit stUnit;
    Mep_WalkAccessUnit(pucData, iDataLen, &pstRtmpChn->stAvcHead, &stUnit);
    if (stUnit.bSpsWithoutPps) {
        ENGINE_LOG(ZAL_LOG_ERR, "No Nal after SPS");
        Zal_MutexUnLock(&pstRtmpChn->mutex);
        return MEM_OK;
    }
    if (stUnit.bNewSeqHead) {
        uint32_t uiBodyLen = static_cast<uint32_t>(Mep_FlvBuildAvcSeqHeader(
            pstVideo->pucTagBuf, uiRoom, stUnit.stSps.pucNal, stUnit.stSps.iLen, stUnit.stPps.pucNal, stUnit.stPps.iLen));
        if (uiBodyLen == 0) {
            ENGINE_LOG(ZAL_LOG_ERR, "SPS %d or PPS %d bytes too long", stUnit.stSps.iLen, stUnit.stPps.iLen);
            Zal_MutexUnLock(&pstRtmpChn->mutex);
            return MEM_FAILED;
        }
        MepRtmpSendResult enResult = Mep_RtmpSendTagBody(pstRtmp, pstVideo, RTMP_PACKET_TYPE_VIDEO, uiTime,
                                                         uiBodyLen, {"RTMP_IsConnected 1", "RTMP_SendPacket 1"});
        if (enResult != MEP_RTMP_SENT)
            return Mep_RtmpFinishFailedSend(pstRtmpChn, enResult, kVideoSendFailed, pbBlock, __FUNCTION__);
        Mep_SeqHeadRemember(&pstRtmpChn->stAvcHead, &stUnit);
    }
    // A picture without a sequence header in front of it on this channel is of no use to any decoder.
    if (stUnit.bPictureUsable) {
        uint32_t uiBodyLen = BuildPictureBody(pstVideo->pucTagBuf, uiRoom, stUnit, ullCts, ppucUserData, __FUNCTION__);
        if (uiBodyLen == 0) {
            Zal_MutexUnLock(&pstRtmpChn->mutex);
            return MEM_FAILED;
        }
        MepRtmpSendResult enResult = Mep_RtmpSendTagBody(pstRtmp, pstVideo, RTMP_PACKET_TYPE_VIDEO, uiTime,
                                                         uiBodyLen, {"RTMP_IsConnected 2", "RTMP_SendPacket 2"});
        if (enResult != MEP_RTMP_SENT)
            return Mep_RtmpFinishFailedSend(pstRtmpChn, enResult, kVideoSendFailed, pbBlock, __FUNCTION__);
        Mep_RtmpVideoSent(&pstRtmpChn->stVideoClock, uiTime);
    }
    Zal_MutexUnLock(&pstRtmpChn->mutex);
    return MEM_OK;
}

// Audio.

namespace {
const char kAudioSendFailed[] = "rtmp connect bClosed:%d, bBlock:%d";
}

int Mep_RtmpChnSendAudioFrame(void *hChn, const uint8_t *pucData, int32_t iDataLen, uint64_t ullPts, int *pbBlock) {
    ZAL_CHK_PARAM_RET(hChn, MEM_NULL_PARAM);
    MepRtmpChn *pstRtmpChn = static_cast<MepRtmpChn *>(hChn);
    MepRtmpStream *pstAudio = Mep_RtmpLockStream(pstRtmpChn, &MepRtmpChn::pstAudio, "(_VOID *)(pstRtmpChn->pstAudio)",
                                                 __FUNCTION__);
    if (pstAudio == nullptr) return MEM_NULL_PARAM;
    RTMP *pstRtmp = pstRtmpChn->stLink.pstRtmp;
    pstRtmpChn->uiLastAudioTs = static_cast<uint32_t>(ullPts);

    MepAdtsWalk stWalk;
    MepAdtsFrame stFrame;
    Mep_AdtsWalkStart(&stWalk, pucData, iDataLen, ullPts);
    while (Mep_AdtsWalkNext(&stWalk, &stFrame)) {
        uint32_t uiFrameTime = static_cast<uint32_t>(stFrame.ullTime);
        MepRtmpSendResult enResult;
        if (!pstAudio->bSeqHeadSent) {
            pstRtmpChn->ucProfile = stFrame.stConfig.ucProfile;
            pstRtmpChn->ucSampleIdx = stFrame.stConfig.ucSampleIdx;
            pstRtmpChn->ucChannelCfg = stFrame.stConfig.ucChannelCfg;
            Mep_FlvBuildAacSeqHeader(pstAudio->pucTagBuf, stFrame.stConfig);
            enResult = Mep_RtmpSendTagBody(pstRtmp, pstAudio, RTMP_PACKET_TYPE_AUDIO, uiFrameTime,
                                           MEP_FLV_AAC_SEQ_HEAD_LEN, {"RTMP_IsConnected 5", "RTMP_SendPacket 5"});
            if (enResult == MEP_RTMP_SENT) pstAudio->bSeqHeadSent = 1;
        } else {
            MepAacConfig stConfig = {pstRtmpChn->ucProfile, pstRtmpChn->ucSampleIdx, pstRtmpChn->ucChannelCfg};
            // An ADTS frame (at most 8,191 bytes) always fits the audio buffers.
            uint32_t uiBodyLen = static_cast<uint32_t>(
                Mep_FlvBuildAacRaw(pstAudio->pucTagBuf, Mep_RtmpBodyRoom(pstAudio), stConfig, stFrame));
            enResult = Mep_RtmpSendTagBody(pstRtmp, pstAudio, RTMP_PACKET_TYPE_AUDIO, uiFrameTime, uiBodyLen,
                                           {"RTMP_IsConnected 6", "RTMP_IsConnected 7"});
        }
        if (enResult != MEP_RTMP_SENT)
            return Mep_RtmpFinishFailedSend(pstRtmpChn, enResult, kAudioSendFailed, pbBlock, __FUNCTION__);
        // Video follows the last audio message.
        pstRtmpChn->uiLastAudioTs = uiFrameTime;
    }
    Zal_MutexUnLock(&pstRtmpChn->mutex);
    return MEM_OK;
}

// The stream metadata, sent at start and again whenever the encode size changes.
int Mep_RtmpChnSendHeadData(void *hChn, uint32_t uiTime, const MemVideoParam *pstVideoParam,
                            const MemAudioParam *pstAudioParam) {
    if (hChn == nullptr) return MEM_FAILED;
    MepRtmpChn *pstRtmpChn = static_cast<MepRtmpChn *>(hChn);
    Zal_MutexLock(&pstRtmpChn->mutex);
    // The metadata describes every stream that the channel carries.
    if ((pstRtmpChn->pstVideo != nullptr && pstVideoParam == nullptr) ||
        (pstRtmpChn->pstAudio != nullptr && pstAudioParam == nullptr)) {
        ENGINE_LOG(ZAL_LOG_ERR, "no stream record for the metadata");
        Zal_MutexUnLock(&pstRtmpChn->mutex);
        return MEM_FAILED;
    }
    Mep_SeqHeadMarkDue(&pstRtmpChn->stAvcHead);

    uint8_t aucTag[MEP_FLV_TAG_OVERHEAD + MEP_FLV_METADATA_MAX_LEN];
    size_t uiBodyLen = Mep_FlvBuildMetaData(aucTag + MEP_FLV_TAG_HEADER_LEN, MEP_FLV_METADATA_MAX_LEN,
                                            pstRtmpChn->pstVideo ? pstVideoParam : nullptr,
                                            pstRtmpChn->pstAudio ? pstAudioParam : nullptr);
    size_t uiTagLen = Mep_FlvFrameTag(aucTag, MEP_FLV_TAG_SCRIPT, static_cast<uint32_t>(uiBodyLen), uiTime,
                                      MEP_FLV_TRAILER_ZERO);
    int iWritten;
    {
        SigpipeGuard guard;
        iWritten = RTMP_Write(pstRtmpChn->stLink.pstRtmp, reinterpret_cast<const char *>(aucTag),
                              static_cast<int>(uiTagLen));
    }
    Mep_RtmpNoteLibrarySend(pstRtmpChn);
    Zal_MutexUnLock(&pstRtmpChn->mutex);
    // The library answers the bytes it took, 0 when it could not build its message, -1 for a failed send.
    return iWritten == static_cast<int>(uiTagLen) ? MEM_OK : MEM_FAILED;
}
