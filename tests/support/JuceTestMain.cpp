// Test programs that use the audio processor need the framework's message manager (parameter state,
// timers): this main sets it up on the test thread, which then counts as the message thread.
#include "support/FrameworkAssertions.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    tovir::test::failOnFrameworkAssertions();
    const juce::ScopedJuceInitialiser_GUI juce;
    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
