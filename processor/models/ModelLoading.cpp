#include "processor/QuarnAudioProcessor.h"

#include "limits/OutsideInputLimits.h"
#include "nam/container.h"
#include "nam/convnet.h"
#include "nam/linear.h"
#include "nam/lstm.h"
#include "nam/model_loading.h"
#include "nam/wavenet/config.h"
#include "platform/RegularFileReading.h"
#include "processor/state/StoredPaths.h"

#include <atomic>
#include <cmath>
#include <filesystem>
#include <stdexcept>

namespace
{
constexpr double defaultModelRate = 48000.0; // files that name no rate were trained at 48 kHz

/** A load's result can only be published while its generation is current, so the load is cancelled as soon as a
    newer request, an unload, a device restart or the processor's destruction moves the generation on. */
class SupersededLoad final : public nam::LoadCancellation
{
public:
    SupersededLoad (const std::atomic<std::uint64_t>& generationNow, std::uint64_t generationOfLoad) noexcept
        : current (generationNow), generation (generationOfLoad)
    {
    }

    bool isCancelled() const noexcept override { return current.load() != generation; }

private:
    const std::atomic<std::uint64_t>& current;
    const std::uint64_t generation;
};

/** A failed load's reason as the status line shows it: the engine's message, cut to a bounded length at a
    character's start, with any byte that is not UTF-8 (the JSON library quotes the file's own bytes) as '?'. */
juce::String failureReason (std::string reason)
{
    using tovir::limits::maxModelFailureReasonBytes;
    const bool cut = reason.size() > maxModelFailureReasonBytes;
    if (cut)
    {
        auto end = maxModelFailureReasonBytes;
        while (end > 0 && (static_cast<unsigned char> (reason[end]) & 0xc0) == 0x80)
            --end;
        reason.resize (end);
    }
    if (! juce::CharPointer_UTF8::isValidString (reason.data(), (int) reason.size()))
        for (auto& c : reason)
            if (static_cast<unsigned char> (c) >= 0x80)
                c = '?';
    return juce::String::fromUTF8 (reason.data(), (int) reason.size()) + (cut ? juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa6")) : juce::String());
}
} // namespace

void QuarnAudioProcessor::addMissingNamParsers (nam::ConfigParserRegistry& registry, const std::vector<NamParserEntry>& entries)
{
    for (const auto& entry : entries)
        if (! registry.hasParser (entry.name))
            registry.registerParser (entry.name, entry.parser);
}

void QuarnAudioProcessor::registerNamModelParsers()
{
    // The engine registers the first four itself at start-up, so in practice only "Container" (models that
    // hold several submodels) is added, by the first processor.
    addMissingNamParsers (nam::ConfigParserRegistry::instance(),
                          { { "Linear", nam::linear::parseLinearConfig },
                            { "LSTM", nam::lstm::parseLSTMConfig },
                            { "ConvNet", nam::convnet::parseConvNetConfig },
                            { "WaveNet", nam::wavenet::parseWaveNetOrSlimmableConfig },
                            { "Container", nam::container::parseContainerConfig } });
}

void QuarnAudioProcessor::loadNamModel (const juce::String& path)
{
    if (path.isEmpty())
    {
        unloadNamModel();
        return;
    }

    const double hostRate = currentSampleRate.load();
    std::uint64_t generation = 0;
    {
        const juce::ScopedLock lock (stateLock);
        generation = ++namGeneration;
        requestedNamPath = path;
        namStatus = namLoadingStatus + fileNameOfPath (path);
    }

    loaderPool.addJob ([this, path, generation, hostRate] { runNamLoadJob (path, generation, hostRate); });
}

void QuarnAudioProcessor::runNamLoadJob (const juce::String& path, std::uint64_t generation, double hostRate)
{
    const SupersededLoad cancellation (namGeneration, generation);
    if (cancellation.isCancelled())
        return; // superseded before it started
    try
    {
        // A path that is not absolute here, such as another system's C:\Models\amp.nam or a relative one
        // from a hand-written state, names no file on this system: it fails as a missing file does, instead of
        // being looked up in whatever the working directory happens to be.
        if (! juce::File::isAbsolutePath (path))
            throw std::runtime_error ("Config file doesn't exist!\n");

        nam::ModelData modelData;
        auto model = nam::loadModel (tovir::platform::toFileSystemPath (juce::File (path)), modelData, std::nullopt, &cancellation);
        if (model == nullptr)
            throw std::runtime_error ("NAM returned an empty model");

        const double modelRate = modelData.expectedSampleRate > 0.0 ? modelData.expectedSampleRate : defaultModelRate;
        auto runtime = std::make_shared<NamRuntime> (std::move (model), hostRate, modelRate, &cancellation);

        const juce::ScopedLock lock (stateLock);
        if (namGeneration.load() != generation)
            return; // superseded: the runtime is destroyed here, on this pool thread

        publishedNamRuntime.publish (std::move (runtime));
        namPublished = true;
        loadedNamPath = path;
        namStatus = "NAM: " + fileNameOfPath (path) + " | " + juce::String ((juce::int64) modelRate) + " Hz"
                    + (std::abs (modelRate - hostRate) > 0.1 ? " [Resampled]" : "");
    }
    catch (const nam::LoadCancelled&)
    {
        // Superseded while loading: whatever moved the generation on has set the status already.
    }
    catch (const std::exception& e)
    {
        const juce::ScopedLock lock (stateLock);
        if (namGeneration.load() != generation)
            return;

        // A saved state must name the model that really plays, not the file that failed.
        requestedNamPath = loadedNamPath;
        namStatus = namLoadFailedStatus + juce::String (namPublished ? "previous model retained. " : "no model loaded. ")
                    + failureReason (e.what());
    }
}

void QuarnAudioProcessor::unloadNamModel()
{
    const juce::ScopedLock lock (stateLock);
    ++namGeneration;
    publishedNamRuntime.publish (nullptr);
    namPublished = false;
    requestedNamPath = {};
    loadedNamPath = {};
    namStatus = "NAM: Off";
}

void QuarnAudioProcessor::withdrawNamModelForRestart()
{
    // The path stays: the restart requests the same model again for the new rate.
    const juce::ScopedLock lock (stateLock);
    ++namGeneration;
    publishedNamRuntime.publish (nullptr);
    namPublished = false;
}

bool QuarnAudioProcessor::hasNamModel() const
{
    const juce::ScopedLock lock (stateLock);
    return namPublished;
}

juce::String QuarnAudioProcessor::getNamStatusText() const
{
    const juce::ScopedLock lock (stateLock);
    return namStatus;
}

juce::String QuarnAudioProcessor::getNamModelPath() const
{
    const juce::ScopedLock lock (stateLock);
    return requestedNamPath;
}

float QuarnAudioProcessor::getNamMatchDb() const
{
    return ampStage.getMatchDb();
}
