// What the H.264 handle and its two adapters share: the request with which the video encode context opens its
// encoder, what its encode calls return, the sizes each encoder takes and the route of the libraries' own lines.
#pragma once

#include <cstdint>

struct MemH264EncodeParam {
    int32_t codec;  // MEM_CODEC_OPENH264 or MEM_CODEC_X264
    int32_t width;  // encode size in pixels
    int32_t height;
    int32_t bitrate;  // bits per second
    int32_t framerate;
};

// What an encode call returns when the encoder took the picture and gave nothing back yet (x264's first
// pictures, and those after a reset): the usual start of a stream, not a failure.
constexpr int MEM_H264_PICTURE_HELD = 3;

// Both encoders set a key-frame interval of twice the frame rate in a signed field: a rate above this
// keeps that product far from overflowing.
constexpr int32_t MEM_H264_MAX_FRAMERATE = 1000;

// Both encoders read 4:2:0 planes of width/2 x height/2: odd or empty sizes would read past the chroma
// planes, and a non-positive rate gives the encoders nothing to work with.
inline bool Mem_H264EncodeParamIsUsable(const MemH264EncodeParam &param) {
    return param.width > 0 && param.height > 0 && param.width % 2 == 0 && param.height % 2 == 0 &&
           param.framerate > 0 && param.framerate <= MEM_H264_MAX_FRAMERATE;
}

// The largest pictures each H.264 encoder of this build takes. A size beyond them is refused before the
// library sees it: x264 leaks its copy of the settings each time it refuses an open.
struct MemH264SizeLimits {
    const char *pcCodec;
    int32_t iMaxWidth;
    int32_t iMaxHeight;
    int64_t llMaxMacroblocks;  // 16 x 16 blocks, partial ones counted whole
};

// x264 takes sides up to 16,384; the highest H.264 levels (6 to 6.2) hold 139,264 macroblocks a picture,
// and x264 would encode more without complaint into a stream that no level describes.
constexpr MemH264SizeLimits MEM_X264_SIZE_LIMITS{"x264", 16384, 16384, 139264};
// openh264 2.3 takes widths up to 4,096, at most 36,864 macroblocks (level 5.2, the highest it knows) and
// at most 32,767 macroblock rows.
constexpr MemH264SizeLimits MEM_OPENH264_SIZE_LIMITS{"openh264", 4096, 32767 * 16, 36864};

// True when a picture of width x height (both positive) is within the limits.
bool Mem_H264SizeFits(const MemH264SizeLimits &stLimits, int64_t llWidth, int64_t llHeight);
// Mem_H264SizeFits, with an error line naming the encoder and its limits when the size is beyond them.
bool Mem_H264SizeAccepted(const MemH264SizeLimits &stLimits, int32_t iWidth, int32_t iHeight);

// Routes one line of a codec library's own console output into the engine log at debug level, so that it reaches standard error only when the
// host asks for debug output. Trailing line breaks are dropped.
void Mem_LogCodecLine(const char *pcModule, const char *pcText);
