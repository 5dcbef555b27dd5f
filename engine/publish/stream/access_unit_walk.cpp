#include "publish/stream/access_unit_walk.h"

#include <cstring>

#include "publish/stream/mep_es_scan.h"

namespace {

bool SameUnit(const MepNalRef &unit, const uint8_t *kept, int32_t keptLen) {
    return unit.pucNal != nullptr && unit.iLen == keptLen &&
           std::memcmp(unit.pucNal, kept, static_cast<size_t>(keptLen)) == 0;
}

// A parameter set too long to be kept can never be compared: it always counts as changed. An SPS without
// a unit behind it is compared alone.
bool SameAsLastHeader(const MepAccessUnit &unit, const MepSeqHeadState &state) {
    return SameUnit(unit.stSps, state.aucSps, state.iSpsLen) &&
           (unit.stPps.pucNal == nullptr || SameUnit(unit.stPps, state.aucPps, state.iPpsLen));
}

void Keep(const MepNalRef &unit, uint8_t *kept, int32_t *keptLen) {
    if (unit.iLen > MEP_PARAM_SET_MAX_LEN) {
        *keptLen = -1;
        return;
    }
    if (unit.iLen > 0) std::memcpy(kept, unit.pucNal, static_cast<size_t>(unit.iLen));
    *keptLen = unit.iLen;
}

}  // namespace

void Mep_SeqHeadReset(MepSeqHeadState *state) {
    state->bSent = false;
    state->bDue = true;
    state->iSpsLen = -1;
    state->iPpsLen = -1;
}

void Mep_SeqHeadMarkDue(MepSeqHeadState *state) { state->bDue = true; }

void Mep_WalkAccessUnit(const uint8_t *data, int32_t len, const MepSeqHeadState *state, MepAccessUnit *unit) {
    *unit = MepAccessUnit();
    const uint8_t *cursor = data;
    int32_t nalLen = 0;
    const uint8_t *nal;
    while (data != nullptr && (nal = Mep_FindNextNal(&cursor, data, len, &nalLen)) != nullptr) {
        if (Mep_NalIsSlice(nal)) {
            unit->stSlices = {nal, nalLen};
            unit->bKeyFrame = Mep_NalType(nal) == MEP_NAL_IDR;
            break;  // the slice unit reaches to the end of the buffer
        }
        if (Mep_NalType(nal) == MEP_NAL_SPS && unit->stSps.pucNal == nullptr) {
            unit->stSps = {nal, nalLen};
            int32_t ppsLen = 0;
            const uint8_t *pps = Mep_FindNextNal(&cursor, data, len, &ppsLen);
            if (pps == nullptr) break;
            unit->stPps = {pps, ppsLen};
        } else if (Mep_NalType(nal) == MEP_NAL_SEI && unit->iSeiCount < MEP_AU_MAX_SEI) {
            unit->astSei[unit->iSeiCount++] = {nal, nalLen};
        }
    }

    if (unit->stSps.pucNal != nullptr) {
        // An unchanged SPS repeated at a key frame gives no new header; a changed one (a new encode size)
        // must reach the decoder before the pictures that use it.
        bool needed = state->bDue || !state->bSent || !SameAsLastHeader(*unit, *state);
        if (needed && unit->stPps.pucNal == nullptr) {
            unit->bSpsWithoutPps = true;
        } else if (needed) {
            unit->bNewSeqHead = true;
            unit->bSeqHeadChanged = state->bSent && !SameAsLastHeader(*unit, *state);
        }
    }
    unit->bPictureUsable = unit->stSlices.pucNal != nullptr && (state->bSent || unit->bNewSeqHead);
}

void Mep_SeqHeadRemember(MepSeqHeadState *state, const MepAccessUnit *unit) {
    Keep(unit->stSps, state->aucSps, &state->iSpsLen);
    Keep(unit->stPps, state->aucPps, &state->iPpsLen);
    state->bSent = true;
    state->bDue = false;
}

const uint8_t *Mep_NextSliceNal(const MepAccessUnit *unit, const uint8_t **cursor, int32_t *nalLen) {
    *nalLen = 0;
    if (unit->stSlices.pucNal == nullptr) return nullptr;
    const uint8_t *end = unit->stSlices.pucNal + unit->stSlices.iLen;
    const uint8_t *start = *cursor;
    if (start == nullptr) {
        start = unit->stSlices.pucNal;
    } else {
        // The cursor stands on the start code in front of the next unit, or at the end.
        int codeLen = Mep_StartCodeLen(start, end);
        if (codeLen == 0) return nullptr;
        start += codeLen;
    }
    if (start >= end) return nullptr;
    // The search begins behind the header byte, so that every unit moves the cursor.
    const uint8_t *unitEnd = Mep_FindStartCode(start + 1, end);
    if (unitEnd == nullptr) unitEnd = end;
    *nalLen = static_cast<int32_t>(unitEnd - start);
    *cursor = unitEnd;
    return start;
}
