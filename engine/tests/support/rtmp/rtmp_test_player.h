// A player on the test server: what the server hands to a subscriber of a published stream.
#pragma once

#include <librtmp/rtmp.h>
#include <string>
#include <vector>

#include "support/stream/es_streams.h"

class RtmpTestPlayer {
public:
    // Connects and plays the stream; Playing() tells whether that worked.
    explicit RtmpTestPlayer(const std::string &url);
    ~RtmpTestPlayer();
    RtmpTestPlayer(const RtmpTestPlayer &) = delete;
    RtmpTestPlayer &operator=(const RtmpTestPlayer &) = delete;

    bool Playing() const { return playing_; }
    // The body of the next metadata message; the server sends it in front of the next audio or video
    // message after the metadata changed. Empty when none came within a few seconds.
    Bytes NextMetadata();

private:
    std::vector<char> url_;
    RTMP rtmp_;
    bool playing_ = false;
};
