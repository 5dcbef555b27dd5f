/*
 * Encodes I420 pictures with x264 functions looked up by name at run time. Open builds the
 * settings, allocates an input picture and lends its planes to the caller; encoding points that
 * input at the given planes and returns bytes in the library's own buffer. As x264 may give a
 * picture back on a later call, the user pairs travel with it in a heap record behind the opaque
 * pointer. Those records are also linked from the encoder's record, so that close can free the
 * ones that never came back.
 */
#include "media/h264/mem_x264_encode_record.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "media/h264/mem_h264_encode_param.h"
#include "platform/codec_entry_point.h"
#include "platform/engine_log.h"
#include "mem_sys.h"
#include "zal.h"

namespace {

using X264 = MemCodecLibrary<Mem_GetX264EncodeFunction>;

// The open call carries the library's API build in its name, so that a library of another build,
// whose records are laid out differently, is refused.
const char kEncoderOpenName[] = "x264_encoder_open_" ENGINE_X264_BUILD;

// x264 hands over a format and its arguments, so the line is built here first. Text beyond 1023
// characters is cut, and the result is still terminated.
void RouteX264Log(void *, int, const char *pcFormat, va_list args) {
    char line[1024];
    vsnprintf(line, sizeof line, pcFormat, args);
    Mem_LogCodecLine(kLogX264, line);
}

void Configure(x264_param_t &config, const MemH264EncodeParam &param) {
    config.i_threads = 1;
    config.b_sliced_threads = 0;
    config.b_deterministic = 0;
    config.i_sync_lookahead = 0;
    config.i_width = param.width;
    config.i_height = param.height;
    config.i_csp = X264_CSP_I420;
    config.i_level_idc = 31;
    config.i_frame_reference = 1;
    config.i_keyint_max = 2 * param.framerate;
    config.i_scenecut_threshold = 40;
    // A B-frame is coded after the later picture it refers to, so output can lag behind input and
    // the two timestamps of a picture can differ.
    config.i_bframe = 1;
    // The constant rate factor sets the quality, and the VBV fields below cap the bitrate.
    config.rc.i_rc_method = X264_RC_CRF;
    config.rc.f_rf_constant = 24.0f;
    // The library counts VBV sizes in kbit; the engine's kbit is 1024 bits.
    config.rc.i_vbv_max_bitrate = static_cast<int>(int64_t{param.bitrate} * 3 / 2 / 1024);
    // For 1536000 bits per second the cap above is 2250 and this size 1500. The cap is multiplied
    // in 64 bits because three times the bitrate may not fit an int.
    config.rc.i_vbv_buffer_size = param.bitrate / 1024;
    config.rc.b_mb_tree = 1;
    config.rc.i_lookahead = 0;
    // Repeats the parameter sets at key frames, so that a decoder can start at one without earlier
    // data.
    config.b_repeat_headers = 1;
    config.b_vfr_input = 0;
    config.i_fps_num = param.framerate;
    config.i_fps_den = 1;
    config.i_timebase_num = 1;
    config.i_timebase_den = 1000;
    config.pf_log = RouteX264Log;
}

void CleanPicture(x264_picture_t &picture) {
    auto *pictureClean = X264::Entry<decltype(x264_picture_clean)>("x264_picture_clean");
    if (pictureClean != nullptr) pictureClean(&picture);
}

bool PairCounts(const MemI420FrameEx &picture, int i) {
    return picture.user_word[i] != 0 && picture.user_data[i] != nullptr;
}

// Moves the picture's counting pairs onto a record that rides through the encoder with it.
// False when the record cannot be had; the picture is then unchanged.
bool TakeUserPairs(MemX264Encode &rec, MemI420FrameEx &picture, MemX264UserData **ppCarried) {
    *ppCarried = nullptr;
    // Having nothing to carry is a success with a null record, which spares the allocation.
    if (!PairCounts(picture, 0) && !PairCounts(picture, 1)) return true;
    auto *carried = static_cast<MemX264UserData *>(Zal_MallocClr(sizeof(MemX264UserData)));
    if (carried == nullptr) return false;
    for (int i = 0; i < 2; ++i) {
        if (!PairCounts(picture, i)) continue;
        carried->user_word[i] = picture.user_word[i];
        carried->user_data[i] = picture.user_data[i];
        // Cleared on the picture because the record carries the pair now; a caller reusing the
        // picture would otherwise send it twice.
        picture.user_word[i] = 0;
        picture.user_data[i] = nullptr;
    }
    carried->next = rec.held_user_data;
    rec.held_user_data = carried;
    *ppCarried = carried;
    return true;
}

// Walks the links themselves rather than the records, so the head needs no special case: removing
// the second of three writes the third into the first's next. Only the record is freed, not what
// its user pointers refer to.
void ForgetUserData(MemX264Encode &rec, MemX264UserData *carried) {
    for (MemX264UserData **link = &rec.held_user_data; *link != nullptr; link = &(*link)->next) {
        if (*link == carried) {
            *link = carried->next;
            break;
        }
    }
    free(carried);
}

void GiveUserPairs(MemX264Encode &rec, MemX264UserData *carried, MemEncodeFrame &out) {
    for (int i = 0; i < 2; ++i) {
        if (carried->user_word[i] == 0 || carried->user_data[i] == nullptr) continue;
        out.user_word[i] = carried->user_word[i];
        out.user_data[i] = carried->user_data[i];
    }
    ForgetUserData(rec, carried);
}

} // namespace

