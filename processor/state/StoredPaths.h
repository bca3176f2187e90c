#pragma once

#include <juce_core/juce_core.h>

/** The text after the path's last slash or backslash. A path a stored state holds may come from another
    system, where it names no file here, so it is cut as text rather than read as a file. */
inline juce::String fileNameOfPath (const juce::String& path)
{
    return path.fromLastOccurrenceOf ("/", false, false).fromLastOccurrenceOf ("\\", false, false);
}
