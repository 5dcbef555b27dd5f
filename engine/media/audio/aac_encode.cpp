#include "media/audio/aac_encode.h"

#include <cstdlib>
#include <fdk-aac/aacenc_lib.h>

#include "mem_sys.h"
#include "platform/codec_entry_point.h"
#include "platform/engine_log.h"
#include "zal.h"

ENGINE_LOG_MODULE(kLogMedia);

namespace {

using FdkAac = MemCodecLibrary<Mem_GetAACEncodeFunction>;

const int32_t kSampleRate = 44100;
const int32_t kFrameSamples = 1024;
const int32_t kOutBufSize = 20480;
const int32_t kMaxChannels = 6;

using AacEncOpenFn = AACENC_ERROR(HANDLE_AACENCODER *, UINT, UINT);
using AacEncSetParamFn = AACENC_ERROR(HANDLE_AACENCODER, AACENC_PARAM, UINT);
using AacEncEncodeFn = AACENC_ERROR(HANDLE_AACENCODER, const AACENC_BufDesc *, const AACENC_BufDesc *,
                                    const AACENC_InArgs *, AACENC_OutArgs *);
using AacEncInfoFn = AACENC_ERROR(HANDLE_AACENCODER, AACENC_InfoStruct *);
using AacEncCloseFn = AACENC_ERROR(HANDLE_AACENCODER *);

void CloseInstance(HANDLE_AACENCODER *phHandle) {
    AacEncCloseFn *close = FdkAac::Entry<AacEncCloseFn>("aacEncClose");
    if (close != nullptr) close(phHandle);
}

// Sets every parameter in order; false at the first one that fails.
bool Configure(HANDLE_AACENCODER hHandle, const MemAACEncode *pstAACEncode) {
    AacEncSetParamFn *setParam = FdkAac::Entry<AacEncSetParamFn>("aacEncoder_SetParam");
    if (setParam == nullptr) return false;
    auto set = [&](AACENC_PARAM param, int32_t value) {
        return setParam(hHandle, param, static_cast<UINT>(value)) == AACENC_OK;
    };
    if (!set(AACENC_AOT, AOT_AAC_LC) || !set(AACENC_SAMPLERATE, pstAACEncode->sampleRate)) return false;
    if (pstAACEncode->channels < 1 || pstAACEncode->channels > kMaxChannels) return false;
    // fdk-aac's channel mode numbers for 1 to 6 channels equal the channel count.
    return set(AACENC_CHANNELMODE, pstAACEncode->channels) && set(AACENC_CHANNELORDER, 1) &&
           set(AACENC_BITRATE, pstAACEncode->bitrate) && set(AACENC_TRANSMUX, TT_MP4_RAW) &&
           set(AACENC_SIGNALING_MODE, 2) && set(AACENC_AFTERBURNER, pstAACEncode->afterburner);
}

} // namespace

int aac_encode_init(MemAACEncode *hAACEncode, const MemAudioParam *pstAudioParam) {
    ZAL_CHK_PARAM_RET(hAACEncode, MEM_NULL_PARAM);
    ZAL_CHK_PARAM_RET(pstAudioParam, MEM_NULL_PARAM);
    MemAACEncode *pstAACEncode = hAACEncode;
    pstAACEncode->sampleRate = kSampleRate;
    pstAACEncode->frameSize = kFrameSamples;
    pstAACEncode->channels = pstAudioParam->channels;
    pstAACEncode->bitrate = pstAudioParam->bitrate;
    pstAACEncode->afterburner = 1;

    HANDLE_AACENCODER hHandle = nullptr;
    AacEncOpenFn *open = FdkAac::Entry<AacEncOpenFn>("aacEncOpen");
    bool opened = open != nullptr && pstAACEncode->channels >= 0 &&
                  open(&hHandle, 0, static_cast<UINT>(pstAACEncode->channels)) == AACENC_OK && hHandle != nullptr;
    if (opened && Configure(hHandle, pstAACEncode)) {
        AacEncEncodeFn *encode = FdkAac::Entry<AacEncEncodeFn>("aacEncEncode");
        if (encode == nullptr || encode(hHandle, nullptr, nullptr, nullptr, nullptr) != AACENC_OK) {
            ENGINE_LOG(ZAL_LOG_ERR, "Init aac encoder failed, result is -1");
            CloseInstance(&hHandle);
            return MEM_FAILED;
        }
        AacEncInfoFn *info = FdkAac::Entry<AacEncInfoFn>("aacEncInfo");
        AACENC_InfoStruct stInfo = {};
        if (info != nullptr && info(hHandle, &stInfo) == AACENC_OK) {
            pstAACEncode->frameLength = static_cast<int32_t>(stInfo.frameLength);
            pstAACEncode->outBuf = static_cast<uint8_t *>(Zal_MallocClr(kOutBufSize));
            if (pstAACEncode->outBuf != nullptr) {
                pstAACEncode->outBufSize = kOutBufSize;
                pstAACEncode->m_handle = hHandle;
                ENGINE_LOG(ZAL_LOG_INFO, "Init aac encoder sucessful");
                return MEM_OK;
            }
        }
    }
    ENGINE_LOG(ZAL_LOG_ERR, "Init aac encoder failed, result is error");
    if (hHandle != nullptr) CloseInstance(&hHandle);
    return MEM_FAILED;
}

int aac_encode_frame(MemAACEncode *hAACEncode, int *piGotPacket, const uint8_t *pucFrame, uint8_t **ppucOutBuf,
                     uint32_t *puiOutSize) {
    ZAL_CHK_PARAM_RET(hAACEncode, MEM_NULL_PARAM);
    MemAACEncode *pstAACEncode = hAACEncode;
    ZAL_CHK_PARAM_RET(pstAACEncode->m_handle, MEM_NULL_PARAM);
    *ppucOutBuf = pstAACEncode->outBuf;

    void *inBuf = const_cast<uint8_t *>(pucFrame);
    INT inId = IN_AUDIO_DATA;
    INT inSize = pstAACEncode->frameLength * pstAACEncode->channels * 2;
    INT inElSize = 2;
    AACENC_BufDesc inDesc = {1, &inBuf, &inId, &inSize, &inElSize};
    void *outBuf = pstAACEncode->outBuf;
    INT outId = OUT_BITSTREAM_DATA;
    INT outSize = pstAACEncode->outBufSize;
    INT outElSize = 1;
    AACENC_BufDesc outDesc = {1, &outBuf, &outId, &outSize, &outElSize};
    AACENC_InArgs inArgs = {kFrameSamples * pstAACEncode->channels, 0};
    AACENC_OutArgs outArgs = {};

    AacEncEncodeFn *encode = FdkAac::Entry<AacEncEncodeFn>("aacEncEncode");
    if (encode == nullptr || encode(pstAACEncode->m_handle, &inDesc, &outDesc, &inArgs, &outArgs) != AACENC_OK) {
        ENGINE_LOG(ZAL_LOG_ERR, "aacEncEncode failed");
        return MEM_FAILED;
    }
    *puiOutSize = static_cast<uint32_t>(outArgs.numOutBytes);
    *piGotPacket = 1;
    return MEM_OK;
}

void Mem_AACEncodeClose(MemAACEncode **phEncode) {
    ZAL_CHK_PARAM_RET_VOID(phEncode);
    ZAL_CHK_PARAM_RET_VOID(*phEncode);
    MemAACEncode *pstAACEncode = *phEncode;
    if (pstAACEncode->m_handle != nullptr) CloseInstance(&pstAACEncode->m_handle);
    free(pstAACEncode->outBuf);
    free(pstAACEncode);
    *phEncode = nullptr;
}
