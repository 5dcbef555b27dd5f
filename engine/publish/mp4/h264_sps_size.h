/* The picture size that an H.264 sequence parameter set describes, for a sample description made at a change
 * of encode size. */
#ifndef H264_SPS_SIZE_H
#define H264_SPS_SIZE_H

#include <cstddef>
#include <cstdint>

/* Reads the size (after cropping) from an SPS given from its NAL header byte on; false when the SPS is cut
 * short or holds values no encoder writes. */
bool Mep_H264SpsSize(const uint8_t *sps, size_t len, uint32_t *width, uint32_t *height);

#endif
