// Tovir finds its reader beside the program that runs, however it was started: a program of ours that reads as
// Tovir does, started as a user or an attacker would start Tovir, with stand-in readers in every folder that a
// lookup by argv[0] or by the working folder would search.

#include "support/ImpulseFiles.h"
#include "support/SystemTesting.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

namespace
{
using namespace tovir;

const juce::File readingProbe (TOVIR_READING_PROBE);

/** A stand-in reader that leaves a mark beside itself and ends as an unstartable program would. */
void writeStandInReader (const juce::File& folder)
{
    const auto standIn = folder.getChildFile ("TovirReader");
    ASSERT_TRUE (standIn.replaceWithText ("#!/bin/sh\ntouch \"$0.ran\"\nexit 127\n", false, false, "\n"));
    ASSERT_TRUE (standIn.setExecutePermission (true));
}

TEST (ExecutableLookup, TheReaderBesideTheRunningProgramReadsHoweverItWasStarted)
{
    const tovir::testing::TemporaryFolder temporary;
    const auto folder = temporary.folder;
    const auto onPath = folder.getChildFile ("bin"), working = folder.getChildFile ("work"),
               decoy = folder.getChildFile ("decoy");
    for (const auto& f : { onPath, working, decoy })
    {
        ASSERT_TRUE (f.createDirectory());
        writeStandInReader (f);
    }
    ASSERT_TRUE (readingProbe.createSymbolicLink (onPath.getChildFile ("tovir"), true));

    const auto picture = folder.getChildFile ("checkerboard.png");
    {
        juce::Image image (juce::Image::RGB, 64, 48, true);
        image.clear ({ 0, 0, 32, 48 }, juce::Colours::magenta);
        juce::MemoryOutputStream bytes;
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, bytes));
        ASSERT_TRUE (picture.replaceWithData (bytes.getData(), bytes.getDataSize()));
    }
    const auto impulse = folder.getChildFile ("cabinet.wav");
    ASSERT_TRUE (test::writeImpulseFile (impulse, test::makeTaps (256, { { 0, 0.9f } }), 48000.0));

    // Each runs under bash with $1 the folder, $2 the probe, $3 the picture and $4 the impulse response.
    const struct
    {
        const char* name;
        const char* script;
    } cases[] {
        { "through a link on PATH from another working folder", "cd \"$1/work\" && PATH=\"$1/bin:$PATH\" exec tovir \"$3\" \"$4\"" },
        { "with argv[0] in a folder that holds a stand-in", "cd \"$1/work\" && exec -a \"$1/decoy/Tovir\" \"$2\" \"$3\" \"$4\"" },
        { "with a relative argv[0] in a working folder that holds a stand-in", "cd \"$1/work\" && exec -a Tovir \"$2\" \"$3\" \"$4\"" },
        { "through the link with argv[0] naming it", "cd \"$1/work\" && exec -a \"$1/bin/tovir\" \"$1/bin/tovir\" \"$3\" \"$4\"" },
    };
    const auto ownReader = readingProbe.getSiblingFile ("TovirReader");
    for (const auto& c : cases)
    {
        juce::ChildProcess probe;
        ASSERT_TRUE (probe.start (juce::StringArray { "bash", "-c", c.script, "bash", folder.getFullPathName(),
                                                      readingProbe.getFullPathName(), picture.getFullPathName(),
                                                      impulse.getFullPathName() }))
            << c.name;
        const auto output = probe.readAllProcessOutput();
        probe.waitForProcessToFinish (-1);
        EXPECT_EQ (probe.getExitCode(), 0u) << c.name << "\n" << output;

        EXPECT_EQ (output, "reader " + ownReader.getFullPathName() + "\npicture 64x48\nimpulse 256 samples at 48000 Hz\n") << c.name;
        for (const auto& f : { onPath, working, decoy })
        {
            EXPECT_FALSE (f.getChildFile ("TovirReader.ran").exists()) << c.name << ": the stand-in in " << f.getFileName() << " ran";
            f.getChildFile ("TovirReader.ran").deleteFile();
        }
    }
}
} // namespace
