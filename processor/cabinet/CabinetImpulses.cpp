/*
 * Keeps track of the cabinet slots' files, passes their responses to the audio thread and aligns
 * slot B with slot A. Requests are published per slot by queueCabinetRequest and collected by
 * applyPendingCabinetRequests, which moves the samples into the cabinet stage. The alignment works
 * on the samples kept from reading: it mixes each response to mono, brings both to one rate, finds
 * the lag with the strongest correlation and writes a polarity and a delay parameter. File names
 * and kept samples are shared under stateLock.
 */
#include "processor/QuarnAudioProcessor.h"

#include "realtime/RealtimeGuard.h"

#include <cmath>
#include <new>

namespace
{
using CabinetRequest = QuarnAudioProcessor::CabinetRequest;

constexpr int alignWindow = 8192;
constexpr double alignRate = 48000.0;

/** Sets a parameter's plain value as one host-notified change gesture. */
void setParameterGesture (juce::AudioProcessorValueTreeState& parameters, Param param, float plainValue)
{
    auto& parameter = parameterOf (parameters, param);
    const auto& range = parameter.getNormalisableRange();
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (plainValue)));
    parameter.endChangeGesture();
}
} // namespace

//==============================================================================
juce::File QuarnAudioProcessor::cabinetFileFromPath (const juce::String& path)
{
    // A relative or empty path becomes the empty File, which names no existing file.
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

juce::File QuarnAudioProcessor::getCabinetFileA() const
{
    const juce::ScopedLock lock (stateLock);
    return cabinetFileA;
}

juce::File QuarnAudioProcessor::getCabinetFileB() const
{
    const juce::ScopedLock lock (stateLock);
    return cabinetFileB;
}

void QuarnAudioProcessor::setCabinetFile (int slot, const juce::File& file)
{
    // finishCabinetRead calls this with stateLock already held; that works because a
    // juce::CriticalSection may be entered again by the thread that owns it.
    const juce::ScopedLock lock (stateLock);
    (slot == 0 ? cabinetFileA : cabinetFileB) = file;
}

std::shared_ptr<CabinetRequest> QuarnAudioProcessor::makeUnitImpulse (double sampleRate)
{
    auto request = std::make_shared<CabinetRequest>();
    request->impulse.setSize (1, 1);
    request->impulse.setSample (0, 0, 1.0f);
    request->sampleRate = sampleRate;
    request->normalise = false;
    return request;
}

void QuarnAudioProcessor::queueUnitImpulse (int slot)
{
    queueCabinetRequest (slot, makeUnitImpulse (currentSampleRate.load()));
}

void QuarnAudioProcessor::queueCabinetRequest (int slot, std::shared_ptr<CabinetRequest> request)
{
    // The hand-over keeps every request alive until the audio thread has let go of it, and frees the ones
    // it no longer holds here, on this thread.
    pendingCabinetRequests[(size_t) (slot == 0 ? 0 : 1)].publish (std::move (request));
}

void QuarnAudioProcessor::applyPendingCabinetRequests() noexcept
{
    TOVIR_REALTIME_SCOPE;

    for (int slot = 0; slot < CabinetStage::numSlots; ++slot)
    {
        std::shared_ptr<CabinetRequest> request;
        // A null request is what reloadCabinetImpulses publishes to replace one still waiting, so
        // there is nothing to load for it.
        if (pendingCabinetRequests[(size_t) slot].take (request) && request != nullptr)
            cabinetStage.loadImpulse (slot, std::move (request->impulse), request->sampleRate, request->normalise,
                                      request->readGeneration);
        // The hand-over still holds the request, with whatever older response the slot handed back into it, so
        // dropping this reference never frees either here.
    }
}

//==============================================================================
juce::String QuarnAudioProcessor::getCabinetSlotLabel (int slot) const
{
    const auto file = slot == 1 ? getCabinetFileB() : getCabinetFileA();
    if (file.existsAsFile())
        return file.getFileName();
    return slot == 1 ? "Slot B (Empty)" : "Slot A (Default)";
}

bool QuarnAudioProcessor::canAutoAlignCabinets() const
{
    const juce::ScopedLock lock (stateLock);
    // True here does not ensure an alignment: autoAlignCabinets also needs the kept samples of
    // both slots and at least 64 of them at the common rate.
    return cabinetFileA.existsAsFile() && cabinetFileB.existsAsFile();
}

float QuarnAudioProcessor::getCabAlignDelayMs() const
{
    return parameters.getRawParameterValue (parameterIdentifier (Param::cabAlignDelayMs))->load();
}

std::vector<float> QuarnAudioProcessor::alignmentWindow (const juce::AudioBuffer<float>& impulse)
{
    const int count = juce::jmin (impulse.getNumSamples(), alignWindow);
    const int channels = juce::jlimit (1, 2, impulse.getNumChannels());
    std::vector<float> samples ((size_t) juce::jmax (0, count));
    for (int i = 0; i < count; ++i)
    {
        float sum = 0.0f;
        for (int ch = 0; ch < channels; ++ch)
            sum += impulse.getSample (ch, i);
        samples[(size_t) i] = sum / (float) channels;
    }
    return samples;
}

void QuarnAudioProcessor::resampleImpulseTo48k (std::vector<float>& samples, double sourceRate)
{
    if (std::abs (sourceRate - alignRate) < 0.1)
        return;

    // In double: size × 48000 overflows an int long before the cap applies.
    const double exactLength = std::trunc ((double) samples.size() * alignRate / sourceRate);
    // 8192 samples at 96000 Hz become 4096; at 44100 Hz they would become 8916 and are capped at
    // 8192. A rate so small that the quotient is infinite gives 0 samples, which autoAlignCabinets
    // then turns down as too short.
    const int n = (int) juce::jlimit (0.0, (double) alignWindow, std::isfinite (exactLength) ? exactLength : 0.0);

    std::vector<float> out ((size_t) n);
    // Needs at least one sample, since size() - 1 would wrap around on an empty vector;
    // autoAlignCabinets checks that first.
    const auto last = samples.size() - 1;
    for (int i = 0; i < n; ++i)
    {
        // Linear interpolation at the source position: from 44100 Hz, i = 1 gives p = 0.91875, so
        // the output is 0.08125 of sample 0 plus 0.91875 of sample 1. Positions past the end
        // repeat the last sample.
        const double p = (double) i * sourceRate / alignRate;
        const auto j = (size_t) std::floor (p);
        const auto f = (float) (p - (double) j);
        out[(size_t) i] = (1.0f - f) * samples[std::min (j, last)] + f * samples[std::min (j + 1, last)];
    }
    samples = std::move (out);
}

bool QuarnAudioProcessor::autoAlignCabinets()
{
    // The samples of both files were kept when the slots read them: aligning reads no file.
    juce::File fileA, fileB;
    std::shared_ptr<const CabinetRequest> impulseA, impulseB;
    {
        // The lock covers only these copies. The shared pointers keep the samples alive if a newer
        // read replaces them during the search.
        const juce::ScopedLock lock (stateLock);
        fileA = cabinetFileA;
        fileB = cabinetFileB;
        impulseA = cabinetImpulsesRead[0];
        impulseB = cabinetImpulsesRead[1];
    }
    if (! fileA.existsAsFile() || ! fileB.existsAsFile() || impulseA == nullptr || impulseB == nullptr)
        return false;

    auto a = alignmentWindow (impulseA->impulse), b = alignmentWindow (impulseB->impulse);
    const double rateA = impulseA->sampleRate, rateB = impulseB->sampleRate;
    // Written as a negated comparison so that a NaN rate is refused too.
    if (a.empty() || b.empty() || ! (rateA > 0.0) || ! (rateB > 0.0))
        return false;

    resampleImpulseTo48k (a, rateA);
    resampleImpulseTo48k (b, rateB);

    const int n = (int) std::min (a.size(), b.size());
    if (n < 64)
        return false;

    double sumA = 0.0, sumB = 0.0;
    for (int k = 0; k < n; ++k)
    {
        sumA += a[(size_t) k];
        sumB += b[(size_t) k];
    }
    // Subtracting the means keeps a constant offset in either response from counting as a match.
    const double meanA = sumA / n, meanB = sumB / n;

    // At most a third of the window, so that two thirds still overlap at the largest lag: n = 64
    // gives 21, and from n = 768 on the limit is 256.
    const int maxLag = std::min (n / 3, 256);
    double best = 0.0;
    int bestLag = 0;
    for (int lag = -maxLag; lag <= maxLag; ++lag)
    {
        double sxy = 0.0, sxx = 0.0, syy = 0.0;
        // The bounds keep both k and k + lag inside 0 to n - 1: with n = 100, lag 5 runs k from 0
        // to 94 and lag -5 from 5 to 99.
        for (int k = std::max (0, -lag); k < std::min (n, n - lag); ++k)
        {
            const double x = a[(size_t) k] - meanA;
            const double y = b[(size_t) (k + lag)] - meanB;
            sxy += x * y;
            sxx += x * x;
            syy += y * y;
        }
        // The floor avoids dividing by zero when a response is silent; the correlation is then 0
        // and the lag stays 0.
        const double corr = sxy / std::sqrt (std::max (sxx * syy, 1.0e-18));
        // Compared by magnitude, so that an inverted match counts as much as an upright one; its
        // negative sign then sets the flip below.
        if (std::abs (corr) > std::abs (best))
        {
            best = corr;
            bestLag = lag;
        }
    }

    alignCorrelation.exchange ((float) best);
    setParameterGesture (parameters, Param::cabFlipB, (float) best < 0.0f ? 1.0f : 0.0f);

    // In double: a lag of a few samples is well under a millisecond.
    const auto delayMs = (float) juce::jlimit (-2.0, 2.0, -bestLag * 1000.0 / alignRate);
    // A positive lag means that B trails A: 24 samples give -24 × 1000 / 48000 = -0.5 ms.
    alignDelayMs.exchange (delayMs);
    setParameterGesture (parameters, Param::cabAlignDelayMs, delayMs);
    return true;
}
