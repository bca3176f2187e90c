/*
 * Accepts an existing directory at once, otherwise creates it and rewraps a failure's trimmed
 * error text in a full sentence.
 */
#include "editor/UserFolders.h"

juce::Result createUserFolder (const juce::File& folder)
{
    if (folder.isDirectory())
        return juce::Result::ok();

    const auto made = folder.createDirectory();
    if (made.wasOk())
        return made;
    return juce::Result::fail ("The folder \"" + folder.getFullPathName() + "\" could not be created ("
                               + made.getErrorMessage().trim() + ").");
}
