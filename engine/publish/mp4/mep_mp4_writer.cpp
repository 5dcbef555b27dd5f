#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "mep_mp4.h"
#include "platform/engine_log.h"
#include "publish/mp4/h264_sps_size.h"
#include "publish/mp4/iso_file.h"
#include "publish/mp4/mep_mp4_table_use.h"
#include "publish/stream/access_unit_walk.h"
#include "publish/stream/adts_walk.h"
#include "publish/stream/byte_writer.h"
#include "publish/stream/mep_es_scan.h"
#include "zal.h"

ENGINE_LOG_MODULE(kLogMp4);

namespace {

enum : uint32_t { kStateOpen = 1, kStateWriting = 2, kStateClosed = 4 };

enum { kNalLengthLen = 4 };

const uint64_t kAacFrameSamples = 1024;
const size_t kAdtsMaxFrameLen = 8191; /* the largest a 13-bit frame length can say */

const uint32_t kVideoTimeScale = 90000;
const uint8_t kVisualProfileLevel = 0x7F;
const uint8_t kAudioProfileLevel = 2;

}  // namespace

/* A sample held back until the next one of its track tells how long it lasts. */
struct MepHeldSample {
    uint8_t *pucData;
    size_t uiLen;
    size_t uiCap;
    uint64_t ullTs;  /* ms */
    uint64_t ullCts; /* ms, two's complement */
    uint32_t uiRate; /* audio: the sampling rate of its ADTS header */
    bool bSync;
    bool bHeld;
};

struct MepMp4Obj {
    /* Read without the lock by writes that arrive after the asynchronous close. */
    std::atomic<uint32_t> uiState;
    MepIsoFile *hMp4File;
    uint32_t uiVideoTrackId;
    uint32_t uiAudioTrackId;
    uint64_t ullFirstTs;
    uint64_t ullLastVideoTs;
    uint64_t ullLastAudioTs;
    int bHasVideo;
    int bHasAudio;
    MemVideoParam stVideoParam;
    MemAudioParam stAudioParam;
    ZAL_MUTEX stMutex;
    /* The parameter sets the pictures from here on are decoded with. */
    MepSeqHeadState stSeqHead;
    /* They differ from the sample description's: key frames carry them in-band. */
    bool bSetsInBand;
    /* Decoding and presentation times count from the first picture's decoding time, audio from its first
     * frame's time. */
    uint64_t ullVideoOriginTs;
    uint64_t ullAudioOriginTs;
    bool bVideoStarted;
    bool bAudioStarted;
    bool bAudioConfigured;
    bool bWriteFailLogged;
    MepHeldSample stHeldVideo;
    MepHeldSample stBuildVideo;
    MepHeldSample stHeldAudio;
    uint32_t uiLastVideoDuration;
    /* Audio ticks owed to the next frame when its header's rate differs from the track's time scale. */
    uint64_t ullAudioRemainder;
};

