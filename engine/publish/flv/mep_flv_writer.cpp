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

MepFlvTagBuf *NewTagBuf(size_t uiLen) {
    MepFlvTagBuf *pstBuf = static_cast<MepFlvTagBuf *>(Zal_MallocClr(sizeof(MepFlvTagBuf)));
    if (pstBuf == nullptr) return nullptr;
    pstBuf->pucTagBuf = static_cast<uint8_t *>(Zal_MallocClr(uiLen));
    if (pstBuf->pucTagBuf == nullptr) {
        free(pstBuf);
        return nullptr;
    }
    pstBuf->uiTagBufLen = uiLen;
    return pstBuf;
}

void FreeTagBuf(MepFlvTagBuf *&pstBuf) {
    if (pstBuf == nullptr) return;
    free(pstBuf->pucTagBuf);
    free(pstBuf);
    pstBuf = nullptr;
}

uint8_t *TagBody(MepFlvTagBuf *pstBuf) { return pstBuf->pucTagBuf + MEP_FLV_TAG_HEADER_LEN; }

size_t TagBodyCap(const MepFlvTagBuf *pstBuf) { return pstBuf->uiTagBufLen - MEP_FLV_TAG_OVERHEAD; }

// The file is unbuffered: a short count here is what reached the file.
int WriteBytes(MepFlvObj *pstMepObj, const uint8_t *pucBytes, size_t uiLen) {
    errno = 0;
    if (fwrite(pucBytes, 1, uiLen, pstMepObj->pFile) != uiLen) {
        pstMepObj->iWriteErrno = errno != 0 ? errno : EIO;
        return MEM_FAILED;
    }
    pstMepObj->ullWholeLen += uiLen;
    return MEM_OK;
}

// Frames the body that stands in the tag buffer and writes the whole tag at once.
int WriteTag(MepFlvObj *pstMepObj, MepFlvTagBuf *pstBuf, uint8_t ucTagType, size_t uiBodyLen, uint32_t uiTime) {
    size_t uiTagLen = Mep_FlvFrameTag(pstBuf->pucTagBuf, ucTagType, static_cast<uint32_t>(uiBodyLen), uiTime,
                                      MEP_FLV_TRAILER_TAG_SIZE);
    return WriteBytes(pstMepObj, pstBuf->pucTagBuf, uiTagLen);
}

// A tag torn by a full disk would leave the file unreadable from there on: the file is cut back to its
// last whole tag, and the writer writes nothing more.
void FailWrites(MepFlvObj *pstMepObj, const char *pcCall) {
    bool bCut = ftruncate(fileno(pstMepObj->pFile), static_cast<off_t>(pstMepObj->ullWholeLen)) == 0;
    ENGINE_LOG_AT(pcCall, ZAL_LOG_ERR,
                  "write failed (%s): no further writes, the file ends at its last whole tag (%llu bytes%s)",
                  std::strerror(pstMepObj->iWriteErrno), static_cast<unsigned long long>(pstMepObj->ullWholeLen),
                  bCut ? "" : ", not cut back");
}

void LogTooLarge(const char *pcFunc, int iLine, size_t uiUnitLen) {
    Zal_LogPrintf(pcFunc, iLine, kLogModule, ZAL_LOG_ERR, "unit of %zu bytes does not fit the tag buffer, dropped",
                  uiUnitLen);
}

int Mep_FLVWriteHeader(MepFlvObj *pstMepObj) {
    uint8_t aucHead[MEP_FLV_FILE_HEADER_LEN + MEP_FLV_TAG_OVERHEAD + MEP_FLV_METADATA_MAX_LEN];
    Mep_FlvBuildFileHeader(aucHead, pstMepObj->bHasVideo, pstMepObj->bHasAudio);
    Mep_SeqHeadReset(&pstMepObj->stAvcHead);
    if (pstMepObj->pstAudioData != nullptr) pstMepObj->pstAudioData->bSeqHeadSent = 0;

    uint8_t *pucTag = aucHead + MEP_FLV_FILE_HEADER_LEN;
    size_t uiBodyLen = Mep_FlvBuildMetaData(pucTag + MEP_FLV_TAG_HEADER_LEN, MEP_FLV_METADATA_MAX_LEN,
                                            pstMepObj->bHasVideo ? &pstMepObj->stVideoParam : nullptr,
                                            pstMepObj->bHasAudio ? &pstMepObj->stAudioParam : nullptr);
    size_t uiTagLen = Mep_FlvFrameTag(pucTag, MEP_FLV_TAG_SCRIPT, static_cast<uint32_t>(uiBodyLen), 0,
                                      MEP_FLV_TRAILER_TAG_SIZE);
    return WriteBytes(pstMepObj, aucHead, MEP_FLV_FILE_HEADER_LEN + uiTagLen);
}

