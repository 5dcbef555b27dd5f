#include <gtest/gtest.h>

#include <memory>

#include "publish/mp4/h264_sps_size.h"
#include "publish/stream/access_unit_walk.h"
#include "support/stream/es_fixtures.h"

namespace {

TEST(H264SpsSize, ReadsTheCroppedSizeOfEncoderOutput) {
    // Sizes that are not whole macroblocks need cropping; High profile carries the chroma fields.
    const std::pair<int, int> sizes[] = {{320, 240}, {200, 90}, {1280, 720}, {66, 38}};
    TempDir dir;
    for (const auto &size : sizes) {
        SCOPED_TRACE(std::to_string(size.first) + "x" + std::to_string(size.second));
        H264Fixture video = MakeH264Fixture(dir.Path(), 1, size.first, size.second, 5, 5);
        ASSERT_FALSE(video.access_units.empty());
        MepSeqHeadState state;
        Mep_SeqHeadReset(&state);
        MepAccessUnit unit;
        Mep_WalkAccessUnit(video.access_units[0].data(), int32_t(video.access_units[0].size()), &state, &unit);
        ASSERT_NE(unit.stSps.pucNal, nullptr);
        uint32_t width = 0, height = 0;
        ASSERT_TRUE(Mep_H264SpsSize(unit.stSps.pucNal, size_t(unit.stSps.iLen), &width, &height));
        EXPECT_EQ(width, uint32_t(size.first));
        EXPECT_EQ(height, uint32_t(size.second));

        // Cut short anywhere, it reads nothing past its end (a copy of the exact length shows it under ASan)
        // and, without the size fields, has no answer.
        for (int32_t len = 0; len < unit.stSps.iLen; ++len) {
            std::unique_ptr<uint8_t[]> cut(new uint8_t[size_t(len)]);
            std::copy(unit.stSps.pucNal, unit.stSps.pucNal + len, cut.get());
            uint32_t w = 0, h = 0;
            bool read = Mep_H264SpsSize(cut.get(), size_t(len), &w, &h);
            EXPECT_FALSE(read && len < 6) << len;
        }
    }
}

} // namespace
