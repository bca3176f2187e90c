/*
 * Compares two images for tests, checking validity, format and bounds first, since a failed ASSERT
 * leaves the helper before any pixel is read.
 */
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

namespace tovir::test
{
/** The same format, size and colour in every pixel. */
inline void expectSamePixels (const juce::Image& actual, const juce::Image& expected)
{
    ASSERT_TRUE (actual.isValid());
    ASSERT_EQ (actual.getFormat(), expected.getFormat());
    ASSERT_EQ (actual.getBounds(), expected.getBounds());
    // Differences are summed so that a mismatch gives one failure with a count.
    int differing = 0;
    for (int y = 0; y < expected.getHeight(); ++y)
        for (int x = 0; x < expected.getWidth(); ++x)
            differing += actual.getPixelAt (x, y).getARGB() != expected.getPixelAt (x, y).getARGB() ? 1 : 0;
    EXPECT_EQ (differing, 0);
}
} // namespace tovir::test