namespace {

/* Times this far apart are not a recording's: keeping them below it keeps the tick arithmetic exact. */
const uint64_t kMaxSpanMs = (UINT64_MAX / 2) / kVideoTimeScale;

bool Reserve(MepHeldSample &stSample, size_t uiCap) {
    if (stSample.uiCap >= uiCap) return true;
    uint8_t *pucData = static_cast<uint8_t *>(Zal_Malloc(uiCap));
    if (pucData == nullptr) return false;
    free(stSample.pucData);
    stSample.pucData = pucData;
    stSample.uiCap = uiCap;
    return true;
}

void FreeSample(MepHeldSample &stSample) {
    free(stSample.pucData);
    stSample = MepHeldSample();
}

/* Room for the picture's units (in-band parameter sets, the SEI units in front of its slices, then every unit
 * of the slice region) each behind its 4-byte length, without scanning the slices twice: a unit of the slice
 * region stands behind a start code of at least 3 bytes and holds at least 1, so each further one grows the
 * region by at most one byte, and there are at most a quarter as many as the region has bytes. */
size_t SampleCapacity(const MepAccessUnit &stUnit, const MepSeqHeadState &stSets) {
    size_t uiCap = 2 * kNalLengthLen + static_cast<size_t>(stSets.iSpsLen) + static_cast<size_t>(stSets.iPpsLen);
    for (int i = 0; i < stUnit.iSeiCount; ++i) uiCap += kNalLengthLen + static_cast<size_t>(stUnit.astSei[i].iLen);
    size_t uiRegion = static_cast<size_t>(stUnit.stSlices.iLen);
    return uiCap + kNalLengthLen + uiRegion + uiRegion / 4;
}

size_t AppendUnit(uint8_t *pucSample, size_t uiAt, const uint8_t *pucNal, int32_t iNalLen) {
    Mep_PutBe32(pucSample + uiAt, static_cast<uint32_t>(iNalLen));
    memcpy(pucSample + uiAt + kNalLengthLen, pucNal, static_cast<size_t>(iNalLen));
    return uiAt + kNalLengthLen + static_cast<size_t>(iNalLen);
}

/* Every slice-region unit goes behind a length of its own: further slices of a picture would otherwise hide
 * behind the first slice's length with their start codes. The parameter sets go first when given. */
size_t BuildSample(const MepAccessUnit &stUnit, const MepSeqHeadState *pstSets, uint8_t *pucSample) {
    size_t uiLen = 0;
    if (pstSets != nullptr) {
        uiLen = AppendUnit(pucSample, uiLen, pstSets->aucSps, pstSets->iSpsLen);
        uiLen = AppendUnit(pucSample, uiLen, pstSets->aucPps, pstSets->iPpsLen);
    }
    for (int i = 0; i < stUnit.iSeiCount; ++i)
        uiLen = AppendUnit(pucSample, uiLen, stUnit.astSei[i].pucNal, stUnit.astSei[i].iLen);
    const uint8_t *pucCursor = nullptr;
    int32_t iNalLen = 0;
    const uint8_t *pucNal;
    while ((pucNal = Mep_NextSliceNal(&stUnit, &pucCursor, &iNalLen)) != nullptr)
        uiLen = AppendUnit(pucSample, uiLen, pucNal, iNalLen);
    return uiLen;
}

/* Milliseconds since an origin, in ticks of a time scale: 0 before the origin, bounded far away from it. */
uint64_t TicksSince(uint64_t ullTs, uint64_t ullOriginTs, uint32_t uiTimeScale) {
    if (ullTs < ullOriginTs) return 0;
    uint64_t ullMs = ullTs - ullOriginTs;
    if (ullMs > kMaxSpanMs) ullMs = kMaxSpanMs;
    return ullMs * uiTimeScale / 1000;
}

uint32_t ClampDuration(uint64_t ullTicks) {
    return ullTicks > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(ullTicks);
}

int64_t ClampSpan(int64_t llMs) {
    const int64_t llBound = static_cast<int64_t>(kMaxSpanMs);
    return llMs > llBound ? llBound : (llMs < -llBound ? -llBound : llMs);
}

/* Presentation time (the given time plus its composition offset, counted from the first picture's decoding
 * time) minus the decoding time in the file; never below 0, so that no picture is shown before it is
 * decoded. Each term is bounded before they are added. */
int32_t RenderOffset(const MepMp4Obj *pstMepObj, uint64_t ullTs, uint64_t ullCts) {
    int64_t llPresentMs = ClampSpan(static_cast<int64_t>(ullTs - pstMepObj->ullVideoOriginTs)) +
                          ClampSpan(static_cast<int64_t>(ullCts));
    int64_t llDecodeTicks =
        static_cast<int64_t>(Mep_IsoTrackDecodeTime(pstMepObj->hMp4File, pstMepObj->uiVideoTrackId));
    int64_t llOffset = llPresentMs * static_cast<int64_t>(kVideoTimeScale / 1000) - llDecodeTicks;
    if (llOffset < 0) return 0;
    return llOffset > INT32_MAX ? INT32_MAX : static_cast<int32_t>(llOffset);
}

/* One line at the first failed write; every later write is refused by the file. */
void NoteWriteResult(MepMp4Obj *pstMepObj, bool bWritten, const char *pcCall) {
    if (bWritten || pstMepObj->bWriteFailLogged) return;
    int iErrno = Mep_IsoWriteError(pstMepObj->hMp4File);
    pstMepObj->bWriteFailLogged = true;
    ENGINE_LOG_AT(pcCall, ZAL_LOG_ERR,
                  "write failed (%s): no further samples; the close puts the movie box behind the last whole one",
                  iErrno != 0 ? std::strerror(iErrno) : "the sample tables could not grow");
}

/* The held picture lasts until the next one decodes (at least one tick, so that no two pictures share a
 * decoding time); the last one lasts as long as the one before it. */
void WriteHeldVideo(MepMp4Obj *pstMepObj, const uint64_t *pullNextTs) {
    MepHeldSample &stHeld = pstMepObj->stHeldVideo;
    if (!stHeld.bHeld) return;
    stHeld.bHeld = false;
    uint64_t ullDecode = Mep_IsoTrackDecodeTime(pstMepObj->hMp4File, pstMepObj->uiVideoTrackId);
    uint32_t uiDuration = pstMepObj->uiLastVideoDuration;
    if (pullNextTs != nullptr) {
        uint64_t ullNext = TicksSince(*pullNextTs, pstMepObj->ullVideoOriginTs, kVideoTimeScale);
        uiDuration = ullNext > ullDecode ? ClampDuration(ullNext - ullDecode) : 1;
    } else if (uiDuration == 0) {
        int32_t iRate = pstMepObj->stVideoParam.framerate;
        uiDuration = iRate > 0 ? kVideoTimeScale / static_cast<uint32_t>(iRate) : 1;
    }
    int32_t iOffset = RenderOffset(pstMepObj, stHeld.ullTs, stHeld.ullCts);
    bool bOk = Mep_IsoWriteSample(pstMepObj->hMp4File, pstMepObj->uiVideoTrackId, stHeld.pucData, stHeld.uiLen,
                                  uiDuration, iOffset, stHeld.bSync);
    NoteWriteResult(pstMepObj, bOk, "Mep_MP4WriteData");
    pstMepObj->uiLastVideoDuration = uiDuration;
}

bool AddVideoTrack(MepMp4Obj *pstMepObj, const MepNalRef &stSps, uint64_t ullTs) {
    /* The profile bytes follow the SPS's header byte: a shorter SPS cannot describe the track. */
    if (stSps.iLen >= 4) {
        pstMepObj->uiVideoTrackId =
            Mep_IsoAddH264Track(pstMepObj->hMp4File, kVideoTimeScale,
                                static_cast<uint16_t>(pstMepObj->stVideoParam.enc_width),
                                static_cast<uint16_t>(pstMepObj->stVideoParam.enc_height));
    }
    if (pstMepObj->uiVideoTrackId == 0) {
        ENGINE_LOG_AT("Mep_MP4WriteVideoData", ZAL_LOG_ERR, "add video track failed.");
        return false;
    }
    Mep_IsoSetVideoProfileLevel(pstMepObj->hMp4File, kVisualProfileLevel);
    if (pstMepObj->ullFirstTs == 0) pstMepObj->ullFirstTs = ullTs;
    return true;
}

/* The track starts at the first SPS that comes with its PPS. Changed sets (a new encode size) travel in-band,
 * in front of every key frame from there on, under the one avc1 description: a browser stops at a second
 * sample description, and GStreamer without a parser decodes avc1 but not avc3. Until a picture is taken,
 * new sets replace the description's. */
bool TakeParameterSets(MepMp4Obj *pstMepObj, const MepAccessUnit &stUnit, uint64_t ullTs) {
    if (!stUnit.bNewSeqHead) return true;
    bool bFirst = pstMepObj->uiVideoTrackId == 0;
    if (bFirst && !AddVideoTrack(pstMepObj, stUnit.stSps, ullTs)) return false;
    if (!bFirst && pstMepObj->bVideoStarted) {
        pstMepObj->bSetsInBand = true;
        Mep_SeqHeadRemember(&pstMepObj->stSeqHead, &stUnit);
        return true;
    }
    /* The track has the recorded size; sets that replace the first tell the pictures' own. */
    uint32_t uiWidth = static_cast<uint16_t>(pstMepObj->stVideoParam.enc_width);
    uint32_t uiHeight = static_cast<uint16_t>(pstMepObj->stVideoParam.enc_height);
    if (!bFirst)
        Mep_H264SpsSize(stUnit.stSps.pucNal, static_cast<size_t>(stUnit.stSps.iLen), &uiWidth, &uiHeight);
    if (!Mep_IsoAddAvcDescription(pstMepObj->hMp4File, pstMepObj->uiVideoTrackId, stUnit.stSps.pucNal,
                                  static_cast<size_t>(stUnit.stSps.iLen), stUnit.stPps.pucNal,
                                  static_cast<size_t>(stUnit.stPps.iLen), static_cast<uint16_t>(uiWidth),
                                  static_cast<uint16_t>(uiHeight)))
        return false;
    Mep_SeqHeadRemember(&pstMepObj->stSeqHead, &stUnit);
    return true;
}

int Mep_MP4WriteVideoData(MepMp4Obj *pstMepObj, const uint8_t *pucData, int32_t iDataLen, uint64_t ullCts,
                          uint64_t ullTs) {
    if (pstMepObj->hMp4File == nullptr) return MEM_FAILED;
    MepAccessUnit stUnit;
    Mep_WalkAccessUnit(pucData, iDataLen, &pstMepObj->stSeqHead, &stUnit);
    /* A picture whose new parameter sets could not be taken would be decoded with the old ones. */
    if (!TakeParameterSets(pstMepObj, stUnit, ullTs)) return MEM_OK;
    if (pstMepObj->uiVideoTrackId == 0 || !stUnit.bPictureUsable) return MEM_OK;

    MepHeldSample &stBuild = pstMepObj->stBuildVideo;
    if (!Reserve(stBuild, SampleCapacity(stUnit, pstMepObj->stSeqHead))) return MEM_FAILED;
    bool bSetsInBand = pstMepObj->bSetsInBand && stUnit.bKeyFrame;
    stBuild.uiLen = BuildSample(stUnit, bSetsInBand ? &pstMepObj->stSeqHead : nullptr, stBuild.pucData);
    stBuild.ullTs = ullTs;
    stBuild.ullCts = ullCts;
    stBuild.bSync = stUnit.bKeyFrame;
    stBuild.bHeld = true;

    if (pstMepObj->ullFirstTs == 0) pstMepObj->ullFirstTs = ullTs;
    if (!pstMepObj->bVideoStarted) {
        pstMepObj->ullVideoOriginTs = ullTs;
        pstMepObj->bVideoStarted = true;
    }
    WriteHeldVideo(pstMepObj, &ullTs);
    std::swap(pstMepObj->stHeldVideo, stBuild);
    pstMepObj->ullLastVideoTs = ullTs;
    return MEM_OK;
}

/* The AudioSpecificConfig from the call's first ADTS header. */
bool ConfigureAudio(MepMp4Obj *pstMepObj, const uint8_t *pucData, int32_t iDataLen) {
    MepAdtsWalk stWalk;
    MepAdtsFrame stFrame;
    Mep_AdtsWalkStart(&stWalk, pucData, iDataLen, 0);
    if (!Mep_AdtsWalkNext(&stWalk, &stFrame)) return false;
    uint8_t aucConfig[MEP_AAC_SPECIFIC_CONFIG_LEN];
    Mep_AacBuildSpecificConfig(aucConfig, stFrame.stConfig);
    Mep_IsoSetEsConfiguration(pstMepObj->hMp4File, pstMepObj->uiAudioTrackId, aucConfig, sizeof(aucConfig));
    pstMepObj->bAudioConfigured = true;
    return true;
}

/* An AAC frame holds 1,024 samples at its header's rate: in ticks of the track, with the remainder carried
 * to the next frame when the two rates differ. */
uint32_t FrameTicks(MepMp4Obj *pstMepObj, uint32_t uiHeaderRate, bool bCarry) {
    uint64_t ullTrackRate = static_cast<uint64_t>(pstMepObj->stAudioParam.sample_rate);
    if (uiHeaderRate == 0) uiHeaderRate = static_cast<uint32_t>(ullTrackRate);
    uint64_t ullScaled = kAacFrameSamples * ullTrackRate + pstMepObj->ullAudioRemainder;
    if (bCarry) pstMepObj->ullAudioRemainder = ullScaled % uiHeaderRate;
    return ClampDuration(ullScaled / uiHeaderRate);
}

/* The held frame lasts its samples; when the host's time of the next frame lies more than one and a half
 * frames beyond where the held one ends, frames are missing, and the held one lasts until the next. */
void WriteHeldAudio(MepMp4Obj *pstMepObj, const uint64_t *pullNextTs) {
    MepHeldSample &stHeld = pstMepObj->stHeldAudio;
    if (!stHeld.bHeld) return;
    stHeld.bHeld = false;
    uint32_t uiTrackRate = static_cast<uint32_t>(pstMepObj->stAudioParam.sample_rate);
    uint64_t ullDecode = Mep_IsoTrackDecodeTime(pstMepObj->hMp4File, pstMepObj->uiAudioTrackId);
    uint32_t uiFrame = FrameTicks(pstMepObj, stHeld.uiRate, false);
    uint32_t uiDuration = 0;
    if (pullNextTs != nullptr) {
        uint64_t ullNext = TicksSince(*pullNextTs, pstMepObj->ullAudioOriginTs, uiTrackRate);
        if (ullNext > ullDecode + uiFrame + uiFrame * 3ULL / 2) uiDuration = ClampDuration(ullNext - ullDecode);
    }
    if (uiDuration == 0) uiDuration = FrameTicks(pstMepObj, stHeld.uiRate, true);
    bool bOk = Mep_IsoWriteSample(pstMepObj->hMp4File, pstMepObj->uiAudioTrackId, stHeld.pucData, stHeld.uiLen,
                                  uiDuration, 0, true);
    NoteWriteResult(pstMepObj, bOk, "Mep_MP4WriteData");
}

int Mep_MP4WriteAudioData(MepMp4Obj *pstMepObj, const uint8_t *pucData, int32_t iDataLen, uint64_t ullTs) {
    uint32_t uiRate = static_cast<uint32_t>(pstMepObj->stAudioParam.sample_rate);
    if (pstMepObj->hMp4File == nullptr || pstMepObj->stAudioParam.sample_rate <= 0) return MEM_FAILED;
    if (pstMepObj->uiAudioTrackId == 0) {
        pstMepObj->uiAudioTrackId = Mep_IsoAddAacTrack(pstMepObj->hMp4File, uiRate);
        if (pstMepObj->uiAudioTrackId == 0) {
            ENGINE_LOG(ZAL_LOG_ERR, "add audio track failed.");
            return MEM_FAILED;
        }
        Mep_IsoSetAudioProfileLevel(pstMepObj->hMp4File, kAudioProfileLevel);
        if (pstMepObj->ullFirstTs == 0) pstMepObj->ullFirstTs = ullTs;
        if (!ConfigureAudio(pstMepObj, pucData, iDataLen)) {
            ENGINE_LOG(ZAL_LOG_ERR, "Get adts error on the first time.");
            return MEM_FAILED;
        }
    } else if (!pstMepObj->bAudioConfigured && !ConfigureAudio(pstMepObj, pucData, iDataLen)) {
        /* Still no frame to take the configuration from, so nothing to write either. */
        return MEM_FAILED;
    }
    if (pstMepObj->ullFirstTs == 0) pstMepObj->ullFirstTs = ullTs;

    MepAdtsWalk stWalk;
    MepAdtsFrame stFrame;
    Mep_AdtsWalkStart(&stWalk, pucData, iDataLen, ullTs);
    MepHeldSample &stHeld = pstMepObj->stHeldAudio;
    while (Mep_AdtsWalkNext(&stWalk, &stFrame)) {
        if (!pstMepObj->bAudioStarted) {
            pstMepObj->ullAudioOriginTs = stFrame.ullTime;
            pstMepObj->bAudioStarted = true;
        }
        WriteHeldAudio(pstMepObj, &stFrame.ullTime);
        size_t uiLen = static_cast<size_t>(stFrame.iPayloadLen);
        if (!Reserve(stHeld, uiLen < kAdtsMaxFrameLen ? kAdtsMaxFrameLen : uiLen)) return MEM_FAILED;
        memcpy(stHeld.pucData, stFrame.pucPayload, uiLen);
        stHeld.uiLen = uiLen;
        stHeld.ullTs = stFrame.ullTime;
        stHeld.uiRate = Mep_AacSamplingRate(stFrame.stConfig);
        stHeld.bHeld = true;
    }
    pstMepObj->ullLastAudioTs = ullTs;
    return MEM_OK;
}

/* The tracks start where their first presentations lie on the host's clock: the later one after a delay. */
void AlignTrackStarts(MepMp4Obj *pstMepObj) {
    if (!pstMepObj->bVideoStarted || !pstMepObj->bAudioStarted) return;
    int64_t llAudioAfterMs = ClampSpan(static_cast<int64_t>(pstMepObj->ullAudioOriginTs - pstMepObj->ullVideoOriginTs));
    uint64_t ullVideoFirst = Mep_IsoTrackFirstPresentation(pstMepObj->hMp4File, pstMepObj->uiVideoTrackId);
    int64_t llAudioDelay = llAudioAfterMs * static_cast<int64_t>(kVideoTimeScale / 1000) -
                           static_cast<int64_t>(ullVideoFirst < UINT32_MAX ? ullVideoFirst : UINT32_MAX);
    if (llAudioDelay > 0)
        Mep_IsoSetStartDelay(pstMepObj->hMp4File, pstMepObj->uiAudioTrackId, static_cast<uint64_t>(llAudioDelay));
    else
        Mep_IsoSetStartDelay(pstMepObj->hMp4File, pstMepObj->uiVideoTrackId, static_cast<uint64_t>(-llAudioDelay));
}

} // namespace

