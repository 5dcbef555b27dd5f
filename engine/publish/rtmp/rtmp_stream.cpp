#include <cstdlib>

#include "publish/rtmp/rtmp_channel.h"

MepRtmpStream *Mep_RtmpStreamCreate(uint32_t uiBodySize, uint32_t uiTagBufSize) {
    MepRtmpStream *pstStream = static_cast<MepRtmpStream *>(Zal_MallocClr(sizeof(MepRtmpStream)));
    if (pstStream == nullptr) return nullptr;
    pstStream->pstPacket = static_cast<RTMPPacket *>(Zal_MallocClr(sizeof(RTMPPacket)));
    char *pcBody = static_cast<char *>(calloc(1, RTMP_MAX_HEADER_SIZE + uiBodySize));
    pstStream->pucTagBuf = static_cast<uint8_t *>(Zal_MallocClr(uiTagBufSize));
    if (pstStream->pstPacket == nullptr || pcBody == nullptr || pstStream->pucTagBuf == nullptr) {
        free(pcBody);
        Mep_RtmpStreamFree(&pstStream);
        return nullptr;
    }
    // Header type, packet type, time, stream id, sizes all 0 from the zeroed record.
    pstStream->pstPacket->m_nChannel = 4;
    pstStream->pstPacket->m_body = pcBody + RTMP_MAX_HEADER_SIZE;
    pstStream->uiBodyCap = uiBodySize;
    pstStream->uiTagBufCap = uiTagBufSize;
    return pstStream;
}

void Mep_RtmpStreamFree(MepRtmpStream **ppstStream) {
    MepRtmpStream *pstStream = *ppstStream;
    if (pstStream == nullptr) return;
    if (pstStream->pstPacket != nullptr && pstStream->pstPacket->m_body != nullptr)
        free(pstStream->pstPacket->m_body - RTMP_MAX_HEADER_SIZE);
    free(pstStream->pstPacket);
    free(pstStream->pucTagBuf);
    free(pstStream);
    *ppstStream = nullptr;
}
