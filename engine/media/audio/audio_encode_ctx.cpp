#include "media/audio/audio_encode_ctx.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "media/enhancer/enhancer.h"
#include "mem_audio.h"
#include "platform/engine_log.h"

ENGINE_LOG_MODULE(kLogMedia);

namespace {

const int64_t kFrameBytesPerChannel = 1024 * 2;
const size_t kBufBytesPerSample = 16;
const int32_t kEnhancerProbeBytes = 1024;

bool IsOpen(const MemAudioEncodeCtx *pstEncodeCtx) {
    return pstEncodeCtx->tag == kAudioCtxTag && pstEncodeCtx->isValid == 1;
}

int64_t FrameBytes(const MemAudioEncodeCtx *pstEncodeCtx) {
    return pstEncodeCtx->param.channels * kFrameBytesPerChannel;
}

int64_t BufferBytes(const MemAudioEncodeCtx *pstEncodeCtx) {
    return static_cast<int64_t>(pstEncodeCtx->param.nb_samples) * static_cast<int64_t>(kBufBytesPerSample);
}

// Silence at the start of a block means the whole block skips the enhancer.
bool StartsSilent(const uint8_t *pucInBuf, int32_t iInLen) {
    const int32_t probe = iInLen < kEnhancerProbeBytes ? iInLen : kEnhancerProbeBytes;
    for (int32_t i = 0; i < probe; ++i)
        if (pucInBuf[i] != 0) return false;
    return true;
}

enhancer *CreateEnhancer() {
    try {
        return new enhancer();
    } catch (...) {
        return nullptr;
    }
}

void FreeContext(MemAudioEncodeCtx *pstEncodeCtx) {
    free(pstEncodeCtx->audio_enc_buf);
    free(pstEncodeCtx);
}

} // namespace

void *Mem_AudioCtxOpen(const MemAudioParam *pstAudioParam, int bEnhance) {
    ZAL_CHK_PARAM_RET(pstAudioParam, nullptr);
    MemAudioEncodeCtx *pstEncodeCtx = static_cast<MemAudioEncodeCtx *>(Zal_MallocClr(sizeof(MemAudioEncodeCtx)));
    if (pstEncodeCtx != nullptr) {
        pstEncodeCtx->tag = kAudioCtxTag;
        pstEncodeCtx->param = *pstAudioParam;
        // A negative sample count gets no buffer, as a failed allocation.
        if (pstAudioParam->nb_samples >= 0)
            pstEncodeCtx->audio_enc_buf = static_cast<uint8_t *>(
                Zal_MallocClr(static_cast<size_t>(pstAudioParam->nb_samples) * kBufBytesPerSample));
    }
    if (pstEncodeCtx == nullptr || pstEncodeCtx->audio_enc_buf == nullptr) {
        ENGINE_LOG(ZAL_LOG_ERR, "ZAL_MALLOCCLR failed");
        if (pstEncodeCtx != nullptr) FreeContext(pstEncodeCtx);
        return nullptr;
    }
    if (Zal_MutexCreate(&pstEncodeCtx->mutex) != 0) {
        FreeContext(pstEncodeCtx);
        return nullptr;
    }
    ENGINE_LOG(ZAL_LOG_INFO,
               "InitAudioStream: pstAudioParam:%x, audio_enc_buf:%x, bitrate:%d, sample_rate:%d, nb_samples:%d, "
               "channel_layout:%llu, fmt:%d",
               static_cast<unsigned>(reinterpret_cast<uintptr_t>(pstAudioParam)),
               static_cast<unsigned>(reinterpret_cast<uintptr_t>(pstEncodeCtx->audio_enc_buf)),
               pstAudioParam->bitrate, pstAudioParam->sample_rate, pstAudioParam->nb_samples,
               static_cast<unsigned long long>(pstAudioParam->channel_layout), pstAudioParam->fmt);

    if (pstEncodeCtx->param.codec == 0) {
        pstEncodeCtx->pstAACEncode = static_cast<MemAACEncode *>(Zal_MallocClr(sizeof(MemAACEncode)));
        if (pstEncodeCtx->pstAACEncode == nullptr ||
            aac_encode_init(pstEncodeCtx->pstAACEncode, &pstEncodeCtx->param) != 0) {
            if (pstEncodeCtx->pstAACEncode != nullptr) Mem_AACEncodeClose(&pstEncodeCtx->pstAACEncode);
            Zal_MutexDelete(&pstEncodeCtx->mutex);
            FreeContext(pstEncodeCtx);
            return nullptr;
        }
    }
    // Without an enhancer the context still works, only without noise removal.
    if (bEnhance != 0) pstEncodeCtx->pEnhancer = CreateEnhancer();
    pstEncodeCtx->isValid = 1;
    return pstEncodeCtx;
}

