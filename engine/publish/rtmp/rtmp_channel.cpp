// An RTMP channel's life: its stream states, create, start (connect, publish, send the stream metadata),
// the end-of-sequence message, stop and delete; and the one-shot connection check.
#include "publish/rtmp/rtmp_channel.h"

#include <cstdlib>

#include "mep_rtmp.h"
#include "platform/engine_log.h"
#include "publish/flv/mep_flv_tags.h"
#include "publish/rtmp/rtmp_send.h"
#include "publish/rtmp/rtmp_link.h"
#include "zal.h"

ENGINE_LOG_MODULE(kLogRtmp);

namespace {
const int kChannelTimeoutSec = 5;
const int kCheckTimeoutSec = 10;
const uint32_t kEndPacketBody = 65536;
}  // namespace

// Makes all three allocations before checking them, so one branch cleans up whichever succeeded.
// The result is either a complete stream or nullptr with nothing left allocated.
MepRtmpStream *Mep_RtmpStreamCreate(uint32_t bodySize, uint32_t tagBufSize) {
    MepRtmpStream *stream = static_cast<MepRtmpStream *>(Zal_MallocClr(sizeof(MepRtmpStream)));
    if (stream == nullptr) return nullptr;
    stream->pstPacket = static_cast<RTMPPacket *>(Zal_MallocClr(sizeof(RTMPPacket)));
    char *body = static_cast<char *>(calloc(1, RTMP_MAX_HEADER_SIZE + bodySize));
    stream->pucTagBuf = static_cast<uint8_t *>(Zal_MallocClr(tagBufSize));
    if (stream->pstPacket == nullptr || body == nullptr || stream->pucTagBuf == nullptr) {
        // The body is not attached to the packet yet, so it is freed here; Mep_RtmpStreamFree then
        // finds m_body null and frees only the rest.
        free(body);
        Mep_RtmpStreamFree(&stream);
        return nullptr;
    }
    // Header type, packet type, time, stream id, sizes all 0 from the zeroed record.
    stream->pstPacket->m_nChannel = 4;
    // librtmp writes the chunk header into the bytes just before m_body, so m_body must not point
    // at the start of the allocation.
    stream->pstPacket->m_body = body + RTMP_MAX_HEADER_SIZE;
    stream->uiBodyCap = bodySize;
    stream->uiTagBufCap = tagBufSize;
    return stream;
}

// Also takes a half-built stream. The body goes first, because its address is held in the packet,
// and the header room must be subtracted to get back the pointer that calloc returned.
void Mep_RtmpStreamFree(MepRtmpStream **slot) {
    MepRtmpStream *stream = *slot;
    if (stream == nullptr) return;
    if (stream->pstPacket != nullptr && stream->pstPacket->m_body != nullptr)
        free(stream->pstPacket->m_body - RTMP_MAX_HEADER_SIZE);
    free(stream->pstPacket);
    free(stream->pucTagBuf);
    free(stream);
    *slot = nullptr;
}

// Opens the link for the URL but does not connect; Mep_RtmpChnStart does that. The caller owns the
// returned handle and gives it back through Mep_RtmpChnDel.
void *Mep_RtmpChnCreate(const char *pucUrl) {
    if (pucUrl == nullptr) return nullptr;
    MepRtmpLink link;
    if (Mep_RtmpLinkOpen(pucUrl, kChannelTimeoutSec, &link, __FUNCTION__) != MEM_OK) return nullptr;
    MepRtmpChn *channel = static_cast<MepRtmpChn *>(Zal_MallocClr(sizeof(MepRtmpChn)));
    // The mutex is created only if the record exists, and free accepts the null record. The link
    // is still held by the local variable here, so it has to be freed separately.
    if (channel == nullptr || Zal_MutexCreate(&channel->mutex) != 0) {
        free(channel);
        Mep_RtmpLinkFree(&link);
        return nullptr;
    }
    // A plain struct copy: from here the channel owns what the link points to, and the local copy
    // must not be freed.
    channel->stLink = link;
    channel->uiLastAudioTs = 0;
    channel->enState = MEP_RTMP_CREATED;
    return channel;
}

