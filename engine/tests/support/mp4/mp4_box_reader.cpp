/*
 * Parses an MP4 file into a tree of boxes, then expands the sample tables of each track into one
 * entry per sample. ReadBoxes and ReadBox call each other down the tree, and ReadTrack works on
 * the finished tree. Checks in the helpers throw, and ReadMp4File turns the exception into the
 * problem text. Tests then use Top, Track, Path and Sample on the result.
 */
#include "support/mp4/mp4_box_reader.h"

#include <algorithm>
#include <set>
#include <stdexcept>

namespace {

// Boxes whose body is nothing but child boxes; stsd, dref and the sample entries have fixed bytes
// first and are handled apart in ReadBox.
const std::set<std::string> kContainers = {"moov", "trak", "mdia", "minf", "dinf", "stbl", "edts", "udta"};

struct Problem : std::runtime_error {
    using std::runtime_error::runtime_error;
};

void Need(bool condition, const std::string &what) {
    if (!condition) throw Problem(what);
}

// Declared ahead because ReadBox and ReadBoxes are mutually recursive.
std::vector<Mp4Box> ReadBoxes(const Bytes &bytes, uint64_t begin, uint64_t end);

// Sample entries hold boxes after a fixed part of their own.
size_t EntryFixedPart(const std::string &type) {
    if (type == "avc1") return 78;
    if (type == "mp4a") return 28;
    return 0;
}

Mp4Box ReadBox(const Bytes &bytes, uint64_t offset, uint64_t end) {
    // ReadBoxes calls this only with offset below end, so the subtraction cannot wrap.
    Need(end - offset >= 8, "truncated box header at " + std::to_string(offset));
    Mp4Box box;
    box.offset = offset;
    box.size = ReadBe(bytes, offset, 4);
    box.type = std::string(bytes.begin() + offset + 4, bytes.begin() + offset + 8);
    box.header = 8;
    // Size 1 means that a 64-bit size follows the type, and size 0 that the box runs to the end of
    // its parent.
    if (box.size == 1) {
        Need(end - offset >= 16, "truncated 64-bit size");
        box.size = ReadBe(bytes, offset + 8, 8);
        box.header = 16;
    } else if (box.size == 0) {
        box.size = end - offset;
    }
    // The lower bound also guarantees progress: a box takes at least 8 bytes, so the loop in
    // ReadBoxes ends. The upper bound keeps the children inside their parent.
    Need(box.size >= box.header && box.size <= end - offset,
         "box " + box.type + " at " + std::to_string(offset) + " overruns its parent");
    uint64_t bodyBegin = offset + box.header, bodyEnd = offset + box.size;
    if (kContainers.count(box.type)) {
        box.children = ReadBoxes(bytes, bodyBegin, bodyEnd);
    } else if (box.type == "stsd" || box.type == "dref") {
        Need(bodyEnd - bodyBegin >= 8, box.type + " too short");
        // Keeps version, flags and entry count as the payload; the entries become children, and
        // their number must equal that count.
        box.payload.assign(bytes.begin() + bodyBegin, bytes.begin() + bodyBegin + 8);
        box.children = ReadBoxes(bytes, bodyBegin + 8, bodyEnd);
        Need(box.children.size() == ReadBe(bytes, bodyBegin + 4, 4), box.type + " entry count differs");
    } else if (EntryFixedPart(box.type) != 0) {
        size_t fixed = EntryFixedPart(box.type);
        Need(bodyEnd - bodyBegin >= fixed, box.type + " too short");
        box.payload.assign(bytes.begin() + bodyBegin, bytes.begin() + bodyBegin + fixed);
        box.children = ReadBoxes(bytes, bodyBegin + fixed, bodyEnd);
    } else if (box.type != "mdat") {
        // Media data is not copied, as Mp4File::bytes holds it already. Types not known here land
        // in this branch as plain payload.
        box.payload.assign(bytes.begin() + bodyBegin, bytes.begin() + bodyEnd);
    }
    return box;
}

std::vector<Mp4Box> ReadBoxes(const Bytes &bytes, uint64_t begin, uint64_t end) {
    std::vector<Mp4Box> boxes;
    for (uint64_t offset = begin; offset < end;) {
        boxes.push_back(ReadBox(bytes, offset, end));
        // No box may pass end, so the loop stops exactly there and the boxes leave no gap.
        offset += boxes.back().size;
    }
    return boxes;
}

const Mp4Box &Must(const Mp4Box *box, const std::string &what) {
    Need(box != nullptr, "no " + what);
    return *box;
}

// The entries of a table box: version/flags, then the count, then entries of the given width.
std::vector<uint64_t> TableEntries(const Mp4Box &box, size_t skip, int width) {
    Need(box.payload.size() >= 8 + skip, box.type + " too short");
    uint64_t count = ReadBe(box.payload, 4 + skip, 4);
    // An exact match is required before the loop, so a wrong count cannot drive the reads. Two
    // 8-byte entries with skip 0 need 24 bytes, and so do three 4-byte entries with skip 4.
    Need(box.payload.size() == 8 + skip + count * width, box.type + " size does not match its count");
    std::vector<uint64_t> entries;
    for (uint64_t i = 0; i < count; ++i) entries.push_back(ReadBe(box.payload, 8 + skip + i * width, width));
    return entries;
}

Mp4Track ReadTrack(const Mp4Box &trak) {
    Mp4Track track;
    const Mp4Box &tkhd = Must(trak.Child("tkhd"), "tkhd");
    // An empty payload makes at throw, which ends up in problem like a failed Need.
    track.tkhd_version = tkhd.payload.at(0);
    track.tkhd_flags = uint32_t(ReadBe(tkhd.payload, 1, 3));
    // Version 1 stores the two times before the id in 8 bytes each instead of 4, which moves the
    // id from 12 to 20. The duration behind it widens from 4 to 8 bytes.
    track.id = uint32_t(ReadBe(tkhd.payload, track.tkhd_version == 1 ? 20 : 12, 4));
    track.tkhd_duration = ReadBe(tkhd.payload, track.tkhd_version == 1 ? 28 : 20, track.tkhd_version == 1 ? 8 : 4);
    if (const Mp4Box *elst = trak.Path("edts/elst")) {
        Need(elst->payload.at(0) == 1, "elst version 1");
        uint64_t count = ReadBe(elst->payload, 4, 4);
        // Each entry has 20 bytes: an 8-byte duration, an 8-byte media time and a 4-byte rate,
        // which is not kept.
        Need(elst->payload.size() == 8 + count * 20, "elst size");
        for (uint64_t i = 0; i < count; ++i)
            track.edits.push_back({ReadBe(elst->payload, 8 + i * 20, 8),
                                   int64_t(ReadBe(elst->payload, 16 + i * 20, 8))});
    }
    const Mp4Box &mdhd = Must(trak.Path("mdia/mdhd"), "mdhd");
    track.mdhd_version = mdhd.payload.at(0);
    // The same shift as in tkhd, but the duration follows the time scale directly.
    track.timescale = uint32_t(ReadBe(mdhd.payload, track.mdhd_version == 1 ? 20 : 12, 4));
    track.duration = ReadBe(mdhd.payload, track.mdhd_version == 1 ? 24 : 16, track.mdhd_version == 1 ? 8 : 4);
    track.handler = std::string(Must(trak.Path("mdia/hdlr"), "hdlr").payload.begin() + 8,
                                trak.Path("mdia/hdlr")->payload.begin() + 12);

    const Mp4Box &stbl = Must(trak.Path("mdia/minf/stbl"), "stbl");
    for (const Mp4Box &entry : Must(stbl.Child("stsd"), "stsd").children) {
        if (entry.type == "avc1") {
            track.avc_configs.push_back(Must(entry.Child("avcC"), "avcC").payload);
            // Width and height sit at 24 and 26 of the 78 fixed bytes that ReadBox kept as
            // payload.
            track.avc_sizes.push_back({int(ReadBe(entry.payload, 24, 2)), int(ReadBe(entry.payload, 26, 2))});
        }
        if (entry.type == "mp4a") {
            const Bytes &esds = Must(entry.Child("esds"), "esds").payload;
            track.esds.assign(esds.begin() + 4, esds.end());
            track.channels = uint16_t(ReadBe(entry.payload, 16, 2));
        }
    }
    std::vector<uint64_t> stts = TableEntries(Must(stbl.Child("stts"), "stts"), 0, 8);
    // The high half is a run length and the low half the duration: 0x0000000300000400 adds three
    // samples of 1024.
    for (uint64_t entry : stts) track.durations.insert(track.durations.end(), entry >> 32, uint32_t(entry));
    const Mp4Box *stsz = stbl.Child("stsz");
    // A nonzero value here would be one size shared by all samples, with no table behind it; that
    // form is rejected.
    Need(stsz != nullptr && ReadBe(stsz->payload, 4, 4) == 0, "no stsz with a size per sample");
    // Skips the shared size field that stands before the count.
    for (uint64_t size : TableEntries(*stsz, 4, 4)) track.sizes.push_back(uint32_t(size));
    Need(track.sizes.size() == track.durations.size(), "stts and stsz count different samples");
    if (const Mp4Box *ctts = stbl.Child("ctts")) {
        track.has_ctts = true;
        // The low half is read as signed, so 0xFFFFFFFF becomes an offset of -1.
        for (uint64_t entry : TableEntries(*ctts, 0, 8))
            track.offsets.insert(track.offsets.end(), entry >> 32, int32_t(uint32_t(entry)));
        Need(track.offsets.size() == track.sizes.size(), "ctts counts other samples");
    } else {
        track.offsets.assign(track.sizes.size(), 0);
    }
    if (const Mp4Box *stss = stbl.Child("stss")) {
        track.has_stss = true;
        for (uint64_t number : TableEntries(*stss, 0, 4)) track.sync_samples.push_back(uint32_t(number));
    }
    const Mp4Box *co64 = stbl.Child("co64");
    Need(co64 != nullptr, "no co64");
    std::vector<uint64_t> chunks = TableEntries(*co64, 0, 8);
    track.chunk_count = chunks.size();
    // Twelve bytes do not fit in a uint64_t and the first four are shifted out, so these values
    // serve only for the size check and the count. The fields are read from stscBytes below.
    std::vector<uint64_t> stsc = TableEntries(Must(stbl.Child("stsc"), "stsc"), 0, 12);
    track.stsc_entries = stsc.size();
    const Bytes &stscBytes = stbl.Child("stsc")->payload;
    size_t sample = 0;
    for (size_t e = 0; e < stsc.size(); ++e) {
        uint64_t first = ReadBe(stscBytes, 8 + e * 12, 4), perChunk = ReadBe(stscBytes, 12 + e * 12, 4),
                 desc = ReadBe(stscBytes, 16 + e * 12, 4);
        // A run lasts until the chunk before the next entry's first, or to the last chunk. With 5
        // chunks and entries starting at 1 and 4, the runs are 1 to 3 and 4 to 5.
        uint64_t last = e + 1 < stsc.size() ? ReadBe(stscBytes, 8 + (e + 1) * 12, 4) - 1 : chunks.size();
        // Allowing first to equal last + 1 permits an empty run. If the next entry starts at 0,
        // last wraps to the maximum, last + 1 is 0 and the check fails.
        Need(first >= 1 && first <= last + 1 && last <= chunks.size(), "stsc runs out of order");
        // A track without avc1 entries, such as audio, may still name description 1.
        Need(desc >= 1 && desc <= std::max<size_t>(1, track.avc_configs.size()), "stsc names a missing description");
        for (uint64_t chunk = first; chunk <= last; ++chunk) {
            // Chunk numbers start at 1. Samples lie back to back in a chunk: one at 1000 with
            // sizes 30 and 50 gives positions 1000 and 1030.
            uint64_t position = chunks[chunk - 1];
            for (uint64_t k = 0; k < perChunk; ++k, ++sample) {
                Need(sample < track.sizes.size(), "stsc describes more samples than stsz");
                track.positions.push_back(position);
                track.descriptions.push_back(uint32_t(desc));
                position += track.sizes[sample];
            }
        }
    }
    // The loop above catches too many samples, this check too few; together they give each sample
    // one position and description.
    Need(sample == track.sizes.size(), "stsc describes fewer samples than stsz");
    return track;
}

} // namespace

