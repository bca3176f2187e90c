#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** What happens to an impulse response between its hand-over to a cabinet slot and its convolution, step for step
    as the framework's convolution does it (stereo, trimming on), so that a slot sounds the same as it did there.
    Loader thread or message thread: everything allocates. */
namespace impulsePreparation
{
/** At most the first two channels; an impulse without channels or samples becomes the one-sample unit impulse.
    Then the samples before the first and after the last one at -80 dB or above on any channel are cut away; an
    impulse that is silent throughout becomes one silent sample per channel. */
juce::AudioBuffer<float> trim (const juce::AudioBuffer<float>& impulse);

/** The trimmed impulse at the device rate: resampled by the framework's resampling source when the rates differ,
    then either normalised (the loudest channel's energy scaled to 1/64, unless it is below 1e-8) or scaled by
    impulseRate / deviceRate, so that its gain stays that of the file. Throws std::length_error when the rates are
    further apart than those of a usable impulse response and a device at the ends of the range (tovir::limits),
    and std::bad_alloc. */
juce::AudioBuffer<float> fitToDevice (const juce::AudioBuffer<float>& trimmed, double impulseRate, double deviceRate,
                                      bool normalise);
} // namespace impulsePreparation
