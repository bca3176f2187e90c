#pragma once

#include "support/SmallStackThread.h"

#include <gtest/gtest.h>

namespace tovir::testing
{
/** runOnSmallStackThread for a test: a thread that cannot be made fails the test. */
inline void runOnSmallStack (const std::function<void()>& work, std::size_t stackBytes = smallStackBytes)
{
    ASSERT_TRUE (runOnSmallStackThread (work, stackBytes)) << "no thread with a stack of " << stackBytes << " bytes";
}
} // namespace tovir::testing
