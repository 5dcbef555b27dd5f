#include "media/audio/audio_resample.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "mem_records.h"
#include "platform/engine_log.h"
#include "zal.h"

ENGINE_LOG_MODULE(kLogMedia);

namespace {

// The library aborts the process on chunks under 16 samples and loops forever on empty ones.
const int kMinChunkSamples = 16;

int ChunkSamples(int iRate) { return iRate / 100; }

// Input rates of 0 or less get a resampler that refuses every chunk.
bool ChunkFits(int iInRate) {
    if (iInRate <= 0) return true;
    const int samples = ChunkSamples(iInRate);
    return samples >= kMinChunkSamples && samples * 2 <= kResampleCarryBytes;
}

void FreeContext(MemResampleCtx *pstCtx) {
    delete pstCtx->resampler;
    free(pstCtx->carryBuf);
    free(pstCtx);
}

} // namespace

void *Mwin_AudioResampleOpen(int iInRate, int iOutRate, int iChannels) {
    if (iInRate == iOutRate || !ChunkFits(iInRate)) return nullptr;
    MemResampleCtx *pstCtx = static_cast<MemResampleCtx *>(Zal_MallocClr(sizeof(MemResampleCtx)));
    if (pstCtx == nullptr) return nullptr;
    pstCtx->resampler = new (std::nothrow) webrtc::PushResampler<int16_t>();
    if (pstCtx->resampler == nullptr) {
        FreeContext(pstCtx);
        return nullptr;
    }
    // A failed set-up shows at the first whole chunk, which the library then refuses.
    pstCtx->resampler->InitializeIfNeeded(iInRate, iOutRate, iChannels);
    pstCtx->carryBuf = static_cast<uint8_t *>(Zal_MallocClr(kResampleCarryBytes));
    if (pstCtx->carryBuf == nullptr) {
        FreeContext(pstCtx);
        return nullptr;
    }
    pstCtx->carryLen = 0;
    pstCtx->inRate = iInRate;
    pstCtx->outRate = iOutRate;
    return pstCtx;
}

int Mwin_AudioResampleProc(void *hMemResampleCtx, int iDivisor, int iInRate, int iOutRate, const uint8_t *pucInBuf,
                           int iInLen, uint8_t *pucOutBuf, int *piOutLen) {
    ZAL_CHK_PARAM_RET(pucInBuf, MEM_NULL_PARAM);
    ZAL_CHK_PARAM_RET(pucOutBuf, MEM_NULL_PARAM);
    ZAL_CHK_PARAM_RET(piOutLen, MEM_NULL_PARAM);
    if (iInRate == iOutRate) {
        const int copied = iInLen > 0 ? iInLen : 0;
        memcpy(pucOutBuf, pucInBuf, static_cast<size_t>(copied));
        *piOutLen = copied;
        return MEM_OK;
    }
    ZAL_CHK_PARAM_RET(hMemResampleCtx, MEM_NULL_PARAM);
    if (iDivisor <= 0) return MEM_FAILED;

    MemResampleCtx *pstCtx = static_cast<MemResampleCtx *>(hMemResampleCtx);
    if (iInRate != pstCtx->inRate || iOutRate != pstCtx->outRate) {
        ENGINE_LOG(ZAL_LOG_ERR, "rates %d -> %d differ from the open's %d -> %d", iInRate, iOutRate, pstCtx->inRate,
                   pstCtx->outRate);
        return MEM_FAILED;
    }
    const int64_t chunk = int64_t{ChunkSamples(iInRate)} * 2;
    const size_t inSamples = static_cast<size_t>(ChunkSamples(iInRate));
    const size_t outSamples = static_cast<size_t>(ChunkSamples(iOutRate));
    int64_t outLen = 0;
    int64_t consumed = 0;
    *piOutLen = 0;
    while (consumed < iInLen) {
        const int64_t rest = iInLen - consumed;
        const uint8_t *chunkStart = nullptr;
        if (pstCtx->carryLen + rest < chunk) {
            memcpy(pstCtx->carryBuf + pstCtx->carryLen, pucInBuf + consumed, static_cast<size_t>(rest));
            pstCtx->carryLen += static_cast<int32_t>(rest);
            break;
        }
        int64_t taken = chunk;
        if (pstCtx->carryLen > 0) {
            // What the carry lacks of a whole chunk: the carry is always shorter than one.
            taken = chunk - std::min<int64_t>(pstCtx->carryLen, chunk);
            memcpy(pstCtx->carryBuf + pstCtx->carryLen, pucInBuf + consumed, static_cast<size_t>(taken));
            chunkStart = pstCtx->carryBuf;
        } else {
            chunkStart = pucInBuf + consumed;
        }
        // An input rate of 0 or less has no chunk to take: refused as the library refuses its chunks.
        const int written =
            chunk <= 0 ? -1
                       : pstCtx->resampler->Resample(reinterpret_cast<const int16_t *>(chunkStart), inSamples,
                                                     reinterpret_cast<int16_t *>(pucOutBuf + outLen), outSamples);
        if (written == -1) {
            *piOutLen = static_cast<int>(outLen);
            return MEM_FAILED;
        }
        // Only now is the carry spent: a refused carry chunk keeps what it held.
        if (chunkStart == pstCtx->carryBuf) pstCtx->carryLen = 0;
        consumed += taken;
        outLen += int64_t{written} * 2;
    }
    *piOutLen = static_cast<int>(outLen / iDivisor);
    return MEM_OK;
}

void Mwin_AudioResampleClose(void **phMemResampleCtx) {
    ZAL_CHK_PARAM_RET_VOID(phMemResampleCtx);
    if (*phMemResampleCtx == nullptr) return;
    FreeContext(static_cast<MemResampleCtx *>(*phMemResampleCtx));
    *phMemResampleCtx = nullptr;
}