MemX264Encode *Mem_X264EncodeOpen(const MemH264EncodeParam *param, MemI420FrameEx *picture) {
    if (param == nullptr || picture == nullptr || !Mem_H264EncodeParamIsUsable(*param)) return nullptr;
    if (!Mem_H264SizeAccepted(MEM_X264_SIZE_LIMITS, param->width, param->height)) return nullptr;

    auto *defaultPreset = X264::Entry<decltype(x264_param_default_preset)>("x264_param_default_preset");
    x264_param_t config;
    if (defaultPreset == nullptr || defaultPreset(&config, "veryfast", nullptr) < 0) return nullptr;
    // The order matters: the preset fills the whole structure, these settings override parts of
    // it, and the profile then restricts the result.
    Configure(config, *param);
    auto *applyProfile = X264::Entry<decltype(x264_param_apply_profile)>("x264_param_apply_profile");
    if (applyProfile == nullptr || applyProfile(&config, "main") < 0) return nullptr;

    auto *pictureAlloc = X264::Entry<decltype(x264_picture_alloc)>("x264_picture_alloc");
    x264_picture_t input;
    if (pictureAlloc == nullptr || pictureAlloc(&input, config.i_csp, config.i_width, config.i_height) < 0)
        return nullptr;

    auto *encoderOpen = X264::Entry<decltype(x264_encoder_open)>(kEncoderOpenName);
    x264_t *encoder = encoderOpen != nullptr ? encoderOpen(&config) : nullptr;
    // The record is allocated only for an open encoder, so the one null test below covers a
    // missing function, a refused open and a failed allocation.
    auto *rec = encoder != nullptr ? static_cast<MemX264Encode *>(Zal_MallocClr(sizeof(MemX264Encode))) : nullptr;
    if (rec == nullptr) {
        auto *encoderClose = X264::Entry<decltype(x264_encoder_close)>("x264_encoder_close");
        if (encoder != nullptr && encoderClose != nullptr) encoderClose(encoder);
        CleanPicture(input);
        return nullptr;
    }
    rec->encoder = encoder;
    // Kept because a later rate change hands the library the complete settings again with a few
    // fields altered.
    rec->param = config;
    rec->input = input;
    for (int i = 0; i < 3; ++i) rec->allocated_plane[i] = input.img.plane[i];

    // The caller's picture is written only here, when nothing can fail any more. Its planes belong
    // to the input picture and are released at close.
    picture->width = param->width;
    picture->height = param->height;
    picture->y = input.img.plane[0];
    picture->u = input.img.plane[1];
    picture->v = input.img.plane[2];
    picture->stride_y = input.img.i_stride[0];
    picture->stride_u = input.img.i_stride[1];
    picture->stride_v = input.img.i_stride[2];
    return rec;
}

