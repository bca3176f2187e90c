// The test programs' handling of framework assertions (tests/support/FrameworkAssertions.h): wherever they are
// live, a failed jassert must fail the test that ran into it, from whichever thread it fired.
#include "support/FrameworkAssertions.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <thread>

TEST (FrameworkAssertions, ALoggedAssertionFailsTheRunningTest)
{
    EXPECT_NONFATAL_FAILURE (juce::Logger::writeToLog ("JUCE Assertion failure in Somewhere.cpp:12"), "Somewhere.cpp:12");
    juce::Logger::writeToLog ("Any other message is only written out");
}

TEST (FrameworkAssertions, AnAssertionOnAnotherThreadFailsTheRunningTest)
{
    EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS (
        std::thread ([] { juce::Logger::writeToLog ("JUCE Assertion failure in Worker.cpp:7"); }).join(), "Worker.cpp:7");
}

TEST (FrameworkAssertions, TheFrameworksOwnAssertionsReachTheTest)
{
#if ! JUCE_LOG_ASSERTIONS
    GTEST_SKIP() << "assertions are compiled out of this build (see TOVIR_ASSERTIONS)";
#endif
    // A range whose lower limit lies above its upper one is a caller's mistake the framework asserts on.
    EXPECT_NONFATAL_FAILURE ((void) juce::jlimit (1, 0, 5), "juce_MathsFunctions.h");
    EXPECT_NONFATAL_FAILURE (jassertfalse, "FrameworkAssertionsTest.cpp");
}
