// A channel's life apart from its start: create, stop, delete.
#include <cstdlib>

#include "mep_rtmp.h"
#include "publish/rtmp/rtmp_channel.h"

namespace {
const int kChannelTimeoutSec = 5;
}

void *Mep_RtmpChnCreate(const char *pucUrl) {
    if (pucUrl == nullptr) return nullptr;
    MepRtmpLink stLink;
    if (Mep_RtmpLinkOpen(pucUrl, kChannelTimeoutSec, &stLink, __FUNCTION__) != 0) return nullptr;
    MepRtmpChn *pstRtmpChn = static_cast<MepRtmpChn *>(Zal_MallocClr(sizeof(MepRtmpChn)));
    if (pstRtmpChn == nullptr || Zal_MutexCreate(&pstRtmpChn->mutex) != 0) {
        free(pstRtmpChn);
        Mep_RtmpLinkFree(&stLink);
        return nullptr;
    }
    pstRtmpChn->stLink = stLink;
    pstRtmpChn->uiLastAudioTs = 0;
    pstRtmpChn->enState = MEP_RTMP_CREATED;
    return pstRtmpChn;
}

int Mep_RtmpChnStop(void *hChn) {
    if (hChn == nullptr) return MEM_FAILED;
    MepRtmpChn *pstRtmpChn = static_cast<MepRtmpChn *>(hChn);
    Zal_MutexLock(&pstRtmpChn->mutex);
    Mep_RtmpStreamFree(&pstRtmpChn->pstVideo);
    Mep_RtmpStreamFree(&pstRtmpChn->pstAudio);
    Mep_RtmpLinkClose(&pstRtmpChn->stLink);
    pstRtmpChn->enState = MEP_RTMP_STOPPED;
    Zal_MutexUnLock(&pstRtmpChn->mutex);
    return MEM_OK;
}

void Mep_RtmpChnDel(void **phChn) {
    ZAL_CHK_PARAM_RET_VOID(phChn);
    ZAL_CHK_PARAM_RET_VOID(*phChn);
    MepRtmpChn *pstRtmpChn = static_cast<MepRtmpChn *>(*phChn);
    Mep_RtmpChnStop(pstRtmpChn);
    Mep_RtmpLinkFree(&pstRtmpChn->stLink);
    Zal_MutexDelete(&pstRtmpChn->mutex);
    free(pstRtmpChn);
    *phChn = nullptr;
}
