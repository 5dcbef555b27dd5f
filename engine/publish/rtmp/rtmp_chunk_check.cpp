/*
 * Parses the server's bytes as they arrive, in pieces of whatever size, and stops at the first
 * thing it does not accept. Feed counts off the handshake, then alternates between chunk headers,
 * collected byte by byte, and payloads, which are skipped in bulk unless they set the chunk size.
 * HeaderDone checks a whole header against the state of its chunk stream and opens the payload;
 * PayloadByte applies a new chunk size. The start of an unfinished header is remembered, so
 * Releasable stops in front of it.
 */
#include "publish/rtmp/rtmp_chunk_check.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace {

const uint64_t kHandshakeLen = 1 + 1536 + 1536;  // S0, S1, S2
// Indexed by the top two bits of a chunk's first byte. 0x03 means format 0 with a one-byte basic
// header, 12 bytes in all; 0xC3 is a header of a single byte.
const uint32_t kMessageHeaderLen[4] = {11, 7, 3, 0};
// This value in the 24-bit time field announces four more time bytes after the header. HeaderDone
// refuses it, so no header here is longer than 3 + 11 bytes.
const uint32_t kNoExtension = 0xFFFFFF;

uint32_t Be24(const uint8_t *p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }

uint32_t BasicHeaderLen(uint8_t first) {
    switch (first & 0x3F) {
    case 0: return 2;
    case 1: return 3;
    default: return 1;
    }
}

// The shortest body of each message type that a server sends to a publisher, or 0 for a type that has no
// business on such a connection. The library reads these bodies without looking at their length.
uint32_t MinBodyLen(uint8_t type) {
    switch (type) {
    case 1: case 2: case 3: case 5: return 4;  // chunk size, abort, acknowledgement, window size
    case 6: return 5;                          // peer bandwidth
    case 4: return 6;                          // user control: event type and its value
    case 18: case 20: return 1;                // AMF0 data and commands
    default: return 0;
    }
}

// Protocol control messages have one fixed length.
bool FixedLen(uint8_t type) { return type == 1 || type == 2 || type == 3 || type == 5 || type == 6; }

}  // namespace

// Returns false so that callers can report and leave in one statement. The text, cut to fit
// acFault_, is also the fault flag: once it is not empty, Feed refuses all further input.
bool MepRtmpChunkCheck::Fail(const char *format, ...) {
    va_list args;
    va_start(args, format);
    vsnprintf(acFault_, sizeof(acFault_), format, args);
    va_end(args);
    return false;
}

// Entries are added to a fixed array and never removed or moved, so pstCurrent_ stays valid. With
// create set, nullptr means the array is full.
MepRtmpChunkCheck::ChunkStream *MepRtmpChunkCheck::Stream(uint32_t uiId, bool create) {
    for (uint32_t i = 0; i < uiStreams_; ++i)
        if (astStreams_[i].uiId == uiId) return &astStreams_[i];
    if (!create || uiStreams_ == kMaxChunkStreams) return nullptr;
    ChunkStream *pstStream = &astStreams_[uiStreams_++];
    *pstStream = ChunkStream();
    pstStream->uiId = uiId;
    return pstStream;
}

bool MepRtmpChunkCheck::Feed(const uint8_t *bytes, size_t uiLen) {
    if (acFault_[0] != '\0') return false;
    size_t i = 0;
    while (i < uiLen) {
        if (ullTaken_ >= kMaxBytesBeforePublishing)
            return Fail("more than %u bytes before publishing", static_cast<unsigned>(kMaxBytesBeforePublishing));
        if (ullTaken_ < kHandshakeLen) {
            // Takes no more than the rest of the handshake, so one call may hold its end and the
            // first chunk header.
            size_t take = static_cast<size_t>(std::min<uint64_t>(kHandshakeLen - ullTaken_, uiLen - i));
            ullTaken_ += take;
            i += take;
            continue;
        }
        // Payload bytes other than a chunk size's go through in bulk.
        if (pstCurrent_ != nullptr && pstCurrent_->ucType != 1) {
            size_t take = std::min<size_t>(uiChunkLeft_, uiLen - i);
            // The byte limit applies in the middle of a payload too; the next round of the loop
            // then reports the fault.
            take = static_cast<size_t>(std::min<uint64_t>(take, kMaxBytesBeforePublishing - ullTaken_));
            pstCurrent_->uiRead += static_cast<uint32_t>(take);
            uiChunkLeft_ -= static_cast<uint32_t>(take);
            ullTaken_ += take;
            i += take;
            if (uiChunkLeft_ == 0) pstCurrent_ = nullptr;
            continue;
        }
        if (!TakeByte(bytes[i++])) return false;
    }
    return true;
}

