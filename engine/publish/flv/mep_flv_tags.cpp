#include "publish/flv/mep_flv_tags.h"

#include <cstring>
#include <librtmp/amf.h>

#include "publish/stream/byte_writer.h"

namespace {

// The AMF0 encoders take names as mutable AVal records but only read them.
AVal AmfText(const char *pcText) {
    AVal value;
    value.av_val = const_cast<char *>(pcText);
    value.av_len = static_cast<int>(std::strlen(pcText));
    return value;
}

class AmfWriter {
public:
    AmfWriter(uint8_t *pucOut, size_t uiCap)
        : pcPos_(reinterpret_cast<char *>(pucOut)), pcEnd_(reinterpret_cast<char *>(pucOut) + uiCap) {}

    void String(const char *pcText) {
        AVal text = AmfText(pcText);
        if (pcPos_ != nullptr) pcPos_ = AMF_EncodeString(pcPos_, pcEnd_, &text);
    }
    void Number(const char *pcName, double dValue) {
        AVal name = AmfText(pcName);
        if (pcPos_ != nullptr) pcPos_ = AMF_EncodeNamedNumber(pcPos_, pcEnd_, &name, dValue);
    }
    void Boolean(const char *pcName, bool bValue) {
        AVal name = AmfText(pcName);
        if (pcPos_ != nullptr) pcPos_ = AMF_EncodeNamedBoolean(pcPos_, pcEnd_, &name, bValue ? 1 : 0);
    }
    void EcmaArrayStart(uint32_t uiCount) {
        if (pcPos_ != nullptr && pcEnd_ - pcPos_ >= 5) {
            *pcPos_++ = AMF_ECMA_ARRAY;
            pcPos_ = AMF_EncodeInt32(pcPos_, pcEnd_, static_cast<int>(uiCount));
        } else {
            pcPos_ = nullptr;
        }
    }
    void ObjectEnd() {
        if (pcPos_ != nullptr) pcPos_ = AMF_EncodeInt24(pcPos_, pcEnd_, AMF_OBJECT_END);
    }
    // Bytes written, or 0 when something did not fit.
    size_t Length(const uint8_t *pucOut) const {
        return pcPos_ == nullptr ? 0 : static_cast<size_t>(reinterpret_cast<const uint8_t *>(pcPos_) - pucOut);
    }

private:
    char *pcPos_;
    char *pcEnd_;
};

uint8_t RateCode(uint8_t ucSampleIdx) {
    switch (ucSampleIdx) {
    case 7: return 2;   // 22,050 Hz
    case 10: return 1;  // 11,025 Hz
    default: return 3;  // 44,100 Hz and every index not named
    }
}

}  // namespace

void Mep_FlvBuildFileHeader(uint8_t *pucOut, int bVideo, int bAudio) {
    pucOut[0] = 'F';
    pucOut[1] = 'L';
    pucOut[2] = 'V';
    pucOut[3] = 1;
    pucOut[4] = static_cast<uint8_t>((bVideo ? 0x01 : 0) | (bAudio ? 0x04 : 0));
    Mep_PutBe32(pucOut + 5, 9);
    Mep_PutBe32(pucOut + 9, 0);
}

size_t Mep_FlvFrameTag(uint8_t *pucTag, uint8_t ucTagType, uint32_t uiBodyLen, uint32_t uiTime,
                       MepFlvTrailer eTrailer) {
    pucTag[0] = ucTagType;
    Mep_PutBe24(pucTag + 1, uiBodyLen);
    Mep_PutBe24(pucTag + 4, uiTime);
    pucTag[7] = static_cast<uint8_t>(uiTime >> 24);
    Mep_PutBe24(pucTag + 8, 0);
    uint32_t uiTagLen = MEP_FLV_TAG_HEADER_LEN + uiBodyLen;
    Mep_PutBe32(pucTag + uiTagLen, eTrailer == MEP_FLV_TRAILER_TAG_SIZE ? uiTagLen : 0);
    return uiTagLen + MEP_FLV_TAG_TRAILER_LEN;
}

size_t Mep_FlvBuildMetaData(uint8_t *pucOut, size_t uiCap, const MemVideoParam *pstVideoParam,
                            const MemAudioParam *pstAudioParam) {
    if (uiCap < MEP_FLV_METADATA_MAX_LEN) return 0;
    AmfWriter amf(pucOut, uiCap);
    amf.String("onMetaData");
    amf.EcmaArrayStart(2 + (pstVideoParam ? 4 : 0) + (pstAudioParam ? 5 : 0));
    amf.Number("duration", 0);
    if (pstVideoParam != nullptr) {
        amf.Number("width", pstVideoParam->enc_width);
        amf.Number("height", pstVideoParam->enc_height);
        amf.Number("videodatarate", pstVideoParam->bitrate / 1024.0);
        amf.Number("videocodecid", 7);
    }
    if (pstAudioParam != nullptr) {
        amf.Number("audiodatarate", pstAudioParam->bitrate / 1024.0);
        amf.Number("audiosamplerate", pstAudioParam->sample_rate);
        amf.Number("audiosamplesize", pstAudioParam->fmt != 0 ? 16 : 8);
        amf.Boolean("stereo", pstAudioParam->channels != 1);
        amf.Number("audiocodecid", 10);
    }
    amf.Number("filesize", 0);
    amf.ObjectEnd();
    return amf.Length(pucOut);
}

