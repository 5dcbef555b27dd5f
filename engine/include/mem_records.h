/* Records that carry media across the engine's interface, and its return codes. */
#ifndef MEM_RECORDS_H
#define MEM_RECORDS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    MEM_OK = 0,
    MEM_FAILED = 1,       /* failure or invalid state */
    MEM_NULL_PARAM = 2,   /* a required pointer argument was NULL */
};

/* Raw input layouts of MemVideoParam.fmt. */
enum { MEM_FMT_NV12 = 0, MEM_FMT_NV21 = 1, MEM_FMT_I420 = 2, MEM_FMT_ARGB = 3 };

/* Codec numbers of MemVideoParam.codec and of the H.264 dispatch. */
enum { MEM_CODEC_NONE = 1, MEM_CODEC_OPENH264 = 2, MEM_CODEC_X264 = 3 };

typedef struct MemVideoParam {
    int32_t fmt;
    int32_t width;
    int32_t height;
    int32_t stride_y;
    int32_t stride_uv;
    int32_t enc_width;
    int32_t enc_height;
    int32_t codec;
    uint32_t bitrate;
    int32_t framerate;
    int32_t cameraid;
    int32_t reserved;
    int32_t need_rotate;
    int32_t need_scale;
    int32_t need_crop;
} MemVideoParam;

typedef struct MemAudioParam {
    int32_t codec;
    int32_t nb_samples;
    int32_t sample_rate;
    int32_t channels;
    int32_t fmt;
    int32_t reserved1;
    uint64_t channel_layout;
    int32_t bitrate;
    int32_t reserved2;
} MemAudioParam;

#define MEM_I420_FRAME_FIELDS \
    int32_t width;            \
    int32_t height;           \
    uint8_t *y;               \
    uint8_t *u;               \
    uint8_t *v;               \
    int32_t stride_y;         \
    int32_t stride_u;         \
    int32_t stride_v;

/* A planar 4:2:0 picture; chroma planes are width/2 x height/2. */
typedef struct MemI420Frame {
    MEM_I420_FRAME_FIELDS
} MemI420Frame;

/* The long form: the picture with its two user-data pairs (word i with pointer i). */
typedef struct MemI420FrameEx {
    MEM_I420_FRAME_FIELDS
    uint32_t user_word[2];
    void *user_data[2];
} MemI420FrameEx;

#undef MEM_I420_FRAME_FIELDS

/* One encoded picture: Annex-B NAL units owned by the video context until its next encode call. */
typedef struct MemEncodeFrame {
    uint8_t *data;
    uint32_t size;
    int64_t cts;
    int64_t pts;
    uint32_t user_word[2];
    void *user_data[2];
} MemEncodeFrame;

#ifdef __cplusplus
}
#endif

#endif
