// The TCP connection to an RTMP server, made by the engine itself so that it can stand between the RTMP
// library and the server (rtmp_guard_relay.h).
#pragma once

#include <stdint.h>
#include <string>

// A connected socket to host:port (blocking), or -1 when no address of the host answered before the
// deadline (a steady-clock time in ms); the reason goes to *pstrReason.
int Mep_RtmpConnectServer(const std::string &strHost, int iPort, uint64_t ullDeadlineMs, std::string *pstrReason);