bool MepRtmpChunkCheck::TakeByte(uint8_t byte) {
    uint64_t at = ullTaken_++;
    if (pstCurrent_ != nullptr) return PayloadByte(byte);
    // The first byte alone fixes the length of the header. Its offset is noted so that these bytes
    // are held back until HeaderDone accepts them.
    if (uiHeaderLen_ == 0) {
        ullHeaderStart_ = at;
        uiHeaderNeed_ = BasicHeaderLen(byte) + kMessageHeaderLen[byte >> 6];
    }
    aucHeader_[uiHeaderLen_++] = byte;
    // True while bytes are still missing; the last one hands the result over to HeaderDone.
    return uiHeaderLen_ < uiHeaderNeed_ || HeaderDone();
}

bool MepRtmpChunkCheck::HeaderDone() {
    uint32_t fmt = aucHeader_[0] >> 6;
    uint32_t basic = BasicHeaderLen(aucHeader_[0]);
    uint32_t uiId = aucHeader_[0] & 0x3F;
    // Ids from 64 up use extra bytes: 0x00 0x0A is id 74, and 0x01 0x0A 0x01 is 64 + 10 + 256 =
    // 330.
    if (basic == 2) uiId = 64 + aucHeader_[1];
    if (basic == 3) uiId = 64 + aucHeader_[1] + 256u * aucHeader_[2];
    const uint8_t *msg = aucHeader_ + basic;
    uiHeaderLen_ = 0;

    // Formats 2 and 3 carry no length or type and rely on an earlier header, so they may not
    // create a stream.
    ChunkStream *pstStream = Stream(uiId, fmt <= 1);
    if (pstStream == nullptr) {
        if (fmt <= 1) return Fail("more than %u chunk streams", static_cast<unsigned>(kMaxChunkStreams));
        return Fail("chunk stream %u starts without a message header", uiId);
    }
    // Decides whether this chunk continues a message or begins one. A new entry has both values at
    // 0 and so counts as between messages.
    bool inMessage = pstStream->uiRead < pstStream->uiLen;
    if (fmt <= 2 && Be24(msg) == kNoExtension) return Fail("extended timestamp on chunk stream %u", uiId);
    if (fmt <= 1) {
        uint32_t uiLen = Be24(msg + 3);
        uint8_t ucType = msg[6];
        if (inMessage && (uiLen != pstStream->uiLen || ucType != pstStream->ucType))
            return Fail("message of %u bytes, type %u, changed to %u bytes, type %u in its middle on chunk stream %u",
                        pstStream->uiLen, pstStream->ucType, uiLen, ucType, uiId);
        if (inMessage) return Fail("new message header in the middle of a message on chunk stream %u", uiId);
        uint32_t min = MinBodyLen(ucType);
        if (min == 0) return Fail("message type %u on chunk stream %u", ucType, uiId);
        if (uiLen > kMaxMessageLen)
            return Fail("message of %u bytes beyond %u", uiLen, static_cast<unsigned>(kMaxMessageLen));
        // The exact length matters for type 1: its body is stored in the four bytes of aucValue.
        if (uiLen < min || (FixedLen(ucType) && uiLen != min))
            return Fail("message type %u of %u bytes", ucType, uiLen);
        pstStream->uiLen = uiLen;
        pstStream->ucType = ucType;
        pstStream->uiRead = 0;
    } else if (!inMessage) {
        // The next message of the stream, of the same length and type.
        pstStream->uiRead = 0;
    }
    pstCurrent_ = pstStream;
    // With a chunk size of 128, a message of 300 bytes comes as payloads of 128, 128 and 44 bytes.
    // The minimum body lengths keep this above 0.
    uiChunkLeft_ = std::min(uiChunkSize_, pstStream->uiLen - pstStream->uiRead);
    ullHeaderStart_ = kNoHeader;
    return true;
}

// Reached only for Set Chunk Size messages, whose body may itself be split over several chunks.
bool MepRtmpChunkCheck::PayloadByte(uint8_t byte) {
    pstCurrent_->aucValue[pstCurrent_->uiRead++] = byte;
    ChunkStream *pstStream = pstCurrent_;
    if (--uiChunkLeft_ == 0) pstCurrent_ = nullptr;
    if (pstStream->uiRead < pstStream->uiLen) return true;
    // Big-endian: 00 00 10 00 gives 4096. The new size counts from the next chunk header on.
    uint32_t size = uint32_t(pstStream->aucValue[0]) << 24 | Be24(pstStream->aucValue + 1);
    if (size == 0 || size > kMaxChunkSize)
        return Fail("Set Chunk Size %u beyond %u", size, static_cast<unsigned>(kMaxChunkSize));
    uiChunkSize_ = size;
    return true;
}