int Mem_AudioCtxGetParam(void *hMemAudioEncodeCtx, MemAudioParam *pstAudioParam) {
    ZAL_CHK_PARAM_RET(hMemAudioEncodeCtx, MEM_NULL_PARAM);
    ZAL_CHK_PARAM_RET(pstAudioParam, MEM_NULL_PARAM);
    const MemAudioEncodeCtx *pstEncodeCtx = static_cast<const MemAudioEncodeCtx *>(hMemAudioEncodeCtx);
    if (!IsOpen(pstEncodeCtx)) {
        ENGINE_LOG(ZAL_LOG_ERR, "INVALID PARAM pstEncodeCtx");
        return MEM_FAILED;
    }
    *pstAudioParam = pstEncodeCtx->param;
    return MEM_OK;
}

int Mem_AudioProcStream(void *hMemAudioEncodeCtx, void *pvUnused, const uint8_t *pucInBuf, int32_t iInLen,
                        uint8_t **ppucOutBuf, uint32_t *puiOutSize) {
    (void)pvUnused;
    ZAL_CHK_PARAM_RET(hMemAudioEncodeCtx, MEM_NULL_PARAM);
    ZAL_CHK_PARAM_RET(pucInBuf, MEM_NULL_PARAM);
    ZAL_CHK_PARAM_RET(ppucOutBuf, MEM_NULL_PARAM);
    ZAL_CHK_PARAM_RET(puiOutSize, MEM_NULL_PARAM);
    if (iInLen <= 0) {
        ENGINE_LOG(ZAL_LOG_ERR, "INVALID PARAM");
        return MEM_FAILED;
    }
    MemAudioEncodeCtx *pstEncodeCtx = static_cast<MemAudioEncodeCtx *>(hMemAudioEncodeCtx);
    Zal_MutexLock(&pstEncodeCtx->mutex);
    if (!IsOpen(pstEncodeCtx)) {
        ENGINE_LOG(ZAL_LOG_ERR, "INVALID PARAM pstEncodeCtx");
        Zal_MutexUnLock(&pstEncodeCtx->mutex);
        return MEM_FAILED;
    }
    // A context without channels can never complete a frame.
    const int64_t frameBytes = FrameBytes(pstEncodeCtx);
    if (frameBytes <= 0) {
        Zal_MutexUnLock(&pstEncodeCtx->mutex);
        ENGINE_LOG(ZAL_LOG_ERR, "INVALID PARAM channels:%d", pstEncodeCtx->param.channels);
        return MEM_FAILED;
    }
    const uint64_t preProcStart = Zal_GetPreciseMsTime();

    const uint8_t *block = pucInBuf;
    int64_t blockLen = iInLen;
    int16_t *enhanced = nullptr;
    if (pstEncodeCtx->pEnhancer != nullptr && !StartsSilent(pucInBuf, iInLen)) {
        int32_t enhancedCount = 0;
        enhanced = enhancer_enhanceSpeech(pstEncodeCtx->pEnhancer, reinterpret_cast<const int16_t *>(pucInBuf),
                                            iInLen / 2, &enhancedCount);
        if (enhanced == nullptr) {
            ENGINE_LOG(ZAL_LOG_WARN, "enhancer_enhanceSpeech failed");
            Zal_MutexUnLock(&pstEncodeCtx->mutex);
            return MEM_OK;
        }
        block = reinterpret_cast<const uint8_t *>(enhanced);
        blockLen = 2 * static_cast<int64_t>(enhancedCount);
    }

    // A buffer smaller than one frame can never complete one: refuse what would overrun it, leaving
    // the pending bytes as they are.
    const int64_t bufferBytes = BufferBytes(pstEncodeCtx);
    int64_t pending = pstEncodeCtx->pending;
    if (bufferBytes < frameBytes && pending + blockLen > bufferBytes) {
        free(enhanced);
        Zal_MutexUnLock(&pstEncodeCtx->mutex);
        ENGINE_LOG(ZAL_LOG_ERR, "audio block too large: pending:%lld, length:%lld, buffer:%lld",
                   static_cast<long long>(pending), static_cast<long long>(blockLen),
                   static_cast<long long>(bufferBytes));
        return MEM_FAILED;
    }

    // What does not fit after the pending bytes is taken in parts: each part fills the buffer, its
    // complete frames are encoded, and the rest of the block follows.
    pstEncodeCtx->preProcMsSum += Zal_GetPreciseMsTime() - preProcStart;
    int64_t taken = 0;
    int64_t frames = 0;
    while (taken < blockLen) {
        const int64_t part = std::min(blockLen - taken, bufferBytes - pending);
        memcpy(pstEncodeCtx->audio_enc_buf + pending, block + taken, static_cast<size_t>(part));
        taken += part;
        const int64_t partFrames = (pending + part) / frameBytes;
        for (int64_t i = 0; i < partFrames; ++i) {
            if (Mem_EncodeAudioStream(pstEncodeCtx, pstEncodeCtx->audio_enc_buf + i * frameBytes, ppucOutBuf,
                                      puiOutSize) != 0) {
                // The pending bytes stay as before this part; the part and the rest of the block are dropped.
                free(enhanced);
                Zal_MutexUnLock(&pstEncodeCtx->mutex);
                ENGINE_LOG(ZAL_LOG_ERR, "audio encoder failed");
                return MEM_FAILED;
            }
        }
        const int64_t rest = pending + part - partFrames * frameBytes;
        memmove(pstEncodeCtx->audio_enc_buf, pstEncodeCtx->audio_enc_buf + partFrames * frameBytes,
                static_cast<size_t>(rest));
        pending = rest;
        pstEncodeCtx->pending = static_cast<int32_t>(rest);
        frames += partFrames;
    }
    free(enhanced);
    Zal_MutexUnLock(&pstEncodeCtx->mutex);
    // Samples waiting for the rest of their frame, and the enhancer's burst after its start-up, are the
    // normal course. A host block of several frames loses all but the last one's access unit: an error.
    if (pending != 0 || frames != 1)
        ENGINE_LOG(frames > 1 && iInLen > frameBytes ? ZAL_LOG_ERR : ZAL_LOG_DBG, "audio proc data failed");
    return MEM_OK;
}

