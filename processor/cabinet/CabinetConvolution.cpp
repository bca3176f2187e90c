#include "processor/cabinet/CabinetConvolution.h"

#include "processor/cabinet/ImpulsePreparation.h"
#include "realtime/RealtimeGuard.h"

namespace
{
constexpr double crossfadeSeconds = 0.05;
constexpr int loaderIntervalMs = 10;
} // namespace

CabinetConvolution::CabinetConvolution() : juce::Thread ("Cabinet convolution loader")
{
    trimmedImpulse.setSize (1, 1);
    trimmedImpulse.setSample (0, 0, 1.0f);
    startThread();
}

CabinetConvolution::~CabinetConvolution()
{
    stopThread (-1);
    freeRetiredEngines();
    delete pendingEngine.exchange (nullptr);
}

//==============================================================================
void CabinetConvolution::loadImpulseResponse (juce::AudioBuffer<float>&& impulse, double sampleRate, bool normalise) noexcept
{
    TOVIR_REALTIME_SCOPE;
    auto& request = requests[(size_t) producerSlot];
    std::swap (request.impulse, impulse);
    request.sampleRate = sampleRate;
    request.normalise = normalise;
    producerSlot = middleSlot.exchange (producerSlot | freshRequest, std::memory_order_acq_rel) & ~freshRequest;
}

bool CabinetConvolution::takeRequest (Request& request) noexcept
{
    if ((middleSlot.load (std::memory_order_acquire) & freshRequest) == 0)
        return false;
    consumerSlot = middleSlot.exchange (consumerSlot, std::memory_order_acq_rel) & ~freshRequest;
    auto& taken = requests[(size_t) consumerSlot];
    // Moving out leaves the slot empty, so that the audio thread's next swap hands nothing back to free.
    request.impulse = std::move (taken.impulse);
    request.sampleRate = taken.sampleRate;
    request.normalise = taken.normalise;
    return true;
}

std::unique_ptr<CabinetEngine> CabinetConvolution::buildEngine() const
{
    const double rate = impulseRate > 0.0 ? impulseRate : spec.sampleRate;
    const auto fitted = impulsePreparation::fitToDevice (trimmedImpulse, rate, spec.sampleRate, normaliseImpulse);
    return std::make_unique<CabinetEngine> (fitted, (int) spec.numChannels);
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
            if (Request request; takeRequest (request))
            {
                trimmedImpulse = impulsePreparation::trim (request.impulse);
                impulseRate = request.sampleRate;
                normaliseImpulse = request.normalise;
                // Before the first prepare there is no device rate to build for; prepare builds it.
                if (prepared)
                    delete pendingEngine.exchange (buildEngine().release(), std::memory_order_acq_rel);
            }
            freeRetiredEngines();
        }
        wait (loaderIntervalMs);
    }
}

void CabinetConvolution::prepare (const juce::dsp::ProcessSpec& newSpec)
{
    const std::lock_guard lock (buildLock);
    if (Request request; takeRequest (request))
    {
        trimmedImpulse = impulsePreparation::trim (request.impulse);
        impulseRate = request.sampleRate;
        normaliseImpulse = request.normalise;
    }

    spec = { newSpec.sampleRate, newSpec.maximumBlockSize, (juce::uint32) juce::jlimit (1, 2, (int) newSpec.numChannels) };
    prepared = true;
    delete pendingEngine.exchange (nullptr);
    freeRetiredEngines();
    previous.reset();
    current = buildEngine();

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
    old.copyFrom (block.getSubsetChannelBlock (0, (size_t) channels));
    previous->process (old);
    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::multiply (old.getChannelPointer ((size_t) ch), gains, n);

    juce::FloatVectorOperations::multiply (gains, -1.0f, n);
    juce::FloatVectorOperations::add (gains, 1.0f, n);

    current->process (block);
    for (int ch = 0; ch < channels; ++ch)
    {
        auto* out = block.getChannelPointer ((size_t) ch);
        juce::FloatVectorOperations::multiply (out, gains, n);
        juce::FloatVectorOperations::add (out, old.getChannelPointer ((size_t) ch), n);
    }

    if (! crossfade.isSmoothing())
        retirePreviousEngine();
}
