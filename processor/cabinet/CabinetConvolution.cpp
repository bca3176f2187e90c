/*
 * Plays an impulse response by convolution while a loader thread builds its replacement. A
 * response goes from loadImpulseResponse through a triple buffer to run, which trims it, builds an
 * engine and leaves that in an atomic pointer. There process picks it up, fades over to it and
 * returns the old engine through a queue to be freed. The loader and prepare share the build state
 * under one mutex, which process never takes. Until prepare has supplied a device rate, the loader
 * only stores what it receives.
 */
#include "processor/cabinet/CabinetConvolution.h"

#include "processor/cabinet/ImpulsePreparation.h"
#include "realtime/RealtimeGuard.h"

#include <new>

namespace
{
constexpr double crossfadeSeconds = 0.05;
constexpr int loaderIntervalMs = 10;

bool isOutOfMemory (const std::exception_ptr& thrown)
{
    try
    {
        std::rethrow_exception (thrown);
    }
    catch (const std::bad_alloc&)
    {
        return true;
    }
    catch (...)
    {
        return false;
    }
}
} // namespace

CabinetConvolution::CabinetConvolution() : juce::Thread ("Cabinet convolution loader")
{
    trimmedImpulse.setSize (1, 1);
    trimmedImpulse.setSample (0, 0, 1.0f);
    startThread();
}

CabinetConvolution::~CabinetConvolution()
{
    // The timeout of -1 waits until run has ended, however long a build takes. Only then may this
    // thread empty the queue and the pending pointer, which the loader would otherwise still be
    // using.
    stopThread (-1);
    freeRetiredEngines();
    delete pendingEngine.exchange (nullptr);
}

//==============================================================================
void CabinetConvolution::loadImpulseResponse (juce::AudioBuffer<float>&& impulse, double sampleRate, bool normalise,
                                              std::uint64_t tag) noexcept
{
    TOVIR_REALTIME_SCOPE;
    auto& request = requests[(size_t) producerSlot];
    std::swap (request.impulse, impulse);
    request.sampleRate = sampleRate;
    request.normalise = normalise;
    request.tag = tag;
    // The filled slot's index goes out with the mark added, and the index that comes back is the
    // next slot to fill. From the initial 0 here, 1 at the loader and 2 in the middle, the first
    // hand-over stores 0 | 4 = 4 and gets 2, so the three stay distinct.
    producerSlot = middleSlot.exchange (producerSlot | freshRequest, std::memory_order_acq_rel) & ~freshRequest;
}

bool CabinetConvolution::takeRequest (Request& request) noexcept
{
    if ((middleSlot.load (std::memory_order_acquire) & freshRequest) == 0)
        return false;
    // Storing the index without the mark shows later calls that nothing new waits. consumerSlot is
    // a plain int, so the caller must hold buildLock.
    consumerSlot = middleSlot.exchange (consumerSlot, std::memory_order_acq_rel) & ~freshRequest;
    auto& taken = requests[(size_t) consumerSlot];
    // Moving out leaves the slot empty, so that the audio thread's next swap hands nothing back to free.
    request.impulse = std::move (taken.impulse);
    request.sampleRate = taken.sampleRate;
    request.normalise = taken.normalise;
    request.tag = taken.tag;
    return true;
}

std::unique_ptr<CabinetEngine> CabinetConvolution::buildEngine() const
{
    const double rate = impulseRate > 0.0 ? impulseRate : spec.sampleRate;
    const auto fitted = impulsePreparation::fitToDevice (trimmedImpulse, rate, spec.sampleRate, normaliseImpulse);
    return std::make_unique<CabinetEngine> (fitted, (int) spec.numChannels);
}

void CabinetConvolution::noteFailure (const std::exception_ptr& thrown) noexcept
{
    // Tag first: takeBuildFailure reads the failure before the tag, so the other order could pair
    // a new failure with an older tag.
    failedTag.store (impulseTag);
    buildFailure.store (isOutOfMemory (thrown) ? BuildFailure::memory : BuildFailure::other);
    trimmedImpulse.setSize (1, 1, false, false, true); // the unit impulse fits in what any response took
    trimmedImpulse.setSample (0, 0, 1.0f);
    impulseRate = 0.0;
    normaliseImpulse = false;
}

void CabinetConvolution::takeOver (Request& request) noexcept
{
    try
    {
        // Set before the trim, so that a throw there is reported under this response's tag.
        impulseTag = request.tag;
        trimmedImpulse = impulsePreparation::trim (request.impulse);
        impulseRate = request.sampleRate;
        normaliseImpulse = request.normalise;
    }
    catch (...)
    {
        noteFailure (std::current_exception());
    }
}

std::unique_ptr<CabinetEngine> CabinetConvolution::buildOrFallBack() noexcept
{
    // Whatever the preparation throws (the framework's resampler asks for memory by the ratio of the rates), the
    // loader goes on: the slot falls back to the unit impulse, and its owner learns why.
    try
    {
        return buildEngine();
    }
    catch (...)
    {
        noteFailure (std::current_exception());
    }
    // noteFailure has replaced the response with the unit impulse, so this attempt builds from
    // different data than the first.
    try
    {
        return buildEngine();
    }
    catch (...)
    {
        return nullptr; // no memory even for the unit impulse: the slot keeps what it plays
    }
}