int Mem_EncodeAudioStream(MemAudioEncodeCtx *pstEncodeCtx, const uint8_t *pucFrame, uint8_t **ppucOutBuf,
                          uint32_t *puiOutSize) {
    const uint64_t start = Zal_GetPreciseMsTime();
    *ppucOutBuf = nullptr;
    *puiOutSize = 0;
    int gotPacket = 0;
    const int result = aac_encode_frame(pstEncodeCtx->pstAACEncode, &gotPacket, pucFrame, ppucOutBuf, puiOutSize);
    pstEncodeCtx->encodeMsSum += Zal_GetPreciseMsTime() - start;
    ++pstEncodeCtx->frameCount;
    if (result != 0) {
        ENGINE_LOG(ZAL_LOG_ERR, "avcodec_encode_audio2 failed");
        return MEM_FAILED;
    }
    if (gotPacket == 0 || *puiOutSize == 0) ENGINE_LOG(ZAL_LOG_WARN, "avcodec_encode_audio2 output_packet is 0");
    return MEM_OK;
}

int Mem_AudioGetStats(void *hMemAudioEncodeCtx, uint64_t *pullPreProcMs, uint64_t *pullEncodeMs) {
    ZAL_CHK_PARAM_RET(hMemAudioEncodeCtx, MEM_NULL_PARAM);
    ZAL_CHK_PARAM_RET(pullPreProcMs, MEM_NULL_PARAM);
    ZAL_CHK_PARAM_RET(pullEncodeMs, MEM_NULL_PARAM);
    MemAudioEncodeCtx *pstEncodeCtx = static_cast<MemAudioEncodeCtx *>(hMemAudioEncodeCtx);
    Zal_MutexLock(&pstEncodeCtx->mutex);
    if (!IsOpen(pstEncodeCtx)) {
        Zal_MutexUnLock(&pstEncodeCtx->mutex);
        ENGINE_LOG(ZAL_LOG_ERR, "INVALID PARAM");
        return MEM_FAILED;
    }
    if (pstEncodeCtx->frameCount == 0) {
        *pullPreProcMs = 0;
        *pullEncodeMs = 0;
        Zal_MutexUnLock(&pstEncodeCtx->mutex);
        ENGINE_LOG(ZAL_LOG_WARN, "invalid stats count");
        return MEM_OK;
    }
    *pullPreProcMs = pstEncodeCtx->preProcMsSum / pstEncodeCtx->frameCount;
    *pullEncodeMs = pstEncodeCtx->encodeMsSum / pstEncodeCtx->frameCount;
    pstEncodeCtx->preProcMsSum = 0;
    pstEncodeCtx->encodeMsSum = 0;
    pstEncodeCtx->frameCount = 0;
    Zal_MutexUnLock(&pstEncodeCtx->mutex);
    return MEM_OK;
}

