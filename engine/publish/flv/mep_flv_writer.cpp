#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unistd.h>

#include "mep_flv.h"
#include "platform/engine_log.h"
#include "publish/flv/mep_flv_tags.h"
#include "publish/stream/access_unit_walk.h"
#include "publish/stream/adts_walk.h"
#include "zal.h"

ENGINE_LOG_MODULE(kLogFlv);

namespace {

enum : uint32_t { kStateOpen = 1, kStateWriting = 2, kStateClosed = 4 };

const size_t kVideoTagBufLen = 8200000;
const size_t kAudioTagBufLen = 10000;

}  // namespace

struct MepFlvTagBuf {
    uint8_t *pucTagBuf;
    size_t uiTagBufLen;
    int bSeqHeadSent;  // audio: the AAC sequence header is in the file
};

struct MepFlvObj {
    // Read without the lock by writes that arrive after the asynchronous close.
    std::atomic<uint32_t> uiState;
    FILE *pFile;
    int bHasVideo;
    int bHasAudio;
    MemVideoParam stVideoParam;
    MemAudioParam stAudioParam;
    uint64_t ullStartTs;
    ZAL_MUTEX stMutex;
    MepFlvTagBuf *pstVideoData;
    MepFlvTagBuf *pstAudioData;
    MepAacConfig stAacConfig;
    MepSeqHeadState stAvcHead;
    uint64_t ullWholeLen;  // bytes of the whole tags in the file
    int iWriteErrno;       // why the first write failed; 0 while none did
};

