/*
 * Puts one handle over two encoder adapters. Opening picks the adapter by codec number and stores
 * its pointer in one of two fields; the other stays null, and later calls go to whichever is set.
 * A tag written at the end of open is checked before the adapters are reached through the handle.
 * The size check and the log route at the end serve the adapters, which call them while opening
 * and from their log callbacks.
 */
#include "media/h264/mem_h264_encode.h"

#include <cstdlib>
#include <cstring>

#include "media/h264/mem_openh264_encode.h"
#include "media/h264/mem_x264_encode.h"
#include "platform/engine_log.h"
#include "zal.h"

ENGINE_LOG_MODULE(kLogH264);

namespace {

// Takes the caller's function name so that the warning is logged under the public call rather than
// this helper. The handle must not be null here.
bool TagIsValid(const MemH264Encode *h, const char *pcFunc) {
    if (h->tag == MEM_H264_ENCODE_TAG) return true;
    ENGINE_LOG_AT(pcFunc, ZAL_LOG_WARN, "valid magic num");
    return false;
}

} // namespace

MemH264Encode *Mem_H264EncodeOpen(const MemH264EncodeParam *param, MemI420FrameEx *picture) {
    if (param == nullptr || picture == nullptr) return nullptr;
    MemOpenH264Encode *openh264 = nullptr;
    MemX264Encode *x264 = nullptr;
    if (param->codec == MEM_CODEC_OPENH264) {
        openh264 = Mem_OpenH264EncodeOpen(param, picture);
        if (openh264 == nullptr) return nullptr;
    } else if (param->codec == MEM_CODEC_X264) {
        x264 = Mem_X264EncodeOpen(param, picture);
        if (x264 == nullptr) return nullptr;
    } else {
        return nullptr;
    }
    auto *h = static_cast<MemH264Encode *>(Zal_MallocClr(sizeof(MemH264Encode)));
    // The adapter is already open and only these local pointers know it, so it has to be closed
    // before returning.
    if (h == nullptr) {
        if (openh264 != nullptr) Mem_OpenH264EncodeClose(&openh264);
        Mem_X264EncodeClose(&x264);
        return nullptr;
    }
    h->x264 = x264;
    h->openh264 = openh264;
    h->tag = MEM_H264_ENCODE_TAG;
    return h;
}

void Mem_H264EncodeClose(MemH264Encode **ph) {
    if (ph == nullptr || *ph == nullptr) return;
    MemH264Encode *h = *ph;
    // With a wrong tag nothing is freed and the caller's pointer keeps its value.
    if (!TagIsValid(h, __FUNCTION__)) return;
    if (h->openh264 != nullptr)
        Mem_OpenH264EncodeClose(&h->openh264);
    else
        Mem_X264EncodeClose(&h->x264);
    h->tag = 0;
    free(h);
    *ph = nullptr;
}

int Mem_H264EncodeSetRates(MemH264Encode *h, uint32_t bitrate, uint32_t framerate) {
    if (h == nullptr) return MEM_FAILED;
    if (!TagIsValid(h, __FUNCTION__)) return MEM_FAILED;
    if (h->openh264 != nullptr) return Mem_OpenH264EncodeSetRates(h->openh264, bitrate, framerate);
    if (h->x264 != nullptr) return Mem_X264EncodeSetRates(h->x264, bitrate, framerate);
    return MEM_FAILED;
}

int Mem_H264Encode(MemH264Encode *h, MemI420FrameEx *picture, int64_t timestamp, MemEncodeFrame *out) {
    // The output record is written by both adapters, so it is as required as the picture.
    if (h == nullptr || picture == nullptr || out == nullptr) {
        ENGINE_LOG(ZAL_LOG_WARN, "INVALID param");
        return MEM_FAILED;
    }
    if (!TagIsValid(h, __FUNCTION__)) return MEM_FAILED;
    // The adapter's code is returned unchanged, which is how a held picture from x264 reaches the
    // caller as its own value.
    if (h->openh264 != nullptr) return Mem_OpenH264Encode(h->openh264, picture, timestamp, out);
    if (h->x264 != nullptr) return Mem_X264Encode(h->x264, picture, timestamp, out);
    return MEM_FAILED;
}

namespace {

int64_t Macroblocks(int64_t llSide) { return (llSide + 15) / 16; }

} // namespace

// The sides are tested as well as the area: 8192 x 16 is only 512 macroblocks but too wide for
// openh264. A 4096 x 2304 picture, 256 * 144 = 36864, just fits.
bool Mem_H264SizeFits(const MemH264SizeLimits &stLimits, int64_t llWidth, int64_t llHeight) {
    return llWidth <= stLimits.iMaxWidth && llHeight <= stLimits.iMaxHeight &&
           Macroblocks(llWidth) * Macroblocks(llHeight) <= stLimits.llMaxMacroblocks;
}

bool Mem_H264SizeAccepted(const MemH264SizeLimits &stLimits, int32_t iWidth, int32_t iHeight) {
    // The refusal stands for the adapter's failed open, and carries the media module as the open's other lines do.
    ENGINE_LOG_MODULE(kLogMedia);
    if (Mem_H264SizeFits(stLimits, iWidth, iHeight)) return true;
    ENGINE_LOG(ZAL_LOG_ERR, "encode size %dx%d is beyond %s: at most %dx%d and %lld macroblocks", iWidth, iHeight,
               stLimits.pcCodec, stLimits.iMaxWidth, stLimits.iMaxHeight,
               static_cast<long long>(stLimits.llMaxMacroblocks));
    return false;
}

void Mem_LogCodecLine(const char *pcModule, const char *pcText) {
    if (pcText == nullptr) return;
    int length = static_cast<int>(strlen(pcText));
    while (length > 0 && (pcText[length - 1] == '\n' || pcText[length - 1] == '\r')) --length;
    // The line carries the library's own tag.
    const char *const kLogModule = pcModule;
    // The text goes in as an argument, so percent signs in it are not read as a format.
    ENGINE_LOG(ZAL_LOG_DBG, "%.*s", length, pcText);
}