CabinetConvolution::FailedBuild CabinetConvolution::takeBuildFailure() noexcept
{
    const auto failure = buildFailure.exchange (BuildFailure::none);
    return { failure, failure == BuildFailure::none ? 0 : failedTag.load() };
}

void CabinetConvolution::freeRetiredEngines()
{
    retiredFifo.read (retiredFifo.getNumReady()).forEach ([this] (int index)
    {
        delete retiredEngines[(size_t) index];
        retiredEngines[(size_t) index] = nullptr;
    });
}

void CabinetConvolution::run()
{
    while (! threadShouldExit())
    {
        {
            const std::lock_guard lock (buildLock);
            // Before the first prepare there is no device rate to build for; prepare builds it.
            if (Request request; takeRequest (request))
            {
                takeOver (request);
                // If the audio thread has not yet taken the previous engine, the exchange returns
                // it; it has never played, so it can be deleted here.
                if (prepared)
                    if (auto engine = buildOrFallBack())
                        delete pendingEngine.exchange (engine.release(), std::memory_order_acq_rel);
            }
            freeRetiredEngines();
        }
        // Waits outside the lock, so that an idle loader does not hold up prepare.
        wait (loaderIntervalMs);
    }
}

void CabinetConvolution::prepare (const juce::dsp::ProcessSpec& newSpec)
{
    const std::lock_guard lock (buildLock);
    spec = { newSpec.sampleRate, newSpec.maximumBlockSize, (juce::uint32) juce::jlimit (1, 2, (int) newSpec.numChannels) };
    prepared = true;
    // An engine still pending was built for the earlier settings; if it stayed, process would fade
    // over to it in its first block.
    delete pendingEngine.exchange (nullptr);
    freeRetiredEngines();
    previous.reset();
    if (Request request; takeRequest (request))
        takeOver (request);
    current = buildOrFallBack();

    crossfade.reset (spec.sampleRate, crossfadeSeconds);
    crossfade.setCurrentAndTargetValue (1.0f);
    previousOutput.setSize ((int) spec.numChannels, (int) spec.maximumBlockSize);
    crossfadeGains.setSize (1, (int) spec.maximumBlockSize);
}

//==============================================================================
void CabinetConvolution::retirePreviousEngine() noexcept
{
    // With the loader's queue full the engine waits here, and no new one is taken over until it has gone.
    if (retiredFifo.getFreeSpace() == 0)
        return;
    retiredFifo.write (1).forEach ([this] (int index) { retiredEngines[(size_t) index] = previous.release(); });
}

void CabinetConvolution::process (const juce::dsp::AudioBlock<float>& block) noexcept
{
    TOVIR_REALTIME_SCOPE;
    if (current == nullptr)
        return;

    // A longer block is cut to fit the fade buffers: with room for 512 samples, 1200 run as 512,
    // 512 and 176.
    const auto maxBlock = (size_t) juce::jmax (1, crossfadeGains.getNumSamples());
    for (size_t start = 0; start < block.getNumSamples(); start += maxBlock)
        processUpTo (block.getSubBlock (start, std::min (maxBlock, block.getNumSamples() - start)));
}

void CabinetConvolution::processUpTo (const juce::dsp::AudioBlock<float>& block) noexcept
{
    if (previous != nullptr && ! crossfade.isSmoothing())
        retirePreviousEngine();

    if (previous == nullptr)
        if (auto* engine = pendingEngine.exchange (nullptr, std::memory_order_acq_rel))
        {
            previous = std::move (current);
            current.reset (engine);
            // An earlier fade leaves the value resting at 0, where setting the target to 0 would
            // start no ramp; it must go back to 1 first.
            crossfade.setCurrentAndTargetValue (1.0f);
            crossfade.setTargetValue (0.0f);
        }

    if (! crossfade.isSmoothing())
    {
        current->process (block);
        return;
    }

    // The framework's crossfade: the old response's output falls from 1 and the new one's rises to 1, linearly.
    const int n = (int) block.getNumSamples();
    const int channels = juce::jmin ((int) block.getNumChannels(), previousOutput.getNumChannels());
    auto* gains = crossfadeGains.getWritePointer (0);
    for (int i = 0; i < n; ++i)
        gains[i] = crossfade.getNextValue();

    juce::dsp::AudioBlock<float> old (previousOutput.getArrayOfWritePointers(), (size_t) channels, (size_t) n);
    // The old engine needs the unprocessed input, so this copy must precede current's run, which
    // overwrites the block in place.
    old.copyFrom (block.getSubsetChannelBlock (0, (size_t) channels));
    previous->process (old);
    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::multiply (old.getChannelPointer ((size_t) ch), gains, n);

    // Turns each gain g into 1 - g: where the old response has 0.25, the new one gets 0.75. The
    // old output must already be scaled by then.
    juce::FloatVectorOperations::multiply (gains, -1.0f, n);
    juce::FloatVectorOperations::add (gains, 1.0f, n);

    current->process (block);
    for (int ch = 0; ch < channels; ++ch)
    {
        auto* out = block.getChannelPointer ((size_t) ch);
        juce::FloatVectorOperations::multiply (out, gains, n);
        juce::FloatVectorOperations::add (out, old.getChannelPointer ((size_t) ch), n);
    }

    // If the ramp ended inside this block, its remaining gains were 0 for the old response, so
    // that engine can go now and the next block may take a new one.
    if (! crossfade.isSmoothing())
        retirePreviousEngine();
}
