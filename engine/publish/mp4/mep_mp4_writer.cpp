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

bool Reserve(MepHeldSample &sample, size_t cap) {
    if (sample.uiCap >= cap) return true;
    uint8_t *data = static_cast<uint8_t *>(Zal_Malloc(cap));
    if (data == nullptr) return false;
    free(sample.pucData);
    sample.pucData = data;
    sample.uiCap = cap;
    return true;
}

void FreeSample(MepHeldSample &sample) {
    free(sample.pucData);
    sample = MepHeldSample();
}

/* Room for the picture's units (in-band parameter sets, the SEI units in front of its slices, then every unit
 * of the slice region) each behind its 4-byte length, without scanning the slices twice: a unit of the slice
 * region stands behind a start code of at least 3 bytes and holds at least 1, so each further one grows the
 * region by at most one byte, and there are at most a quarter as many as the region has bytes. */
size_t SampleCapacity(const MepAccessUnit &unit, const MepSeqHeadState &sets) {
    size_t cap = 2 * kNalLengthLen + static_cast<size_t>(sets.iSpsLen) + static_cast<size_t>(sets.iPpsLen);
    for (int i = 0; i < unit.iSeiCount; ++i) cap += kNalLengthLen + static_cast<size_t>(unit.astSei[i].iLen);
    size_t region = static_cast<size_t>(unit.stSlices.iLen);
    return cap + kNalLengthLen + region + region / 4;
}

size_t AppendUnit(uint8_t *sample, size_t at, const uint8_t *nal, int32_t nalLen) {
    Mep_PutBe32(sample + at, static_cast<uint32_t>(nalLen));
    memcpy(sample + at + kNalLengthLen, nal, static_cast<size_t>(nalLen));
    return at + kNalLengthLen + static_cast<size_t>(nalLen);
}

/* Every slice-region unit goes behind a length of its own: further slices of a picture would otherwise hide
 * behind the first slice's length with their start codes. The parameter sets go first when given. */
size_t BuildSample(const MepAccessUnit &unit, const MepSeqHeadState *sets, uint8_t *sample) {
    size_t len = 0;
    if (sets != nullptr) {
        len = AppendUnit(sample, len, sets->aucSps, sets->iSpsLen);
        len = AppendUnit(sample, len, sets->aucPps, sets->iPpsLen);
    }
    for (int i = 0; i < unit.iSeiCount; ++i)
        len = AppendUnit(sample, len, unit.astSei[i].pucNal, unit.astSei[i].iLen);
    const uint8_t *cursor = nullptr;
    int32_t nalLen = 0;
    const uint8_t *nal;
    while ((nal = Mep_NextSliceNal(&unit, &cursor, &nalLen)) != nullptr) len = AppendUnit(sample, len, nal, nalLen);
    return len;
}

/* Milliseconds since an origin, in ticks of a time scale: 0 before the origin, bounded far away from it. */
uint64_t TicksSince(uint64_t ts, uint64_t originTs, uint32_t timeScale) {
    if (ts < originTs) return 0;
    uint64_t ms = ts - originTs;
    if (ms > kMaxSpanMs) ms = kMaxSpanMs;
    return ms * timeScale / 1000;
}

uint32_t ClampDuration(uint64_t ticks) { return ticks > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(ticks); }

int64_t ClampSpan(int64_t ms) {
    const int64_t bound = static_cast<int64_t>(kMaxSpanMs);
    return ms > bound ? bound : (ms < -bound ? -bound : ms);
}

/* Presentation time (the given time plus its composition offset, counted from the first picture's decoding
 * time) minus the decoding time in the file; never below 0, so that no picture is shown before it is
 * decoded. Each term is bounded before they are added. */
int32_t RenderOffset(const MepMp4Obj *mp4, uint64_t ts, uint64_t cts) {
    int64_t presentMs =
        ClampSpan(static_cast<int64_t>(ts - mp4->ullVideoOriginTs)) + ClampSpan(static_cast<int64_t>(cts));
    int64_t decodeTicks = static_cast<int64_t>(Mep_IsoTrackDecodeTime(mp4->hMp4File, mp4->uiVideoTrackId));
    int64_t offset = presentMs * static_cast<int64_t>(kVideoTimeScale / 1000) - decodeTicks;
    if (offset < 0) return 0;
    return offset > INT32_MAX ? INT32_MAX : static_cast<int32_t>(offset);
}

