// Small operations on I420 pictures that every picture path shares. They never log: they return a
// status and their callers decide what a failure means.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mem_records.h"

// A record that views a contiguous I420 buffer of width x height (Cb at w*h, Cr at w*h*5/4). The record
// has no read-only form: a view of a source buffer is only read through.
MemI420Frame Mem_Video_PackedFrame(const uint8_t *pucBuffer, int iWidth, int iHeight);
// The destination of a conversion or rotation that writes iWidth x iHeight: the contiguous buffer when
// given, else the frame. False when neither is given.
bool Mem_Video_Destination(const MemI420Frame *pstDst, uint8_t *pucDst, int iWidth, int iHeight,
                           MemI420Frame *pstOut);

// The size that covers the target while keeping the source's aspect, widened to multiples of 4.
// 1: scaling is needed and the cover size was written; 0: the source already has the target size.
int Mem_Video_CoverSize(uint32_t uiSrcWidth, uint32_t uiSrcHeight, uint32_t uiDstWidth, uint32_t uiDstHeight,
                        uint32_t *puiCoverWidth, uint32_t *puiCoverHeight);

// Centre cuts: 0 done or nothing to do, -1 refused (non-positive size, target larger than the source).
// The packed frame is cut in its own planes and left packed at the target size.
int Mem_Video_CutI420Frame(MemI420Frame *pstFrame, int iWidth, int iHeight);
// Planes of iSrcWidth x iSrcHeight at luma stride iStrideY (chroma half of it); the stride stays.
int Mem_Video_CutI420InPlace(uint8_t *pucY, uint8_t *pucU, uint8_t *pucV, int iSrcWidth, int iSrcHeight,
                             int iWidth, int iHeight, int iStrideY);
// The centre iWidth x iHeight window of the source into the destination's planes at its strides.
int Mem_Video_CutI420Into(const MemI420Frame *pstSrc, const MemI420Frame *pstDst, int iWidth, int iHeight);

// Rotation by camera orientation (2: 90 degrees, 3: 270, anything else: none) of a contiguous I420
// buffer of width x height, and conversions of width x height pictures to I420. The destination is
// either a contiguous buffer (takes precedence, written packed) or a frame. libyuv's result.
int Mem_Video_RotateI420(const uint8_t *pucSrc, const MemI420Frame *pstDst, uint8_t *pucDst,
                         const MemVideoParam *pstParam);
int Mem_Video_Nv12ToI420(const uint8_t *pucSrc, const MemI420Frame *pstDst, uint8_t *pucDst,
                         const MemVideoParam *pstParam);
int Mem_Video_Nv21ToI420(const uint8_t *pucSrc, const MemI420Frame *pstDst, uint8_t *pucDst,
                         const MemVideoParam *pstParam);
int Mem_Video_ArgbToI420(const uint8_t *pucSrc, const MemI420Frame *pstDst, uint8_t *pucDst,
                         const MemVideoParam *pstParam);

// Box-filter scale of a contiguous I420 buffer of iWidth x iHeight (iHeight x iWidth when rotated)
// to the frame's size at its strides. libyuv's result.
int Mem_Video_ScaleToFrame(const uint8_t *pucSrc, const MemI420Frame *pstDst, int iWidth, int iHeight,
                           int iRotated);
// The same scale from an NV12 (or, with bCrFirst, NV21) picture of the record's size and strides into the
// frame, bit for bit: the luma is scaled where it lies, the chroma through pucChroma, a work buffer of
// Mem_Video_SemiPlanarScaleWorkBytes. 0, or -1 for a NULL buffer or a size below 1.
size_t Mem_Video_SemiPlanarScaleWorkBytes(int iWidth, int iHeight, int iDstWidth, int iDstHeight);
int Mem_Video_ScaleSemiPlanarToFrame(const uint8_t *pucSrc, const MemVideoParam *pstParam, bool bCrFirst,
                                     uint8_t *pucChroma, const MemI420Frame *pstDst);
