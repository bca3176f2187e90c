#include "versionstore/Selection.h"

#include "limits/OutsideInputLimits.h"
#include "platform/FileReplacement.h"
#include "versionstore/InstallLayout.h"
#include "versionstore/JsonReading.h"

namespace tovir::versionstore
{
juce::var makeSelection (const juce::String& version, const juce::String& hash,
                         const juce::var& previous, const juce::var& previousHash)
{
    auto selection = std::make_unique<juce::DynamicObject>();
    selection->setProperty (selectionKeys::version, version);
    selection->setProperty (selectionKeys::hash, hash);
    selection->setProperty (selectionKeys::previous, previous);
    selection->setProperty (selectionKeys::previousHash, previousHash);
    return selection.release();
}

juce::String getSelectionText (const juce::var& selection, const char* key)
{
    return selection.getProperty (key, {}).toString();
}

juce::var readSelection (const juce::File& root)
{
    // One byte past the limit is read, so that a longer file is told from one of exactly the limit's size.
    juce::MemoryBlock bytes;
    juce::FileInputStream file (getSelectionFile (root));
    if (file.openedOk())
        file.readIntoMemoryBlock (bytes, static_cast<juce::pointer_sized_int> (limits::maxSelectionFileBytes + 1));

    if (bytes.getSize() <= limits::maxSelectionFileBytes)
    {
        const auto parsed = parseJsonNestedAtMost (bytes.getData(), bytes.getSize(), limits::maxUpdateJsonNesting);
        if (parsed.getDynamicObject() != nullptr)
            return parsed;
    }
    return new juce::DynamicObject();
}

juce::String makeSelectionText (const juce::var& selection)
{
    // The framework writes juce::newLine, which is CR LF, and null for a void value.
    return juce::JSON::toString (selection, false, 15);
}

bool writeSelection (const juce::File& root, const juce::var& selection)
{
    if (selection.getDynamicObject() == nullptr)
        return false;

    const auto text = makeSelectionText (selection).toStdString();
    return platform::replaceFileContents (getSelectionFile (root), text.data(), text.size(),
                                          makeSelectionTemporaryFile (root));
}
} // namespace tovir::versionstore
