// What the toolkit layer and the Win32 stand-in on it share: the handle a window is known by,
// points, sizes and rectangles in pixels, the virtual-key codes that keys are reported in, and a
// window's picture.
#pragma once

#include <cstdint>
#include <vector>

typedef struct HWND__* HWND;

struct POINT {
    int32_t x;
    int32_t y;
};

struct SIZE {
    int32_t cx;
    int32_t cy;
};

struct RECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

constexpr int VK_BACK = 0x08;
constexpr int VK_TAB = 0x09;
constexpr int VK_RETURN = 0x0D;
constexpr int VK_SHIFT = 0x10;
constexpr int VK_CONTROL = 0x11;
constexpr int VK_MENU = 0x12;
constexpr int VK_ESCAPE = 0x1B;
constexpr int VK_SPACE = 0x20;
constexpr int VK_LEFT = 0x25;
constexpr int VK_UP = 0x26;
constexpr int VK_RIGHT = 0x27;
constexpr int VK_DOWN = 0x28;
constexpr int VK_DELETE = 0x2E;
constexpr int VK_F1 = 0x70;
constexpr int VK_F4 = 0x73;

// Pixels as 32-bit words, rows top-down.
struct DisplayPicture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};
