#include "versionstore/Selection.h"

#include "limits/OutsideInputLimits.h"
#include "platform/FileReplacement.h"
#include "versionstore/InstallLayout.h"
#include "versionstore/JsonReading.h"

#include <optional>
#include <string>

namespace tovir::versionstore
{
juce::var makeSelection (const juce::String& version, const juce::String& hash,
                         const juce::var& previous, const juce::var& previousHash,
                         const juce::StringPairArray& readerHashes)
{
    auto selection = std::make_unique<juce::DynamicObject>();
    selection->setProperty (selectionKeys::version, version);
    selection->setProperty (selectionKeys::hash, hash);
    selection->setProperty (selectionKeys::previous, previous);
    selection->setProperty (selectionKeys::previousHash, previousHash);
    if (readerHashes.size() > 0)
    {
        auto hashes = std::make_unique<juce::DynamicObject>();
        for (int i = 0; i < readerHashes.size(); ++i)
            hashes->setProperty (readerHashes.getAllKeys()[i], readerHashes.getAllValues()[i]);
        selection->setProperty (selectionKeys::readerHashes, hashes.release());
    }
    return selection.release();
}

juce::String getSelectionText (const juce::var& selection, const char* key)
{
    return selection.getProperty (key, {}).toString();
}

juce::String getReaderHash (const juce::var& selection, const juce::String& version)
{
    // Anything but an object of texts records no digest; a version may be any text here, never a path.
    const auto hashes = selection.getProperty (selectionKeys::readerHashes, {});
    const auto* object = hashes.getDynamicObject();
    if (object == nullptr || version.isEmpty())
        return {};
    return object->getProperty (juce::Identifier (version)).toString();
}

juce::StringPairArray keepReaderHashes (const juce::var& selection, const juce::StringArray& versions)
{
    juce::StringPairArray kept;
    for (const auto& version : versions)
        if (const auto hash = getReaderHash (selection, version); hash.isNotEmpty())
            kept.set (version, hash);
    return kept;
}

juce::var readSelection (const juce::File& root)
{
    // One byte past the limit is read, so that a longer file is told from one of exactly the limit's size.
    juce::MemoryBlock bytes;
    juce::FileInputStream file (getSelectionFile (root));
    if (file.openedOk())
        file.readIntoMemoryBlock (bytes, static_cast<juce::pointer_sized_int> (limits::maxSelectionFileBytes + 1));

    const auto parsed = parseSelectionBytes (bytes.getData(), bytes.getSize());
    return parsed.getDynamicObject() != nullptr ? parsed : juce::var (new juce::DynamicObject());
}

juce::var parseSelectionBytes (const void* data, std::size_t size)
{
    if (size > limits::maxSelectionFileBytes)
        return {};
    auto parsed = parseJsonNestedAtMost (data, size, limits::maxUpdateJsonNesting);
    return parsed.getDynamicObject() != nullptr ? parsed : juce::var();
}

juce::String makeSelectionText (const juce::var& selection)
{
    // The framework writes juce::newLine, which is CR LF, and null for a void value.
    return juce::JSON::toString (selection, false, 15);
}

namespace
{
/** The file form's bytes when readSelection reads them back as `selection`; nothing otherwise. */
std::optional<std::string> makeReadableSelectionBytes (const juce::var& selection)
{
    if (selection.getDynamicObject() == nullptr)
        return std::nullopt;
    auto bytes = makeSelectionText (selection).toStdString();
    const auto readBack = parseSelectionBytes (bytes.data(), bytes.size());
    if (readBack.getDynamicObject() == nullptr)
        return std::nullopt;
    for (const auto* key : { selectionKeys::version, selectionKeys::hash, selectionKeys::previous, selectionKeys::previousHash })
        if (getSelectionText (readBack, key) != getSelectionText (selection, key))
            return std::nullopt;
    for (const auto* key : { selectionKeys::version, selectionKeys::previous })
    {
        const auto version = getSelectionText (selection, key);
        if (getReaderHash (readBack, version) != getReaderHash (selection, version))
            return std::nullopt;
    }
    return bytes;
}
} // namespace

bool fitsSelectionFile (const juce::var& selection)
{
    return makeReadableSelectionBytes (selection).has_value();
}

platform::WriteResult writeSelection (const juce::File& root, const juce::var& selection)
{
    // Checked by the very reader the launcher and the installer use: a file it would refuse is never written.
    const auto bytes = makeReadableSelectionBytes (selection);
    if (! bytes.has_value())
        return platform::WriteResult::fail ("The selection is larger than a selection file may be.");
    return platform::replaceFileContents (getSelectionFile (root), bytes->data(), bytes->size(),
                                          makeSelectionTemporaryFile (root));
}
} // namespace tovir::versionstore
