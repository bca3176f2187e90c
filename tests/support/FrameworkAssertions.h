#pragma once

// Wherever assertions are live (Debug builds, TOVIR_ASSERTIONS) the framework reports a failed jassert, its
// own or ours, as a log line through juce::Logger and carries on. Test programs that use the framework route
// that line to a failure of the running test.

namespace tovir::test
{
/** The text every assertion log line starts with. */
inline constexpr const char* frameworkAssertionMarker = "JUCE Assertion failure";

/** Installs, for the rest of the program, a logger that makes every failed framework assertion fail the test
    that is running, on whichever thread it fires; one that fires while no test runs (the leak detector at
    exit, say) ends the program with an error. Other log messages go to standard error as before. Call it
    first thing in main. */
void failOnFrameworkAssertions();

/** While it lives, the framework assertions that fail on this thread are tolerated instead of failing the
    test: for a test that hands the framework input it asserts on by design. Say why where it is used. */
class ToleratedFrameworkAssertions
{
public:
    ToleratedFrameworkAssertions();
    ~ToleratedFrameworkAssertions();

    ToleratedFrameworkAssertions (const ToleratedFrameworkAssertions&) = delete;
    ToleratedFrameworkAssertions& operator= (const ToleratedFrameworkAssertions&) = delete;

private:
    ToleratedFrameworkAssertions* previous;
};
} // namespace tovir::test
