// Test programs that use the framework without its message manager (files, processes, digests).
#include "support/FrameworkAssertions.h"

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    tovir::test::failOnFrameworkAssertions();
    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
