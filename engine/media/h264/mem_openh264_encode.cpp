/*
 * Drives an openh264 encoder whose create and destroy functions are looked up at run time. Open
 * creates and configures the encoder, then allocates an output buffer and the planes lent to the
 * caller. Encoding describes the given planes to the library and joins the returned NAL units in
 * the record's buffer. The output record points into that buffer, so its bytes hold only until the
 * next encode or close. A null encoder pointer marks a failed initialisation, and calls that use
 * the encoder test for it first.
 */
#include "media/h264/mem_openh264_encode_record.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "media/h264/mem_h264_encode_param.h"
#include "platform/codec_entry_point.h"
#include "platform/engine_log.h"
#include "mem_sys.h"
#include "platform/engine_log.h"
#include "zal.h"

ENGINE_LOG_MODULE(kLogMedia);

namespace {

using Openh264 = MemCodecLibrary<Mem_GetOpenh264EncodeFunction>;

// The library's context and level are ignored: its lines all go out at debug level.
void RouteOpenh264Log(void *, int, const char *pcText) { Mem_LogCodecLine(kLogOpenh264, pcText); }

// The pointer is cleared even when the library function cannot be found, because the other
// functions read null as having no encoder.
void DestroyEncoder(MemOpenH264Encode *pstH264Encode) {
    auto *destroy = Openh264::Entry<decltype(WelsDestroySVCEncoder)>("WelsDestroySVCEncoder");
    if (destroy != nullptr) destroy(pstH264Encode->openh264_encoder_);
    pstH264Encode->openh264_encoder_ = nullptr;
}

bool CreateEncoder(MemOpenH264Encode *pstH264Encode) {
    auto *create = Openh264::Entry<decltype(WelsCreateSVCEncoder)>("WelsCreateSVCEncoder");
    // Success needs both a 0 result and a pointer. On failure the field is reset, so the caller
    // can simply free the record.
    if (create == nullptr || create(&pstH264Encode->openh264_encoder_) != 0 ||
        pstH264Encode->openh264_encoder_ == nullptr) {
        pstH264Encode->openh264_encoder_ = nullptr;
        return false;
    }
    // Before initialisation, which is where the library warns about settings it adjusts.
    WelsTraceCallback route = RouteOpenh264Log;
    // The option takes the address of a variable holding the callback, not the callback itself.
    // The library reads it during the call, so a local is enough.
    pstH264Encode->openh264_encoder_->SetOption(ENCODER_OPTION_TRACE_CALLBACK, &route);
    return true;
}

uint8_t *AllocZeroed(uint64_t bytes) { return static_cast<uint8_t *>(Zal_MallocClr(static_cast<size_t>(bytes))); }

} // namespace

MemOpenH264Encode *Mem_OpenH264EncodeOpen(const MemH264EncodeParam *param, MemI420FrameEx *picture) {
    if (param == nullptr || picture == nullptr || !Mem_H264EncodeParamIsUsable(*param)) return nullptr;
    if (!Mem_H264SizeAccepted(MEM_OPENH264_SIZE_LIMITS, param->width, param->height)) return nullptr;
    const uint64_t lumaBytes = uint64_t(param->width) * uint64_t(param->height);

    auto *rec = static_cast<MemOpenH264Encode *>(Zal_MallocClr(sizeof(MemOpenH264Encode)));
    if (rec == nullptr) return nullptr;
    if (!CreateEncoder(rec)) {
        ENGINE_LOG(ZAL_LOG_ERR, "Create openh264 encoder failed");
        free(rec);
        return nullptr;
    }

    // An encoder that refused its settings could encode nothing: the open fails with it.
    setEncoderParams(rec, param);
    // The encoder is already destroyed and no buffer exists yet, so only the record is left to
    // free.
    if (rec->openh264_encoder_ == nullptr) {
        free(rec);
        return nullptr;
    }
    // An I420 picture takes 3/2 bytes a pixel: 1280 x 720 has 921600 luma bytes and gets a
    // 1382400-byte buffer. The limit of 36864 macroblocks, checked above, keeps the result below
    // 15 million, so the cast loses nothing.
    rec->output_capacity = static_cast<uint32_t>(lumaBytes * 3 / 2);
    rec->output = AllocZeroed(rec->output_capacity);
    rec->picture.width = param->width;
    rec->picture.height = param->height;
    rec->picture.y = AllocZeroed(lumaBytes);
    rec->picture.u = AllocZeroed(lumaBytes / 4);
    rec->picture.v = AllocZeroed(lumaBytes / 4);
    rec->picture.stride_y = param->width;
    rec->picture.stride_u = param->width / 2;
    rec->picture.stride_v = param->width / 2;
    // The allocations are tested together. Close can take the half-filled record because it was
    // zeroed at first and free accepts null.
    if (rec->output == nullptr || rec->picture.y == nullptr || rec->picture.u == nullptr ||
        rec->picture.v == nullptr) {
        Mem_OpenH264EncodeClose(&rec);
        return nullptr;
    }
    *picture = rec->picture;
    return rec;
}