namespace {

// Works for channels that carry only one stream, since Mep_RtmpStreamFree skips a null pointer.
void FreeStreams(MepRtmpChn *channel) {
    Mep_RtmpStreamFree(&channel->pstVideo);
    Mep_RtmpStreamFree(&channel->pstAudio);
}

// The stream states of a start; MEM_OK, or MEM_FAILED when memory ran out (nothing left allocated).
int CreateStreams(MepRtmpChn *channel, int video, int audio) {
    // A stream that was not asked for stays nullptr. The check below therefore tests each pointer
    // together with its flag, and a failure of one stream also frees the other.
    if (video) channel->pstVideo = Mep_RtmpStreamCreate(MEP_RTMP_VIDEO_BODY, MEP_RTMP_VIDEO_TAG_BUF);
    Mep_SeqHeadReset(&channel->stAvcHead);
    channel->stVideoClock = MepRtmpVideoClock();
    if (audio) channel->pstAudio = Mep_RtmpStreamCreate(MEP_RTMP_AUDIO_BODY, MEP_RTMP_AUDIO_TAG_BUF);
    if ((video && channel->pstVideo == nullptr) || (audio && channel->pstAudio == nullptr)) {
        FreeStreams(channel);
        return MEM_FAILED;
    }
    return MEM_OK;
}

// Connects and publishes; MEM_OK, or MEM_FAILED after logging under the call's name, with the stream states freed.
int Connect(MepRtmpChn *channel, const char *call) {
    MepRtmpLink *link = &channel->stLink;
    if (!Mep_RtmpLinkConnect(link, call)) {
        ENGINE_LOG_AT(call, ZAL_LOG_ERR, "RTMP Connect failed");
        FreeStreams(channel);
        return MEM_FAILED;
    }
    // The hand-over is tried only after the stream is connected. A failure of either step comes
    // after a successful connect, so this branch closes the link as well as freeing the streams.
    if (!Mep_RtmpLinkConnectStream(link, call) || !Mep_RtmpLinkHandOver(link, call)) {
        ENGINE_LOG_AT(call, ZAL_LOG_ERR, "RTMP ConnectStream failed");
        FreeStreams(channel);
        Mep_RtmpLinkClose(link);
        return MEM_FAILED;
    }
    return MEM_OK;
}

}  // namespace

// Creates the streams, connects and raises the send buffer under the channel mutex, then sends the
// metadata. A channel gets one attempt: whatever the outcome, its state never returns to
// MEP_RTMP_CREATED here.
int Mep_RtmpChnStart(void *hChn, const MemVideoParam *pstVideoParam, const MemAudioParam *pstAudioParam,
                     int bVideo, int bAudio) {
    ZAL_CHK_PARAM_RET(hChn, MEM_NULL_PARAM);
    // The metadata reads the record of every stream that the channel carries.
    if (bVideo) ZAL_CHK_PARAM_RET(pstVideoParam, MEM_NULL_PARAM);
    if (bAudio) ZAL_CHK_PARAM_RET(pstAudioParam, MEM_NULL_PARAM);
    MepRtmpChn *channel = static_cast<MepRtmpChn *>(hChn);
    Zal_MutexLock(&channel->mutex);
    if (channel->enState != MEP_RTMP_CREATED) {
        // A closed connection has released its URL texts: only a new channel can publish again.
        ENGINE_LOG(ZAL_LOG_ERR, "channel was started before, state %d", static_cast<int>(channel->enState));
        Zal_MutexUnLock(&channel->mutex);
        return MEM_FAILED;
    }
    // Assume failure first, so each early return below leaves the right state. A second start
    // after a failed one is refused and logs state 2.
    channel->enState = MEP_RTMP_FAILED;
    if (CreateStreams(channel, bVideo, bAudio) != MEM_OK || Connect(channel, __FUNCTION__) != MEM_OK) {
        Zal_MutexUnLock(&channel->mutex);
        return MEM_FAILED;
    }
    // Needs the socket of the established connection, so it comes after Connect.
    Mep_RtmpRaiseSendBuffer(RTMP_Socket(channel->stLink.pstRtmp), __FUNCTION__);
    channel->enState = MEP_RTMP_PUBLISHING;
    Zal_MutexUnLock(&channel->mutex);
    // Runs with the mutex released. Its result becomes the result of the start, so an error can be
    // returned although the state was already set to MEP_RTMP_PUBLISHING.
    return Mep_RtmpChnSendHeadData(hChn, 0, pstVideoParam, pstAudioParam);
}