// Logs under the name of the call that writes (pcCall).
int Mep_FLVWriteVideoData(MepFlvObj *pstMepObj, const uint8_t *pucData, int32_t iDataLen, uint64_t ullCts,
                          uint32_t uiTime, const char *pcCall) {
    MepFlvTagBuf *pstBuf = pstMepObj->pstVideoData;
    MepAccessUnit stUnit;
    Mep_WalkAccessUnit(pucData, iDataLen, &pstMepObj->stAvcHead, &stUnit);
    if (stUnit.bSpsWithoutPps) {
        ENGINE_LOG_AT(pcCall, ZAL_LOG_ERR, "No Nal after SPS");
        return MEM_OK;
    }
    if (stUnit.bNewSeqHead) {
        size_t uiBodyLen = Mep_FlvBuildAvcSeqHeader(TagBody(pstBuf), TagBodyCap(pstBuf), stUnit.stSps.pucNal,
                                                    stUnit.stSps.iLen, stUnit.stPps.pucNal, stUnit.stPps.iLen);
        if (uiBodyLen == 0) {
            LogTooLarge(pcCall, __LINE__,
                        static_cast<size_t>(stUnit.stSps.iLen) + static_cast<size_t>(stUnit.stPps.iLen));
            return MEM_OK;
        }
        if (WriteTag(pstMepObj, pstBuf, MEP_FLV_TAG_VIDEO, uiBodyLen, uiTime) != MEM_OK) return MEM_FAILED;
        Mep_SeqHeadRemember(&pstMepObj->stAvcHead, &stUnit);
    }
    // Without its sequence header in the file, no decoder could use the picture.
    if (stUnit.bPictureUsable) {
        size_t uiBodyLen = Mep_FlvBuildAvcNalu(TagBody(pstBuf), TagBodyCap(pstBuf), stUnit, ullCts);
        if (uiBodyLen == 0) {
            LogTooLarge(pcCall, __LINE__, static_cast<size_t>(stUnit.stSlices.iLen));
        } else {
            return WriteTag(pstMepObj, pstBuf, MEP_FLV_TAG_VIDEO, uiBodyLen, uiTime);
        }
    }
    return MEM_OK;
}

int Mep_FLVWriteAudioData(MepFlvObj *pstMepObj, const uint8_t *pucData, int32_t iDataLen, uint64_t ullPts,
                          const char *pcCall) {
    MepFlvTagBuf *pstBuf = pstMepObj->pstAudioData;
    MepAdtsWalk stWalk;
    MepAdtsFrame stFrame;
    Mep_AdtsWalkStart(&stWalk, pucData, iDataLen, ullPts);
    while (Mep_AdtsWalkNext(&stWalk, &stFrame)) {
        // Audio from before the start is dropped.
        if (stFrame.ullTime < pstMepObj->ullStartTs) continue;
        uint32_t uiTime = static_cast<uint32_t>(stFrame.ullTime - pstMepObj->ullStartTs);
        if (!pstBuf->bSeqHeadSent) {
            pstMepObj->stAacConfig = stFrame.stConfig;
            Mep_FlvBuildAacSeqHeader(TagBody(pstBuf), pstMepObj->stAacConfig);
            if (WriteTag(pstMepObj, pstBuf, MEP_FLV_TAG_AUDIO, MEP_FLV_AAC_SEQ_HEAD_LEN, uiTime) != MEM_OK)
                return MEM_FAILED;
            pstBuf->bSeqHeadSent = 1;
            continue;
        }
        size_t uiBodyLen = Mep_FlvBuildAacRaw(TagBody(pstBuf), TagBodyCap(pstBuf), pstMepObj->stAacConfig, stFrame);
        if (uiBodyLen == 0) {
            LogTooLarge(pcCall, __LINE__, static_cast<size_t>(stFrame.iPayloadLen));
            continue;
        }
        if (WriteTag(pstMepObj, pstBuf, MEP_FLV_TAG_AUDIO, uiBodyLen, uiTime) != MEM_OK) return MEM_FAILED;
    }
    return MEM_OK;
}

}  // namespace

