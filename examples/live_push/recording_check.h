// The recordings' writers report no failed write to the host: live_push looks at the files themselves.
#pragma once

#include <cstdint>
#include <string>

// The file's size, or 0 when it cannot be read.
uint64_t RecordedSize(const std::string &path);

// True when the file is a sequence of whole top-level boxes that fills it exactly and holds the movie box
// that players need.
bool IsWholeMp4(const std::string &path);
