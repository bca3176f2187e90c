// Reading the cabinet slots' files away from the thread that asks: the editor's choices, a state restore and the
// device start never wait for a file. Each slot reads on a thread of its own; only its newest read installs.
#include "processor/QuarnAudioProcessor.h"

#include "processor/state/StoredPaths.h"
#include "platform/FileRefusals.h"

#include <new>
#include <utility>

namespace
{
using CabinetRequest = QuarnAudioProcessor::CabinetRequest;

bool isSlot (int slot) { return slot == 0 || slot == 1; }

size_t indexOf (int slot) { return slot == 0 ? 0 : 1; }

/** How long the waiting variants wait: far beyond any read's deadline, so that only a fault reaches it. */
constexpr int waitForReadMs = 120 * 1000;
} // namespace

void QuarnAudioProcessor::loadCabinetImpulse (int slot, const juce::File& file)
{
    if (isSlot (slot))
        startCabinetRead (slot, file, false);
}

bool QuarnAudioProcessor::loadCabinetImpulseAndWait (int slot, const juce::File& file, juce::String* refusal)
{
    if (! isSlot (slot))
    {
        if (refusal != nullptr)
            *refusal = "There is no cabinet slot " + juce::String (slot) + ".";
        return false;
    }
    startCabinetRead (slot, file, false);
    cabinetReaders[indexOf (slot)]->waitUntilIdle (waitForReadMs);

    const juce::ScopedLock lock (stateLock);
    if (auto& refused = cabinetRefusals[indexOf (slot)]; refused.has_value())
    {
        if (refusal != nullptr)
            *refusal = refused->reason;
        refused.reset();
        return false;
    }
    return cabinetFilesBeingRead[indexOf (slot)] == juce::File() && (slot == 0 ? cabinetFileA : cabinetFileB) == file;
}

void QuarnAudioProcessor::restoreCabinetImpulse (int slot, const juce::String& path)
{
    // A file that is gone empties the slot at once, so that a state saved meanwhile no longer names it. Whatever
    // else the path names (a folder, a socket) the reader refuses, in the words it uses for a chosen file.
    const auto file = cabinetFileFromPath (path);
    if (file.exists())
    {
        startCabinetRead (slot, file, true);
        return;
    }
    clearCabinetSlot (slot);
    const juce::ScopedLock lock (stateLock);
    cabinetRestoreFailures[indexOf (slot)] = CabinetRestoreFailure {
        fileNameOfPath (path), tovir::platform::missingFileRefusal (tovir::platform::OutsideFile::impulseResponse)
    };
}

void QuarnAudioProcessor::startCabinetRead (int slot, const juce::File& file, bool restoring)
{
    const auto index = indexOf (slot);
    std::uint64_t generation = 0;
    {
        const juce::ScopedLock lock (stateLock);
        generation = ++cabinetReadGenerations[index];
        cabinetFilesBeingRead[index] = file;
        cabinetRefusals[index].reset();
        cabinetRestoreFailures[index].reset();
    }
    cabinetReaders[index]->start ([this, slot, file, generation, restoring, reader = impulseReader] (const std::atomic<bool>& cancelled)
    {
        auto read = reader (file, cancelled);
        if (! cancelled.load())
            finishCabinetRead (slot, file, generation, restoring, std::move (read));
    });
}

void QuarnAudioProcessor::finishCabinetRead (int slot, const juce::File& file, std::uint64_t generation, bool restoring,
                                             tovir::reading::ImpulseResult read)
{
    std::shared_ptr<CabinetRequest> request;
    std::shared_ptr<const CabinetRequest> kept;
    auto refusal = read.refusal;
    if (refusal.isEmpty() && read.samples.getNumSamples() > 0)
    {
        try
        {
            // The request's samples move to the audio thread; the kept copy stays for the alignment and the next
            // device start.
            auto copy = std::make_shared<CabinetRequest>();
            copy->impulse = read.samples;
            copy->sampleRate = read.sampleRate;
            copy->normalise = true;
            copy->readGeneration = generation;
            request = std::make_shared<CabinetRequest>();
            request->impulse = std::move (read.samples);
            request->sampleRate = read.sampleRate;
            request->normalise = true;
            request->readGeneration = generation;
            kept = std::move (copy);
        }
        catch (const std::bad_alloc&)
        {
            request = nullptr;
            refusal = "There is not enough memory for this impulse response.";
        }
    }
    else if (refusal.isEmpty())
    {
        refusal = "The file holds no samples.";
    }

    const auto index = indexOf (slot);
    const juce::ScopedLock lock (stateLock);
    if (generation != cabinetReadGenerations[index])
        return; // a newer read or a clear has replaced this one; what it read is freed here, on this thread
    cabinetFilesBeingRead[index] = juce::File();
    if (request != nullptr)
    {
        setCabinetFile (slot, file);
        cabinetImpulsesRead[index] = std::move (kept);
        queueCabinetRequest (slot, std::move (request));
    }
    else if (restoring)
    {
        setCabinetFile (slot, {});
        cabinetImpulsesRead[index] = nullptr;
        cabinetRestoreFailures[index] = CabinetRestoreFailure { file.getFileName(), refusal };
        if (prepared.load())
            queueUnitImpulse (slot);
    }
    else
    {
        cabinetRefusals[index] = CabinetRefusal { file, refusal };
    }
}

