#include "media/video/video_work_buffers.h"

#include <cstdlib>

#include "zal.h"

namespace {

void Release(MemVideoWorkBuffer *pstBuffer) {
    free(pstBuffer->pucData);
    pstBuffer->pucData = nullptr;
    pstBuffer->uiCapacity = 0;
}

} // namespace

uint8_t *Mem_Video_WorkBufferReserve(MemVideoWorkBuffer *pstBuffer, size_t uiSize) {
    if (pstBuffer->pucData != nullptr && pstBuffer->uiCapacity >= uiSize) return pstBuffer->pucData;
    Release(pstBuffer);
    pstBuffer->pucData = static_cast<uint8_t *>(Zal_Malloc(uiSize));
    if (pstBuffer->pucData != nullptr) pstBuffer->uiCapacity = uiSize;
    return pstBuffer->pucData;
}

void Mem_Video_WorkBuffersRelease(MemVideoWorkBuffers *pstBuffers) {
    Release(&pstBuffers->stConverted);
    Release(&pstBuffers->stRotated);
    Release(&pstBuffers->stCover);
}
