/*
 * Forwards commands to the looper and answers queries from the length and state it publishes.
 */
#include "processor/QuarnAudioProcessor.h"

void QuarnAudioProcessor::pushLooperCommand (int command) noexcept { looper.pushCommand (command); }

int QuarnAudioProcessor::getLooperLength() const noexcept { return looper.getPublishedLength(); }

bool QuarnAudioProcessor::isLooperPlaying() const noexcept
{
    // Loaded once, so that both comparisons judge the same state.
    const int state = looper.getPublishedState();
    return state == Looper::playing || state == Looper::overdubbing;
}

// While overdubbing, this and isLooperPlaying are both true.
bool QuarnAudioProcessor::isLooperRecording() const noexcept
{
    const int state = looper.getPublishedState();
    return state == Looper::recording || state == Looper::overdubbing;
}
