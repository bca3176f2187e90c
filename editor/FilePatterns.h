#pragma once

#include <juce_core/juce_core.h>

/** A file chooser's patterns for the given extensions (without the dot), each listed in lower and in upper
    case: "wav" gives "*.wav;*.WAV". GTK's dialogs, which Tovir's choosers are on Linux, match patterns
    case-sensitively, so "*.wav" alone hides "CAB.WAV"; they still hide a name in mixed case ("Cab.Wav").
    Windows' dialogs and the framework's own file browser ignore case and list every such name either way. */
juce::String filePatternsInEitherCase (const juce::StringArray& extensions);