void Mem_AudioCtxClose(void *hMemAudioEncodeCtx) {
    ZAL_CHK_PARAM_RET_VOID(hMemAudioEncodeCtx);
    MemAudioEncodeCtx *pstEncodeCtx = static_cast<MemAudioEncodeCtx *>(hMemAudioEncodeCtx);
    if (!IsOpen(pstEncodeCtx)) {
        ENGINE_LOG(ZAL_LOG_ERR, "INVALID PARAM pstEncodeCtx");
        return;
    }
    Zal_MutexLock(&pstEncodeCtx->mutex);
    pstEncodeCtx->isValid = 0;
    pstEncodeCtx->tag = 0;
    if (pstEncodeCtx->pstAACEncode != nullptr) Mem_AACEncodeClose(&pstEncodeCtx->pstAACEncode);
    free(pstEncodeCtx->audio_enc_buf);
    pstEncodeCtx->audio_enc_buf = nullptr;
    Zal_MutexUnLock(&pstEncodeCtx->mutex);
    Zal_MutexDelete(&pstEncodeCtx->mutex);
    delete pstEncodeCtx->pEnhancer;
    free(pstEncodeCtx);
}

int Mem_AudioConvertSingle(const uint8_t *pucInBuf, int iCount, int iInLen, uint8_t *pucOutBuf, int *piOutLen) {
    if (pucInBuf == nullptr || pucOutBuf == nullptr || piOutLen == nullptr || iCount <= 1 || iInLen <= 0) return MEM_FAILED;
    *piOutLen = 0;
    for (int offset = 0; offset + 2 <= iInLen; offset += 4) {
        memcpy(pucOutBuf + *piOutLen, pucInBuf + offset, 2);
        *piOutLen += 2;
    }
    return MEM_OK;
}
