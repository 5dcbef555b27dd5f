#include "program_copy.h"
#include "test_log.h"

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    RunAsTemporaryCopy(argv);
    testing::InitGoogleTest(&argc, argv);
    // Windows made here keep their state without being shown.
    unsetenv("DISPLAY");
    StartTestLog();
    return RUN_ALL_TESTS();
}
