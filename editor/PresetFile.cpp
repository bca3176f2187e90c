/*
 * Loads and saves the processor state as a preset file. Reading limits the size and accepts the
 * bytes only when they parse as a state; writing tests the state first, then makes the folder and
 * replaces the file. Both hand a failure back as text that can be shown to the user.
 */
#include "editor/PresetFile.h"

#include "editor/UserFolders.h"
#include "limits/OutsideInputLimits.h"
#include "platform/FileRefusals.h"
#include "platform/FileReplacement.h"
#include "platform/RegularFileReading.h"
#include "processor/state/ProcessorState.h"
#include "processor/state/StateReadBack.h"

namespace presetFile
{
ReadResult read (const juce::File& file)
{
    using Outcome = tovir::platform::FileContents::Outcome;
    // Begins with a space because it is appended to a finished sentence.
    const juce::String kept (" The current sound was kept.");

    // A pipe or a device is never opened in a way that waits: this runs on the message thread.
    auto contents = tovir::platform::readRegularFile (file, (std::size_t) tovir::limits::maxStateBytes);
    switch (contents.outcome)
    {
        case Outcome::read: break;
        case Outcome::tooLarge: return { {}, "The file is too large to be a Tovir preset (at most 4 MB)." + kept };
        case Outcome::notRegular:
            return { {}, juce::String (tovir::platform::refusalOf (tovir::platform::OutsideFile::preset, contents)) + kept };
        case Outcome::missing:
        case Outcome::failed: return { {}, tovir::platform::refusalOf (tovir::platform::OutsideFile::preset, contents) };
    }

    // The bytes are copied into the result, which therefore does not depend on `contents`. The
    // size limit above keeps the cast to int below in range.
    ReadResult result { juce::MemoryBlock (contents.bytes.data(), contents.bytes.size()), {} };
    // Parsed only as a test: the XML is dropped and the caller gets the bytes exactly as they were
    // in the file.
    if (processorstate::readStateXml (result.state.getData(), (int) result.state.getSize()) == nullptr)
        return { {}, "The file is not a Tovir preset, or it is damaged." + kept };
    return result;
}

juce::Result write (const juce::File& target, const juce::MemoryBlock& state)
{
    if (state.isEmpty())
        return juce::Result::fail ("The current sound could not be read.");
    // Asked before anything touches the disk, so a refused state leaves no new folder behind.
    if (const auto refusal = processorstate::whyNotReadBack (state); refusal.isNotEmpty())
        return juce::Result::fail (refusal);
    if (target.isDirectory())
        return juce::Result::fail ("A folder of that name is in the way.");
    if (const auto folder = createUserFolder (target.getParentDirectory()); folder.failed())
        return folder;
    return tovir::platform::replaceFileContents (target, state.getData(), state.getSize()).toResult();
}
} // namespace presetFile
