/*
 * Checks that a reader over a list of floats hands them out front to back, keeps its consumed and
 * remaining counts in step, and throws std::runtime_error once the list is used up, with either a
 * counted default message or one given at construction.
 */
#include <vector>

#include <gtest/gtest.h>

#include "nam/weights.h"

TEST (WeightReader, ReadsInOrderAndCounts)
{
    const std::vector<float> weights { 1.0f, 2.0f, 3.0f };
    nam::WeightReader reader (weights);
    EXPECT_EQ (reader.next(), 1.0f);
    EXPECT_EQ (reader.next(), 2.0f);
    EXPECT_EQ (reader.consumed(), 2u);
    EXPECT_EQ (reader.remaining(), 1u);
    EXPECT_FALSE (reader.atEnd());
    EXPECT_EQ (reader.next(), 3.0f);
    EXPECT_TRUE (reader.atEnd());
}

TEST (WeightReader, AShortListThrowsInsteadOfReadingPastItsEnd)
{
    const std::vector<float> weights { 1.0f, 2.0f };
    nam::WeightReader generic (weights);
    generic.next();
    generic.next();
    try
    {
        generic.next();
        FAIL() << "read past the end";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ (e.what(), "Model weights end early: the list holds 2 values and the model needs more");
    }
    EXPECT_EQ (generic.consumed(), 2u) << "a failed read consumes nothing";

    // With an empty span the very first read fails, and what() is the constructor's text word for
    // word in place of the default.
    nam::WeightReader worded (std::span<const float> {}, "Weight mismatch: provided 0 weights, but the model expects more.");
    try
    {
        worded.next();
        FAIL() << "read past the end";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ (e.what(), "Weight mismatch: provided 0 weights, but the model expects more.");
    }
}
