// Follows the byte stream that an RTMP server sends to a publisher (handshake, then chunks) and tells how far
// it may reach the RTMP library: a header goes on only once it is whole and sound, so the library never
// parses a chunk that could make it write outside a message or grow without bound.
#pragma once

#include <stddef.h>
#include <stdint.h>

class MepRtmpChunkCheck {
public:
    // Takes the next bytes of the stream. false at the first fault; Fault() then names it.
    bool Feed(const uint8_t *bytes, size_t len);
    // Bytes of the stream, counted from its start, that may pass to the library.
    uint64_t Releasable() const { return ullHeaderStart_ == kNoHeader ? ullTaken_ : ullHeaderStart_; }
    const char *Fault() const { return acFault_; }

    enum : uint32_t {
        kMaxChunkSize = 65536,
        kMaxMessageLen = 65536,  // results, status, acknowledgements, pings
        kMaxChunkStreams = 32,
        kMaxBytesBeforePublishing = 1 << 20,
    };

private:
    struct ChunkStream {
        uint32_t uiId;
        uint32_t uiLen;   // length of the current (or last) message
        uint32_t uiRead;  // bytes of it read; equal to uiLen between messages
        uint8_t ucType;
        uint8_t aucValue[4];  // the body of a Set Chunk Size message
    };
    static const uint64_t kNoHeader = ~0ull;

    bool TakeByte(uint8_t byte);
    bool HeaderDone();
    bool PayloadByte(uint8_t byte);
    bool Fail(const char *format, ...) __attribute__((format(printf, 2, 3)));
    ChunkStream *Stream(uint32_t id, bool create);

    uint64_t ullTaken_ = 0;
    uint64_t ullHeaderStart_ = kNoHeader;
    uint32_t uiChunkSize_ = 128;
    // The header being read: its bytes and how many the format needs.
    uint8_t aucHeader_[18] = {};
    uint32_t uiHeaderLen_ = 0;
    uint32_t uiHeaderNeed_ = 0;
    ChunkStream *pstCurrent_ = nullptr;  // the chunk whose payload is being read
    uint32_t uiChunkLeft_ = 0;
    ChunkStream astStreams_[kMaxChunkStreams] = {};
    uint32_t uiStreams_ = 0;
    char acFault_[160] = {};
};
