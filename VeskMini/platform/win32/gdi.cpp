#include "platform/win32/gdi.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_set>

namespace {

struct GdiObject {
    virtual ~GdiObject() = default;
};

struct Region : GdiObject {
    std::vector<RECT> rects;
};

struct Bitmap : GdiObject {
    int width = 0;
    int height = 0;
    bool bottomUp = false;
    std::vector<uint32_t> pixels;
};

struct MemoryDc : GdiObject {
    Bitmap* selected = nullptr;
};

// Live objects, so that a stale or foreign handle is refused.
struct GdiTable {
    std::mutex mutex;
    std::unordered_set<GdiObject*> objects;
};

GdiTable& Table()
{
    static GdiTable* table = new GdiTable;
    return *table;
}

template <class T>
T* Register(T* object)
{
    std::lock_guard<std::mutex> lock(Table().mutex);
    Table().objects.insert(object);
    return object;
}

template <class T>
T* Find(const void* handle)
{
    std::lock_guard<std::mutex> lock(Table().mutex);
    auto it = Table().objects.find(static_cast<GdiObject*>(const_cast<void*>(handle)));
    return it == Table().objects.end() ? nullptr : dynamic_cast<T*>(*it);
}

}  // namespace

BOOL PtInRect(const RECT* rect, POINT point)
{
    return rect && point.x >= rect->left && point.x < rect->right && point.y >= rect->top &&
           point.y < rect->bottom;
}

BOOL SetRect(RECT* rect, int left, int top, int right, int bottom)
{
    if (!rect)
        return FALSE;
    *rect = RECT{left, top, right, bottom};
    return TRUE;
}

HRGN CreateRectRgn(int left, int top, int right, int bottom)
{
    auto* region = new Region;
    if (left < right && top < bottom)
        region->rects.push_back(RECT{left, top, right, bottom});
    return reinterpret_cast<HRGN>(static_cast<GdiObject*>(Register(region)));
}

HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int width, int height)
{
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);
    width = std::min(std::abs(width), right - left);
    height = std::min(std::abs(height), bottom - top);
    if (width < 2 || height < 2)
        return CreateRectRgn(left, top, right, bottom);
    auto* region = new Region;
    // Each row of a corner band is cut where the corner ellipse leaves it.
    const double a = width / 2.0;
    const double b = height / 2.0;
    for (int y = top; y < bottom; ++y) {
        const int fromTop = y - top;
        const int fromBottom = bottom - 1 - y;
        const int band = std::min(fromTop, fromBottom);
        int inset = 0;
        if (band < b) {
            const double dy = b - (band + 0.5);
            inset = static_cast<int>(std::lround(a - a * std::sqrt(std::max(0.0, 1.0 - (dy * dy) / (b * b)))));
        }
        RECT row{left + inset, y, right - inset, y + 1};
        if (row.left >= row.right)
            continue;
        if (!region->rects.empty() && region->rects.back().left == row.left &&
            region->rects.back().right == row.right && region->rects.back().bottom == y)
            region->rects.back().bottom = y + 1;
        else
            region->rects.push_back(row);
    }
    return reinterpret_cast<HRGN>(static_cast<GdiObject*>(Register(region)));
}

BOOL PtInRegion(HRGN handle, int x, int y)
{
    const Region* region = Find<Region>(handle);
    if (!region)
        return FALSE;
    const POINT point{x, y};
    return std::any_of(region->rects.begin(), region->rects.end(),
                       [&](const RECT& rect) { return PtInRect(&rect, point); });
}

std::vector<RECT> RegionRectangles(HRGN handle)
{
    const Region* region = Find<Region>(handle);
    return region ? region->rects : std::vector<RECT>();
}

bool IsRegion(HRGN handle) { return Find<Region>(handle) != nullptr; }

int CombineRgn(HRGN destinationHandle, HRGN sourceHandle, HRGN, int mode)
{
    Region* destination = Find<Region>(destinationHandle);
    const Region* source = Find<Region>(sourceHandle);
    if (!destination || !source || mode != RGN_COPY)
        return ERROR_REGION;
    if (destination != source)
        destination->rects = source->rects;
    if (destination->rects.empty())
        return NULLREGION;
    return destination->rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD)
{
    if (bits)
        *bits = nullptr;
    if (!info || usage != DIB_RGB_COLORS || section || info->bmiHeader.biBitCount != 32 ||
        info->bmiHeader.biCompression != BI_RGB || info->bmiHeader.biWidth <= 0 || info->bmiHeader.biHeight == 0)
        return nullptr;
    const long long width = info->bmiHeader.biWidth;
    const long long height = std::llabs(info->bmiHeader.biHeight);
    if (width * height > (1LL << 28))
        return nullptr;
    auto* bitmap = new Bitmap;
    bitmap->width = static_cast<int>(width);
    bitmap->height = static_cast<int>(height);
    bitmap->bottomUp = info->bmiHeader.biHeight > 0;
    bitmap->pixels.assign(static_cast<size_t>(width * height), 0);
    if (bits)
        *bits = bitmap->pixels.data();
    return reinterpret_cast<HBITMAP>(static_cast<GdiObject*>(Register(bitmap)));
}

HDC CreateCompatibleDC(HDC) { return reinterpret_cast<HDC>(static_cast<GdiObject*>(Register(new MemoryDc))); }

HGDIOBJ SelectObject(HDC dcHandle, HGDIOBJ object)
{
    MemoryDc* dc = Find<MemoryDc>(dcHandle);
    if (!dc)
        return nullptr;
    Bitmap* bitmap = Find<Bitmap>(object);
    if (object && !bitmap)
        return nullptr;
    Bitmap* previous = dc->selected;
    dc->selected = bitmap;
    // A fresh device context answers with a stand-in for its default bitmap, which selects nothing.
    static GdiObject* const noBitmap = Register(new Bitmap);
    return reinterpret_cast<HGDIOBJ>(previous ? static_cast<GdiObject*>(previous) : noBitmap);
}

BOOL DeleteDC(HDC dc) { return DeleteObject(reinterpret_cast<HGDIOBJ>(dc)); }

BOOL DeleteObject(HGDIOBJ handle)
{
    GdiObject* object = nullptr;
    {
        std::lock_guard<std::mutex> lock(Table().mutex);
        auto it = Table().objects.find(reinterpret_cast<GdiObject*>(handle));
        if (it == Table().objects.end())
            return FALSE;
        object = *it;
        Table().objects.erase(it);
    }
    delete object;
    return TRUE;
}

bool ReadDcPicture(HDC dcHandle, DcPicture& picture)
{
    MemoryDc* dc = Find<MemoryDc>(dcHandle);
    if (!dc || !dc->selected || dc->selected->width == 0)
        return false;
    const Bitmap& bitmap = *dc->selected;
    picture.width = bitmap.width;
    picture.height = bitmap.height;
    picture.pixels.resize(bitmap.pixels.size());
    for (int row = 0; row < bitmap.height; ++row) {
        const int source = bitmap.bottomUp ? bitmap.height - 1 - row : row;
        std::memcpy(&picture.pixels[static_cast<size_t>(row) * bitmap.width],
                    &bitmap.pixels[static_cast<size_t>(source) * bitmap.width], bitmap.width * sizeof(uint32_t));
    }
    return true;
}
