#include "mem_video_qos.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "mem_bitrate.h"
#include "mem_records.h"
#include "platform/engine_log.h"
#include "zal.h"

ENGINE_LOG_MODULE(kLogMedia);

namespace {

const uint32_t kTopLvl = 15;
// Thresholds of the host's congestion value.
const uint64_t kCalm = 30, kLight = 60, kMedium = 160, kHeavy = 300;
// A picture whose larger side is at most this is not halved again.
const uint32_t kMinResizeSide = 640;

// Bounds scaled from the base size to w x h. Products are 64-bit: a 1920 x 1080 base at 14 frames per
// second or more overflows 32 bits before the divisions.
uint64_t Mem_QosMinBitrate(const MemVideoQos *pstQos, uint64_t w, uint64_t h, uint64_t fps) {
    const uint64_t pixels = uint64_t{pstQos->uiBaseWidth} * pstQos->uiBaseHeight;
    return std::max<uint64_t>(fps, 10) * (pixels * 35 / 1000) * w / pstQos->uiBaseWidth * h / pstQos->uiBaseHeight;
}

uint64_t Mem_QosMaxBitrate(const MemVideoQos *pstQos, uint64_t w, uint64_t h) {
    const uint64_t pixels = uint64_t{pstQos->uiBaseWidth} * pstQos->uiBaseHeight;
    return std::max<uint64_t>(pstQos->uiBaseFrameRate, 10) * (pixels * 8 / 100) * w / pstQos->uiBaseWidth * h /
           pstQos->uiBaseHeight;
}

// Into the unscaled bounds for w x h at fps, a tenth inside each.
uint64_t Mem_QosClampBitrate(uint32_t w, uint32_t h, uint32_t fps, uint64_t b) {
    uint32_t minimum = 0, maximum = 0;
    Mem_GetEncodeBitrate(w, h, static_cast<int32_t>(std::min<uint32_t>(fps, INT32_MAX)), &minimum, &maximum);
    return std::max(std::min(b, uint64_t{maximum} * 9 / 10), uint64_t{minimum} * 11 / 10);
}

uint32_t Narrow(uint64_t value) { return static_cast<uint32_t>(std::min<uint64_t>(value, UINT32_MAX)); }

// Adds (16 - i) x k to the barriers of the `count` levels below `lvl`.
void RaiseBarriers(MemVideoQos *pstQos, uint32_t lvl, uint32_t count, uint32_t k) {
    ENGINE_LOG_MODULE(kLogNoModule);  // the barrier lines carry no module
    for (uint32_t i = 1; i <= std::min(count, lvl); ++i) {
        uint32_t &barrier = pstQos->auiUpLvlBarrier[lvl - i];
        barrier += (16 - i) * k;
        ENGINE_LOG(ZAL_LOG_INFO, "auiUpLvlBarrier[%d]:%d", static_cast<int>(lvl - i), static_cast<int>(barrier));
    }
}

// Calm wears the barriers just below the current level down.
void WearBarriers(MemVideoQos *pstQos, uint32_t lvl) {
    uint32_t *barrier = pstQos->auiUpLvlBarrier;
    if (lvl >= 1 && barrier[lvl - 1] != 0) barrier[lvl - 1] -= 1;
    if (lvl >= 2) barrier[lvl - 2] = barrier[lvl - 2] <= 1 ? 0 : barrier[lvl - 2] - 2;
    if (lvl >= 3) barrier[lvl - 3] = barrier[lvl - 3] <= 3 ? 0 : barrier[lvl - 3] - 4;
}

enum class Step { None, LevelChange, Probe };

// Congestion drops the level at once; calm climbs past the barriers; a long calm at the top probes.
Step ReadCongestion(MemVideoQos *pstQos, uint64_t v) {
    const uint32_t lvl = pstQos->uiLvl;
    const uint32_t calm = pstQos->uiCalmCnt;
    uint32_t drop = 0;
    if (lvl > 0 && v >= kHeavy) {
        RaiseBarriers(pstQos, lvl, 3, calm < 5 ? 15 : calm < 10 ? 11 : 7);
        drop = 8;
    } else if (lvl > 0 && v >= kMedium) {
        RaiseBarriers(pstQos, lvl, 3, calm < 5 ? 7 : 3);
        drop = 4;
    } else if (lvl > 0 && v >= kLight) {
        RaiseBarriers(pstQos, lvl, 1, calm < 5 ? 7 : 3);
        drop = 2;
    }
    if (drop != 0) {
        pstQos->uiCalmCnt = 0;
        pstQos->uiLvl = lvl > drop ? lvl - drop : 0;
        return Step::LevelChange;
    }

    if (v <= kCalm && lvl < kTopLvl) {
        ++pstQos->uiCalmCnt;
        WearBarriers(pstQos, lvl);
        if (pstQos->uiCalmCnt < pstQos->auiUpLvlBarrier[lvl]) return Step::None;
        pstQos->uiLvl = std::min(lvl + 2, kTopLvl);
        pstQos->uiCalmCnt = 0;
        return Step::LevelChange;
    }
    // Below the top, values between calm and light congestion leave everything as it is.
    if (lvl < kTopLvl) return Step::None;

    ++pstQos->uiCalmCnt;
    const uint64_t lowBitrate = uint64_t{pstQos->uiBaseBitRate} * 8 / 10;
    const uint64_t limit = uint64_t{pstQos->uiBaseFrameRate} * (pstQos->uiBitRate < lowBitrate ? 2 : 3);
    if (pstQos->uiCalmCnt <= limit) return Step::None;
    pstQos->uiCalmCnt = 0;
    return Step::Probe;
}

// Halves or doubles the picture when the bitrate has run against its bounds; false when the size stays.
bool NewSize(const MemVideoQos *pstQos, uint32_t *puiWidth, uint32_t *puiHeight) {
    const uint32_t w = pstQos->uiWidth, h = pstQos->uiHeight, lvl = pstQos->uiLvl;
    if (pstQos->uiResizeMode != 0 && std::max(w, h) > kMinResizeSide &&
        pstQos->uiBitRate <= Mem_QosMinBitrate(pstQos, w, h, pstQos->uiFrameRate) &&
        (lvl == 0 || lvl < pstQos->uiLastLvl)) {
        *puiWidth = w / 8 * 4;
        *puiHeight = h / 8 * 4;
        return true;
    }
    if (w < pstQos->uiBaseWidth && pstQos->uiBitRate >= Mem_QosMaxBitrate(pstQos, w, h) &&
        (lvl == kTopLvl || lvl > pstQos->uiLastLvl)) {
        *puiWidth = uint32_t(uint64_t{w} * 2 / 4 * 4);
        *puiHeight = uint32_t(uint64_t{h} * 2 / 4 * 4);
        if (*puiWidth > pstQos->uiBaseWidth) {
            *puiWidth = pstQos->uiBaseWidth;
            *puiHeight = pstQos->uiBaseHeight;
        }
        return true;
    }
    return false;
}

} // namespace

