// Reads an MP4 file's box tree and its tracks' sample tables back, for checks in the file itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/stream/es_streams.h"

struct Mp4Box {
    std::string type;
    uint64_t offset = 0;      // of the box's first byte in the file
    uint64_t size = 0;        // the whole box
    uint64_t header = 0;      // 8, or 16 for a 64-bit size
    std::vector<Mp4Box> children;
    Bytes payload;            // the bytes after the header, for boxes that are not containers (not for mdat)

    // The first child of the type, or nullptr.
    const Mp4Box *Child(const std::string &childType) const;
    // The child along a path such as "mdia/minf/stbl/stsd".
    const Mp4Box *Path(const std::string &path) const;
};

struct Mp4Track {
    std::string handler;  // "vide" or "soun"
    uint32_t id = 0;
    uint32_t timescale = 0;
    uint64_t duration = 0;  // of the media header
    uint32_t tkhd_flags = 0;
    int tkhd_version = -1, mdhd_version = -1;
    std::vector<Bytes> avc_configs;  // avcC payload of each avc1 entry
    std::vector<std::pair<int, int>> avc_sizes;  // width and height of each avc1 entry
    Bytes esds;                      // esds payload (after version and flags)
    uint16_t channels = 0;           // of the mp4a entry
    // One entry per sample.
    std::vector<uint32_t> durations;
    std::vector<int32_t> offsets;  // composition offsets; all 0 without ctts
    bool has_ctts = false;
    std::vector<uint32_t> sizes;
    std::vector<uint64_t> positions;    // file offset of each sample
    std::vector<uint32_t> descriptions; // sample description index, from 1
    bool has_stss = false;
    std::vector<uint32_t> sync_samples; // from 1
    uint64_t tkhd_duration = 0;  // movie time scale
    // Edit list entries (version 1): segment duration (movie scale), media time (-1 for an empty edit).
    std::vector<std::pair<uint64_t, int64_t>> edits;
    size_t chunk_count = 0;
    size_t stsc_entries = 0;
};

struct Mp4File {
    bool well_formed = false;  // the boxes tile the file and the tables agree
    std::string problem;
    std::vector<Mp4Box> boxes;  // top level
    std::vector<Mp4Track> tracks;
    Bytes bytes;

    const Mp4Box *Top(const std::string &type) const;
    const Mp4Track *Track(const std::string &handler) const;
    // The bytes of sample i of the track.
    Bytes Sample(const Mp4Track &track, size_t i) const;
};

Mp4File ReadMp4File(const std::string &path);

// A value read big-endian from bytes at an offset.
uint64_t ReadBe(const Bytes &bytes, size_t offset, int length);
