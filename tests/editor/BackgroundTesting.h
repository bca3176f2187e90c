#pragma once

#include "editor/BackgroundImage.h"
#include "support/SamePixels.h"
#include "support/SmallStack.h"

#include <gtest/gtest.h>

/** Picture and drawing files in a folder of their own, and how the tests read and compare them. */
namespace tovir::test
{
struct BackgroundFiles : ::testing::Test
{
    juce::TemporaryFile folder;

    void SetUp() override { ASSERT_TRUE (folder.getFile().createDirectory()); }
    void TearDown() override { folder.getFile().deleteRecursively(); }

    juce::File write (const juce::String& name, const juce::String& text)
    {
        const auto file = folder.getFile().getChildFile (name);
        EXPECT_TRUE (file.replaceWithText (text));
        return file;
    }

    juce::File write (const juce::String& name, const juce::MemoryBlock& bytes)
    {
        const auto file = folder.getFile().getChildFile (name);
        EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        return file;
    }

    juce::File writeSvg (const juce::String& name, const juce::String& width, const juce::String& height)
    {
        return write (name, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + width + "\" height=\"" + height
                                + "\" viewBox=\"0 0 " + width + " " + height + "\"><rect x=\"0\" y=\"0\" width=\"" + width
                                + "\" height=\"" + height + "\" fill=\"#ff0000\"/></svg>");
    }
};

/** Reads `file` on a thread with a small stack. Drawing a picture builds components, which belong to the message
    thread: the small-stack thread stands in for it while it reads. */
inline backgroundImage::ReadResult readOnSmallStack (const juce::File& file)
{
    auto* messages = juce::MessageManager::getInstance();
    backgroundImage::ReadResult read;
    tovir::testing::runOnSmallStack ([&]
    {
        messages->setCurrentThreadAsMessageThread();
        read = backgroundImage::read (file);
    });
    messages->setCurrentThreadAsMessageThread();
    return read;
}
} // namespace tovir::test