MemVideoQos *Mem_VideoQosOpen(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiFrameRate, uint32_t uiBitRate,
                              uint32_t uiResizeMode) {
    // The scaled bounds divide by the base size and the rate steps by the base frame rate.
    if (uiWidth == 0 || uiHeight == 0 || uiFrameRate == 0) {
        ENGINE_LOG(ZAL_LOG_ERR, "invalid base %ux%u at %u fps", uiWidth, uiHeight, uiFrameRate);
        return nullptr;
    }
    MemVideoQos *qos = static_cast<MemVideoQos *>(Zal_MallocClr(sizeof(MemVideoQos)));
    if (qos == nullptr) return nullptr;
    uint32_t minimum = 0, maximum = 0;
    Mem_GetEncodeBitrate(uiWidth, uiHeight, static_cast<int32_t>(std::min<uint32_t>(uiFrameRate, INT32_MAX)),
                         &minimum, &maximum);
    qos->uiBaseBitRate = std::max(std::min(uiBitRate, maximum), minimum);
    qos->uiBitRate = qos->uiBaseBitRate;
    qos->uiWidth = qos->uiBaseWidth = uiWidth;
    qos->uiHeight = qos->uiBaseHeight = uiHeight;
    qos->uiFrameRate = qos->uiBaseFrameRate = uiFrameRate;
    // At least 1: a base of 1 frame per second would otherwise be advised 0 at low levels.
    qos->uiMinFrameRate = std::max<uint32_t>(std::min<uint32_t>(uiFrameRate / 2, 15), 1);
    qos->uiLvl = qos->uiLastLvl = kTopLvl;
    qos->uiResizeMode = uiResizeMode;
    return qos;
}

