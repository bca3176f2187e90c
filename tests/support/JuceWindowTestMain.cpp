// Test programs that open windows: like JuceTestMain, and the framework treats the process as a GUI
// application, as it does for Tovir itself. Only then does it set X up for several threads and handle X's
// errors itself: a virtual display without a window manager lacks atoms that window creation refers to, and
// X's default handler would end the process on the first such error.
#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };
    const juce::ScopedJuceInitialiser_GUI juce;
    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
