#include "editor/PresetFile.h"

#include "editor/UserFolders.h"
#include "limits/OutsideInputLimits.h"
#include "platform/FileReplacement.h"
#include "processor/state/ProcessorState.h"

namespace presetFile
{
ReadResult read (const juce::File& file)
{
    constexpr auto maxBytes = tovir::limits::maxStateBytes;
    const juce::String notAPreset ("The file is not a Tovir preset, or it is damaged. The current sound was kept.");

    if (! file.existsAsFile())
        return { {}, "The preset file no longer exists." };
    const juce::String tooLarge ("The file is too large to be a Tovir preset (at most 4 MB). The current sound was kept.");
    if (file.getSize() > maxBytes)
        return { {}, tooLarge };

    juce::FileInputStream in (file);
    if (in.failedToOpen())
        return { {}, "The preset file could not be read." };

    // Read at most one byte past the limit, in case the file grew since its size was taken.
    ReadResult result;
    if (in.readIntoMemoryBlock (result.state, maxBytes + 1) > (size_t) maxBytes || in.getStatus().failed())
        return { {}, in.getStatus().failed() ? juce::String ("The preset file could not be read.") : tooLarge };

    if (processorstate::readStateXml (result.state.getData(), (int) result.state.getSize()) == nullptr)
        return { {}, notAPreset };
    return result;
}

juce::Result write (const juce::File& target, const juce::MemoryBlock& state)
{
    if (state.isEmpty())
        return juce::Result::fail ("The current sound could not be read.");
    if (target.isDirectory())
        return juce::Result::fail ("A folder of that name is in the way.");
    if (const auto folder = createUserFolder (target.getParentDirectory()); folder.failed())
        return folder;
    return tovir::platform::replaceFileContents (target, state.getData(), state.getSize()).toResult();
}
} // namespace presetFile