int Mem_VideoQoSNeedChange(MemVideoQos *pstQos, uint64_t u64Congestion, uint32_t *puiWidth, uint32_t *puiHeight,
                           uint32_t *puiFrameRate, uint32_t *puiBitRate) {
    if (pstQos == nullptr) return 0;
    // Checked before the congestion counts, so that a refused call changes nothing.
    ZAL_CHK_PARAM_RET(puiWidth, 0);
    ZAL_CHK_PARAM_RET(puiHeight, 0);
    ZAL_CHK_PARAM_RET(puiFrameRate, 0);
    ZAL_CHK_PARAM_RET(puiBitRate, 0);
    const Step step = ReadCongestion(pstQos, u64Congestion);
    if (step == Step::None) return 0;

    uint32_t width = 0, height = 0;
    if (NewSize(pstQos, &width, &height)) {
        const uint32_t framerate = (pstQos->uiBaseFrameRate + pstQos->uiMinFrameRate) / 2;
        const uint32_t bitrate = Narrow(Mem_QosClampBitrate(width, height, framerate, pstQos->uiBitRate));
        *puiWidth = pstQos->uiWidth = width;
        *puiHeight = pstQos->uiHeight = height;
        *puiFrameRate = pstQos->uiFrameRate = framerate;
        *puiBitRate = pstQos->uiBitRate = bitrate;
        pstQos->uiLvl = pstQos->uiLastLvl = kTopLvl;
        return 1;
    }

    const uint64_t lvl = pstQos->uiLvl, base = pstQos->uiBaseFrameRate;
    uint64_t framerate = 0, bitrate = 0;
    if (step == Step::Probe) {
        framerate = std::min<uint64_t>(uint64_t{pstQos->uiFrameRate} * 11 / 10, base);
        bitrate = uint64_t{pstQos->uiBitRate} * 110 / 100 * framerate / base;
        if (pstQos->uiWidth == pstQos->uiBaseWidth)
            bitrate = std::min<uint64_t>(bitrate, uint64_t{pstQos->uiBaseBitRate} * 13 / 10);
    } else {
        framerate = std::max<uint64_t>((lvl + 5) * base * 5 / 100, pstQos->uiMinFrameRate);
        bitrate = uint64_t{pstQos->uiBitRate} * framerate / base * (lvl + 5) * 5 / 100;
    }
    const uint64_t maximum = Mem_QosMaxBitrate(pstQos, pstQos->uiWidth, pstQos->uiHeight);
    const uint64_t minimum = Mem_QosMinBitrate(pstQos, pstQos->uiWidth, pstQos->uiHeight, framerate);
    if (bitrate > maximum) bitrate = maximum;
    else if (bitrate < minimum) bitrate = minimum;

    pstQos->uiLastLvl = pstQos->uiLvl;
    *puiFrameRate = Narrow(framerate);
    *puiBitRate = Narrow(bitrate);
    if (*puiFrameRate == pstQos->uiFrameRate && *puiBitRate == pstQos->uiBitRate) return 0;
    pstQos->uiFrameRate = *puiFrameRate;
    pstQos->uiBitRate = *puiBitRate;
    return 1;
}

int Mem_VideoGetQosChangeParam(MemVideoQos *pstQos, uint32_t *puiWidth, uint32_t *puiHeight, uint32_t *puiFrameRate,
                               uint32_t *puiBitRate) {
    if (pstQos == nullptr) return MEM_FAILED;
    ZAL_CHK_PARAM_RET(puiWidth, MEM_NULL_PARAM);
    ZAL_CHK_PARAM_RET(puiHeight, MEM_NULL_PARAM);
    ZAL_CHK_PARAM_RET(puiFrameRate, MEM_NULL_PARAM);
    ZAL_CHK_PARAM_RET(puiBitRate, MEM_NULL_PARAM);
    *puiWidth = pstQos->uiWidth;
    *puiHeight = pstQos->uiHeight;
    *puiFrameRate = pstQos->uiFrameRate;
    *puiBitRate = pstQos->uiBitRate;
    return MEM_OK;
}

void Mem_VideoQosClose(MemVideoQos *pstQos) { free(pstQos); }
