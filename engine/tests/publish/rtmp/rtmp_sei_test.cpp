// User-data SEI units and their base64 texts, byte by byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "publish/rtmp/rtmp_send.h"

namespace {

std::string Encode(const std::string &input, int length) {
    std::vector<char> out(input.size() * 2 + 8, 'x');
    int written = Mep_Base64Encode(out.data(), reinterpret_cast<const uint8_t *>(input.data()), length);
    EXPECT_EQ(out[written], '\0');
    return std::string(out.data(), written);
}

TEST(Base64, EncodesWithPadding) {
    struct Case {
        std::string input;
        std::string expected;
    } cases[] = {
        {"a", "YQ=="},
        {"ab", "YWI="},
        {"abc", "YWJj"},
        {std::string("abc\0", 4), "YWJjAA=="},
        {std::string("\xff\xfe\xfd\x00\x01", 5), "//79AAE="},
        {"Man is", "TWFuIGlz"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Encode(c.input, static_cast<int>(c.input.size())), c.expected) << c.input;
}

TEST(Base64, RefusesMissingBuffersAndEmptyInput) {
    char out[8] = {};
    const uint8_t in[3] = {1, 2, 3};
    EXPECT_EQ(Mep_Base64Encode(nullptr, in, 3), 0);
    EXPECT_EQ(Mep_Base64Encode(out, nullptr, 3), 0);
    EXPECT_EQ(Mep_Base64Encode(out, in, 0), 0);
    EXPECT_EQ(Mep_Base64Encode(out, in, -1), 0);
}

std::vector<uint8_t> BuildSei(const std::string &text, int index) {
    int n = static_cast<int>(text.size()) + 1;
    std::vector<uint8_t> out(Mep_RtmpSeiRoom(n), 0xAA);
    int written = Mep_RtmpBuildSei(out.data(), text.c_str(), n, index);
    out.resize(written > 0 ? written : 0);
    return out;
}

const std::vector<uint8_t> kIdentifier0 = {0xDC, 0x45, 0xE9, 0xBD, 0xE6, 0xD9, 0x48, 0xB7,
                                           0x96, 0x2C, 0xD8, 0x20, 0xD9, 0x23, 0xEE, 0xDD};

TEST(UserDataSei, ShortTextGivesTheWholeUnit) {
    std::vector<uint8_t> expected = {0x00, 0x00, 0x00, 0x1D, 0x06, 0x05, 0x19};
    expected.insert(expected.end(), kIdentifier0.begin(), kIdentifier0.end());
    for (char c : std::string("YWJjAA==")) expected.push_back(static_cast<uint8_t>(c));
    expected.push_back(0x00);
    expected.push_back(0x80);
    EXPECT_EQ(BuildSei("abc", 0), expected);
    EXPECT_EQ(expected.size(), 33u);
}

TEST(UserDataSei, LongTextTakesAnFFSizeByte) {
    std::string text(300, 'q');
    std::vector<uint8_t> unit = BuildSei(text, 1);
    // n = 301, B = 404, S = 421 = 255 + 166, L = 421 + 1 + 4.
    ASSERT_EQ(unit.size(), 426u + 4u);
    EXPECT_EQ((unit[0] << 24) | (unit[1] << 16) | (unit[2] << 8) | unit[3], 426);
    EXPECT_EQ(unit[4], 0x06);
    EXPECT_EQ(unit[5], 0x05);
    EXPECT_EQ(unit[6], 0xFF);
    EXPECT_EQ(unit[7], 166);
    EXPECT_EQ(unit[8 + 15], 0xDE);
    EXPECT_EQ(std::string(unit.begin() + 24, unit.begin() + 24 + 404),
              Encode(text + std::string(1, '\0'), 301));
    EXPECT_EQ(unit[unit.size() - 2], 0x00);
    EXPECT_EQ(unit.back(), 0x80);
}

TEST(UserDataSei, IdentifierFollowsTheIndex) {
    struct Case {
        int index;
        uint8_t last;
    } cases[] = {{0, 0xDD}, {1, 0xDE}, {2, 0xDF}, {3, 0xE0}, {4, 0xE1}, {5, 0xDD}, {-1, 0xDD}};
    for (const Case &c : cases) {
        std::vector<uint8_t> unit = BuildSei("abc", c.index);
        ASSERT_EQ(unit.size(), 33u);
        EXPECT_TRUE(std::equal(kIdentifier0.begin(), kIdentifier0.end() - 1, unit.begin() + 7));
        EXPECT_EQ(unit[7 + 15], c.last) << c.index;
    }
}

TEST(UserDataSei, HoldsNoTwoZeroBytesSideBySide) {
    for (size_t length : {1u, 2u, 3u, 100u, 253u, 254u, 1000u}) {
        std::vector<uint8_t> unit = BuildSei(std::string(length, '\x7f'), 0);
        ASSERT_FALSE(unit.empty());
        for (size_t i = 5; i + 1 < unit.size(); ++i)
            ASSERT_FALSE(unit[i] == 0 && unit[i + 1] == 0) << length << " at " << i;
    }
}

TEST(UserDataSei, RefusesMissingBuffersAndEmptyText) {
    uint8_t out[1024];
    EXPECT_EQ(Mep_RtmpBuildSei(nullptr, "abc", 4, 0), 0);
    EXPECT_EQ(Mep_RtmpBuildSei(out, nullptr, 4, 0), 0);
    EXPECT_EQ(Mep_RtmpBuildSei(out, "abc", 0, 0), 0);
}

}  // namespace
