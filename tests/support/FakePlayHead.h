#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace tovir::test
{
/** A host transport for tests: a tempo and a playing flag that the test may change between blocks.
    Set it with processor.setPlayHead (&playHead); it must outlive the processing. */
struct FakePlayHead : juce::AudioPlayHead
{
    double bpm = 120.0;
    bool playing = true;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setIsPlaying (playing);
        info.setPpqPosition (0.0);
        return info;
    }
};
} // namespace tovir::test