/* One line at the first failed write; every later write is refused by the file. */
void NoteWriteResult(MepMp4Obj *mp4, bool written, const char *call) {
    if (written || mp4->bWriteFailLogged) return;
    int writeErrno = Mep_IsoWriteError(mp4->hMp4File);
    mp4->bWriteFailLogged = true;
    ENGINE_LOG_AT(call, ZAL_LOG_ERR,
                  "write failed (%s): no further samples; the close puts the movie box behind the last whole one",
                  writeErrno != 0 ? std::strerror(writeErrno) : "the sample tables could not grow");
}

/* The held picture lasts until the next one decodes (at least one tick, so that no two pictures share a
 * decoding time); the last one lasts as long as the one before it. */
void WriteHeldVideo(MepMp4Obj *mp4, const uint64_t *pullNextTs) {
    MepHeldSample &held = mp4->stHeldVideo;
    if (!held.bHeld) return;
    held.bHeld = false;
    uint64_t decode = Mep_IsoTrackDecodeTime(mp4->hMp4File, mp4->uiVideoTrackId);
    uint32_t duration = mp4->uiLastVideoDuration;
    if (pullNextTs != nullptr) {
        uint64_t next = TicksSince(*pullNextTs, mp4->ullVideoOriginTs, kVideoTimeScale);
        duration = next > decode ? ClampDuration(next - decode) : 1;
    } else if (duration == 0) {
        int32_t rate = mp4->stVideoParam.framerate;
        duration = rate > 0 ? kVideoTimeScale / static_cast<uint32_t>(rate) : 1;
    }
    int32_t offset = RenderOffset(mp4, held.ullTs, held.ullCts);
    bool ok = Mep_IsoWriteSample(mp4->hMp4File, mp4->uiVideoTrackId, held.pucData, held.uiLen, duration, offset,
                                 held.bSync);
    NoteWriteResult(mp4, ok, "Mep_MP4WriteData");
    mp4->uiLastVideoDuration = duration;
}

bool AddVideoTrack(MepMp4Obj *mp4, const MepNalRef &sps, uint64_t ts) {
    /* The profile bytes follow the SPS's header byte: a shorter SPS cannot describe the track. */
    if (sps.iLen >= 4) {
        mp4->uiVideoTrackId =
            Mep_IsoAddH264Track(mp4->hMp4File, kVideoTimeScale, static_cast<uint16_t>(mp4->stVideoParam.enc_width),
                                static_cast<uint16_t>(mp4->stVideoParam.enc_height));
    }
    if (mp4->uiVideoTrackId == 0) {
        ENGINE_LOG_AT("Mep_MP4WriteVideoData", ZAL_LOG_ERR, "add video track failed.");
        return false;
    }
    Mep_IsoSetVideoProfileLevel(mp4->hMp4File, kVisualProfileLevel);
    if (mp4->ullFirstTs == 0) mp4->ullFirstTs = ts;
    return true;
}

/* The track starts at the first SPS that comes with its PPS. Changed sets (a new encode size) travel in-band,
 * in front of every key frame from there on, under the one avc1 description: a browser stops at a second
 * sample description, and GStreamer without a parser decodes avc1 but not avc3. Until a picture is taken,
 * new sets replace the description's. */
