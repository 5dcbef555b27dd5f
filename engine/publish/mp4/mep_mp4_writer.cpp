#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "mep_mp4.h"
#include "publish/mp4/h264_sps_size.h"
#include "publish/mp4/iso_file.h"
#include "publish/mp4/mep_mp4_table_use.h"
#include "publish/stream/access_unit_walk.h"
#include "publish/stream/adts_walk.h"
#include "publish/stream/byte_writer.h"
#include "publish/stream/mep_es_scan.h"
#include "zal.h"

namespace {

const char kModule[] = "MEP_MP4";

enum : uint32_t { kStateOpen = 1, kStateWriting = 2, kStateClosed = 4 };

enum { kNalLengthLen = 4 };

const uint32_t kVideoTimeScale = 90000;
const uint8_t kVisualProfileLevel = 0x7F;
const uint8_t kAudioProfileLevel = 2;

} // namespace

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
    /* The parameter sets of the video track's current sample description. */
    MepSeqHeadState stSeqHead;
    /* The time the first video sample's duration was counted from: presentation times count from it. */
    uint64_t ullVideoOriginTs;
    bool bVideoStarted;
    bool bAudioConfigured;
};

namespace {

/* Room for the picture's units (the SEI units in front of its slices, then every unit of the slice region)
 * each behind its 4-byte length, without scanning the slices twice: a unit of the slice region stands behind
 * a start code of at least 3 bytes and holds at least 1, so each further one grows the region by at most one
 * byte, and there are at most a quarter as many as the region has bytes. */
size_t SampleCapacity(const MepAccessUnit &stUnit) {
    size_t uiCap = 0;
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
 * behind the first slice's length with their start codes. */
size_t BuildSample(const MepAccessUnit &stUnit, uint8_t *pucSample) {
    size_t uiLen = 0;
    for (int i = 0; i < stUnit.iSeiCount; ++i)
        uiLen = AppendUnit(pucSample, uiLen, stUnit.astSei[i].pucNal, stUnit.astSei[i].iLen);
    const uint8_t *pucCursor = nullptr;
    int32_t iNalLen = 0;
    const uint8_t *pucNal;
    while ((pucNal = Mep_NextSliceNal(&stUnit, &pucCursor, &iNalLen)) != nullptr)
        uiLen = AppendUnit(pucSample, uiLen, pucNal, iNalLen);
    return uiLen;
}

/* A gap of milliseconds in ticks of the time scale; a time below the previous one gives 0, and a gap too long
 * for the 32-bit table entry the longest one. */
uint32_t GapTicks(uint64_t ullTs, uint64_t ullPrevTs, uint32_t uiTimeScale) {
    if (ullTs < ullPrevTs) return 0;
    uint64_t ullGap = ullTs - ullPrevTs;
    if (ullGap > UINT32_MAX) return UINT32_MAX;
    uint64_t ullTicks = ullGap * uiTimeScale / 1000;
    return ullTicks > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(ullTicks);
}

/* Presentation time (the given time plus its composition offset, counted from the first sample's time) minus
 * the decoding time in the file; never below 0, so that no picture is shown before it is decoded. */
int32_t RenderOffset(const MepMp4Obj *pstMepObj, uint64_t ullTs, uint64_t ullCts) {
    int64_t llPresentMs = static_cast<int64_t>(ullTs - pstMepObj->ullVideoOriginTs) + static_cast<int64_t>(ullCts);
    int64_t llDecodeTicks =
        static_cast<int64_t>(Mep_IsoTrackDecodeTime(pstMepObj->hMp4File, pstMepObj->uiVideoTrackId));
    /* Times beyond a few thousand years are not pictures of a recording: keep the arithmetic bounded. */
    const int64_t llBound = INT64_MAX / kVideoTimeScale;
    if (llPresentMs > llBound) llPresentMs = llBound;
    if (llPresentMs < -llBound) llPresentMs = -llBound;
    int64_t llOffset = llPresentMs * (kVideoTimeScale / 1000) - llDecodeTicks;
    if (llOffset < 0) return 0;
    return llOffset > INT32_MAX ? INT32_MAX : static_cast<int32_t>(llOffset);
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
        Zal_LogPrintf("Mep_MP4WriteVideoData", __LINE__, kModule, ZAL_LOG_ERR, "add video track failed.");
        return false;
    }
    Mep_IsoSetVideoProfileLevel(pstMepObj->hMp4File, kVisualProfileLevel);
    if (pstMepObj->ullFirstTs == 0) pstMepObj->ullFirstTs = ullTs;
    return true;
}

/* The track starts at the first SPS that comes with its PPS; a changed SPS or PPS (a new encode size) gives
 * the track a further sample description, which the pictures from here on use. */
bool TakeParameterSets(MepMp4Obj *pstMepObj, const MepAccessUnit &stUnit, uint64_t ullTs) {
    if (!stUnit.bNewSeqHead) return true;
    bool bFirst = pstMepObj->uiVideoTrackId == 0;
    if (bFirst && !AddVideoTrack(pstMepObj, stUnit.stSps, ullTs)) return false;
    /* The track has the recorded size; after a change of encode size the new SPS tells the pictures' own. */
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
    if (pstMepObj->hMp4File == nullptr) return 1;
    MepAccessUnit stUnit;
    Mep_WalkAccessUnit(pucData, iDataLen, &pstMepObj->stSeqHead, &stUnit);
    /* A picture whose new parameter sets could not be taken would be decoded with the old ones. */
    if (!TakeParameterSets(pstMepObj, stUnit, ullTs)) return 0;
    if (pstMepObj->uiVideoTrackId == 0 || !stUnit.bPictureUsable) return 0;

    size_t uiCap = SampleCapacity(stUnit);
    uint8_t *pucSample = static_cast<uint8_t *>(Zal_Malloc(uiCap));
    if (pucSample == nullptr) return 1;
    size_t uiSampleLen = BuildSample(stUnit, pucSample);

    if (pstMepObj->ullFirstTs == 0) pstMepObj->ullFirstTs = ullTs;
    if (pstMepObj->ullLastVideoTs == 0) pstMepObj->ullLastVideoTs = pstMepObj->ullFirstTs;
    if (!pstMepObj->bVideoStarted) {
        pstMepObj->ullVideoOriginTs = pstMepObj->ullLastVideoTs;
        pstMepObj->bVideoStarted = true;
    }
    uint32_t uiDuration = GapTicks(ullTs, pstMepObj->ullLastVideoTs, kVideoTimeScale);
    int32_t iOffset = RenderOffset(pstMepObj, ullTs, ullCts);
    if (!Mep_IsoWriteSample(pstMepObj->hMp4File, pstMepObj->uiVideoTrackId, pucSample, uiSampleLen, uiDuration,
                            iOffset, stUnit.bKeyFrame))
        Zal_LogPrintf(__FUNCTION__, __LINE__, kModule, ZAL_LOG_ERR, "write video sample failed.");
    pstMepObj->ullLastVideoTs = ullTs;
    free(pucSample);
    return 0;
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

int Mep_MP4WriteAudioData(MepMp4Obj *pstMepObj, const uint8_t *pucData, int32_t iDataLen, uint64_t ullTs) {
    uint32_t uiRate = static_cast<uint32_t>(pstMepObj->stAudioParam.sample_rate);
    if (pstMepObj->hMp4File == nullptr || pstMepObj->stAudioParam.sample_rate <= 0) return 1;
    if (pstMepObj->uiAudioTrackId == 0) {
        pstMepObj->uiAudioTrackId = Mep_IsoAddAacTrack(pstMepObj->hMp4File, uiRate);
        if (pstMepObj->uiAudioTrackId == 0) {
            Zal_LogPrintf(__FUNCTION__, __LINE__, kModule, ZAL_LOG_ERR, "add audio track failed.");
            return 1;
        }
        Mep_IsoSetAudioProfileLevel(pstMepObj->hMp4File, kAudioProfileLevel);
        if (pstMepObj->ullFirstTs == 0) pstMepObj->ullFirstTs = ullTs;
        if (!ConfigureAudio(pstMepObj, pucData, iDataLen)) {
            Zal_LogPrintf(__FUNCTION__, __LINE__, kModule, ZAL_LOG_ERR, "Get adts error on the first time.");
            return 1;
        }
    } else if (!pstMepObj->bAudioConfigured && !ConfigureAudio(pstMepObj, pucData, iDataLen)) {
        /* Still no frame to take the configuration from, so nothing to write either. */
        return 1;
    }
    if (pstMepObj->ullFirstTs == 0) pstMepObj->ullFirstTs = ullTs;
    if (pstMepObj->ullLastAudioTs == 0) pstMepObj->ullLastAudioTs = pstMepObj->ullFirstTs;

    /* Every frame of the call lasts the gap since the previous call. */
    uint32_t uiDuration = GapTicks(ullTs, pstMepObj->ullLastAudioTs, uiRate);
    MepAdtsWalk stWalk;
    MepAdtsFrame stFrame;
    Mep_AdtsWalkStart(&stWalk, pucData, iDataLen, ullTs);
    while (Mep_AdtsWalkNext(&stWalk, &stFrame)) {
        if (!Mep_IsoWriteSample(pstMepObj->hMp4File, pstMepObj->uiAudioTrackId, stFrame.pucPayload,
                                static_cast<size_t>(stFrame.iPayloadLen), uiDuration, 0, true))
            Zal_LogPrintf(__FUNCTION__, __LINE__, kModule, ZAL_LOG_ERR, "write audio sample failed.");
    }
    pstMepObj->ullLastAudioTs = ullTs;
    return 0;
}

} // namespace

MepMp4Obj *Mep_MP4Open(const char *pucFilePath) {
    if (pucFilePath == nullptr || pucFilePath[0] == '\0') return nullptr;
    void *pvMem = Zal_MallocClr(sizeof(MepMp4Obj));
    if (pvMem == nullptr) return nullptr;
    MepMp4Obj *pstMepObj = new (pvMem) MepMp4Obj();
    pstMepObj->hMp4File = Mep_IsoCreate(pucFilePath);
    if (pstMepObj->hMp4File == nullptr) {
        Zal_LogPrintf(__FUNCTION__, __LINE__, kModule, ZAL_LOG_ERR, "MP4Create failed. The path is %s", pucFilePath);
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
    if (hMepObj == nullptr || pucData == nullptr || iDataLen <= 0) return 1;
    if (iDataType == MEP_MP4_DATA_VIDEO && !hMepObj->bHasVideo) return 0;
    if (iDataType == MEP_MP4_DATA_AUDIO && !hMepObj->bHasAudio) return 0;
    if (hMepObj->uiState.load() == kStateClosed) return 0;

    Zal_MutexLock(&hMepObj->stMutex);
    uint32_t uiState = hMepObj->uiState.load();
    if (uiState == kStateOpen) {
        bool bStarts = hMepObj->bHasVideo
                           ? iDataType == MEP_MP4_DATA_VIDEO && Mep_IsSpsFirst(pucData, iDataLen)
                           : true;
        if (!bStarts) {
            Zal_MutexUnLock(&hMepObj->stMutex);
            return 0;
        }
        hMepObj->uiState.store(kStateWriting);
    } else if (uiState != kStateWriting) {
        Zal_MutexUnLock(&hMepObj->stMutex);
        return 1;
    }

    if (iDataType == MEP_MP4_DATA_VIDEO) {
        Mep_MP4WriteVideoData(hMepObj, pucData, iDataLen, ullCts, ullPts);
    } else if (iDataType == MEP_MP4_DATA_AUDIO) {
        Mep_MP4WriteAudioData(hMepObj, pucData, iDataLen, ullPts);
    }
    /* Samples reach the file as they come; only the movie box waits for the close. */
    Mep_IsoFlush(hMepObj->hMp4File);
    Zal_MutexUnLock(&hMepObj->stMutex);
    return 0;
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
    if (pstMepObj->hMp4File != nullptr && !Mep_IsoClose(pstMepObj->hMp4File))
        Zal_LogPrintf(__FUNCTION__, __LINE__, kModule, ZAL_LOG_ERR, "finishing the file failed: it may be unreadable");
    pstMepObj->hMp4File = nullptr;
    Zal_MutexUnLock(&pstMepObj->stMutex);
    Zal_MutexDelete(&pstMepObj->stMutex);
    pstMepObj->~MepMp4Obj();
    free(pstMepObj);
    *phMepObj = nullptr;
}
