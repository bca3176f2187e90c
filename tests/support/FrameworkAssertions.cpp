/*
 * Turns the framework's assertion log lines into test failures: one process-wide logger checks
 * each message against the marker and a per-thread pointer that the tolerance objects set and
 * restore.
 */
#include "support/FrameworkAssertions.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

namespace tovir::test
{
namespace
{
// The innermost living tolerance on this thread, null when there is none; other threads'
// assertions still fail the test.
thread_local ToleratedFrameworkAssertions* toleratedHere = nullptr;

class AssertionLogger final : public juce::Logger
{
    void logMessage (const juce::String& message) override
    {
        std::cerr << message << std::endl;
        if (! message.startsWith (frameworkAssertionMarker) || toleratedHere != nullptr)
            return;

        if (::testing::UnitTest::GetInstance()->current_test_info() != nullptr)
        {
            // Non-fatal, so the test body runs on after the failure is recorded.
            ADD_FAILURE() << message;
            return;
        }
        std::cerr << "The assertion failed outside of any test." << std::endl;
        std::abort();
    }
};
} // namespace

ToleratedFrameworkAssertions::ToleratedFrameworkAssertions() : previous (toleratedHere)
{
    toleratedHere = this;
}

ToleratedFrameworkAssertions::~ToleratedFrameworkAssertions()
{
    // Restoring the outer object, not null, lets tolerances nest, provided they end in reverse
    // order on the thread that made them.
    toleratedHere = previous;
}

void failOnFrameworkAssertions()
{
    // Never deleted: the leak detector reports from static destructors, after main has returned.
    static auto* const logger = new AssertionLogger();
    juce::Logger::setCurrentLogger (logger);
}
} // namespace tovir::test