bool TakeParameterSets(MepMp4Obj *mp4, const MepAccessUnit &unit, uint64_t ts) {
    if (!unit.bNewSeqHead) return true;
    bool first = mp4->uiVideoTrackId == 0;
    if (first && !AddVideoTrack(mp4, unit.stSps, ts)) return false;
    if (!first && mp4->bVideoStarted) {
        mp4->bSetsInBand = true;
        Mep_SeqHeadRemember(&mp4->stSeqHead, &unit);
        return true;
    }
    /* The track has the recorded size; sets that replace the first tell the pictures' own. */
    uint32_t width = static_cast<uint16_t>(mp4->stVideoParam.enc_width);
    uint32_t height = static_cast<uint16_t>(mp4->stVideoParam.enc_height);
    if (!first) Mep_H264SpsSize(unit.stSps.pucNal, static_cast<size_t>(unit.stSps.iLen), &width, &height);
    if (!Mep_IsoAddAvcDescription(mp4->hMp4File, mp4->uiVideoTrackId, unit.stSps.pucNal,
                                  static_cast<size_t>(unit.stSps.iLen), unit.stPps.pucNal,
                                  static_cast<size_t>(unit.stPps.iLen), static_cast<uint16_t>(width),
                                  static_cast<uint16_t>(height)))
        return false;
    Mep_SeqHeadRemember(&mp4->stSeqHead, &unit);
    return true;
}

int Mep_MP4WriteVideoData(MepMp4Obj *mp4, const uint8_t *data, int32_t dataLen, uint64_t cts, uint64_t ts) {
    if (mp4->hMp4File == nullptr) return MEM_FAILED;
    MepAccessUnit unit;
    Mep_WalkAccessUnit(data, dataLen, &mp4->stSeqHead, &unit);
    /* A picture whose new parameter sets could not be taken would be decoded with the old ones. */
    if (!TakeParameterSets(mp4, unit, ts)) return MEM_OK;
    if (mp4->uiVideoTrackId == 0 || !unit.bPictureUsable) return MEM_OK;

    MepHeldSample &build = mp4->stBuildVideo;
    if (!Reserve(build, SampleCapacity(unit, mp4->stSeqHead))) return MEM_FAILED;
    bool setsInBand = mp4->bSetsInBand && unit.bKeyFrame;
    build.uiLen = BuildSample(unit, setsInBand ? &mp4->stSeqHead : nullptr, build.pucData);
    build.ullTs = ts;
    build.ullCts = cts;
    build.bSync = unit.bKeyFrame;
    build.bHeld = true;

    if (mp4->ullFirstTs == 0) mp4->ullFirstTs = ts;
    if (!mp4->bVideoStarted) {
        mp4->ullVideoOriginTs = ts;
        mp4->bVideoStarted = true;
    }
    WriteHeldVideo(mp4, &ts);
    std::swap(mp4->stHeldVideo, build);
    mp4->ullLastVideoTs = ts;
    return MEM_OK;
}

/* The AudioSpecificConfig from the call's first ADTS header. */
bool ConfigureAudio(MepMp4Obj *mp4, const uint8_t *data, int32_t dataLen) {
    MepAdtsWalk walk;
    MepAdtsFrame frame;
    Mep_AdtsWalkStart(&walk, data, dataLen, 0);
    if (!Mep_AdtsWalkNext(&walk, &frame)) return false;
    uint8_t config[MEP_AAC_SPECIFIC_CONFIG_LEN];
    Mep_AacBuildSpecificConfig(config, frame.stConfig);
    Mep_IsoSetEsConfiguration(mp4->hMp4File, mp4->uiAudioTrackId, config, sizeof(config));
    mp4->bAudioConfigured = true;
    return true;
}

/* An AAC frame holds 1,024 samples at its header's rate: in ticks of the track, with the remainder carried
 * to the next frame when the two rates differ. */
uint32_t FrameTicks(MepMp4Obj *mp4, uint32_t headerRate, bool carry) {
    uint64_t trackRate = static_cast<uint64_t>(mp4->stAudioParam.sample_rate);
    if (headerRate == 0) headerRate = static_cast<uint32_t>(trackRate);
    uint64_t scaled = kAacFrameSamples * trackRate + mp4->ullAudioRemainder;
    if (carry) mp4->ullAudioRemainder = scaled % headerRate;
    return ClampDuration(scaled / headerRate);
}

/* The held frame lasts its samples; when the host's time of the next frame lies more than one and a half
 * frames beyond where the held one ends, frames are missing, and the held one lasts until the next. */
