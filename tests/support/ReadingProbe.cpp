// A program of ours that reads as Tovir reads: the picture and the impulse response named on its command line,
// through the reader it finds beside the running executable. It prints the reader it used and what came back,
// for the tests that start it through a link on PATH, from another working folder or with an argv[0] of the
// starter's choosing. Usage: tovir_reading_probe <picture> <impulse response>

#include "reading/IsolatedReading.h"

#include <atomic>
#include <cstdio>
#include <string>

int main (int argc, char* argv[])
{
    if (argc != 3)
        return 2;
    const std::atomic<bool> notCancelled { false };
    const auto picture = tovir::reading::readPicture (juce::File (juce::String::fromUTF8 (argv[1])), notCancelled);
    const auto impulse = tovir::reading::readImpulse (juce::File (juce::String::fromUTF8 (argv[2])), notCancelled);

    std::printf ("reader %s\n", tovir::reading::findReaderProgram().getFullPathName().toRawUTF8());
    const auto refusal = [] (const juce::String& text) { return (text.isEmpty() ? text : ": " + text).toStdString(); };
    std::printf ("picture %dx%d%s\n", picture.image.getWidth(), picture.image.getHeight(), refusal (picture.refusal).c_str());
    std::printf ("impulse %d samples at %.0f Hz%s\n", impulse.samples.getNumSamples(), impulse.sampleRate,
                 refusal (impulse.refusal).c_str());
    return 0;
}
