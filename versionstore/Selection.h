#pragma once

#include "platform/WriteResult.h"

#include <juce_core/juce_core.h>

// The selection file current.json: which version is selected and which one a rollback switches to. One JSON
// object with the keys "version", "hash", "previous" and "previousHash", in that order, then "readerHashes": the
// digest of each version's reader program by version, so that a rollback, which swaps the four and keeps other
// keys, leaves every digest with its version (also a rollback by a launcher older than the key). Only ever
// replaced whole, so that a reader sees either the old or the new file.
namespace tovir::versionstore
{
namespace selectionKeys
{
inline constexpr const char* version = "version";
inline constexpr const char* hash = "hash";
inline constexpr const char* previous = "previous";
inline constexpr const char* previousHash = "previousHash";
inline constexpr const char* readerHashes = "readerHashes";
} // namespace selectionKeys

/** A fresh selection object with the four keys in file order; a void `previous` or `previousHash` is
    written as null. `readerHashes` (version to digest) follows when it holds any. */
juce::var makeSelection (const juce::String& version, const juce::String& hash,
                         const juce::var& previous, const juce::var& previousHash,
                         const juce::StringPairArray& readerHashes = {});

/** The selection's value for `key` as text: empty for a missing key or null, the text form for a value
    that is not a string. */
juce::String getSelectionText (const juce::var& selection, const char* key);

/** The recorded digest of `version`'s reader program, as text: empty when none is recorded (a version installed
    before the digests were). */
juce::String getReaderHash (const juce::var& selection, const juce::String& version);

/** The recorded reader digests of `versions` (those that have one), for a fresh selection. */
juce::StringPairArray keepReaderHashes (const juce::var& selection, const juce::StringArray& versions);

/** Reads current.json in the install root leniently: a missing file, a file longer than
    tovir::limits::maxSelectionFileBytes, text that is not JSON, text nested deeper than a selection needs or a
    top-level value that is not an object gives an empty object. Keys other than the four are kept. */
juce::var readSelection (const juce::File& root);

/** The selection exactly `size` bytes of a selection file hold, read as readSelection reads the file; a void
    var when it would take them for no selection. */
juce::var parseSelectionBytes (const void* data, std::size_t size);

/** The file form of a selection object: the framework's multi-line JSON, every line ending in CR LF, no
    line end after the closing brace. */
juce::String makeSelectionText (const juce::var& selection);

/** Whether readSelection would read the file form of `selection` back: an object whose text stays within
    tovir::limits::maxSelectionFileBytes and gives the same four values and reader digests again. (The file form may be longer
    than the text it was read from: every line is indented and ends in CR LF, and characters outside ASCII
    are escaped.) */
bool fitsSelectionFile (const juce::var& selection);

/** Replaces current.json with `selection` (an object) through a temporary file moved over it in one step.
    Refuses a selection that readSelection would not read back (fitsSelectionFile). On failure, with the
    cause the failing call gave, current.json is unchanged and no temporary file is left behind. */
platform::WriteResult writeSelection (const juce::File& root, const juce::var& selection);
} // namespace tovir::versionstore
