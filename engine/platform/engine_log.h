// The engine's one way to log: a file names its module once, `ENGINE_LOG_MODULE(kLogRtmp);`, then writes
// `ENGINE_LOG(ZAL_LOG_ERR, "...", ...)`, or `ENGINE_LOG_AT(pcCall, ...)` for a helper that logs under the
// name of the exported call it serves.
#pragma once

#include "zal.h"

// The module tags that lines carry, as hosts read and filter them.
inline constexpr char kLogMedia[] = "PID_MEM";
inline constexpr char kLogH264[] = "MEM_H264";
inline constexpr char kLogFlv[] = "MEP_FLV";
inline constexpr char kLogMp4[] = "MEP_MP4";
inline constexpr char kLogRtmp[] = "MEP_RTMP";
inline constexpr char kLogHttp[] = "MEP_HTTP_LOG";
// The codec libraries' own console lines, routed into the log.
inline constexpr char kLogX264[] = "x264";
inline constexpr char kLogOpenh264[] = "openh264";
// The NULL-argument line of every call (ZAL_CHK_PARAM_RET) carries the base library's tag.
inline constexpr char kLogArguments[] = "zal";
// The quality controller's barrier lines carry none.
inline constexpr const char *kLogNoModule = nullptr;

#define ENGINE_LOG_MODULE(tag) [[maybe_unused]] static constexpr const char *kLogModule = tag
#define ENGINE_LOG(level, ...) Zal_LogPrintf(__FUNCTION__, __LINE__, kLogModule, level, __VA_ARGS__)
#define ENGINE_LOG_AT(call, level, ...) Zal_LogPrintf(call, __LINE__, kLogModule, level, __VA_ARGS__)
