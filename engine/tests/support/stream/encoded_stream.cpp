/*
 * Appends each encoded picture's record to one list and its bytes to one buffer, which can be
 * written out as a single file.
 */
#include "support/stream/encoded_stream.h"

#include <fstream>
#include <stdexcept>

void EncodedStream::Add(const MemEncodeFrame &frame) {
    pictures_.push_back({frame.pts, frame.cts, frame.size, {frame.user_word[0], frame.user_word[1]},
                         {frame.user_data[0], frame.user_data[1]}});
    // Picture n starts at the sum of the earlier sizes.
    bytes_.insert(bytes_.end(), frame.data, frame.data + frame.size);
}

void EncodedStream::WriteAnnexB(const std::string &path) const {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char *>(bytes_.data()), std::streamsize(bytes_.size()));
    if (!file) throw std::runtime_error("cannot write " + path);
}
