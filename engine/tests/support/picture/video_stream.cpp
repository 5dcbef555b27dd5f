#include "support/picture/video_stream.h"

MemVideoParam VideoStream(int fmt, int width, int height, int encWidth, int encHeight, int codec, int cameraid) {
    MemVideoParam param{};
    param.fmt = fmt;
    param.width = width;
    param.height = height;
    param.stride_y = fmt == MEM_FMT_ARGB ? width * 4 : width;
    param.stride_uv = width;
    param.enc_width = encWidth;
    param.enc_height = encHeight;
    param.codec = codec;
    param.bitrate = 400000;
    param.framerate = 25;
    param.cameraid = cameraid;
    return param;
}