namespace {

MepFlvTagBuf *NewTagBuf(size_t len) {
    MepFlvTagBuf *buf = static_cast<MepFlvTagBuf *>(Zal_MallocClr(sizeof(MepFlvTagBuf)));
    if (buf == nullptr) return nullptr;
    buf->pucTagBuf = static_cast<uint8_t *>(Zal_MallocClr(len));
    if (buf->pucTagBuf == nullptr) {
        free(buf);
        return nullptr;
    }
    buf->uiTagBufLen = len;
    return buf;
}

void FreeTagBuf(MepFlvTagBuf *&buf) {
    if (buf == nullptr) return;
    free(buf->pucTagBuf);
    free(buf);
    buf = nullptr;
}

uint8_t *TagBody(MepFlvTagBuf *buf) { return buf->pucTagBuf + MEP_FLV_TAG_HEADER_LEN; }

size_t TagBodyCap(const MepFlvTagBuf *buf) { return buf->uiTagBufLen - MEP_FLV_TAG_OVERHEAD; }

// The file is unbuffered: a short count here is what reached the file.
int WriteBytes(MepFlvObj *flv, const uint8_t *bytes, size_t len) {
    errno = 0;
    if (fwrite(bytes, 1, len, flv->pFile) != len) {
        flv->iWriteErrno = errno != 0 ? errno : EIO;
        return MEM_FAILED;
    }
    flv->ullWholeLen += len;
    return MEM_OK;
}

// Frames the body that stands in the tag buffer and writes the whole tag at once.
int WriteTag(MepFlvObj *flv, MepFlvTagBuf *buf, uint8_t tagType, size_t bodyLen, uint32_t tagTime) {
    size_t tagLen =
        Mep_FlvFrameTag(buf->pucTagBuf, tagType, static_cast<uint32_t>(bodyLen), tagTime, MEP_FLV_TRAILER_TAG_SIZE);
    return WriteBytes(flv, buf->pucTagBuf, tagLen);
}

// A tag torn by a full disk would leave the file unreadable from there on: the file is cut back to its
// last whole tag, and the writer writes nothing more.
void FailWrites(MepFlvObj *flv, const char *call) {
    bool cutBack = ftruncate(fileno(flv->pFile), static_cast<off_t>(flv->ullWholeLen)) == 0;
    ENGINE_LOG_AT(call, ZAL_LOG_ERR,
                  "write failed (%s): no further writes, the file ends at its last whole tag (%llu bytes%s)",
                  std::strerror(flv->iWriteErrno), static_cast<unsigned long long>(flv->ullWholeLen),
                  cutBack ? "" : ", not cut back");
}

void LogTooLarge(const char *call, int line, size_t unitLen) {
    Zal_LogPrintf(call, line, kLogModule, ZAL_LOG_ERR, "unit of %zu bytes does not fit the tag buffer, dropped",
                  unitLen);
}

int Mep_FLVWriteHeader(MepFlvObj *flv) {
    uint8_t head[MEP_FLV_FILE_HEADER_LEN + MEP_FLV_TAG_OVERHEAD + MEP_FLV_METADATA_MAX_LEN];
    Mep_FlvBuildFileHeader(head, flv->bHasVideo, flv->bHasAudio);
    Mep_SeqHeadReset(&flv->stAvcHead);
    if (flv->pstAudioData != nullptr) flv->pstAudioData->bSeqHeadSent = 0;

    uint8_t *tag = head + MEP_FLV_FILE_HEADER_LEN;
    size_t bodyLen = Mep_FlvBuildMetaData(tag + MEP_FLV_TAG_HEADER_LEN, MEP_FLV_METADATA_MAX_LEN,
                                          flv->bHasVideo ? &flv->stVideoParam : nullptr,
                                          flv->bHasAudio ? &flv->stAudioParam : nullptr);
    size_t tagLen =
        Mep_FlvFrameTag(tag, MEP_FLV_TAG_SCRIPT, static_cast<uint32_t>(bodyLen), 0, MEP_FLV_TRAILER_TAG_SIZE);
    return WriteBytes(flv, head, MEP_FLV_FILE_HEADER_LEN + tagLen);
}

// Logs under the name of the call that writes (call).
int Mep_FLVWriteVideoData(MepFlvObj *flv, const uint8_t *data, int32_t dataLen, uint64_t cts, uint32_t tagTime,
                          const char *call) {
    MepFlvTagBuf *buf = flv->pstVideoData;
    MepAccessUnit unit;
    Mep_WalkAccessUnit(data, dataLen, &flv->stAvcHead, &unit);
    if (unit.bSpsWithoutPps) {
        ENGINE_LOG_AT(call, ZAL_LOG_ERR, "No Nal after SPS");
        return MEM_OK;
    }
    if (unit.bNewSeqHead) {
        size_t bodyLen = Mep_FlvBuildAvcSeqHeader(TagBody(buf), TagBodyCap(buf), unit.stSps.pucNal, unit.stSps.iLen,
                                                  unit.stPps.pucNal, unit.stPps.iLen);
        if (bodyLen == 0) {
            LogTooLarge(call, __LINE__, static_cast<size_t>(unit.stSps.iLen) + static_cast<size_t>(unit.stPps.iLen));
            return MEM_OK;
        }
        if (WriteTag(flv, buf, MEP_FLV_TAG_VIDEO, bodyLen, tagTime) != MEM_OK) return MEM_FAILED;
        Mep_SeqHeadRemember(&flv->stAvcHead, &unit);
    }
    // Without its sequence header in the file, no decoder could use the picture.
    if (unit.bPictureUsable) {
        size_t bodyLen = Mep_FlvBuildAvcNalu(TagBody(buf), TagBodyCap(buf), unit, cts);
        if (bodyLen == 0) {
            LogTooLarge(call, __LINE__, static_cast<size_t>(unit.stSlices.iLen));
        } else {
            return WriteTag(flv, buf, MEP_FLV_TAG_VIDEO, bodyLen, tagTime);
        }
    }
    return MEM_OK;
}

int Mep_FLVWriteAudioData(MepFlvObj *flv, const uint8_t *data, int32_t dataLen, uint64_t pts, const char *call) {
    MepFlvTagBuf *buf = flv->pstAudioData;
    MepAdtsWalk walk;
    MepAdtsFrame frame;
    Mep_AdtsWalkStart(&walk, data, dataLen, pts);
    while (Mep_AdtsWalkNext(&walk, &frame)) {
        // Audio from before the start is dropped.
        if (frame.ullTime < flv->ullStartTs) continue;
        uint32_t tagTime = static_cast<uint32_t>(frame.ullTime - flv->ullStartTs);
        if (!buf->bSeqHeadSent) {
            flv->stAacConfig = frame.stConfig;
            Mep_FlvBuildAacSeqHeader(TagBody(buf), flv->stAacConfig);
            if (WriteTag(flv, buf, MEP_FLV_TAG_AUDIO, MEP_FLV_AAC_SEQ_HEAD_LEN, tagTime) != MEM_OK) return MEM_FAILED;
            buf->bSeqHeadSent = 1;
            continue;
        }
        size_t bodyLen = Mep_FlvBuildAacRaw(TagBody(buf), TagBodyCap(buf), flv->stAacConfig, frame);
        if (bodyLen == 0) {
            LogTooLarge(call, __LINE__, static_cast<size_t>(frame.iPayloadLen));
            continue;
        }
        if (WriteTag(flv, buf, MEP_FLV_TAG_AUDIO, bodyLen, tagTime) != MEM_OK) return MEM_FAILED;
    }
    return MEM_OK;
}

}  // namespace

MepFlvObj *Mep_FLVOpen(const char *pucFilePath) {
    if (pucFilePath == nullptr || pucFilePath[0] == '\0') return nullptr;
    FILE *file = fopen(pucFilePath, "wb");
    if (file == nullptr) return nullptr;
    void *memory = Zal_MallocClr(sizeof(MepFlvObj));
    if (memory == nullptr) {
        fclose(file);
        return nullptr;
    }
    MepFlvObj *flv = new (memory) MepFlvObj();
    if (Zal_MutexCreate(&flv->stMutex) != 0) {
        fclose(file);
        free(flv);
        return nullptr;
    }
    // Unbuffered, so that a failed write is seen at the tag that it tore.
    setvbuf(file, nullptr, _IONBF, 0);
    flv->pFile = file;
    flv->uiState.store(kStateOpen);
    return flv;
}

