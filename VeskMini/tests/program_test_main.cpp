/*
 * Hands the GoogleTest run to RunTestsOnDisplay, whose result becomes the exit code.
 */
#include "test_display.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    return RunTestsOnDisplay(false);
}
