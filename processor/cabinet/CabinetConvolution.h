#pragma once

#include "processor/cabinet/CabinetEngine.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>

/** One cabinet slot's convolution, without latency, in place of the framework's convolution and sounding like it:
    a response handed over is prepared (trimmed, resampled, normalised or not) and partitioned on this object's
    own loader thread, and the audio thread takes it over at its next block in which no crossfade runs, crossfading
    from the old response over 50 ms while both run; the new one starts without history.

    Nothing the audio thread does allocates, frees, locks or waits: responses reach the loader through a
    triple buffer, engines come back through an atomic pointer, and the engines the audio thread lets go of
    return to the loader, which frees them. */
class CabinetConvolution : private juce::Thread
{
public:
    CabinetConvolution();
    ~CabinetConvolution() override;

    /** Message thread, while no callback runs (allocates, may wait for the loader): installs the last response
        handed over, prepared for `spec`, with no crossfade and no history. Until the first response arrives the
        slot holds the unit impulse at the device rate. */
    void prepare (const juce::dsp::ProcessSpec& spec);

    /** Audio thread, or the message thread while no callback runs: hands the response to the loader. Neither
        allocates nor frees: `impulse` is swapped with the hand-over's slot, so it comes back empty, or holding a
        response handed over earlier that the loader never took, for its owner to free. */
    void loadImpulseResponse (juce::AudioBuffer<float>&& impulse, double sampleRate, bool normalise,
                              std::uint64_t tag = 0) noexcept;

    /** Audio thread: convolves the block in place (one or two channels). */
    void process (const juce::dsp::AudioBlock<float>& block) noexcept;

    /** The thread that drives `process`: the length in samples of the response playing, at the device rate. */
    int getCurrentIRSize() const noexcept { return current != nullptr ? current->getImpulseLength() : 0; }

    /** Why a response handed over could not be prepared, if one could not: the slot then sounds the unit impulse
        and takes the next response as usual. */
    enum class BuildFailure
    {
        none,
        memory, // the preparation ran out of memory
        other
    };
    struct FailedBuild
    {
        BuildFailure failure = BuildFailure::none;
        std::uint64_t tag = 0; // the tag it was handed over with
    };
    /** Any thread: the last failure since the last call, once. */
    FailedBuild takeBuildFailure() noexcept;

private:
    struct Request
    {
        juce::AudioBuffer<float> impulse;
        double sampleRate = 0.0;
        bool normalise = false;
        std::uint64_t tag = 0;
    };

    void run() override;
    void processUpTo (const juce::dsp::AudioBlock<float>& block) noexcept;
    bool takeRequest (Request& request) noexcept;
    std::unique_ptr<CabinetEngine> buildEngine() const;
    // Under buildLock. A response that cannot be taken over or built leaves the unit impulse and a failure.
    void takeOver (Request& request) noexcept;
    std::unique_ptr<CabinetEngine> buildOrFallBack() noexcept;
    void noteFailure (const std::exception_ptr& thrown) noexcept;
    void freeRetiredEngines();
    void retirePreviousEngine() noexcept;

    // Audio thread to loader: the newest response, in a triple buffer whose middle slot carries a "fresh" mark.
    static constexpr int freshRequest = 4;
    std::array<Request, 3> requests;
    int producerSlot = 0, consumerSlot = 1;
    std::atomic<int> middleSlot { 2 };

    // Loader and prepare, under buildLock: the response as trimmed (sampleRate 0: the unit impulse at the device
    // rate) and the processing settings (rate, block size, channels) the engines are built for.
    std::mutex buildLock;
    juce::AudioBuffer<float> trimmedImpulse;
    double impulseRate = 0.0;
    bool normaliseImpulse = false;
    juce::dsp::ProcessSpec spec { 48000.0, 0, 1 };
    bool prepared = false;

    // Loader and prepare to any thread: the last failure; its tag is stored before it.
    std::atomic<BuildFailure> buildFailure { BuildFailure::none };
    std::atomic<std::uint64_t> failedTag { 0 };
    std::uint64_t impulseTag = 0; // under buildLock: the tag of the response taken over

    // Loader to audio thread: the newest engine not yet taken over.
    std::atomic<CabinetEngine*> pendingEngine { nullptr };

    // Audio thread to loader: engines to free.
    static constexpr int retiredCapacity = 8;
    juce::AbstractFifo retiredFifo { retiredCapacity };
    std::array<CabinetEngine*, retiredCapacity> retiredEngines {};

    // Audio thread.
    std::unique_ptr<CabinetEngine> current, previous;
    juce::LinearSmoothedValue<float> crossfade;
    juce::AudioBuffer<float> previousOutput, crossfadeGains;
};