// A connection check on a link of its own: connect and publish, then close.
int Mep_Rtmp_CheckConn(const char *pucUrl) {
    MepRtmpLink link;
    if (Mep_RtmpLinkOpen(pucUrl, kCheckTimeoutSec, &link, __FUNCTION__) != MEM_OK) return MEM_FAILED;
    int result = MEM_OK;
    if (!Mep_RtmpLinkConnect(&link, __FUNCTION__)) {
        ENGINE_LOG(ZAL_LOG_ERR, "connect failed");
        result = MEM_FAILED;
    } else if (!Mep_RtmpLinkConnectStream(&link, __FUNCTION__)) {
        ENGINE_LOG(ZAL_LOG_ERR, "connect stream failed");
        result = MEM_FAILED;
    }
    // Reached on success and on both failures, so the opened link is freed once whatever the
    // result.
    Mep_RtmpLinkFree(&link);
    return result;
}

// The end-of-sequence message, on a packet of its own.
int Mep_RtmpChnSendEndFrame(void *hChn, uint32_t uiTime) {
    ZAL_CHK_PARAM_RET(hChn, MEM_NULL_PARAM);
    MepRtmpChn *channel = static_cast<MepRtmpChn *>(hChn);
    // The state is not checked, so the call also reaches the send on a channel that was never
    // started; Mep_RtmpNoteLibrarySend deals with that case below.
    Zal_MutexLock(&channel->mutex);
    RTMPPacket *packet = static_cast<RTMPPacket *>(Zal_MallocClr(sizeof(RTMPPacket)));
    char *body = static_cast<char *>(calloc(1, RTMP_MAX_HEADER_SIZE + kEndPacketBody));
    int sent = 0;
    if (packet != nullptr && body != nullptr) {
        // librtmp writes the time of a medium header as the difference from the previous packet on
        // the same channel, here 4 as for the video and audio streams.
        packet->m_headerType = RTMP_PACKET_SIZE_MEDIUM;
        packet->m_packetType = RTMP_PACKET_TYPE_VIDEO;
        packet->m_nChannel = 4;
        packet->m_nInfoField2 = 0;
        packet->m_nTimeStamp = uiTime;
        packet->m_body = body + RTMP_MAX_HEADER_SIZE;
        Mep_FlvBuildAvcEndOfSeq(reinterpret_cast<uint8_t *>(packet->m_body));
        packet->m_nBodySize = MEP_FLV_AVC_END_OF_SEQ_LEN;
        uint64_t start = Zal_GetPreciseMsTime();
        sent = Mep_RtmpSendPacket(channel->stLink.pstRtmp, packet);
        checkDelayTime("RTMP_IsConnected 8", start);
        // Done whether or not the send worked: a channel still in MEP_RTMP_CREATED becomes
        // MEP_RTMP_FAILED, and other states stay as they are.
        Mep_RtmpNoteLibrarySend(channel);
    }
    // sent is still 0 when an allocation failed, so this line and the return value cover that case
    // too.
    if (!sent) ENGINE_LOG(ZAL_LOG_ERR, "Send Error");
    // body is the address from calloc; packet->m_body lies RTMP_MAX_HEADER_SIZE bytes further and
    // cannot be freed. Either pointer may be null here.
    free(body);
    free(packet);
    Zal_MutexUnLock(&channel->mutex);
    return sent ? MEM_OK : MEM_FAILED;
}

int Mep_RtmpChnStop(void *hChn) {
    if (hChn == nullptr) return MEM_FAILED;
    MepRtmpChn *channel = static_cast<MepRtmpChn *>(hChn);
    // The mutex keeps the streams and the link from being freed while another call that holds it
    // is using them.
    Zal_MutexLock(&channel->mutex);
    Mep_RtmpStreamFree(&channel->pstVideo);
    Mep_RtmpStreamFree(&channel->pstAudio);
    Mep_RtmpLinkClose(&channel->stLink);
    // Mep_RtmpChnStart accepts only MEP_RTMP_CREATED, so a stopped channel cannot be started
    // again.
    channel->enState = MEP_RTMP_STOPPED;
    Zal_MutexUnLock(&channel->mutex);
    return MEM_OK;
}

// Stops the channel first, which takes and releases the mutex, and only then deletes the mutex and
// the record. No other thread may still use the handle, because the lock itself goes away.
void Mep_RtmpChnDel(void **phChn) {
    ZAL_CHK_PARAM_RET_VOID(phChn);
    ZAL_CHK_PARAM_RET_VOID(*phChn);
    MepRtmpChn *channel = static_cast<MepRtmpChn *>(*phChn);
    Mep_RtmpChnStop(channel);
    Mep_RtmpLinkFree(&channel->stLink);
    Zal_MutexDelete(&channel->mutex);
    free(channel);
    *phChn = nullptr;
}
