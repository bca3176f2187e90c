#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** Audio thread: whether the host's transport is playing. No play head or no position counts as playing,
    and so does a position with neither a tempo nor a musical position: that comes from a player without a
    transport (the standalone application's own play head reports "not playing" forever), and tempo-driven
    stages must still run there. */
inline bool isHostPlaying (juce::AudioPlayHead* playHead) noexcept
{
    if (playHead == nullptr)
        return true;

    const auto position = playHead->getPosition();
    if (! position.hasValue())
        return true;

    if (! position->getBpm().hasValue() && ! position->getPpqPosition().hasValue())
        return true;

    return position->getIsPlaying();
}
