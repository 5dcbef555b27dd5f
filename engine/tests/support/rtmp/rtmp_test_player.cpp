#include "support/rtmp/rtmp_test_player.h"

#include <cstdlib>

namespace {

const int kPlayerTimeoutSec = 5;
const int kMaxPackets = 200;

// Script data whose first value is the string "onMetaData" or "@setDataFrame" (not "|RtmpSampleAccess").
bool IsMetadata(const RTMPPacket &packet) {
    if (packet.m_packetType != RTMP_PACKET_TYPE_INFO || packet.m_nBodySize < 3 || packet.m_body[0] != 0x02)
        return false;
    std::string first(packet.m_body + 3, packet.m_body + packet.m_nBodySize);
    return first.rfind("onMetaData", 0) == 0 || first.rfind("@setDataFrame", 0) == 0;
}

}  // namespace

RtmpTestPlayer::RtmpTestPlayer(const std::string &url) : url_(url.begin(), url.end()) {
    url_.push_back('\0');
    RTMP_Init(&rtmp_);
    rtmp_.Link.timeout = kPlayerTimeoutSec;
    playing_ = RTMP_SetupURL(&rtmp_, url_.data()) && RTMP_Connect(&rtmp_, nullptr) && RTMP_ConnectStream(&rtmp_, 0);
}

RtmpTestPlayer::~RtmpTestPlayer() {
    RTMP_Close(&rtmp_);
    free(rtmp_.Link.playpath0.av_val);
}

Bytes RtmpTestPlayer::NextMetadata() {
    Bytes body;
    RTMPPacket packet = {};
    for (int i = 0; playing_ && i < kMaxPackets && body.empty() && RTMP_IsConnected(&rtmp_);) {
        if (!RTMP_ReadPacket(&rtmp_, &packet)) break;
        if (!RTMPPacket_IsReady(&packet)) continue;
        if (IsMetadata(packet)) body.assign(packet.m_body, packet.m_body + packet.m_nBodySize);
        RTMPPacket_Free(&packet);
        ++i;
    }
    return body;
}