std::optional<QuarnAudioProcessor::CabinetRefusal> QuarnAudioProcessor::takeCabinetRefusal (int slot)
{
    takeCabinetBuildFailure (slot);
    const juce::ScopedLock lock (stateLock);
    return std::exchange (cabinetRefusals[indexOf (slot)], std::nullopt);
}

void QuarnAudioProcessor::takeCabinetBuildFailure (int slot)
{
    const auto failed = cabinetStage.takeBuildFailure (slot);
    if (failed.failure == CabinetConvolution::BuildFailure::none)
        return;

    // The convolution already sounds the unit impulse. A failure of an earlier response, which a newer one has
    // replaced, changes nothing.
    const auto index = indexOf (slot);
    const juce::ScopedLock lock (stateLock);
    const auto& kept = cabinetImpulsesRead[index];
    if (failed.tag == 0 || kept == nullptr || kept->readGeneration != failed.tag)
        return;
    const auto file = slot == 0 ? cabinetFileA : cabinetFileB;
    const auto* reason = failed.failure == CabinetConvolution::BuildFailure::memory
                             ? "There is not enough memory to prepare this impulse response for playing."
                             : "The impulse response could not be prepared for playing at the device's sample rate.";
    cabinetRefusals[index] = CabinetRefusal { file, reason, true };
    setCabinetFile (slot, {});
    cabinetImpulsesRead[index] = nullptr;
}

std::optional<QuarnAudioProcessor::CabinetRestoreFailure> QuarnAudioProcessor::getCabinetRestoreFailure (int slot) const
{
    const juce::ScopedLock lock (stateLock);
    return cabinetRestoreFailures[indexOf (slot)];
}

bool QuarnAudioProcessor::isReadingCabinetImpulses() const
{
    return cabinetReaders[0]->isBusy() || cabinetReaders[1]->isBusy();
}

bool QuarnAudioProcessor::waitForCabinetReads (int timeoutMs) const
{
    return cabinetReaders[0]->waitUntilIdle (timeoutMs) && cabinetReaders[1]->waitUntilIdle (timeoutMs);
}

juce::File QuarnAudioProcessor::cabinetFileToStore (int slot) const
{
    const juce::ScopedLock lock (stateLock);
    const auto& beingRead = cabinetFilesBeingRead[indexOf (slot)];
    return beingRead != juce::File() ? beingRead : (slot == 0 ? cabinetFileA : cabinetFileB);
}

void QuarnAudioProcessor::clearCabinetSlot (int slot)
{
    const auto index = indexOf (slot);
    {
        const juce::ScopedLock lock (stateLock);
        ++cabinetReadGenerations[index];
        cabinetFilesBeingRead[index] = juce::File();
        cabinetImpulsesRead[index] = nullptr;
        cabinetRefusals[index].reset();
        cabinetRestoreFailures[index].reset();
        (index == 0 ? cabinetFileA : cabinetFileB) = juce::File();
    }
    cabinetReaders[index]->cancel();
    if (prepared.load())
        queueUnitImpulse (slot);
}

void QuarnAudioProcessor::reloadCabinetImpulses()
{
    for (int slot = 0; slot < CabinetStage::numSlots; ++slot)
    {
        const auto index = (size_t) slot;
        // A request still waiting from before the device stopped is replaced by the reload.
        pendingCabinetRequests[index].publish (nullptr);

        // The slot's file was read when it was chosen; a read still running hands its response over when it
        // ends, and until then the slot sounds its previous file, or like an empty slot.
        juce::File file;
        std::shared_ptr<const CabinetRequest> kept;
        {
            const juce::ScopedLock lock (stateLock);
            file = slot == 0 ? cabinetFileA : cabinetFileB;
            kept = cabinetImpulsesRead[index];
        }

        // A stored file that has gone leaves the slot sounding like an empty one.
        auto request = kept != nullptr && file.existsAsFile() ? std::make_shared<CabinetRequest> (*kept)
                                                              : makeUnitImpulse (currentSampleRate.load());

        // Loading before the stage is prepared makes the response play from the first chunk.
        cabinetStage.loadImpulse (slot, std::move (request->impulse), request->sampleRate, request->normalise,
                                  request->readGeneration);
    }
}
