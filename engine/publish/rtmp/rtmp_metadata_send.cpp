// The stream metadata, sent at start and again whenever the encode size changes.
#include "publish/flv/mep_flv_tags.h"
#include "mep_rtmp.h"
#include "publish/rtmp/rtmp_channel.h"
#include "publish/rtmp/sigpipe_guard.h"

int Mep_RtmpChnSendHeadData(void *hChn, uint32_t uiTime, const MemVideoParam *pstVideoParam,
                            const MemAudioParam *pstAudioParam) {
    if (hChn == nullptr) return MEM_FAILED;
    MepRtmpChn *pstRtmpChn = static_cast<MepRtmpChn *>(hChn);
    Zal_MutexLock(&pstRtmpChn->mutex);
    // The metadata describes every stream that the channel carries.
    if ((pstRtmpChn->pstVideo != nullptr && pstVideoParam == nullptr) ||
        (pstRtmpChn->pstAudio != nullptr && pstAudioParam == nullptr)) {
        Zal_LogPrintf(__FUNCTION__, __LINE__, "MEP_RTMP", ZAL_LOG_ERR, "no stream record for the metadata");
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