uint64_t ReadBe(const Bytes &bytes, size_t offset, int length) {
    if (offset + size_t(length) > bytes.size()) throw Problem("read past the end at " + std::to_string(offset));
    uint64_t value = 0;
    for (int i = 0; i < length; ++i) value = value << 8 | bytes[offset + i];
    return value;
}

// The pointer refers into the vector and holds only while that vector lives unchanged.
const Mp4Box *FirstOfType(const std::vector<Mp4Box> &boxes, const std::string &type) {
    for (const Mp4Box &box : boxes)
        if (box.type == type) return &box;
    return nullptr;
}

const Mp4Box *Mp4Box::Child(const std::string &childType) const { return FirstOfType(children, childType); }

const Mp4Box *Mp4Box::Path(const std::string &path) const {
    const Mp4Box *box = this;
    size_t start = 0;
    while (box != nullptr && start <= path.size()) {
        size_t slash = path.find('/', start);
        // For "mdia/hdlr" the steps are "mdia" and "hdlr". Without a further slash the length is
        // huge and substr takes the rest; a missing step gives nullptr and ends the loop.
        box = box->Child(path.substr(start, slash - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return box;
}

const Mp4Box *Mp4File::Top(const std::string &type) const { return FirstOfType(boxes, type); }

const Mp4Track *Mp4File::Track(const std::string &handler) const {
    for (const Mp4Track &track : tracks)
        if (track.handler == handler) return &track;
    return nullptr;
}

Bytes Mp4File::Sample(const Mp4Track &track, size_t i) const {
    // An index past the last sample throws. The positions were checked against mdat only if the
    // file is well formed.
    uint64_t at = track.positions.at(i);
    return Bytes(bytes.begin() + at, bytes.begin() + at + track.sizes.at(i));
}

Mp4File ReadMp4File(const std::string &path) {
    Mp4File file;
    // Outside the try, so an exception from reading the file reaches the caller instead of
    // problem.
    file.bytes = ReadFileBytes(path);
    try {
        file.boxes = ReadBoxes(file.bytes, 0, file.bytes.size());
        const Mp4Box *mdat = file.Top("mdat");
        // A file without moov can still be well formed, with no tracks.
        if (const Mp4Box *moov = file.Top("moov")) {
            for (const Mp4Box &trak : moov->children)
                if (trak.type == "trak") file.tracks.push_back(ReadTrack(trak));
            for (const Mp4Track &track : file.tracks)
                for (size_t i = 0; i < track.sizes.size(); ++i)
                    Need(mdat != nullptr && track.positions[i] >= mdat->offset + mdat->header &&
                             track.positions[i] + track.sizes[i] <= mdat->offset + mdat->size,
                         "sample outside the media data");
        }
        file.well_formed = true;
    } catch (const std::exception &error) {
        // Tracks read before the failure stay in the file.
        file.problem = error.what();
    }
    return file;
}