void setEncoderParams(MemOpenH264Encode *pstH264Encode, const MemH264EncodeParam *param) {
    if (pstH264Encode == nullptr || param == nullptr || pstH264Encode->openh264_encoder_ == nullptr) return;
    ISVCEncoder *encoder = pstH264Encode->openh264_encoder_;
    SEncParamExt config;
    // Starting from the library's defaults gives the fields not set below a usable value.
    encoder->GetDefaultParams(&config);
    config.iPicWidth = param->width;
    config.iPicHeight = param->height;
    config.iTargetBitrate = param->bitrate;
    config.iRCMode = RC_BITRATE_MODE;
    config.fMaxFrameRate = static_cast<float>(param->framerate);
    // The size and rates are given twice, for the whole stream and for its first spatial layer,
    // and have to agree.
    SSpatialLayerConfig &layer = config.sSpatialLayers[0];
    layer.iVideoWidth = param->width;
    layer.iVideoHeight = param->height;
    layer.fFrameRate = static_cast<float>(param->framerate);
    layer.iSpatialBitrate = param->bitrate;
    // Computed in double because the product can pass the int range: 2000000000 would become
    // 3000000000 and is clamped to 2147483647.
    layer.iMaxSpatialBitrate = static_cast<int>(std::min(double(param->bitrate) * 1.5, double(INT32_MAX)));
    // This generation's automatic slicing: a fixed slice count of 0 follows the machine's cores.
    layer.sSliceArgument.uiSliceMode = SM_FIXEDSLCNUM_SLICE;
    layer.sSliceArgument.uiSliceNum = 0;
    // At 30 frames per second this is 60 frames, a key frame every two seconds.
    config.uiIntraPeriod = static_cast<unsigned int>(2 * param->framerate);
    config.eSpsPpsIdStrategy = CONSTANT_ID;
    config.iEntropyCodingModeFlag = 1;
    config.bEnableFrameSkip = false;
    config.iMaxBitrate = param->bitrate;
    config.iLtrMarkPeriod = param->framerate;

    if (encoder->InitializeExt(&config) != 0) {
        ENGINE_LOG(ZAL_LOG_ERR, "Initialize openh264 encoder failed");
        // This also nulls the record's pointer, the only sign of failure that open gets from this
        // function.
        DestroyEncoder(pstH264Encode);
        return;
    }
    int format = videoFormatI420;
    encoder->SetOption(ENCODER_OPTION_DATAFORMAT, &format);
}

void Mem_OpenH264EncodeClose(MemOpenH264Encode **phEncode) {
    ZAL_CHK_PARAM_RET_VOID(phEncode);
    ZAL_CHK_PARAM_RET_VOID(*phEncode);
    MemOpenH264Encode *rec = *phEncode;
    free(rec->output);
    free(rec->picture.y);
    free(rec->picture.u);
    free(rec->picture.v);
    if (rec->openh264_encoder_ != nullptr) DestroyEncoder(rec);
    free(rec);
    *phEncode = nullptr;
}

int Mem_OpenH264EncodeSetRates(MemOpenH264Encode *pstH264Encode, uint32_t bitrate, uint32_t framerate) {
    // A zero rate is refused before either option is set, so the encoder keeps both of its former
    // rates.
    if (pstH264Encode == nullptr || bitrate == 0 || framerate == 0) return MEM_FAILED;
    if (pstH264Encode->openh264_encoder_ == nullptr) return MEM_FAILED;
    SBitrateInfo rate;
    rate.iLayer = SPATIAL_LAYER_ALL;
    // The library's field is signed: a larger rate is clamped, never wrapped to a negative one.
    rate.iBitrate = static_cast<int>(std::min<uint32_t>(bitrate, INT32_MAX));
    pstH264Encode->openh264_encoder_->SetOption(ENCODER_OPTION_BITRATE, &rate);
    float frames = static_cast<float>(framerate);
    pstH264Encode->openh264_encoder_->SetOption(ENCODER_OPTION_FRAME_RATE, &frames);
    return MEM_OK;
}

