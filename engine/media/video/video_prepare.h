// Turns the host's picture into the encoder picture: the encode size, upright, in the encoder's planes.
#pragma once

#include <cstdint>

#include "mem_records.h"
#include "media/video/video_work_buffers.h"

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
