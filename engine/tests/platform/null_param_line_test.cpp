/*
 * Checks that the parameter macro makes a function return the given code for a null pointer, and
 * logs a single line naming the argument and the function.
 */
#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "zal.h"

namespace {

int NeedsRecord(const int *pstRecord) {
    ZAL_CHK_PARAM_RET(pstRecord, 2);
    return 0;
}

TEST(NullParamLine, NamesTheArgumentAndReturnsTwo) {
    LogCapture capture;
    int record = 0;
    EXPECT_EQ(NeedsRecord(&record), 0);
    EXPECT_TRUE(capture.Lines().empty());
    EXPECT_EQ(NeedsRecord(nullptr), 2);
    ExpectNullArgLine(capture, "pstRecord");
    ASSERT_EQ(capture.Lines().size(), 1u);
    EXPECT_EQ(capture.Lines()[0].function, "NeedsRecord");
}

} // namespace
