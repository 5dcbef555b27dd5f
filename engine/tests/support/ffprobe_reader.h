// Reads media files back with ffprobe and decodes them with ffmpeg.
#pragma once

#include <map>
#include <string>
#include <vector>

using ProbeEntry = std::map<std::string, std::string>;

// One entry per stream or packet, e.g. ProbeEntries(path, "stream=codec_name,width").
// "-count_frames" and the like may be given as extra options.
std::vector<ProbeEntry> ProbeEntries(const std::string &path, const std::string &entries,
                                     const std::string &options = "");

// What ffmpeg reports (at level "error") while it decodes every stream of the file; empty when all is well.
std::string DecodeErrors(const std::string &path);
