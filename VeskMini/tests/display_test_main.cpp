/*
 * Starts the test log and hands the run to the display helper, which is told at build time whether
 * a compositor is present.
 */
#include "WndShadow.h"
#include "program_copy.h"
#include "test_display.h"
#include "test_log.h"

#include <gtest/gtest.h>

#ifndef VESK_TEST_COMPOSITED
#error "say whether the display has a compositor"
#endif

namespace {

// As the program's start-up does, once the display is there.
class ShadowClass : public testing::Environment {
public:
    void SetUp() override { CWndShadow::InitShadowClass(nullptr); }
};

}  // namespace

int main(int argc, char** argv)
{
    RunAsTemporaryCopy(argv);
    testing::InitGoogleTest(&argc, argv);
    // GoogleTest takes ownership of the environment and deletes it.
    testing::AddGlobalTestEnvironment(new ShadowClass);
    StartTestLog();
    return RunTestsOnDisplay(VESK_TEST_COMPOSITED);
}
