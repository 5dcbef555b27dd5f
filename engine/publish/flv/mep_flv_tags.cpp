#include "publish/flv/mep_flv_tags.h"

#include <cstring>
#include <librtmp/amf.h>

#include "publish/stream/byte_writer.h"

namespace {

// The AMF0 encoders take names as mutable AVal records but only read them.
AVal AmfText(const char *text) {
    AVal value;
    value.av_val = const_cast<char *>(text);
    value.av_len = static_cast<int>(std::strlen(text));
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

uint8_t RateCode(uint8_t sampleIdx) {
    switch (sampleIdx) {
    case 7: return 2;   // 22,050 Hz
    case 10: return 1;  // 11,025 Hz
    default: return 3;  // 44,100 Hz and every index not named
    }
}

}  // namespace

void Mep_FlvBuildFileHeader(uint8_t *out, int video, int audio) {
    out[0] = 'F';
    out[1] = 'L';
    out[2] = 'V';
    out[3] = 1;
    out[4] = static_cast<uint8_t>((video ? 0x01 : 0) | (audio ? 0x04 : 0));
    Mep_PutBe32(out + 5, 9);
    Mep_PutBe32(out + 9, 0);
}

size_t Mep_FlvFrameTag(uint8_t *tag, uint8_t tagType, uint32_t bodyLen, uint32_t time, MepFlvTrailer eTrailer) {
    tag[0] = tagType;
    Mep_PutBe24(tag + 1, bodyLen);
    Mep_PutBe24(tag + 4, time);
    tag[7] = static_cast<uint8_t>(time >> 24);
    Mep_PutBe24(tag + 8, 0);
    uint32_t tagLen = MEP_FLV_TAG_HEADER_LEN + bodyLen;
    Mep_PutBe32(tag + tagLen, eTrailer == MEP_FLV_TRAILER_TAG_SIZE ? tagLen : 0);
    return tagLen + MEP_FLV_TAG_TRAILER_LEN;
}

size_t Mep_FlvBuildMetaData(uint8_t *out, size_t cap, const MemVideoParam *videoParam,
                            const MemAudioParam *audioParam) {
    if (cap < MEP_FLV_METADATA_MAX_LEN) return 0;
    AmfWriter amf(out, cap);
    amf.String("onMetaData");
    amf.EcmaArrayStart(2 + (videoParam ? 4 : 0) + (audioParam ? 5 : 0));
    amf.Number("duration", 0);
    if (videoParam != nullptr) {
        amf.Number("width", videoParam->enc_width);
        amf.Number("height", videoParam->enc_height);
        amf.Number("videodatarate", videoParam->bitrate / 1024.0);
        amf.Number("videocodecid", 7);
    }
    if (audioParam != nullptr) {
        amf.Number("audiodatarate", audioParam->bitrate / 1024.0);
        amf.Number("audiosamplerate", audioParam->sample_rate);
        amf.Number("audiosamplesize", audioParam->fmt != 0 ? 16 : 8);
        amf.Boolean("stereo", audioParam->channels != 1);
        amf.Number("audiocodecid", 10);
    }
    amf.Number("filesize", 0);
    amf.ObjectEnd();
    return amf.Length(out);
}

size_t Mep_FlvBuildAvcSeqHeader(uint8_t *out, size_t cap, const uint8_t *sps, int32_t spsLen, const uint8_t *pps,
                                int32_t ppsLen) {
    // The lengths travel in 16 bits: a longer unit cannot be described.
    if (spsLen < 1 || spsLen > 0xFFFF || ppsLen < 0 || ppsLen > 0xFFFF) return 0;
    size_t spsSize = static_cast<size_t>(spsLen);
    size_t ppsSize = static_cast<size_t>(ppsLen);
    size_t bodyLen = MEP_FLV_AVC_SEQ_HEAD_OVERHEAD + spsSize + ppsSize;
    if (bodyLen > cap) return 0;

    uint8_t *p = out;
    *p++ = 0x17;
    *p++ = 0;
    Mep_PutBe24(p, 0);
    p += 3;
    *p++ = 1;
    // Profile, compatibility flags and level; an SPS too short to hold them gives zeros.
    for (size_t i = 1; i <= 3; ++i) *p++ = i < spsSize ? sps[i] : 0;
    *p++ = 0xFF;
    *p++ = 0xE1;
    Mep_PutBe16(p, static_cast<uint32_t>(spsSize));
    p += 2;
    std::memcpy(p, sps, spsSize);
    p += spsSize;
    *p++ = 1;
    Mep_PutBe16(p, static_cast<uint32_t>(ppsSize));
    p += 2;
    if (ppsSize != 0) std::memcpy(p, pps, ppsSize);
    return bodyLen;
}

void Mep_FlvBuildAvcNaluHead(uint8_t *out, bool keyFrame, uint64_t cts) {
    out[0] = keyFrame ? 0x17 : 0x27;
    out[1] = 1;
    Mep_PutBe24(out + 2, static_cast<uint32_t>(cts & 0xFFFFFF));
}

size_t Mep_FlvAppendNal(uint8_t *body, size_t cap, size_t bodyLen, const uint8_t *nal, int32_t nalLen) {
    if (nalLen < 1 || bodyLen > cap) return 0;
    size_t nalSize = static_cast<size_t>(nalLen);
    if (nalSize > cap - bodyLen || cap - bodyLen - nalSize < MEP_FLV_NAL_LENGTH_LEN) return 0;
    Mep_PutBe32(body + bodyLen, static_cast<uint32_t>(nalSize));
    std::memcpy(body + bodyLen + MEP_FLV_NAL_LENGTH_LEN, nal, nalSize);
    return bodyLen + MEP_FLV_NAL_LENGTH_LEN + nalSize;
}

size_t Mep_FlvAppendSlices(uint8_t *body, size_t cap, size_t bodyLen, const MepAccessUnit &unit) {
    const uint8_t *cursor = nullptr;
    int32_t nalLen = 0;
    const uint8_t *nal;
    bool any = false;
    while ((nal = Mep_NextSliceNal(&unit, &cursor, &nalLen)) != nullptr) {
        bodyLen = Mep_FlvAppendNal(body, cap, bodyLen, nal, nalLen);
        if (bodyLen == 0) return 0;
        any = true;
    }
    return any ? bodyLen : 0;
}

size_t Mep_FlvBuildAvcNalu(uint8_t *out, size_t cap, const MepAccessUnit &unit, uint64_t cts) {
    if (cap < MEP_FLV_AVC_VIDEO_HEAD_LEN) return 0;
    Mep_FlvBuildAvcNaluHead(out, unit.bKeyFrame, cts);
    return Mep_FlvAppendSlices(out, cap, MEP_FLV_AVC_VIDEO_HEAD_LEN, unit);
}

void Mep_FlvBuildAvcEndOfSeq(uint8_t *out) {
    static const uint8_t kEndOfSeq[MEP_FLV_AVC_END_OF_SEQ_LEN] = {0x17, 0x02, 0x00, 0x00, 0x00};
    std::memcpy(out, kEndOfSeq, sizeof(kEndOfSeq));
}

uint8_t Mep_FlvSoundByte(MepAacConfig config) {
    return static_cast<uint8_t>(0xA2 | (RateCode(config.ucSampleIdx) << 2) | (config.ucChannelCfg & 0x03));
}

void Mep_FlvBuildAacSeqHeader(uint8_t *out, MepAacConfig config) {
    out[0] = Mep_FlvSoundByte(config);
    out[1] = 0;
    Mep_AacBuildSpecificConfig(out + 2, config);
}

size_t Mep_FlvBuildAacRaw(uint8_t *out, size_t cap, MepAacConfig config, const MepAdtsFrame &frame) {
    if (frame.iPayloadLen < 0) return 0;
    size_t payload = static_cast<size_t>(frame.iPayloadLen);
    size_t bodyLen = MEP_FLV_AAC_RAW_HEAD_LEN + payload;
    if (bodyLen > cap) return 0;
    out[0] = Mep_FlvSoundByte(config);
    out[1] = 1;
    if (payload != 0) std::memcpy(out + MEP_FLV_AAC_RAW_HEAD_LEN, frame.pucPayload, payload);
    return bodyLen;
}
