/*
 * Reports a PNG's size and loads a PNG as an I420 frame over black. The size query reads the
 * header only; loading checks the header's size, decodes, checks the decoded size again, converts
 * the pixels to a logo and blends that into a new frame at (0, 0). The caller receives four
 * separate allocations, the record and its three planes.
 */
#include <cstdlib>
#include <cstring>

#include "media/h264/mem_h264_encode_param.h"
#include "media/picture/png_logo.h"
#include "mem_png.h"
#include "mem_sys.h"
#include "platform/engine_log.h"
#include "zal.h"

ENGINE_LOG_MODULE(kLogMedia);

namespace {

const uint32_t kSmallestPicture = 10;
// A PNG picture is at most what the engine's largest encoder takes: nothing larger could be encoded, and
// decoding it would only cost time and memory.
const MemH264SizeLimits &kLargestPicture = MEM_X264_SIZE_LIMITS;

// Below 10 x 10 without a line; beyond the largest picture with one.
bool PictureSizeTaken(uint32_t uiWidth, uint32_t uiHeight) {
    if (uiWidth < kSmallestPicture || uiHeight < kSmallestPicture) return false;
    // The fit is tested on the even size the frame will have, so 1921 counts as 1920.
    const bool fits = Mem_H264SizeFits(kLargestPicture, uiWidth & ~1u, uiHeight & ~1u);
    if (!fits)
        ENGINE_LOG(ZAL_LOG_ERR, "png of %ux%u is beyond the largest picture: at most %dx%d and %lld macroblocks",
                   uiWidth, uiHeight, kLargestPicture.iMaxWidth, kLargestPicture.iMaxHeight,
                   static_cast<long long>(kLargestPicture.llMaxMacroblocks));
    return fits;
}

} // namespace

int Mem_GetPngParam(const char *pucPngPath, uint32_t *puiWidth, uint32_t *puiHeight) {
    ZAL_CHK_PARAM_RET(pucPngPath, MEM_NULL_PARAM);
    ZAL_CHK_PARAM_RET(puiWidth, MEM_NULL_PARAM);
    ZAL_CHK_PARAM_RET(puiHeight, MEM_NULL_PARAM);
    *puiWidth = 0;
    *puiHeight = 0;
    // The outputs are already 0 at this point, so a failed read leaves 0 x 0 behind. Sizes go down
    // to multiples of 4 here: 102 x 50 is reported as 100 x 48, whereas Mem_GetPngFrame returns
    // 102 x 50.
    uint32_t width = 0, height = 0;
    if (!Mem_Png_ReadSize(pucPngPath, &width, &height)) return MEM_FAILED;
    *puiWidth = width & ~3u;
    *puiHeight = height & ~3u;
    return MEM_OK;
}

MemI420Frame *Mem_GetPngFrame(const char *pucPngPath) {
    ZAL_CHK_PARAM_RET(pucPngPath, nullptr);
    uint32_t decodedWidth = 0, decodedHeight = 0;
    if (!Mem_Png_ReadSize(pucPngPath, &decodedWidth, &decodedHeight) ||
        !PictureSizeTaken(decodedWidth, decodedHeight))
        return nullptr;
    uint8_t *pixels = Mem_DecodePngBuf(pucPngPath, &decodedWidth, &decodedHeight);
    if (pixels == nullptr) return nullptr;
    // The file may have changed since its header was read.
    if (!PictureSizeTaken(decodedWidth, decodedHeight)) {
        free(pixels);
        return nullptr;
    }
    const uint32_t width = decodedWidth & ~1u, height = decodedHeight & ~1u;
    PngLogo logo;
    const bool made = Mem_Png_MakeLogo(pixels, decodedWidth, width, height, &logo);
    // The logo holds its own copies, so the pixels can go whether or not it was made.
    free(pixels);
    if (!made) return nullptr;

    const size_t size = static_cast<size_t>(width) * height;
    MemI420Frame *frame = static_cast<MemI420Frame *>(Zal_MallocClr(sizeof(MemI420Frame)));
    uint8_t *y = static_cast<uint8_t *>(Zal_MallocClr(size));
    uint8_t *u = static_cast<uint8_t *>(Zal_MallocClr(size / 4));
    uint8_t *v = static_cast<uint8_t *>(Zal_MallocClr(size / 4));
    // One or more of the four may have failed; free ignores the null ones, and the logo goes too.
    if (frame == nullptr || y == nullptr || u == nullptr || v == nullptr) {
        free(frame);
        free(y);
        free(u);
        free(v);
        Mem_Png_FreeLogo(&logo);
        return nullptr;
    }
    // Black: luma 0, chroma 128; the PNG goes over it.
    memset(u, 128, size / 4);
    memset(v, 128, size / 4);
    const int32_t w = static_cast<int32_t>(width);
    *frame = MemI420Frame{w, static_cast<int32_t>(height), y, u, v, w, w / 2, w / 2};
    // Transparent parts keep the black; a luma of 200 at alpha 128 becomes 100.
    Mem_Png_BlendLogo(logo, *frame, 0, 0);
    Mem_Png_FreeLogo(&logo);
    return frame;
}
