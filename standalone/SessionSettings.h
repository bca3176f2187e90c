#pragma once

#include "platform/WriteResult.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>

/** The standalone application's settings file "Quarn.settings": the audio setup, the window position, the last
    state file and the saved processor state ("filterState"), which the framework's standalone window reads and
    sets through the property set. Read here, within bounds on its size and nesting, as the framework reads it
    and only when it is a regular file; written only by write(), in the framework's format, through a checked
    replacement of the whole file: the framework's own save reports success after a write cut short by a full
    disk or a file-size limit, leaving a cut-off file and so no session at the next start. Message thread only. */
class SessionSettings final : public juce::PropertiesFile
{
public:
    /** "Quarn.settings" in the user's application-data folder: ~/.config on Linux, %APPDATA%\Quarn on Windows,
        where earlier versions kept it. */
    static juce::File getDefaultFile();

    /** Reads `file` when it exists. Nothing is written until write() is called. */
    explicit SessionSettings (const juce::File& file);

    /** The settings file. */
    const juce::File& getFile() const noexcept { return file; }

    /** Why the file's values were not read, in words for the user; empty when they were, or when there was no
        file. The session then starts from the default settings. */
    const juce::String& getReadRefusal() const noexcept { return readRefusal; }

    /** The file's values were read, but the session state among them was refused: the file is kept aside before
        the first write, as a file refused whole is. */
    void keepFileAsideBeforeWriting();

    /** Writes every value when any changed since the last successful write; does nothing otherwise. The file
        holds the new values or, on any failure, exactly what it held before; the result then says why, in
        words for the user (describeFailure). Nothing is written that would not be read again at the next
        start: the file within its limits, the state within the state's; the result says which would be passed.
        A path that names no regular file (a pipe, a device, a folder) is left as it is, and the result says so.
        A settings file refused at start is first moved aside, beside it as "Quarn.settings.refused-" and the
        time, of which the newest three are kept (takeFileKeptAside); when it cannot be, nothing is written. */
    juce::Result write();

    /** Where the last write moved the settings file refused at start; nothing once told, or when none was. */
    juce::File takeFileKeptAside();

private:
    juce::File file;
    juce::String readRefusal;
    bool keepsFileAside = false;
    juce::File fileKeptAside;
};

/** The words for a failed write of the session (the settings file, or a state file the user chose) to
    `target`: the lack of disk space when that is what stopped it (a full disk or a file-size limit), otherwise
    the path and the reason the write gave. */
juce::String describeSessionWriteFailure (const juce::File& target, const tovir::platform::WriteResult& failure);

/** Writes a processor state to a state file the user chose ("Save current state..."), as one checked step; a
    state that would not be read again is not written. On failure the file that was there stays as it was and the
    result says why, in words for the user. */
juce::Result writeSessionStateFile (const juce::File& target, const juce::MemoryBlock& state);

/** What reading a state file chosen in "Load a saved state..." gave: the state, or why not, in words for the
    user. */
struct SessionStateRead
{
    juce::MemoryBlock state;
    juce::String error; // empty on success
};

/** Reads a state file the user chose, when it is a regular file of at most tovir::limits::maxStateBytes; what
    the state holds is left to the processor, which takes only a state it can read. */
SessionStateRead readSessionStateFile (const juce::File& source);
