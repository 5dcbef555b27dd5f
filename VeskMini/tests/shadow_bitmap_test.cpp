// The shadow bitmap for a parent window's client rectangle, checked against the worked examples.
#include "WndShadow.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Makes a hidden popup of the given outer size. WS_POPUP has no border or caption, so the client
// area fills the whole window and the sizes in the tests are also the client sizes.
HWND MakeParent(int width, int height)
{
    // The static makes registration happen once in the process. A second registration of the same
    // class name would fail, and each test calls this function.
    static const bool registered = [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.lpszClassName = L"ShadowTestParent";
        return RegisterClassExW(&windowClass) != 0;
    }();
    EXPECT_TRUE(registered);
    return CreateWindowExW(0, L"ShadowTestParent", L"", WS_POPUP, 100, 50, width, height, nullptr, nullptr, nullptr,
                           nullptr);
}

// The bitmap's alphas as image rows from the top.
struct ShadowPicture {
    int width;
    int height;
    std::vector<uint32_t> pixels;
    int Alpha(int row, int column) const
    {
        // The pixels lie bottom row first, so the row is flipped: in a picture 18 high, image row
        // 0 reads memory row 17. The shift leaves the alpha byte.
        return static_cast<int>(pixels[static_cast<size_t>(height - 1 - row) * width + column] >> 24);
    }
};

ShadowPicture Compute(CWndShadow& shadow, int width, int height)
{
    HWND parent = MakeParent(width, height);
    RECT rect{};
    GetWindowRect(parent, &rect);
    const int s = shadow.m_Size;
    // The shadow size is added on both sides, so a negative size makes the picture smaller than
    // the window. Callers must see to it that both sums stay above zero.
    ShadowPicture picture{width + 2 * s, height + 2 * s, {}};
    // Zero-filled first, so a pixel that the computation does not write reads as fully
    // transparent.
    picture.pixels.assign(static_cast<size_t>(picture.width) * picture.height, 0);
    shadow.ComputeShadowBitmap(rect, parent, picture.pixels.data());
    DestroyWindow(parent);
    return picture;
}

}  // namespace

TEST(ShadowBitmap, BrowserWindowValuesOnA20By12Window)
{
    CWndShadow shadow;
    shadow.SetShadowSize(3);
    shadow.SetShadowOffset(0, 0);
    // 20 + 2 * 3 = 26 columns and 12 + 2 * 3 = 18 rows. The window covers columns 3 to 22 and rows
    // 3 to 14.
    const ShadowPicture picture = Compute(shadow, 20, 12);
    ASSERT_EQ(picture.width, 26);
    ASSERT_EQ(picture.height, 18);
    // Rows 5 to 12 stay clear of the rounded corners, so each has the full fall-off of 75, 50, 24
    // going outwards.
    for (int row = 5; row <= 12; ++row) {
        EXPECT_EQ(picture.Alpha(row, 0), 24) << row;
        EXPECT_EQ(picture.Alpha(row, 1), 50) << row;
        EXPECT_EQ(picture.Alpha(row, 2), 75) << row;
        EXPECT_EQ(picture.Alpha(row, 23), 75) << row;
        EXPECT_EQ(picture.Alpha(row, 25), 24) << row;
        for (int column = 3; column <= 22; ++column)
            EXPECT_EQ(picture.Alpha(row, column), 0) << row << "," << column;
    }
    for (int column = 0; column < 26; ++column)
        EXPECT_EQ(picture.Alpha(0, column), column >= 5 && column <= 20 ? 24 : 0) << column;
    EXPECT_EQ(picture.Alpha(17, 0), 0);
    EXPECT_EQ(picture.Alpha(17, 25), 0);
    for (int row = 3; row <= 14; ++row)
        for (int column = 3; column <= 22; ++column)
            EXPECT_EQ(picture.pixels[static_cast<size_t>(17 - row) * 26 + column], 0u) << row << "," << column;
    // Black premultiplied: only the alpha byte is set.
    EXPECT_EQ(picture.pixels[static_cast<size_t>(17 - 8) * 26 + 1], 50u << 24);
}

TEST(ShadowBitmap, KernelRowThroughTheCentre)
{
    CWndShadow shadow;
    shadow.SetShadowSize(5);
    shadow.SetShadowOffset(-1, 0);
    const ShadowPicture picture = Compute(shadow, 20, 12);
    // The bitmap is 30 wide. The offset of -1 moves the shadow one column left, so the window
    // starts at column 6 instead of 5: six shadow columns on its left and four, 26 to 29, on its
    // right.
    const int expected[] = {24, 50, 75, 100, 125, 150, 0};
    for (int column = 0; column < 7; ++column)
        EXPECT_EQ(picture.Alpha(10, column), expected[column]) << column;
    EXPECT_EQ(picture.Alpha(10, 26), 100);
    EXPECT_EQ(picture.Alpha(10, 29), 24);
}

TEST(ShadowBitmap, ClassValuesShowOnlyTheRightAndBottomBands)
{
    CWndShadow shadow;
    const ShadowPicture picture = Compute(shadow, 40, 30);
    // A width equal to the window's shows that the default size is 0. What can be seen then comes
    // from the offset alone.
    ASSERT_EQ(picture.width, 40);
    EXPECT_EQ(picture.Alpha(10, 10), 0);
    EXPECT_EQ(picture.Alpha(2, 2), 0);
    EXPECT_GT(picture.Alpha(20, 37), 0);
    EXPECT_GT(picture.Alpha(27, 20), 0);
}

TEST(ShadowBitmap, NarrowAndNegativeSizesStaySound)
{
    const struct {
        int size;
        int width;
        int height;
    } cases[] = {{3, 1, 1}, {3, 2, 40}, {-4, 10, 10}, {-20, 10, 10}, {20, 3, 3}};
    for (const auto& example : cases) {
        CWndShadow shadow;
        shadow.SetShadowSize(example.size);
        shadow.SetShadowOffset(0, 0);
        const int width = example.width + 2 * example.size;
        const int height = example.height + 2 * example.size;
        // Size -20 on a 10 by 10 window gives 10 - 40 = -30, which leaves no bitmap to compute.
        // Size -4 still leaves 2 by 2 pixels.
        if (width <= 0 || height <= 0)
            continue;
        const ShadowPicture picture = Compute(shadow, example.width, example.height);
        // 150 is the darkest value in the kernel row above, and no mix of small window and wide
        // shadow may exceed it.
        for (uint32_t pixel : picture.pixels)
            EXPECT_LE(pixel >> 24, 150u);
    }
}

TEST(ShadowBitmap, SettersOnAnUnattachedShadowOnlyStore)
{
    CWndShadow shadow;
    shadow.SetShadowSize(-7);
    shadow.SetShadowOffset(4, -2);
    EXPECT_EQ(shadow.m_Size, -7);
    EXPECT_EQ(shadow.m_OffsetX, 4);
    EXPECT_EQ(shadow.m_OffsetY, -2);
    EXPECT_EQ(shadow.m_Status, 0);
}