void WriteHeldAudio(MepMp4Obj *mp4, const uint64_t *pullNextTs) {
    MepHeldSample &held = mp4->stHeldAudio;
    if (!held.bHeld) return;
    held.bHeld = false;
    uint32_t trackRate = static_cast<uint32_t>(mp4->stAudioParam.sample_rate);
    uint64_t decode = Mep_IsoTrackDecodeTime(mp4->hMp4File, mp4->uiAudioTrackId);
    uint32_t frame = FrameTicks(mp4, held.uiRate, false);
    uint32_t duration = 0;
    if (pullNextTs != nullptr) {
        uint64_t next = TicksSince(*pullNextTs, mp4->ullAudioOriginTs, trackRate);
        if (next > decode + frame + frame * 3ULL / 2) duration = ClampDuration(next - decode);
    }
    if (duration == 0) duration = FrameTicks(mp4, held.uiRate, true);
    bool ok = Mep_IsoWriteSample(mp4->hMp4File, mp4->uiAudioTrackId, held.pucData, held.uiLen, duration, 0, true);
    NoteWriteResult(mp4, ok, "Mep_MP4WriteData");
}

int Mep_MP4WriteAudioData(MepMp4Obj *mp4, const uint8_t *data, int32_t dataLen, uint64_t ts) {
    uint32_t rate = static_cast<uint32_t>(mp4->stAudioParam.sample_rate);
    if (mp4->hMp4File == nullptr || mp4->stAudioParam.sample_rate <= 0) return MEM_FAILED;
    if (mp4->uiAudioTrackId == 0) {
        mp4->uiAudioTrackId = Mep_IsoAddAacTrack(mp4->hMp4File, rate);
        if (mp4->uiAudioTrackId == 0) {
            ENGINE_LOG(ZAL_LOG_ERR, "add audio track failed.");
            return MEM_FAILED;
        }
        Mep_IsoSetAudioProfileLevel(mp4->hMp4File, kAudioProfileLevel);
        if (mp4->ullFirstTs == 0) mp4->ullFirstTs = ts;
        if (!ConfigureAudio(mp4, data, dataLen)) {
            ENGINE_LOG(ZAL_LOG_ERR, "Get adts error on the first time.");
            return MEM_FAILED;
        }
    } else if (!mp4->bAudioConfigured && !ConfigureAudio(mp4, data, dataLen)) {
        /* Still no frame to take the configuration from, so nothing to write either. */
        return MEM_FAILED;
    }
    if (mp4->ullFirstTs == 0) mp4->ullFirstTs = ts;

    MepAdtsWalk walk;
    MepAdtsFrame frame;
    Mep_AdtsWalkStart(&walk, data, dataLen, ts);
    MepHeldSample &held = mp4->stHeldAudio;
    while (Mep_AdtsWalkNext(&walk, &frame)) {
        if (!mp4->bAudioStarted) {
            mp4->ullAudioOriginTs = frame.ullTime;
            mp4->bAudioStarted = true;
        }
        WriteHeldAudio(mp4, &frame.ullTime);
        size_t len = static_cast<size_t>(frame.iPayloadLen);
        if (!Reserve(held, len < kAdtsMaxFrameLen ? kAdtsMaxFrameLen : len)) return MEM_FAILED;
        memcpy(held.pucData, frame.pucPayload, len);
        held.uiLen = len;
        held.ullTs = frame.ullTime;
        held.uiRate = Mep_AacSamplingRate(frame.stConfig);
        held.bHeld = true;
    }
    mp4->ullLastAudioTs = ts;
    return MEM_OK;
}

/* The tracks start where their first presentations lie on the host's clock: the later one after a delay. */
void AlignTrackStarts(MepMp4Obj *mp4) {
    if (!mp4->bVideoStarted || !mp4->bAudioStarted) return;
    int64_t audioAfterMs = ClampSpan(static_cast<int64_t>(mp4->ullAudioOriginTs - mp4->ullVideoOriginTs));
    uint64_t videoFirst = Mep_IsoTrackFirstPresentation(mp4->hMp4File, mp4->uiVideoTrackId);
    int64_t audioDelay = audioAfterMs * static_cast<int64_t>(kVideoTimeScale / 1000) -
                         static_cast<int64_t>(videoFirst < UINT32_MAX ? videoFirst : UINT32_MAX);
    if (audioDelay > 0)
        Mep_IsoSetStartDelay(mp4->hMp4File, mp4->uiAudioTrackId, static_cast<uint64_t>(audioDelay));
    else
        Mep_IsoSetStartDelay(mp4->hMp4File, mp4->uiVideoTrackId, static_cast<uint64_t>(-audioDelay));
}

} // namespace

