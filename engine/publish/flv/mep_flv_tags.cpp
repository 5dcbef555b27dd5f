#include "publish/flv/mep_flv_tags.h"

#include <cstring>
#include <librtmp/amf.h>

namespace {

void PutBe16(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

void PutBe24(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 16);
    PutBe16(p + 1, v);
}

void PutBe32(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    PutBe24(p + 1, v);
}

/* The AMF0 encoders take names as mutable AVal records but only read them. */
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
    /* Bytes written, or 0 when something did not fit. */
    size_t Length(const uint8_t *pucOut) const {
        return pcPos_ == nullptr ? 0 : static_cast<size_t>(reinterpret_cast<const uint8_t *>(pcPos_) - pucOut);
    }

private:
    char *pcPos_;
    char *pcEnd_;
};

uint8_t RateCode(uint8_t ucSampleIdx) {
    switch (ucSampleIdx) {
    case 7: return 2;  /* 22,050 Hz */
    case 10: return 1; /* 11,025 Hz */
    default: return 3; /* 44,100 Hz and every index not named */
    }
}

} // namespace

void Mep_FlvBuildFileHeader(uint8_t *pucOut, int bVideo, int bAudio) {
    pucOut[0] = 'F';
    pucOut[1] = 'L';
    pucOut[2] = 'V';
    pucOut[3] = 1;
    pucOut[4] = static_cast<uint8_t>((bVideo ? 0x01 : 0) | (bAudio ? 0x04 : 0));
    PutBe32(pucOut + 5, 9);
    PutBe32(pucOut + 9, 0);
}

size_t Mep_FlvFrameTag(uint8_t *pucTag, uint8_t ucTagType, uint32_t uiBodyLen, uint32_t uiTime,
                       MepFlvTrailer eTrailer) {
    pucTag[0] = ucTagType;
    PutBe24(pucTag + 1, uiBodyLen);
    PutBe24(pucTag + 4, uiTime);
    pucTag[7] = static_cast<uint8_t>(uiTime >> 24);
    PutBe24(pucTag + 8, 0);
    uint32_t uiTagLen = MEP_FLV_TAG_HEADER_LEN + uiBodyLen;
    PutBe32(pucTag + uiTagLen, eTrailer == MEP_FLV_TRAILER_TAG_SIZE ? uiTagLen : 0);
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
    /* The lengths travel in 16 bits: a longer unit cannot be described. */
    if (iSpsLen < 1 || iSpsLen > 0xFFFF || iPpsLen < 0 || iPpsLen > 0xFFFF) return 0;
    size_t uiSps = static_cast<size_t>(iSpsLen);
    size_t uiPps = static_cast<size_t>(iPpsLen);
    size_t uiBodyLen = MEP_FLV_AVC_SEQ_HEAD_OVERHEAD + uiSps + uiPps;
    if (uiBodyLen > uiCap) return 0;

    uint8_t *p = pucOut;
    *p++ = 0x17;
    *p++ = 0;
    PutBe24(p, 0);
    p += 3;
    *p++ = 1;
    /* Profile, compatibility flags and level; an SPS too short to hold them gives zeros. */
    for (size_t i = 1; i <= 3; ++i) *p++ = i < uiSps ? pucSps[i] : 0;
    *p++ = 0xFF;
    *p++ = 0xE1;
    PutBe16(p, static_cast<uint32_t>(uiSps));
    p += 2;
    std::memcpy(p, pucSps, uiSps);
    p += uiSps;
    *p++ = 1;
    PutBe16(p, static_cast<uint32_t>(uiPps));
    p += 2;
    if (uiPps != 0) std::memcpy(p, pucPps, uiPps);
    return uiBodyLen;
}

size_t Mep_FlvBuildAvcNalu(uint8_t *pucOut, size_t uiCap, const uint8_t *pucSlice, int32_t iSliceLen,
                           uint64_t ullCts) {
    if (iSliceLen < 1) return 0;
    size_t uiSlice = static_cast<size_t>(iSliceLen);
    if (uiSlice > uiCap || uiCap - uiSlice < MEP_FLV_AVC_NALU_HEAD_LEN) return 0;
    pucOut[0] = Mep_NalType(pucSlice) == MEP_NAL_IDR ? 0x17 : 0x27;
    pucOut[1] = 1;
    PutBe24(pucOut + 2, static_cast<uint32_t>(ullCts & 0xFFFFFF));
    PutBe32(pucOut + 5, static_cast<uint32_t>(uiSlice));
    std::memcpy(pucOut + MEP_FLV_AVC_NALU_HEAD_LEN, pucSlice, uiSlice);
    return MEP_FLV_AVC_NALU_HEAD_LEN + uiSlice;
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
    pucOut[2] = static_cast<uint8_t>(((stConfig.ucProfile + 1) << 3) | (stConfig.ucSampleIdx >> 1));
    pucOut[3] = static_cast<uint8_t>(((stConfig.ucSampleIdx & 1) << 7) | (stConfig.ucChannelCfg << 3));
}

size_t Mep_FlvBuildAacRaw(uint8_t *pucOut, size_t uiCap, MepAacConfig stConfig, const uint8_t *pucAdtsFrame,
                          int32_t iFrameLen) {
    if (iFrameLen < MEP_ADTS_HEADER_LEN) return 0;
    size_t uiPayload = static_cast<size_t>(iFrameLen - MEP_ADTS_HEADER_LEN);
    size_t uiBodyLen = MEP_FLV_AAC_RAW_HEAD_LEN + uiPayload;
    if (uiBodyLen > uiCap) return 0;
    pucOut[0] = Mep_FlvSoundByte(stConfig);
    pucOut[1] = 1;
    if (uiPayload != 0) std::memcpy(pucOut + MEP_FLV_AAC_RAW_HEAD_LEN, pucAdtsFrame + MEP_ADTS_HEADER_LEN, uiPayload);
    return uiBodyLen;
}