MepMp4Obj *Mep_MP4Open(const char *pucFilePath) {
    if (pucFilePath == nullptr || pucFilePath[0] == '\0') return nullptr;
    void *pvMem = Zal_MallocClr(sizeof(MepMp4Obj));
    if (pvMem == nullptr) return nullptr;
    MepMp4Obj *pstMepObj = new (pvMem) MepMp4Obj();
    pstMepObj->hMp4File = Mep_IsoCreate(pucFilePath);
    if (pstMepObj->hMp4File == nullptr) {
        ENGINE_LOG(ZAL_LOG_ERR, "MP4Create failed. The path is %s", pucFilePath);
        pstMepObj->~MepMp4Obj();
        free(pstMepObj);
        return nullptr;
    }
    Mep_SeqHeadReset(&pstMepObj->stSeqHead);
    pstMepObj->uiState.store(kStateOpen);
    Zal_MutexCreate(&pstMepObj->stMutex);
    return pstMepObj;
}

void Mep_MP4SetParam(MepMp4Obj *hMepObj, int bAudio, int bVideo, const MemVideoParam *pstVideoParam,
                     const MemAudioParam *pstAudioParam) {
    if (hMepObj == nullptr) return;
    hMepObj->bHasAudio = bAudio;
    hMepObj->bHasVideo = bVideo;
    if (pstVideoParam != nullptr) hMepObj->stVideoParam = *pstVideoParam;
    if (pstAudioParam != nullptr) hMepObj->stAudioParam = *pstAudioParam;
}