MepMp4Obj *Mep_MP4Open(const char *pucFilePath) {
    if (pucFilePath == nullptr || pucFilePath[0] == '\0') return nullptr;
    void *mem = Zal_MallocClr(sizeof(MepMp4Obj));
    if (mem == nullptr) return nullptr;
    MepMp4Obj *mp4 = new (mem) MepMp4Obj();
    mp4->hMp4File = Mep_IsoCreate(pucFilePath);
    if (mp4->hMp4File == nullptr) {
        ENGINE_LOG(ZAL_LOG_ERR, "MP4Create failed. The path is %s", pucFilePath);
        mp4->~MepMp4Obj();
        free(mp4);
        return nullptr;
    }
    Mep_SeqHeadReset(&mp4->stSeqHead);
    mp4->uiState.store(kStateOpen);
    Zal_MutexCreate(&mp4->stMutex);
    return mp4;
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
    uint32_t state = hMepObj->uiState.load();
    if (state == kStateOpen) {
        bool starts =
            hMepObj->bHasVideo ? iDataType == MEP_MP4_DATA_VIDEO && Mep_IsSpsFirst(pucData, iDataLen) : true;
        if (!starts) {
            Zal_MutexUnLock(&hMepObj->stMutex);
            return MEM_OK;
        }
        hMepObj->uiState.store(kStateWriting);
    } else if (state != kStateWriting) {
        Zal_MutexUnLock(&hMepObj->stMutex);
        return MEM_FAILED;
    }

    if (iDataType == MEP_MP4_DATA_VIDEO) {
        Mep_MP4WriteVideoData(hMepObj, pucData, iDataLen, ullCts, ullPts);
    } else if (iDataType == MEP_MP4_DATA_AUDIO) {
        Mep_MP4WriteAudioData(hMepObj, pucData, iDataLen, ullPts);
    }
    int result = Mep_IsoWriteError(hMepObj->hMp4File) != 0 ? MEM_FAILED : MEM_OK;
    Zal_MutexUnLock(&hMepObj->stMutex);
    return result;
}

void Mep_MP4SampleTableUse(MepMp4Obj *mp4, size_t *bytes, uint64_t *pullSamples) {
    Zal_MutexLock(&mp4->stMutex);
    *bytes = Mep_IsoSampleTableBytes(mp4->hMp4File);
    *pullSamples = Mep_IsoSampleCount(mp4->hMp4File);
    Zal_MutexUnLock(&mp4->stMutex);
}

void Mep_MP4CloseAsync(MepMp4Obj **phMepObj) {
    if (phMepObj == nullptr || *phMepObj == nullptr) return;
    MepMp4Obj *mp4 = *phMepObj;
    Zal_MutexLock(&mp4->stMutex);
    mp4->uiState.store(kStateClosed);
    Zal_MutexUnLock(&mp4->stMutex);
}

void Mep_MP4CloseSync(MepMp4Obj **phMepObj) {
    if (phMepObj == nullptr || *phMepObj == nullptr) return;
    MepMp4Obj *mp4 = *phMepObj;
    Zal_MutexLock(&mp4->stMutex);
    mp4->uiState.store(kStateClosed);
    if (mp4->hMp4File != nullptr) {
        WriteHeldVideo(mp4, nullptr);
        WriteHeldAudio(mp4, nullptr);
        AlignTrackStarts(mp4);
        if (!Mep_IsoClose(mp4->hMp4File)) ENGINE_LOG(ZAL_LOG_ERR, "finishing the file failed: it may be unreadable");
    }
    mp4->hMp4File = nullptr;
    FreeSample(mp4->stHeldVideo);
    FreeSample(mp4->stBuildVideo);
    FreeSample(mp4->stHeldAudio);
    Zal_MutexUnLock(&mp4->stMutex);
    Zal_MutexDelete(&mp4->stMutex);
    mp4->~MepMp4Obj();
    free(mp4);
    *phMepObj = nullptr;
}
