// GDI: rectangles, regions, 32-bit DIB sections and memory device contexts, as the window layer
// needs them. Regions are sets of rectangles; a device context only holds the selected bitmap.
#pragma once

#include "platform/win32/messages.h"

#include <vector>

typedef RECT* LPRECT;

typedef DWORD COLORREF;
constexpr COLORREF RGB(BYTE red, BYTE green, BYTE blue)
{
    return static_cast<COLORREF>(red | (green << 8) | (blue << 16));
}
constexpr BYTE GetRValue(COLORREF colour) { return static_cast<BYTE>(colour & 0xFF); }
constexpr BYTE GetGValue(COLORREF colour) { return static_cast<BYTE>((colour >> 8) & 0xFF); }
constexpr BYTE GetBValue(COLORREF colour) { return static_cast<BYTE>((colour >> 16) & 0xFF); }

typedef struct HGDIOBJ__* HGDIOBJ;
typedef struct HRGN__* HRGN;
typedef struct HBITMAP__* HBITMAP;
typedef struct HDC__* HDC;

BOOL PtInRect(const RECT* rect, POINT point);
BOOL SetRect(RECT* rect, int left, int top, int right, int bottom);

HRGN CreateRectRgn(int left, int top, int right, int bottom);
// The rectangle with corners rounded by an ellipse of `width` by `height`.
HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int width, int height);
BOOL PtInRegion(HRGN region, int x, int y);
// The region's rectangles, top to bottom; empty for a region that is not one.
std::vector<RECT> RegionRectangles(HRGN region);
bool IsRegion(HRGN region);
constexpr int RGN_COPY = 5;
constexpr int ERROR_REGION = 0;
constexpr int NULLREGION = 1;
constexpr int SIMPLEREGION = 2;
constexpr int COMPLEXREGION = 3;
// Only RGN_COPY: the destination becomes a copy of the first source.
int CombineRgn(HRGN destination, HRGN source1, HRGN source2, int mode);

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};
constexpr DWORD BI_RGB = 0;
constexpr UINT DIB_RGB_COLORS = 0;

// Only 32 bits per pixel, BI_RGB. A positive height gives bottom-up rows.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset);
HDC CreateCompatibleDC(HDC dc);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL DeleteDC(HDC dc);
BOOL DeleteObject(HGDIOBJ object);

// The bitmap selected into a memory device context: pixels as 32-bit words, rows top-down.
typedef DisplayPicture DcPicture;
bool ReadDcPicture(HDC dc, DcPicture& picture);

struct BLENDFUNCTION {
    BYTE BlendOp;
    BYTE BlendFlags;
    BYTE SourceConstantAlpha;
    BYTE AlphaFormat;
};
constexpr BYTE AC_SRC_OVER = 0x00;
constexpr BYTE AC_SRC_ALPHA = 0x01;
constexpr DWORD ULW_ALPHA = 0x02;
