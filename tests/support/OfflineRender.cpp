/*
 * Drives a processor as a host would, without an audio device: tests set parameters, pass a
 * generated buffer through render and examine what comes back. Parameter writes reach the
 * processor at once, but its parameter tree follows only while messages are dispatched, so the
 * waiting helpers pump the loop and belong on the message thread. The signal generators depend on
 * nothing but their arguments, so a failing render can be repeated exactly.
 */
#include "support/OfflineRender.h"

namespace tovir::test
{
void setParameter (QuarnAudioProcessor& processor, const juce::String& identifier, float plainValue)
{
    auto* parameter = processor.parameters.getParameter (identifier);
    jassert (parameter != nullptr);
    // The host-facing setter takes 0 to 1, so the plain value first goes through the parameter's
    // own range.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

bool runMessageLoopUntil (const std::function<bool()>& done, int timeoutMilliseconds)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMilliseconds;
    // The condition is tested before the clock, so one that already holds returns without
    // dispatching anything. Slices of 10 ms keep the recheck frequent.
    while (! done() && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    // Asked again, so a condition met during the last slice counts even though the deadline has
    // passed.
    return done();
}

bool flushParameterToTree (QuarnAudioProcessor& processor, const juce::String& identifier)
{
    return runMessageLoopUntil ([&]
    {
        const auto node = processor.parameters.state.getChildWithProperty ("id", identifier);
        // Exact equality works here because a float survives storage as a double in the tree
        // unchanged.
        return node.isValid() && (float) node.getProperty ("value") == getParameter (processor, identifier);
    });
}

float getParameter (QuarnAudioProcessor& processor, const juce::String& identifier)
{
    return processor.parameters.getRawParameterValue (identifier)->load();
}

juce::AudioBuffer<float> render (QuarnAudioProcessor& processor, const juce::AudioBuffer<float>& input,
                                 const RenderSettings& settings, const BeforeBlock& beforeBlock)
{
    // Without prepare the processor keeps its state from the previous call, so a test can render
    // one signal in several pieces.
    if (settings.prepare)
        processor.prepareToPlay (settings.sampleRate, settings.blockSize);

    const int channels = input.getNumChannels();
    const int total = input.getNumSamples();
    juce::AudioBuffer<float> output (channels, total);
    juce::AudioBuffer<float> block (channels, settings.blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);

    for (int start = 0; start < total; start += settings.blockSize)
    {
        // For 300 samples in blocks of 128 this gives 128, 128 and 44.
        const int n = juce::jmin (settings.blockSize, total - start);
        // Refer to the first n samples of a preallocated block, as a device callback would.
        juce::AudioBuffer<float> hostBlock (block.getArrayOfWritePointers(), channels, n);
        for (int ch = 0; ch < channels; ++ch)
            hostBlock.copyFrom (ch, 0, input, ch, start, n);

        // Events of the previous block must go, or they would be played again in this one.
        midi.clear();
        // Runs before processing, so a parameter moved here already applies to this block. MIDI
        // positions count from the block's start, not from the start of the input.
        if (beforeBlock)
            beforeBlock (start, midi);

        processor.processBlock (hostBlock, midi);

        // Processing happens in place, so the result has to be taken out before the next pass
        // overwrites the block.
        for (int ch = 0; ch < channels; ++ch)
            output.copyFrom (ch, start, hostBlock, ch, 0, n);
    }
    return output;
}

juce::AudioBuffer<float> makeSine (int channels, int numSamples, double sampleRate, double frequency, float amplitude)
{
    juce::AudioBuffer<float> buffer (channels, numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        // The phase is computed afresh from i, so no rounding error builds up. At 48000 Hz a 1000
        // Hz sine reaches its peak at sample 12, a quarter of its 48-sample period.
        const auto value = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate);
        for (int ch = 0; ch < channels; ++ch)
            buffer.setSample (ch, i, value);
    }
    return buffer;
}

juce::AudioBuffer<float> makeImpulse (int channels, int numSamples, int position, float amplitude)
{
    juce::AudioBuffer<float> buffer (channels, numSamples);
    // A new AudioBuffer holds undefined samples, so the silence around the impulse must be
    // written.
    buffer.clear();
    for (int ch = 0; ch < channels; ++ch)
        buffer.setSample (ch, position, amplitude);
    return buffer;
}

juce::AudioBuffer<float> makeNoise (int channels, int numSamples, float amplitude, int seed)
{
    juce::AudioBuffer<float> buffer (channels, numSamples);
    juce::Random random (seed);
    // One generator runs on from channel to channel, which makes them differ while channel 0 stays
    // the same for any channel count.
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (ch, i, amplitude * (2.0f * random.nextFloat() - 1.0f));
    return buffer;
}

juce::AudioBuffer<float> makeSameNoise (int channels, int numSamples, float amplitude, int seed)
{
    auto buffer = makeNoise (1, numSamples, amplitude, seed);
    // Passing true keeps the noise in channel 0; the added channels are undefined until the loop
    // fills them.
    buffer.setSize (channels, numSamples, true);
    for (int ch = 1; ch < channels; ++ch)
        buffer.copyFrom (ch, 0, buffer, 0, 0, numSamples);
    return buffer;
}

bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (ch, i)))
                return false;
    return true;
}

void enableEveryStage (QuarnAudioProcessor& processor)
{
    for (const auto* id : { "compEnable", "wahEnable", "distEnable", "killEnable", "chorusEnable", "phaserEnable",
                            "flangerEnable", "tremoloEnable", "peqEnable", "metroEnable", "widenerEnable",
                            "limiterEnabled", "metalMode", "delaySync", "tremoloSync" })
        setParameter (processor, id, 1.0f);
    setParameter (processor, "pitchShiftSemi", 5.0f);
    setParameter (processor, "boostDb", 6.0f);
    setParameter (processor, "oversamplingMode", 2.0f);
    setParameter (processor, "delayModDepth", 5.0f);
    setParameter (processor, "reverbPreDelayMs", 20.0f);
}

// Leaves the other delay and reverb settings alone, so it can be combined with enableEveryStage in
// either order.
void muteTimeEffects (QuarnAudioProcessor& processor)
{
    setParameter (processor, "delayMix", 0.0f);
    setParameter (processor, "reverbMix", 0.0f);
}
} // namespace tovir::test
