#include "versionstore/Selection.h"

#include "platform/Platform.h"
#include "versionstore/InstallLayout.h"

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
    const auto parsed = juce::JSON::parse (getSelectionFile (root).loadFileAsString());
    if (parsed.isObject() && parsed.getDynamicObject() != nullptr)
        return parsed;
    return new juce::DynamicObject();
}

juce::String makeSelectionText (const juce::var& selection)
{
    // The framework writes juce::newLine, which is CR LF, and null for a void value.
    return juce::JSON::toString (selection, false, 15);
}

namespace
{
/** Writes `text` with CR LF line ends into the file, which must not exist yet, and flushes it to disk. */
bool writeNewTextFile (const juce::File& file, const juce::String& text)
{
    juce::FileOutputStream out (file);
    if (out.failedToOpen())
        return false;
    const bool written = out.writeText (text, false, false, "\r\n");
    out.flush();
    return written && out.getStatus().wasOk();
}
} // namespace

bool writeSelection (const juce::File& root, const juce::var& selection)
{
    if (selection.getDynamicObject() == nullptr)
        return false;

    // The temporary file has a name of its own, so it is written directly (the framework's replaceWithText
    // would write a second temporary file and assert when that cannot be created).
    const auto temporary = makeSelectionTemporaryFile (root);
    if (! writeNewTextFile (temporary, makeSelectionText (selection)))
    {
        temporary.deleteFile();
        return false;
    }

    if (! platform::moveFileReplaceExisting (temporary, getSelectionFile (root)))
    {
        temporary.deleteFile();
        return false;
    }
    return true;
}
} // namespace tovir::versionstore
