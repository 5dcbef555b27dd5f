// gtest checks shared by the picture and encoder tests.
#pragma once

#include <string>

#include "support/stream/encoded_stream.h"
#include "support/picture/i420_image.h"
#include "mem_records.h"

// The picture is packed: width x height with strides width, width / 2, width / 2 and all planes set.
void ExpectPackedPicture(const MemI420FrameEx &picture, int width, int height);
void ExpectPackedPicture(const MemI420Frame &picture, int width, int height);

// Writes the stream as an Annex-B file into the folder and checks it with ffprobe (H.264 of the profile,
// size and picture count) and by decoding it with ffmpeg without errors.
void ExpectStreamReadsBack(const EncodedStream &stream, const std::string &path, const std::string &profile,
                           int width, int height);

// Every row of the window's planes equals the source's row at the given luma and chroma offsets.
void ExpectCentreWindow(const I420Image &source, const MemI420Frame &window, int left, int top, int chromaLeft,
                        int chromaTop);
