/*
 * Judges a finished MP4 by walking its top-level boxes, reading their headers and skipping their
 * contents. The walk ends at the first box that does not fit, or at the end of the file.
 */
#include "recording_check.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

uint64_t RecordedSize(const std::string &path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
}

bool IsWholeMp4(const std::string &path) {
    FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    const uint64_t length = RecordedSize(path);
    uint64_t at = 0;
    // An empty file skips the loop and still fails, because no movie box was seen.
    bool movie = false, whole = true;
    while (whole && at < length) {
        uint8_t header[16];
        whole = length - at >= 8 && std::fseek(file, static_cast<long>(at), SEEK_SET) == 0 &&
                std::fread(header, 1, 8, file) == 8;
        if (!whole) break;
        uint64_t size = (uint64_t{header[0]} << 24) | (uint64_t{header[1]} << 16) | (uint64_t{header[2]} << 8) |
                        header[3];
        if (size == 1) {
            whole = std::fread(header + 8, 1, 8, file) == 8;
            size = 0;
            for (int i = 8; i < 16; ++i) size = (size << 8) | header[i];
        } else if (size == 0) {
            size = length - at;  // the last box reaches to the end
        }
        whole = whole && size >= 8 && size <= length - at;
        if (std::memcmp(header + 4, "moov", 4) == 0) movie = true;
        // Boxes of 32, 200 and 768 bytes in a 1000-byte file move the offset to 32, 232 and 1000,
        // which ends the walk exactly.
        at += size;
    }
    std::fclose(file);
    return whole && movie && at == length;
}
