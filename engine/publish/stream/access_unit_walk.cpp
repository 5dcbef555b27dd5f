#include "publish/stream/access_unit_walk.h"

#include <cstring>

#include "publish/stream/mep_es_scan.h"

namespace {

bool SameUnit(const MepNalRef &stUnit, const uint8_t *pucKept, int32_t iKeptLen) {
    return stUnit.pucNal != nullptr && stUnit.iLen == iKeptLen && std::memcmp(stUnit.pucNal, pucKept, static_cast<size_t>(iKeptLen)) == 0;
}

// A parameter set too long to be kept can never be compared: it always counts as changed. An SPS without
// a unit behind it is compared alone.
bool SameAsLastHeader(const MepAccessUnit &stUnit, const MepSeqHeadState &stState) {
    return SameUnit(stUnit.stSps, stState.aucSps, stState.iSpsLen) &&
           (stUnit.stPps.pucNal == nullptr || SameUnit(stUnit.stPps, stState.aucPps, stState.iPpsLen));
}

void Keep(const MepNalRef &stUnit, uint8_t *pucKept, int32_t *piKeptLen) {
    if (stUnit.iLen > MEP_PARAM_SET_MAX_LEN) {
        *piKeptLen = -1;
        return;
    }
    if (stUnit.iLen > 0) std::memcpy(pucKept, stUnit.pucNal, static_cast<size_t>(stUnit.iLen));
    *piKeptLen = stUnit.iLen;
}

}  // namespace

void Mep_SeqHeadReset(MepSeqHeadState *pstState) {
    pstState->bSent = false;
    pstState->bDue = true;
    pstState->iSpsLen = -1;
    pstState->iPpsLen = -1;
}

void Mep_SeqHeadMarkDue(MepSeqHeadState *pstState) { pstState->bDue = true; }

void Mep_WalkAccessUnit(const uint8_t *pucData, int32_t iLen, const MepSeqHeadState *pstState,
                        MepAccessUnit *pstUnit) {
    *pstUnit = MepAccessUnit();
    const uint8_t *pucCursor = pucData;
    int32_t iNalLen = 0;
    const uint8_t *pucNal;
    while (pucData != nullptr && (pucNal = Mep_FindNextNal(&pucCursor, pucData, iLen, &iNalLen)) != nullptr) {
        if (Mep_NalIsSlice(pucNal)) {
            pstUnit->stSlices = {pucNal, iNalLen};
            pstUnit->bKeyFrame = Mep_NalType(pucNal) == MEP_NAL_IDR;
            break;  // the slice unit reaches to the end of the buffer
        }
        if (Mep_NalType(pucNal) == MEP_NAL_SPS && pstUnit->stSps.pucNal == nullptr) {
            pstUnit->stSps = {pucNal, iNalLen};
            int32_t iPpsLen = 0;
            const uint8_t *pucPps = Mep_FindNextNal(&pucCursor, pucData, iLen, &iPpsLen);
            if (pucPps == nullptr) break;
            pstUnit->stPps = {pucPps, iPpsLen};
        } else if (Mep_NalType(pucNal) == MEP_NAL_SEI && pstUnit->iSeiCount < MEP_AU_MAX_SEI) {
            pstUnit->astSei[pstUnit->iSeiCount++] = {pucNal, iNalLen};
        }
    }

    if (pstUnit->stSps.pucNal != nullptr) {
        // An unchanged SPS repeated at a key frame gives no new header; a changed one (a new encode size)
        // must reach the decoder before the pictures that use it.
        bool bNeeded = pstState->bDue || !pstState->bSent || !SameAsLastHeader(*pstUnit, *pstState);
        if (bNeeded && pstUnit->stPps.pucNal == nullptr) {
            pstUnit->bSpsWithoutPps = true;
        } else if (bNeeded) {
            pstUnit->bNewSeqHead = true;
            pstUnit->bSeqHeadChanged = pstState->bSent && !SameAsLastHeader(*pstUnit, *pstState);
        }
    }
    pstUnit->bPictureUsable = pstUnit->stSlices.pucNal != nullptr && (pstState->bSent || pstUnit->bNewSeqHead);
}

void Mep_SeqHeadRemember(MepSeqHeadState *pstState, const MepAccessUnit *pstUnit) {
    Keep(pstUnit->stSps, pstState->aucSps, &pstState->iSpsLen);
    Keep(pstUnit->stPps, pstState->aucPps, &pstState->iPpsLen);
    pstState->bSent = true;
    pstState->bDue = false;
}

const uint8_t *Mep_NextSliceNal(const MepAccessUnit *pstUnit, const uint8_t **ppucCursor, int32_t *piNalLen) {
    *piNalLen = 0;
    if (pstUnit->stSlices.pucNal == nullptr) return nullptr;
    const uint8_t *pucEnd = pstUnit->stSlices.pucNal + pstUnit->stSlices.iLen;
    const uint8_t *pucStart = *ppucCursor;
    if (pucStart == nullptr) {
        pucStart = pstUnit->stSlices.pucNal;
    } else {
        // The cursor stands on the start code in front of the next unit, or at the end.
        int iCodeLen = Mep_StartCodeLen(pucStart, pucEnd);
        if (iCodeLen == 0) return nullptr;
        pucStart += iCodeLen;
    }
    if (pucStart >= pucEnd) return nullptr;
    // The search begins behind the header byte, so that every unit moves the cursor.
    const uint8_t *pucUnitEnd = Mep_FindStartCode(pucStart + 1, pucEnd);
    if (pucUnitEnd == nullptr) pucUnitEnd = pucEnd;
    *piNalLen = static_cast<int32_t>(pucUnitEnd - pucStart);
    *ppucCursor = pucUnitEnd;
    return pucStart;
}