void Mep_FLVSetParam(MepFlvObj *hMepObj, int bAudio, int bVideo, const MemVideoParam *pstVideoParam,
                     const MemAudioParam *pstAudioParam) {
    if (hMepObj == nullptr) return;
    if (bVideo && hMepObj->pstVideoData == nullptr) hMepObj->pstVideoData = NewTagBuf(kVideoTagBufLen);
    if (bAudio && hMepObj->pstAudioData == nullptr) hMepObj->pstAudioData = NewTagBuf(kAudioTagBufLen);
    // A stream without its tag buffer cannot be recorded.
    hMepObj->bHasVideo = bVideo && hMepObj->pstVideoData != nullptr;
    hMepObj->bHasAudio = bAudio && hMepObj->pstAudioData != nullptr;
    if ((bVideo && !hMepObj->bHasVideo) || (bAudio && !hMepObj->bHasAudio)) {
        ENGINE_LOG(ZAL_LOG_ERR, "tag buffer allocation failed");
    }
    if (pstVideoParam != nullptr) hMepObj->stVideoParam = *pstVideoParam;
    if (pstAudioParam != nullptr) hMepObj->stAudioParam = *pstAudioParam;
}

int Mep_FLVWriteData(MepFlvObj *hMepObj, int iDataType, const uint8_t *pucData, int32_t iDataLen, uint64_t ullCts,
                     uint64_t ullPts) {
    if (hMepObj == nullptr || pucData == nullptr || iDataLen <= 0) return MEM_FAILED;
    if (iDataType != MEP_FLV_DATA_VIDEO && iDataType != MEP_FLV_DATA_AUDIO) return MEM_FAILED;
    bool video = iDataType == MEP_FLV_DATA_VIDEO;
    if (video ? !hMepObj->bHasVideo : !hMepObj->bHasAudio) return MEM_OK;
    if (hMepObj->uiState.load() == kStateClosed) return MEM_OK;

    Zal_MutexLock(&hMepObj->stMutex);
    uint32_t state = hMepObj->uiState.load();
    if (hMepObj->iWriteErrno != 0) {
        Zal_MutexUnLock(&hMepObj->stMutex);
        return MEM_FAILED;
    }
    int result = MEM_OK;
    if (state == kStateOpen) {
        bool starts = hMepObj->bHasVideo ? video && Mep_IsSpsFirst(pucData, iDataLen) : true;
        if (!starts) {
            Zal_MutexUnLock(&hMepObj->stMutex);
            return MEM_OK;
        }
        result = Mep_FLVWriteHeader(hMepObj);
        hMepObj->ullStartTs = ullPts;
        hMepObj->uiState.store(kStateWriting);
    } else if (state != kStateWriting) {
        Zal_MutexUnLock(&hMepObj->stMutex);
        return MEM_FAILED;
    }

    if (result == MEM_OK && video) {
        // Video before the start wraps around modulo 2^32, as the tag time does.
        result = Mep_FLVWriteVideoData(hMepObj, pucData, iDataLen, ullCts,
                                       static_cast<uint32_t>(ullPts - hMepObj->ullStartTs), __FUNCTION__);
    } else if (result == MEM_OK) {
        result = Mep_FLVWriteAudioData(hMepObj, pucData, iDataLen, ullPts, __FUNCTION__);
    }
    if (result != MEM_OK) FailWrites(hMepObj, __FUNCTION__);
    Zal_MutexUnLock(&hMepObj->stMutex);
    return result == MEM_OK ? MEM_OK : MEM_FAILED;
}

void Mep_FLVCloseAsync(MepFlvObj **phMepObj) {
    if (phMepObj == nullptr || *phMepObj == nullptr) return;
    MepFlvObj *flv = *phMepObj;
    Zal_MutexLock(&flv->stMutex);
    flv->uiState.store(kStateClosed);
    Zal_MutexUnLock(&flv->stMutex);
}

void Mep_FLVCloseSync(MepFlvObj **phMepObj) {
    if (phMepObj == nullptr || *phMepObj == nullptr) return;
    MepFlvObj *flv = *phMepObj;
    Zal_MutexLock(&flv->stMutex);
    flv->uiState.store(kStateClosed);
    fclose(flv->pFile);
    flv->pFile = nullptr;
    FreeTagBuf(flv->pstAudioData);
    FreeTagBuf(flv->pstVideoData);
    Zal_MutexUnLock(&flv->stMutex);
    Zal_MutexDelete(&flv->stMutex);
    flv->~MepFlvObj();
    free(flv);
    *phMepObj = nullptr;
}