MepFlvObj *Mep_FLVOpen(const char *pucFilePath) {
    if (pucFilePath == nullptr || pucFilePath[0] == '\0') return nullptr;
    FILE *pFile = fopen(pucFilePath, "wb");
    if (pFile == nullptr) return nullptr;
    void *pvMem = Zal_MallocClr(sizeof(MepFlvObj));
    if (pvMem == nullptr) {
        fclose(pFile);
        return nullptr;
    }
    MepFlvObj *pstMepObj = new (pvMem) MepFlvObj();
    if (Zal_MutexCreate(&pstMepObj->stMutex) != 0) {
        fclose(pFile);
        free(pstMepObj);
        return nullptr;
    }
    // Unbuffered, so that a failed write is seen at the tag that it tore.
    setvbuf(pFile, nullptr, _IONBF, 0);
    pstMepObj->pFile = pFile;
    pstMepObj->uiState.store(kStateOpen);
    return pstMepObj;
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
    bool bVideo = iDataType == MEP_FLV_DATA_VIDEO;
    if (bVideo ? !hMepObj->bHasVideo : !hMepObj->bHasAudio) return MEM_OK;
    if (hMepObj->uiState.load() == kStateClosed) return MEM_OK;

    Zal_MutexLock(&hMepObj->stMutex);
    uint32_t uiState = hMepObj->uiState.load();
    if (hMepObj->iWriteErrno != 0) {
        Zal_MutexUnLock(&hMepObj->stMutex);
        return MEM_FAILED;
    }
    int iResult = MEM_OK;
    if (uiState == kStateOpen) {
        bool bStarts = hMepObj->bHasVideo ? bVideo && Mep_IsSpsFirst(pucData, iDataLen) : true;
        if (!bStarts) {
            Zal_MutexUnLock(&hMepObj->stMutex);
            return MEM_OK;
        }
        iResult = Mep_FLVWriteHeader(hMepObj);
        hMepObj->ullStartTs = ullPts;
        hMepObj->uiState.store(kStateWriting);
    } else if (uiState != kStateWriting) {
        Zal_MutexUnLock(&hMepObj->stMutex);
        return MEM_FAILED;
    }

    if (iResult == MEM_OK && bVideo) {
        // Video before the start wraps around modulo 2^32, as the tag time does.
        iResult = Mep_FLVWriteVideoData(hMepObj, pucData, iDataLen, ullCts,
                                        static_cast<uint32_t>(ullPts - hMepObj->ullStartTs), __FUNCTION__);
    } else if (iResult == MEM_OK) {
        iResult = Mep_FLVWriteAudioData(hMepObj, pucData, iDataLen, ullPts, __FUNCTION__);
    }
    if (iResult != MEM_OK) FailWrites(hMepObj, __FUNCTION__);
    Zal_MutexUnLock(&hMepObj->stMutex);
    return iResult == MEM_OK ? MEM_OK : MEM_FAILED;
}

void Mep_FLVCloseAsync(MepFlvObj **phMepObj) {
    if (phMepObj == nullptr || *phMepObj == nullptr) return;
    MepFlvObj *pstMepObj = *phMepObj;
    Zal_MutexLock(&pstMepObj->stMutex);
    pstMepObj->uiState.store(kStateClosed);
    Zal_MutexUnLock(&pstMepObj->stMutex);
}

void Mep_FLVCloseSync(MepFlvObj **phMepObj) {
    if (phMepObj == nullptr || *phMepObj == nullptr) return;
    MepFlvObj *pstMepObj = *phMepObj;
    Zal_MutexLock(&pstMepObj->stMutex);
    pstMepObj->uiState.store(kStateClosed);
    fclose(pstMepObj->pFile);
    pstMepObj->pFile = nullptr;
    FreeTagBuf(pstMepObj->pstAudioData);
    FreeTagBuf(pstMepObj->pstVideoData);
    Zal_MutexUnLock(&pstMepObj->stMutex);
    Zal_MutexDelete(&pstMepObj->stMutex);
    pstMepObj->~MepFlvObj();
    free(pstMepObj);
    *phMepObj = nullptr;
}
