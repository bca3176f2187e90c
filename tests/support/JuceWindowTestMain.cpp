// Test programs that open windows: like JuceTestMain, and the framework treats the process as a GUI
// application, as it does for Tovir itself. Only then does it set X up for several threads and handle X's
// errors itself: a virtual display without a window manager lacks atoms that window creation refers to, and
// X's default handler would end the process on the first such error.
#include "support/FrameworkAssertions.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include <dlfcn.h>

int main (int argc, char** argv)
{
    // Without a display the framework's windows crash as they are made: say what is missing instead.
    if (const char* display = std::getenv ("DISPLAY"); display == nullptr || *display == '\0')
    {
        std::fprintf (stderr, "%s opens windows and needs an X display: run it under xvfb-run -a\n", argv[0]);
        return 1;
    }

    // The framework loads the X library when the first window needs it and unloads it at shutdown, taking the
    // library's own lasting caches with it: LeakSanitizer would then report them as leaks. Holding a handle of
    // our own keeps the library loaded for the life of the process.
    [[maybe_unused]] static void* const xLibrary = dlopen ("libX11.so.6", RTLD_LAZY);

    tovir::test::failOnFrameworkAssertions();
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };
    const juce::ScopedJuceInitialiser_GUI juce;
    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