size_t Mep_FlvBuildAvcSeqHeader(uint8_t *pucOut, size_t uiCap, const uint8_t *pucSps, int32_t iSpsLen,
                                const uint8_t *pucPps, int32_t iPpsLen) {
    // The lengths travel in 16 bits: a longer unit cannot be described.
    if (iSpsLen < 1 || iSpsLen > 0xFFFF || iPpsLen < 0 || iPpsLen > 0xFFFF) return 0;
    size_t uiSps = static_cast<size_t>(iSpsLen);
    size_t uiPps = static_cast<size_t>(iPpsLen);
    size_t uiBodyLen = MEP_FLV_AVC_SEQ_HEAD_OVERHEAD + uiSps + uiPps;
    if (uiBodyLen > uiCap) return 0;

    uint8_t *p = pucOut;
    *p++ = 0x17;
    *p++ = 0;
    Mep_PutBe24(p, 0);
    p += 3;
    *p++ = 1;
    // Profile, compatibility flags and level; an SPS too short to hold them gives zeros.
    for (size_t i = 1; i <= 3; ++i) *p++ = i < uiSps ? pucSps[i] : 0;
    *p++ = 0xFF;
    *p++ = 0xE1;
    Mep_PutBe16(p, static_cast<uint32_t>(uiSps));
    p += 2;
    std::memcpy(p, pucSps, uiSps);
    p += uiSps;
    *p++ = 1;
    Mep_PutBe16(p, static_cast<uint32_t>(uiPps));
    p += 2;
    if (uiPps != 0) std::memcpy(p, pucPps, uiPps);
    return uiBodyLen;
}

void Mep_FlvBuildAvcNaluHead(uint8_t *pucOut, bool bKeyFrame, uint64_t ullCts) {
    pucOut[0] = bKeyFrame ? 0x17 : 0x27;
    pucOut[1] = 1;
    Mep_PutBe24(pucOut + 2, static_cast<uint32_t>(ullCts & 0xFFFFFF));
}

size_t Mep_FlvAppendNal(uint8_t *pucBody, size_t uiCap, size_t uiBodyLen, const uint8_t *pucNal, int32_t iNalLen) {
    if (iNalLen < 1 || uiBodyLen > uiCap) return 0;
    size_t uiNal = static_cast<size_t>(iNalLen);
    if (uiNal > uiCap - uiBodyLen || uiCap - uiBodyLen - uiNal < MEP_FLV_NAL_LENGTH_LEN) return 0;
    Mep_PutBe32(pucBody + uiBodyLen, static_cast<uint32_t>(uiNal));
    std::memcpy(pucBody + uiBodyLen + MEP_FLV_NAL_LENGTH_LEN, pucNal, uiNal);
    return uiBodyLen + MEP_FLV_NAL_LENGTH_LEN + uiNal;
}

size_t Mep_FlvAppendSlices(uint8_t *pucBody, size_t uiCap, size_t uiBodyLen, const MepAccessUnit &stUnit) {
    const uint8_t *pucCursor = nullptr;
    int32_t iNalLen = 0;
    const uint8_t *pucNal;
    bool bAny = false;
    while ((pucNal = Mep_NextSliceNal(&stUnit, &pucCursor, &iNalLen)) != nullptr) {
        uiBodyLen = Mep_FlvAppendNal(pucBody, uiCap, uiBodyLen, pucNal, iNalLen);
        if (uiBodyLen == 0) return 0;
        bAny = true;
    }
    return bAny ? uiBodyLen : 0;
}

size_t Mep_FlvBuildAvcNalu(uint8_t *pucOut, size_t uiCap, const MepAccessUnit &stUnit, uint64_t ullCts) {
    if (uiCap < MEP_FLV_AVC_VIDEO_HEAD_LEN) return 0;
    Mep_FlvBuildAvcNaluHead(pucOut, stUnit.bKeyFrame, ullCts);
    return Mep_FlvAppendSlices(pucOut, uiCap, MEP_FLV_AVC_VIDEO_HEAD_LEN, stUnit);
}

void Mep_FlvBuildAvcEndOfSeq(uint8_t *pucOut) {
    static const uint8_t kEndOfSeq[MEP_FLV_AVC_END_OF_SEQ_LEN] = {0x17, 0x02, 0x00, 0x00, 0x00};
    std::memcpy(pucOut, kEndOfSeq, sizeof(kEndOfSeq));
}

uint8_t Mep_FlvSoundByte(MepAacConfig stConfig) {
    return static_cast<uint8_t>(0xA2 | (RateCode(stConfig.ucSampleIdx) << 2) | (stConfig.ucChannelCfg & 0x03));
}

void Mep_FlvBuildAacSeqHeader(uint8_t *pucOut, MepAacConfig stConfig) {
    pucOut[0] = Mep_FlvSoundByte(stConfig);
    pucOut[1] = 0;
    Mep_AacBuildSpecificConfig(pucOut + 2, stConfig);
}

size_t Mep_FlvBuildAacRaw(uint8_t *pucOut, size_t uiCap, MepAacConfig stConfig, const MepAdtsFrame &stFrame) {
    if (stFrame.iPayloadLen < 0) return 0;
    size_t uiPayload = static_cast<size_t>(stFrame.iPayloadLen);
    size_t uiBodyLen = MEP_FLV_AAC_RAW_HEAD_LEN + uiPayload;
    if (uiBodyLen > uiCap) return 0;
    pucOut[0] = Mep_FlvSoundByte(stConfig);
    pucOut[1] = 1;
    if (uiPayload != 0) std::memcpy(pucOut + MEP_FLV_AAC_RAW_HEAD_LEN, stFrame.pucPayload, uiPayload);
    return uiBodyLen;
}
