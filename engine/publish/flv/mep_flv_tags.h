// The FLV dialect that the FLV file writer and the RTMP channel both speak: file header, tag framing,
// stream metadata and the AVC and AAC bodies. Multi-byte fields are big-endian.
//
// Bodies are built at the start of the output given (for a file tag: MEP_FLV_TAG_HEADER_LEN bytes into the
// tag buffer, then framed with Mep_FlvFrameTag). Builders that take a capacity return the body length, or
// 0 when the body would not fit (nothing is written then); the others have a fixed size.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "mem_records.h"
#include "publish/stream/access_unit_walk.h"
#include "publish/stream/adts_walk.h"

enum {
    MEP_FLV_FILE_HEADER_LEN = 13,
    MEP_FLV_TAG_HEADER_LEN = 11,
    MEP_FLV_TAG_TRAILER_LEN = 4,
    MEP_FLV_TAG_OVERHEAD = MEP_FLV_TAG_HEADER_LEN + MEP_FLV_TAG_TRAILER_LEN,
    MEP_FLV_AVC_SEQ_HEAD_OVERHEAD = 16,  // body bytes besides the SPS and PPS
    MEP_FLV_AVC_VIDEO_HEAD_LEN = 5,      // frame type, packet type, composition time
    MEP_FLV_NAL_LENGTH_LEN = 4,          // in front of every NAL unit of a NALU body
    MEP_FLV_AVC_NALU_HEAD_LEN = MEP_FLV_AVC_VIDEO_HEAD_LEN + MEP_FLV_NAL_LENGTH_LEN,  // before a lone slice
    MEP_FLV_AVC_END_OF_SEQ_LEN = 5,
    MEP_FLV_AAC_SEQ_HEAD_LEN = 4,
    MEP_FLV_AAC_RAW_HEAD_LEN = 2,  // body bytes before the raw payload
    MEP_FLV_METADATA_MAX_LEN = 248,
};

enum { MEP_FLV_TAG_AUDIO = 8, MEP_FLV_TAG_VIDEO = 9, MEP_FLV_TAG_SCRIPT = 18 };

// What follows a tag: its size (files) or four zero bytes (the metadata tag handed to the RTMP library).
enum MepFlvTrailer { MEP_FLV_TRAILER_TAG_SIZE, MEP_FLV_TRAILER_ZERO };

// "FLV", version 1, the stream flags, header length 9, previous tag size 0.
void Mep_FlvBuildFileHeader(uint8_t *out, int video, int audio);

// Writes the tag header in front of a body of bodyLen bytes that already stands at
// tag + MEP_FLV_TAG_HEADER_LEN, and the trailer behind it; the time goes in as its low 32 bits.
// Returns the whole tag's length (body + MEP_FLV_TAG_OVERHEAD).
size_t Mep_FlvFrameTag(uint8_t *tag, uint8_t tagType, uint32_t bodyLen, uint32_t time, MepFlvTrailer eTrailer);

// The onMetaData script body; a NULL record leaves that stream's entries out.
size_t Mep_FlvBuildMetaData(uint8_t *out, size_t cap, const MemVideoParam *videoParam,
                            const MemAudioParam *audioParam);

// The AVC sequence header from an SPS (from its header byte) and the unit taken as its PPS.
size_t Mep_FlvBuildAvcSeqHeader(uint8_t *out, size_t cap, const uint8_t *sps, int32_t spsLen, const uint8_t *pps,
                                int32_t ppsLen);

// The first bytes of an AVC NALU body: 0x17 or 0x27, 1, the composition offset's low 24 bits.
void Mep_FlvBuildAvcNaluHead(uint8_t *out, bool keyFrame, uint64_t cts);

// Appends one NAL unit behind its 4-byte length to a body of bodyLen bytes; the new length, or 0.
size_t Mep_FlvAppendNal(uint8_t *body, size_t cap, size_t bodyLen, const uint8_t *nal, int32_t nalLen);

// Appends every NAL unit of the access unit's slice region (its slices and what follows them), each behind
// a 4-byte length of its own, as readers of the AVC form expect; the new length, or 0 when they do not fit.
size_t Mep_FlvAppendSlices(uint8_t *body, size_t cap, size_t bodyLen, const MepAccessUnit &unit);

// The AVC NALU body of an access unit's slices alone (its first slice gives the frame type).
size_t Mep_FlvBuildAvcNalu(uint8_t *out, size_t cap, const MepAccessUnit &unit, uint64_t cts);

// 17 02 00 00 00.
void Mep_FlvBuildAvcEndOfSeq(uint8_t *out);

// The first byte of every AAC body.
uint8_t Mep_FlvSoundByte(MepAacConfig config);

// The AAC sequence header (sound byte, 0, AudioSpecificConfig).
void Mep_FlvBuildAacSeqHeader(uint8_t *out, MepAacConfig config);

// The AAC raw body of one ADTS frame: sound byte, 1, the payload.
size_t Mep_FlvBuildAacRaw(uint8_t *out, size_t cap, MepAacConfig config, const MepAdtsFrame &frame);
