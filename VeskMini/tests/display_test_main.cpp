#include "test_display.h"
#include "test_log.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    StartTestLog();
    return RunTestsOnDisplay(true);
}
