// Turns the host's picture into the encoder picture: the encode size, upright, in the encoder's planes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mem_records.h"

// Pictures of other sizes than the encoder's, kept by the video context from one picture to the next.
struct MemVideoWorkBuffer {
    uint8_t *pucData;
    size_t uiCapacity;
};

struct MemVideoWorkBuffers {
    MemVideoWorkBuffer stConverted;   // the input converted to I420 at its own size (only its chroma when
                                      // a semi-planar picture is scaled without turning: its scaled chroma pairs)
    MemVideoWorkBuffer stRotated;     // the converted picture turned by the camera orientation
    MemVideoWorkBuffer stCover;       // a frame record scaled to its cover size
};

// At least uiSize bytes, grown only when the buffer holds fewer (the old content is not kept); NULL when
// that fails, and the buffer is then empty.
uint8_t *Mem_Video_WorkBufferReserve(MemVideoWorkBuffer *pstBuffer, size_t uiSize);
void Mem_Video_WorkBuffersRelease(MemVideoWorkBuffers *pstBuffers);

// Works out need_rotate, need_scale and need_crop for the next picture from the input, encode and
// encoder-picture widths and the camera orientation.
void Mem_Video_UpdateFlags(MemVideoParam *pstParam, int iPictureWidth);

// A raw buffer in the layout of pstParam->fmt: convert, rotate, then scale or cut as the flags say.
// 0 prepared (an unknown layout is not read and leaves the picture as it was), 1 failed.
int Mem_Video_ConvertRaw(const uint8_t *pucRaw, const MemI420Frame *pstPicture, const MemVideoParam *pstParam,
                         MemVideoWorkBuffers *pstWork);

// An I420 frame record, read as packed planes: scale to its cover size, then cut the centre.
// 0 prepared, 1 failed.
int Mem_Video_ProcFrame(const MemI420Frame *pstPicture, const MemI420Frame *pstFrame, const MemVideoParam *pstParam,
                        MemVideoWorkBuffers *pstWork);

// Whether libyuv can work on a W x H I420 picture inside buffers of W x H x 3 / 2 bytes: both sides
// even and at least 2 (libyuv writes odd sides' chroma rounded up), and its bytes within an int.
bool Mem_Video_PictureSizeUsable(int64_t iWidth, int64_t iHeight);
// Whether iBytes fit the int offsets that libyuv computes.
bool Mem_Video_ByteCountUsable(int64_t iBytes);