int Mem_OpenH264Encode(MemOpenH264Encode *hEncode, MemI420FrameEx *picture, int64_t timestamp,
                       MemEncodeFrame *out) {
    ZAL_CHK_PARAM_RET(hEncode, MEM_NULL_PARAM);
    MemOpenH264Encode *pstH264Encode = hEncode;
    ZAL_CHK_PARAM_RET(pstH264Encode->openh264_encoder_, MEM_NULL_PARAM);
    ZAL_CHK_PARAM_RET(picture, MEM_NULL_PARAM);
    ZAL_CHK_PARAM_RET(out, MEM_NULL_PARAM);

    SSourcePicture source;
    // I420 fills three of the four plane and stride slots; clearing leaves the fourth null and
    // zero.
    memset(&source, 0, sizeof source);
    source.iColorFormat = videoFormatI420;
    source.iStride[0] = picture->stride_y;
    source.iStride[1] = picture->stride_u;
    source.iStride[2] = picture->stride_v;
    source.pData[0] = picture->y;
    source.pData[1] = picture->u;
    source.pData[2] = picture->v;
    source.iPicWidth = picture->width;
    source.iPicHeight = picture->height;
    source.uiTimeStamp = timestamp;
    SFrameBSInfo frameInfo;
    memset(&frameInfo, 0, sizeof frameInfo);
    if (pstH264Encode->openh264_encoder_->EncodeFrame(&source, &frameInfo) != 0) {
        ENGINE_LOG(ZAL_LOG_ERR, "OpenH264 frame encoding failed");
        return MEM_FAILED;
    }
    // The bitstream lies in the library's own buffers, so it is copied out before the call
    // returns.
    if (!Mem_OpenH264CollectNals(pstH264Encode, &frameInfo)) return MEM_FAILED;

    out->data = pstH264Encode->output;
    out->size = pstH264Encode->output_length;
    out->cts = timestamp - frameInfo.uiTimeStamp;
    out->pts = frameInfo.uiTimeStamp;
    for (int i = 0; i < 2; ++i) {
        // A pair counts only with a non-zero word and a non-null pointer. For other pairs the slot
        // in the output record is left as the caller had it. The picture keeps its pairs.
        if (picture->user_word[i] == 0 || picture->user_data[i] == nullptr) continue;
        out->user_word[i] = picture->user_word[i];
        out->user_data[i] = picture->user_data[i];
    }
    return MEM_OK;
}

bool Mem_OpenH264CollectNals(MemOpenH264Encode *pstH264Encode, const SFrameBSInfo *pstFrameInfo) {
    if (pstH264Encode == nullptr || pstFrameInfo == nullptr) return false;
    // Reset first, so that the failure returns below leave an empty output rather than the last
    // picture's length.
    pstH264Encode->output_length = 0;
    // The first pass only adds up sizes, so the buffer grows at most once and before anything is
    // copied. The sums are 64-bit so that they cannot wrap before the 32-bit check.
    uint64_t layerBytes[MAX_LAYER_NUM_OF_FRAME] = {};
    uint64_t need = 0;
    const int layers = std::min(pstFrameInfo->iLayerNum, int(MAX_LAYER_NUM_OF_FRAME));
    for (int layer = 0; layer < layers; ++layer) {
        const SLayerBSInfo &info = pstFrameInfo->sLayerInfo[layer];
        for (int nal = 0; nal < info.iNalCount; ++nal) layerBytes[layer] += uint64_t(info.pNalLengthInByte[nal]);
        need += layerBytes[layer];
    }
    if (need > UINT32_MAX) return false;
    if (pstH264Encode->output_capacity < need) {
        // A need of 2000000 bytes in a 1382400-byte buffer allocates 3110400, the minimum; a need
        // of 4000000 allocates exactly that.
        const uint32_t capacity = std::max(uint32_t(need), MEM_OPENH264_MIN_GROWN_CAPACITY);
        // The old contents are not needed, so this is a fresh block rather than a realloc. The old
        // one is freed only once the new one exists, which keeps buffer and capacity matched if
        // allocation fails.
        auto *grown = static_cast<uint8_t *>(Zal_Malloc(capacity));
        if (grown == nullptr) return false;
        free(pstH264Encode->output);
        pstH264Encode->output = grown;
        pstH264Encode->output_capacity = capacity;
    }
    for (int layer = 0; layer < layers; ++layer) {
        if (layerBytes[layer] == 0) continue;
        // A layer's NAL units lie back to back from its buffer's start, so one copy takes them
        // all. Layers of 30 and 5000 bytes land at offsets 0 and 30 and leave a length of 5030.
        memcpy(pstH264Encode->output + pstH264Encode->output_length, pstFrameInfo->sLayerInfo[layer].pBsBuf,
               size_t(layerBytes[layer]));
        pstH264Encode->output_length += uint32_t(layerBytes[layer]);
    }
    return true;
}
