#pragma once

#include "platform/WriteResult.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>

/** The standalone application's settings file "Quarn.settings": the audio setup, the window position, the last
    state file and the saved processor state ("filterState"), which the framework's standalone window reads and
    sets through the property set. Read as the framework reads it; written only by write(), in the framework's
    format, through a checked replacement of the whole file: the framework's own save reports success after a
    write cut short by a full disk or a file-size limit, leaving a cut-off file and so no session at the next
    start. Message thread only. */
class SessionSettings final : public juce::PropertiesFile
{
public:
    /** "Quarn.settings" in the user's application-data folder: ~/.config on Linux, %APPDATA%\Quarn on Windows,
        where earlier versions kept it. */
    static juce::File getDefaultFile();

    /** Reads `file` when it exists. Nothing is written until write() is called. */
    explicit SessionSettings (const juce::File& file);

    /** Writes every value when any changed since the last successful write; does nothing otherwise. The file
        holds the new values or, on any failure, exactly what it held before; the result then says why, in
        words for the user (describeFailure). */
    juce::Result write();
};

/** The words for a failed write of the session (the settings file, or a state file the user chose) to
    `target`: the lack of disk space when that is what stopped it (a full disk or a file-size limit), otherwise
    the path and the reason the write gave. */
juce::String describeSessionWriteFailure (const juce::File& target, const tovir::platform::WriteResult& failure);

/** Writes a processor state to a state file the user chose ("Save current state..."), as one checked step.
    On failure the file that was there stays as it was and the result says why, in words for the user. */
juce::Result writeSessionStateFile (const juce::File& target, const juce::MemoryBlock& state);