void Mem_X264EncodeClose(MemX264Encode **pp) {
    if (pp == nullptr || *pp == nullptr) return;
    MemX264Encode *rec = *pp;
    auto *encoderClose = X264::Entry<decltype(x264_encoder_close)>("x264_encoder_close");
    // Closed before the user data is freed, since pictures still inside the encoder carry pointers
    // to those records.
    if (encoderClose != nullptr) encoderClose(rec->encoder);
    // Encoding points the input planes at the caller's picture; release the planes allocated at open.
    for (int i = 0; i < 3; ++i) rec->input.img.plane[i] = rec->allocated_plane[i];
    CleanPicture(rec->input);
    // Pictures the encoder still held are dropped with it, and with them their user data.
    while (rec->held_user_data != nullptr) ForgetUserData(*rec, rec->held_user_data);
    free(rec);
    *pp = nullptr;
}

int Mem_X264EncodeSetRates(MemX264Encode *rec, uint32_t bitrate, uint32_t framerate) {
    if (rec == nullptr) return MEM_FAILED;
    auto *encoderReconfig = X264::Entry<decltype(x264_encoder_reconfig)>("x264_encoder_reconfig");
    if (encoderReconfig == nullptr) return MEM_FAILED;
    // Rounds down to whole units of 1024 bits: 1000000 gives 976.
    const int kbit = static_cast<int>(bitrate / 1024);
    rec->param.rc.i_bitrate = kbit;
    rec->param.rc.i_vbv_max_bitrate = kbit;
    rec->param.rc.i_vbv_buffer_size = kbit;
    rec->param.i_fps_num = static_cast<int>(framerate);
    encoderReconfig(rec->encoder, &rec->param);
    return MEM_OK;
}

int Mem_X264Encode(MemX264Encode *rec, MemI420FrameEx *picture, int64_t timestamp, MemEncodeFrame *out) {
    if (rec == nullptr || picture == nullptr || out == nullptr) return MEM_FAILED;
    auto *encoderEncode = X264::Entry<decltype(x264_encoder_encode)>("x264_encoder_encode");
    if (encoderEncode == nullptr) return MEM_FAILED;

    // Only the plane pointers are replaced. The strides stay those handed out at open, so the
    // given planes must use the same layout.
    rec->input.img.plane[0] = picture->y;
    rec->input.img.plane[1] = picture->u;
    rec->input.img.plane[2] = picture->v;
    rec->input.i_pts = timestamp;
    rec->input.i_dts = timestamp;
    MemX264UserData *carried = nullptr;
    // On failure nothing has gone to the encoder and the picture still has its pairs.
    if (!TakeUserPairs(*rec, *picture, &carried)) return MEM_FAILED;
    rec->input.opaque = carried;

    x264_nal_t *nals = nullptr;
    int nalCount = 0;
    // The output describes the picture that came out, which may be one from an earlier call. The
    // input planes are copied during the call, so the caller may refill them even if the picture
    // is held.
    const int size = encoderEncode(rec->encoder, &nals, &nalCount, &rec->input, &rec->output);
    // 0: the picture is held back and its user data travels on with it; negative: failure.
    if (size == 0) return MEM_H264_PICTURE_HELD;
    if (size < 0 || nalCount <= 0) return MEM_FAILED;

    // The NAL units of one call lie one after another in the library's buffer.
    out->data = nals[0].p_payload;
    // The size returned by the encoder is the total of the NAL units, so pointer and size cover
    // the whole picture.
    out->size = static_cast<uint32_t>(size);
    // A picture shown at 80 and decoded at 40 gets 40 here.
    out->cts = rec->output.i_pts - rec->output.i_dts;
    out->pts = rec->output.i_pts;
    if (rec->output.opaque != nullptr) {
        GiveUserPairs(*rec, static_cast<MemX264UserData *>(rec->output.opaque), *out);
        // The record was freed just above, so its address must not stay behind.
        rec->output.opaque = nullptr;
    }
    return MEM_OK;
}
