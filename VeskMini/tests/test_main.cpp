#include "test_log.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    StartTestLog();
    return RUN_ALL_TESTS();
}
