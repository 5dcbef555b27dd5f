/* A growable array of plain records on realloc, for tables that may hold millions of entries: it grows by
 * half its size so that little capacity stands unused, and it reports a failed allocation instead of
 * throwing, once, keeping what it holds. */
#ifndef ISO_GROW_ARRAY_H
#define ISO_GROW_ARRAY_H

#include <cstdlib>
#include <cstring>
#include <type_traits>

template <typename T> struct MepIsoArray {
    static_assert(std::is_trivially_copyable<T>::value, "realloc moves the entries");

    T *pstData = nullptr;
    size_t uiCount = 0;
    size_t uiCap = 0;

    /* False when the array could not grow; the entry is then not added. */
    bool Push(const T &stValue) {
        if (uiCount == uiCap && !Grow(uiCount + 1)) return false;
        pstData[uiCount++] = stValue;
        return true;
    }
    /* Room for uiMore further entries, written by the caller at End(). */
    bool Reserve(size_t uiMore) { return uiCount + uiMore <= uiCap || Grow(uiCount + uiMore); }
    T *End() { return pstData + uiCount; }
    T &Back() { return pstData[uiCount - 1]; }
    const T &operator[](size_t i) const { return pstData[i]; }
    size_t Bytes() const { return uiCap * sizeof(T); }
    void Free() {
        free(pstData);
        pstData = nullptr;
        uiCount = uiCap = 0;
    }

private:
    bool Grow(size_t uiNeed) {
        size_t uiNewCap = uiCap + uiCap / 2 + 16;
        if (uiNewCap < uiNeed) uiNewCap = uiNeed;
        if (uiNewCap > SIZE_MAX / sizeof(T)) return false;
        T *pstNew = static_cast<T *>(realloc(pstData, uiNewCap * sizeof(T)));
        if (pstNew == nullptr) return false;
        pstData = pstNew;
        uiCap = uiNewCap;
        return true;
    }
};

#endif
