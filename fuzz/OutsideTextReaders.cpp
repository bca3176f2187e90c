#include "fuzz/OutsideTextReaders.h"

#include "editor/BackgroundImage.h"
#include "editor/PresetFile.h"
#include "nam/model_cost.h"
#include "nam/model_loading.h"
#include "standalone/SessionSettings.h"
#include "support/SmallStackThread.h"
#include "update/ManifestSigning.h"
#include "update/UpdateManifest.h"
#include "versionstore/InstallLayout.h"
#include "versionstore/Selection.h"

#include <exception>
#include <string>

namespace tovir::fuzz::outsideText
{
namespace
{
template <typename Manifest>
Outcome verify (const Manifest& manifest)
{
    tovir::update::UpdateInfo info;
    const auto result = tovir::update::verifyManifest (manifest, TestKeyPair::signing().publicKey(), serverHost, now, info);
    if (result.wasOk())
        return Outcome::used;
    // Every rejected manifest gives the same refusal.
    return result.getErrorMessage() == tovir::update::manifestVerificationError().getErrorMessage() ? Outcome::refused
                                                                                                    : Outcome::malformed;
}
} // namespace

Readers::Readers() : preset (folder.getFile().getChildFile (juce::String ("preset") + presetFile::extension))
{
    selectionRoot.createDirectory();
    TestKeyPair::signing();
}

Readers::~Readers() { folder.getFile().deleteRecursively(); }

Outcome Readers::readSelection (const std::uint8_t* data, std::size_t size)
{
    (void) tovir::versionstore::getSelectionFile (selectionRoot).replaceWithData (data, size);
    const auto selection = tovir::versionstore::readSelection (selectionRoot);
    // Always an object, empty when the file is no use.
    if (! selection.isObject())
        return Outcome::malformed;
    // The reader digests the launcher looks up: those of the selected and the previous version.
    namespace keys = tovir::versionstore::selectionKeys;
    for (const auto* key : { keys::version, keys::previous })
        (void) tovir::versionstore::getReaderHash (selection, tovir::versionstore::getSelectionText (selection, key));
    return selection.getDynamicObject()->getProperties().isEmpty() ? Outcome::refused : Outcome::used;
}

Outcome Readers::readPreset (const std::uint8_t* data, std::size_t size)
{
    (void) preset.replaceWithData (data, size);
    const auto read = presetFile::read (preset);
    if (read.error.isEmpty() == read.state.isEmpty())
        return Outcome::malformed;
    return read.error.isEmpty() ? Outcome::used : Outcome::refused;
}

Outcome Readers::loadState (const std::uint8_t* data, std::size_t size)
{
    processor.setStateInformation (data, (int) size);
    // A model the state names loads in the background, with the processor: it ends before the next input.
    while (processor.getNumNamLoadsInProgress() > 0)
        juce::Thread::sleep (1);
    return Outcome::used;
}

Outcome Readers::readBackground (const std::uint8_t* data, std::size_t size)
{
    (void) drawing.replaceWithData (data, size);
    // Drawing builds components, which belong to the message thread: this thread stands in for it while it reads.
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    const auto read = backgroundImage::read (drawing);
    if (read.image.isValid() != read.refusal.isEmpty())
        return Outcome::malformed;
    return read.image.isValid() ? Outcome::used : Outcome::refused;
}

Outcome Readers::loadModel (const std::uint8_t* data, std::size_t size)
{
    (void) model.replaceWithData (data, size);
    nam::ModelData modelData;
    try
    {
        // Built, then reset and warmed up as the processor's runtime does (at the file's rate, 48 kHz without one).
        auto loaded = nam::loadModel (model.getFullPathName().toStdString(), modelData);
        loaded->reset (modelData.expectedSampleRate > 0.0 ? modelData.expectedSampleRate : 48000.0, nam::costedBlockFrames);
        return Outcome::used;
    }
    catch (const std::exception&)
    {
        return Outcome::refused; // the loader's refusal; anything else thrown is not caught
    }
}

Outcome Readers::readSettings (const std::uint8_t* data, std::size_t size)
{
    (void) settings.replaceWithData (data, size);
    SessionSettings read (settings);
    // A refused file gives no values; one read gives no refusal.
    const bool refused = read.getReadRefusal().isNotEmpty();
    if (refused && read.getAllProperties().size() > 0)
        return Outcome::malformed;
    return refused ? Outcome::refused : Outcome::used;
}

Outcome Readers::read (Reader reader, const std::uint8_t* data, std::size_t size)
{
    const auto* text = reinterpret_cast<const char*> (data);
    switch (reader)
    {
        // As the update client reads the server's answer; a payload is signed with the run's key and wrapped in
        // a manifest, so that its own reading is reached.
        case Reader::manifest: return verify (juce::MemoryBlock (text, size));
        case Reader::payload: return verify (signManifest ({ text, size }).toJson());
        case Reader::selection: return readSelection (data, size);
        case Reader::preset: return readPreset (data, size);
        case Reader::state: return loadState (data, size);
        case Reader::background: return readBackground (data, size);
        case Reader::model: return loadModel (data, size);
        case Reader::settings: return readSettings (data, size);
        case Reader::count: break;
    }
    return Outcome::malformed;
}

std::optional<Outcome> Readers::readOnSmallStack (Reader reader, const std::uint8_t* data, std::size_t size)
{
    Outcome outcome = Outcome::malformed;
    const bool ran = tovir::testing::runOnSmallStackThread ([&] { outcome = read (reader, data, size); });
    if (reader == Reader::background)
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread(); // back from the reading thread
    if (! ran)
        return {};
    return outcome;
}
} // namespace tovir::fuzz::outsideText
