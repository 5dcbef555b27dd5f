#include "program_copy.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    RunAsTemporaryCopy(argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