int Mep_MP4WriteData(MepMp4Obj *hMepObj, int iDataType, const uint8_t *pucData, int32_t iDataLen, uint64_t ullCts,
                     uint64_t ullPts) {
    if (hMepObj == nullptr || pucData == nullptr || iDataLen <= 0) return MEM_FAILED;
    if (iDataType == MEP_MP4_DATA_VIDEO && !hMepObj->bHasVideo) return MEM_OK;
    if (iDataType == MEP_MP4_DATA_AUDIO && !hMepObj->bHasAudio) return MEM_OK;
    if (hMepObj->uiState.load() == kStateClosed) return MEM_OK;

    Zal_MutexLock(&hMepObj->stMutex);
    /* After a failed write the file takes no further samples. */
    if (Mep_IsoWriteError(hMepObj->hMp4File) != 0) {
        Zal_MutexUnLock(&hMepObj->stMutex);
        return MEM_FAILED;
    }
    uint32_t uiState = hMepObj->uiState.load();
    if (uiState == kStateOpen) {
        bool bStarts = hMepObj->bHasVideo
                           ? iDataType == MEP_MP4_DATA_VIDEO && Mep_IsSpsFirst(pucData, iDataLen)
                           : true;
        if (!bStarts) {
            Zal_MutexUnLock(&hMepObj->stMutex);
            return MEM_OK;
        }
        hMepObj->uiState.store(kStateWriting);
    } else if (uiState != kStateWriting) {
        Zal_MutexUnLock(&hMepObj->stMutex);
        return MEM_FAILED;
    }

    if (iDataType == MEP_MP4_DATA_VIDEO) {
        Mep_MP4WriteVideoData(hMepObj, pucData, iDataLen, ullCts, ullPts);
    } else if (iDataType == MEP_MP4_DATA_AUDIO) {
        Mep_MP4WriteAudioData(hMepObj, pucData, iDataLen, ullPts);
    }
    int iResult = Mep_IsoWriteError(hMepObj->hMp4File) != 0 ? MEM_FAILED : MEM_OK;
    Zal_MutexUnLock(&hMepObj->stMutex);
    return iResult;
}

