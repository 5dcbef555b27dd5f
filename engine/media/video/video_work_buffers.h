// Pictures of other sizes than the encoder's, kept by the video context from one picture to the next.
#pragma once

#include <cstddef>
#include <cstdint>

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