void Mep_MP4SampleTableUse(MepMp4Obj *hMepObj, size_t *puiBytes, uint64_t *pullSamples) {
    Zal_MutexLock(&hMepObj->stMutex);
    *puiBytes = Mep_IsoSampleTableBytes(hMepObj->hMp4File);
    *pullSamples = Mep_IsoSampleCount(hMepObj->hMp4File);
    Zal_MutexUnLock(&hMepObj->stMutex);
}

void Mep_MP4CloseAsync(MepMp4Obj **phMepObj) {
    if (phMepObj == nullptr || *phMepObj == nullptr) return;
    MepMp4Obj *pstMepObj = *phMepObj;
    Zal_MutexLock(&pstMepObj->stMutex);
    pstMepObj->uiState.store(kStateClosed);
    Zal_MutexUnLock(&pstMepObj->stMutex);
}

void Mep_MP4CloseSync(MepMp4Obj **phMepObj) {
    if (phMepObj == nullptr || *phMepObj == nullptr) return;
    MepMp4Obj *pstMepObj = *phMepObj;
    Zal_MutexLock(&pstMepObj->stMutex);
    pstMepObj->uiState.store(kStateClosed);
    if (pstMepObj->hMp4File != nullptr) {
        WriteHeldVideo(pstMepObj, nullptr);
        WriteHeldAudio(pstMepObj, nullptr);
        AlignTrackStarts(pstMepObj);
        if (!Mep_IsoClose(pstMepObj->hMp4File))
            ENGINE_LOG(ZAL_LOG_ERR, "finishing the file failed: it may be unreadable");
    }
    pstMepObj->hMp4File = nullptr;
    FreeSample(pstMepObj->stHeldVideo);
    FreeSample(pstMepObj->stBuildVideo);
    FreeSample(pstMepObj->stHeldAudio);
    Zal_MutexUnLock(&pstMepObj->stMutex);
    Zal_MutexDelete(&pstMepObj->stMutex);
    pstMepObj->~MepMp4Obj();
    free(pstMepObj);
    *phMepObj = nullptr;
}
