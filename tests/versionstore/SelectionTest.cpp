/*
 * Checks how the selection, a JSON object in current.json that records a version, its hash and the
 * pair before it, is built, written, read and edited. Some tests write with writeSelection and
 * read back; others put raw bytes in place and see what readSelection makes of them. Reading
 * yields an object even from unusable content, with empty texts for its keys. A write that fails
 * leaves the earlier file as it was and no temporary file beside it. Reader and writer keep to one
 * size limit, maxSelectionFileBytes.
 */
#include "support/SmallStack.h"
#include "support/TemporaryInstall.h"
#include "versionstore/Selection.h"
#include "limits/OutsideInputLimits.h"

#include <gtest/gtest.h>

namespace
{
using namespace tovir::versionstore;
using tovir::testing::TemporaryInstall;

// Two different values, so that a hash stored or read under the wrong key shows up.
const juce::String hashA = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
const juce::String hashB = "60303ae22b998861bce3b28f33eec1be758a213c86c93c076dbe9f558c11c752";

/** Every file in the install root (not in its subfolders), by name. */
juce::StringArray filesInRoot (const juce::File& root)
{
    juce::StringArray names;
    for (const auto& file : root.findChildFiles (juce::File::findFilesAndDirectories, false))
        names.add (file.getFileName());
    // Sorted because the order in which a folder lists its entries is not fixed. Subfolders are
    // named too, which the test with a folder in the way of current.json depends on.
    names.sort (false);
    return names;
}

/** Writes exactly `bytes`, also none (replaceWithData writes no file for no bytes). */
void writeBytes (const juce::File& file, const std::string& bytes)
{
    // Appending needs the old file gone first. Creating it separately is what leaves an empty file
    // when there are no bytes to append.
    file.deleteFile();
    file.create();
    file.appendData (bytes.data(), bytes.size());
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    // Stays empty if the file cannot be read.
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

TEST (Selection, FirstInstallSelectionIsWrittenByteForByte)
{
    TemporaryInstall install;
    // The empty arguments stand for a first install with no earlier version; they are written as
    // null, not as empty strings.
    ASSERT_TRUE (writeSelection (install.root, makeSelection ("0.3.0", hashA, {}, {})));

    // The fixed form has CRLF line ends, two spaces of indentation and no line end after the
    // closing brace.
    const std::string expected = "{\r\n"
                                 "  \"version\": \"0.3.0\",\r\n"
                                 "  \"hash\": \"" + hashA.toStdString() + "\",\r\n"
                                 "  \"previous\": null,\r\n"
                                 "  \"previousHash\": null\r\n"
                                 "}";
    // Raw bytes are compared here because loadFileAsString decodes the content and would drop a
    // byte-order mark unnoticed.
    const auto bytes = bytesOf (getSelectionFile (install.root));
    EXPECT_EQ (std::string (static_cast<const char*> (bytes.getData()), bytes.getSize()), expected);
    EXPECT_EQ (filesInRoot (install.root), juce::StringArray ("current.json"));   // no temporary file left
}

TEST (Selection, LaterSelectionIsWrittenByteForByte)
{
    TemporaryInstall install;
    ASSERT_TRUE (writeSelection (install.root, makeSelection ("0.3.0", hashA, "0.2.9", hashB)));

    const std::string expected = "{\r\n"
                                 "  \"version\": \"0.3.0\",\r\n"
                                 "  \"hash\": \"" + hashA.toStdString() + "\",\r\n"
                                 "  \"previous\": \"0.2.9\",\r\n"
                                 "  \"previousHash\": \"" + hashB.toStdString() + "\"\r\n"
                                 "}";
    EXPECT_EQ (getSelectionFile (install.root).loadFileAsString().toStdString(), expected);
}

// The reader digests follow the four keys, by version: launchers that know only the four read the file as
// before, and a rollback that swaps the four leaves each digest with its version.
TEST (Selection, ReaderDigestsFollowTheFourKeysByVersion)
{
    TemporaryInstall install;
    // The digests are crossed on purpose: 0.3.0 has hashA as its hash but hashB as its reader
    // digest, so a lookup that confused the two would fail.
    juce::StringPairArray readerHashes;
    readerHashes.set ("0.3.0", hashB);
    readerHashes.set ("0.2.9", hashA);
    ASSERT_TRUE (writeSelection (install.root, makeSelection ("0.3.0", hashA, "0.2.9", hashB, readerHashes)));

    const std::string expected = "{\r\n"
                                 "  \"version\": \"0.3.0\",\r\n"
                                 "  \"hash\": \"" + hashA.toStdString() + "\",\r\n"
                                 "  \"previous\": \"0.2.9\",\r\n"
                                 "  \"previousHash\": \"" + hashB.toStdString() + "\",\r\n"
                                 "  \"readerHashes\": {\r\n"
                                 "    \"0.3.0\": \"" + hashB.toStdString() + "\",\r\n"
                                 "    \"0.2.9\": \"" + hashA.toStdString() + "\"\r\n"
                                 "  }\r\n"
                                 "}";
    EXPECT_EQ (getSelectionFile (install.root).loadFileAsString().toStdString(), expected);

    const auto selection = readSelection (install.root);
    EXPECT_EQ (getSelectionText (selection, selectionKeys::version), "0.3.0");
    EXPECT_EQ (getSelectionText (selection, selectionKeys::previousHash), hashB);
    EXPECT_EQ (getReaderHash (selection, "0.3.0"), hashB);
    EXPECT_EQ (getReaderHash (selection, "0.2.9"), hashA);
    // A version without a record and an empty version both give empty text, so a caller cannot
    // tell them apart by the result.
    EXPECT_EQ (getReaderHash (selection, "0.2.8"), "");
    EXPECT_EQ (getReaderHash (selection, ""), "");
    // Keeps the overlap of what is recorded and what is asked for: 0.3.0 is recorded but not asked
    // for, 0.2.8 is asked for but not recorded, and 0.2.9 alone remains.
    const auto kept = keepReaderHashes (selection, { "0.2.9", "0.2.8" });
    EXPECT_EQ (kept.getAllKeys(), juce::StringArray ("0.2.9"));
    EXPECT_EQ (kept["0.2.9"], hashA);

    // Anything but an object records no digest.
    for (const auto* text : { R"({"version":"0.3.0","readerHashes":"0.3.0"})", R"({"version":"0.3.0","readerHashes":["0.3.0"]})",
                              R"({"version":"0.3.0","readerHashes":null})" })
    {
        // The version is valid in each text, so an odd readerHashes is the one thing that can
        // affect the result.
        writeBytes (getSelectionFile (install.root), text);
        EXPECT_EQ (getReaderHash (readSelection (install.root), "0.3.0"), "") << text;
    }
}

TEST (Selection, ReadsBackWhatWasWrittenWithNullAsEmptyText)
{
    TemporaryInstall install;
    ASSERT_TRUE (writeSelection (install.root, makeSelection ("0.3.0", hashA, {}, {})));

    const auto selection = readSelection (install.root);
    EXPECT_EQ (getSelectionText (selection, selectionKeys::version), "0.3.0");
    EXPECT_EQ (getSelectionText (selection, selectionKeys::hash), hashA);
    EXPECT_EQ (getSelectionText (selection, selectionKeys::previous), "");
    EXPECT_EQ (getSelectionText (selection, selectionKeys::previousHash), "");
}

TEST (Selection, DamagedFilesReadAsAnEmptySelection)
{
    // No content means that the file is not created at all, which is a separate case from an empty
    // file.
    struct Case { const char* name; std::optional<std::string> content; };
    // The rows cover no file, text that does not parse, and JSON that parses but is not an object.
    // The binary row gives its length of 4 because its first byte is a NUL.
    const Case cases[] = {
        { "missing", std::nullopt },
        { "empty", "" },
        { "not JSON", "version=0.3.0" },
        { "cut short", "{\r\n  \"version\": \"0.3.0\",\r\n  \"hash\": \"" },
        { "array", "[\"0.3.0\", \"" + hashA.toStdString() + "\"]" },
        { "string", "\"0.3.0\"" },
        { "number", "3" },
        { "null", "null" },
        { "binary", std::string ("\x00\xff\xfe{", 4) },
    };
    for (const auto& c : cases)
    {
        TemporaryInstall install;
        if (c.content.has_value())
            writeBytes (getSelectionFile (install.root), *c.content);

        // Declared outside the call so that the result outlives the small stack on which it is
        // read.
        juce::var selection;
        tovir::testing::runOnSmallStack ([&] { selection = readSelection (install.root); });
        // The result must be an object even now, since callers use getDynamicObject on it without
        // a further check, as the editing test below does.
        EXPECT_TRUE (selection.isObject()) << c.name;
        for (const auto* key : { selectionKeys::version, selectionKeys::hash, selectionKeys::previous, selectionKeys::previousHash })
            EXPECT_EQ (getSelectionText (selection, key), "") << c.name << ": " << key;
    }
}

// Read by the launcher on its main thread, whose stack on Windows is 1 MiB, and by the installer. The tricks
// walked an earlier check that guessed how the framework's parser reads past its count.
TEST (Selection, NestingIsBoundedWhileReading)
{
    // The version comes before the deep part, so an empty version in the result shows that the
    // whole file was refused and not just the part past the limit.
    const auto version = std::string ("{\"version\": \"0.3.0\", ");
    const auto nested = [] (int levels) { return std::string ((size_t) levels, '[') + std::string ((size_t) levels, ']'); };
    struct Case { const char* name; std::string content; juce::String version; };
    // The object around "x" is a level of its own: nested (7) makes 8 levels and is read, nested
    // (8) makes 9 and is refused. The 32768 brackets in a string add no level, so that file keeps
    // its version.
    const Case cases[] = {
        { "32768 brackets", std::string (32768, '['), "" },
        { "nested a million deep", version + "\"x\": " + std::string (1 << 20, '['), "" },
        { "a minus before a quote", "{\"a\":-\",\"b\":" + std::string (32000, '['), "" },
        { "a minus before a quote in an array", "[-\"," + std::string (32000, '['), "" },
        { "closing brackets after minus signs", juce::String::repeatedString ("-],", 1000).toStdString() + std::string (32000, '['), "" },
        { "one level deeper than allowed", version + "\"x\": " + nested (8) + "}", "" },
        { "as deep as allowed", version + "\"x\": " + nested (7) + "}", "0.3.0" },
        { "brackets in a string", version + "\"x\": \"" + std::string (32768, '[') + "\"}", "0.3.0" },
    };
    for (const auto& c : cases)
    {
        TemporaryInstall install;
        writeBytes (getSelectionFile (install.root), c.content);

        juce::var selection;
        tovir::testing::runOnSmallStack ([&] { selection = readSelection (install.root); });
        EXPECT_TRUE (selection.isObject()) << c.name;
        EXPECT_EQ (getSelectionText (selection, selectionKeys::version), c.version) << c.name;
    }
}

// Every byte of the file counts, and a file longer than any selection is not read whole.
TEST (Selection, AFileIsReadWholeOrNotAtAll)
{
    const auto written = makeSelectionText (makeSelection ("0.3.0", hashA, {}, {})).toStdString();
    // Spaces after the object are allowed in JSON, so the padded files differ in length alone. The
    // wanted size must not be below that of the written text, or the unsigned subtraction would
    // wrap around.
    const auto paddedTo = [&] (size_t bytes) { return written + std::string (bytes - written.size(), ' '); };
    const auto limit = tovir::limits::maxSelectionFileBytes;
    const auto nul = std::string (1, '\0');
    struct Case { const char* name; std::string content; juce::String version; };
    // The limit is inclusive: a file of exactly that many bytes is read, one byte more gives an
    // empty selection. A NUL is refused wherever it stands, after the object or in a value, raw or
    // escaped, while an escaped surrogate pair in another key does no harm.
    const Case cases[] = {
        { "as written", written, "0.3.0" },
        { "as long as the limit", paddedTo (limit), "0.3.0" },
        { "a byte longer", paddedTo (limit + 1), "" },
        { "sixteen times longer", paddedTo (16 * limit), "" },
        { "a NUL after the object", written + nul, "" },
        { "a NUL and text after the object", written + nul + "<html>", "" },
        { "a NUL in a value", "{\"version\": \"0.3.0" + nul + "\"}", "" },
        { "an escaped NUL in a value", "{\"version\": \"0.3.0\\u0000\"}", "" },
        { "an escaped surrogate pair", "{\"version\": \"0.3.0\", \"x\": \"\\ud83d\\ude00\"}", "0.3.0" },
    };
    for (const auto& c : cases)
    {
        TemporaryInstall install;
        writeBytes (getSelectionFile (install.root), c.content);

        juce::var selection;
        tovir::testing::runOnSmallStack ([&] { selection = readSelection (install.root); });
        EXPECT_TRUE (selection.isObject()) << c.name;
        EXPECT_EQ (getSelectionText (selection, selectionKeys::version), c.version) << c.name;
    }
}

TEST (Selection, ReadsLeniently)
{
    TemporaryInstall install;
    // One text with several oddities at once: a byte-order mark, a null, a number where text is
    // usual, an unknown key and a missing one. None of them may cost the version.
    const std::string text = "\xef\xbb\xbf{ \"version\": \"0.3.0\", \"hash\": null, \"previous\": 2, \"extra\": true }";
    writeBytes (getSelectionFile (install.root), text);

    const auto selection = readSelection (install.root);
    EXPECT_EQ (getSelectionText (selection, selectionKeys::version), "0.3.0");
    EXPECT_EQ (getSelectionText (selection, selectionKeys::hash), "");          // null
    EXPECT_EQ (getSelectionText (selection, selectionKeys::previous), "2");     // a number as its text
    EXPECT_EQ (getSelectionText (selection, selectionKeys::previousHash), "");  // missing
}

TEST (Selection, EditedSelectionKeepsKeyOrderAndOtherKeys)
{
    TemporaryInstall install;
    // An unknown key is placed between the known ones, so that a writer which put the four first
    // or dropped the rest would be noticed.
    const std::string text = "{\"version\": \"0.3.0\", \"channel\": \"beta\", \"hash\": \"" + hashA.toStdString()
                           + "\", \"previous\": \"0.2.9\", \"previousHash\": \"" + hashB.toStdString() + "\"}";
    writeBytes (getSelectionFile (install.root), text);

    auto selection = readSelection (install.root);
    // Setting a key that exists replaces its value where it stands. The hash is left alone, so the
    // expected file still pairs the new version with hashA: writing adjusts no other key.
    selection.getDynamicObject()->setProperty (selectionKeys::version, "0.2.9");
    ASSERT_TRUE (writeSelection (install.root, selection));

    // The compact input comes back in the indented form with CRLF, whatever form it was read from.
    const std::string expected = "{\r\n"
                                 "  \"version\": \"0.2.9\",\r\n"
                                 "  \"channel\": \"beta\",\r\n"
                                 "  \"hash\": \"" + hashA.toStdString() + "\",\r\n"
                                 "  \"previous\": \"0.2.9\",\r\n"
                                 "  \"previousHash\": \"" + hashB.toStdString() + "\"\r\n"
                                 "}";
    EXPECT_EQ (getSelectionFile (install.root).loadFileAsString().toStdString(), expected);
}

TEST (Selection, ReplacesAnExistingSelectionWhole)
{
    TemporaryInstall install;
    ASSERT_TRUE (writeSelection (install.root, makeSelection ("0.2.9", hashB, {}, {})));
    // The second write meets an existing file and has to replace it, not add to it or fail.
    ASSERT_TRUE (writeSelection (install.root, makeSelection ("0.3.0", hashA, "0.2.9", hashB)));

    EXPECT_EQ (getSelectionText (readSelection (install.root), selectionKeys::version), "0.3.0");
    EXPECT_EQ (filesInRoot (install.root), juce::StringArray ("current.json"));
}

TEST (Selection, FailedReplaceLeavesTheOldFileAndNoTemporaryFile)
{
    // A folder in the way of current.json: the text is written, but the move over it fails.
    TemporaryInstall install;
    const auto blocker = getSelectionFile (install.root);
    blocker.createDirectory();
    // A file inside keeps the folder from being empty, since a move might replace an empty one; it
    // also shows afterwards that nothing in the folder was touched.
    blocker.getChildFile ("keep").replaceWithText ("kept");

    EXPECT_FALSE (writeSelection (install.root, makeSelection ("0.3.0", hashA, {}, {})));
    EXPECT_TRUE (blocker.isDirectory());
    EXPECT_EQ (blocker.getChildFile ("keep").loadFileAsString(), "kept");
    // The one name left is that of the blocking folder, so the temporary file was removed after
    // the failed move.
    EXPECT_EQ (filesInRoot (install.root), juce::StringArray ("current.json"));
}

TEST (Selection, FailsWhenTheTextCannotBeWritten)
{
    // An install root that does not exist: not even the temporary file can be written, and nothing is created.
    TemporaryInstall install;
    const auto missingRoot = install.root.getChildFile ("missing");
    EXPECT_FALSE (writeSelection (missingRoot, makeSelection ("0.3.0", hashA, {}, {})));
    EXPECT_FALSE (missingRoot.exists());
}

TEST (Selection, RefusesToWriteSomethingThatIsNotAnObject)
{
    TemporaryInstall install;
    // A valid file is there first, so that the last check can tell a refused write from one that
    // emptied or replaced it.
    ASSERT_TRUE (writeSelection (install.root, makeSelection ("0.2.9", hashB, {}, {})));
    const auto before = getSelectionFile (install.root).loadFileAsString();

    // A void value, a text and an array: each could be written as JSON, yet could not be read back
    // as a selection.
    for (const auto& value : { juce::var(), juce::var ("0.3.0"), juce::var (juce::Array<juce::var> { "0.3.0" }) })
        EXPECT_FALSE (writeSelection (install.root, value));
    EXPECT_EQ (getSelectionFile (install.root).loadFileAsString(), before);
}

/** A compact selection file with `extraKeys` further keys "k0", "k1", ... after the four, as a hand or another
    program may write it: far shorter than its file form. */
std::string compactSelectionWithExtraKeys (int extraKeys)
{
    std::string text = "{\"version\":\"0.3.0\",\"hash\":\"" + hashA.toStdString() + "\",\"previous\":\"0.2.9\","
                       "\"previousHash\":\"" + hashB.toStdString() + "\"";
    // A key such as "k1234" takes 10 bytes here with its comma and value. The file form adds a
    // line end, two spaces of indentation and a space after the colon, 5 bytes more for each key.
    for (int i = 0; i < extraKeys; ++i)
        text += ",\"k" + std::to_string (i) + "\":1";
    return text + "}";
}

// The writer checks its bytes with the reader: a selection read from a compact file may be longer in the
// file form, and one the reader would refuse must never replace current.json.
TEST (Selection, NeverWritesAFileTheReaderWouldRefuse)
{
    const auto limit = tovir::limits::maxSelectionFileBytes;
    struct Case { const char* name; std::string compact; bool fits; };
    // By that growth 5000 keys gain some 25000 bytes and pass the limit, while 3900 gain 19500 and
    // stay within it. In the last row 20000 characters of two bytes take 40000 bytes as read;
    // written as escapes of six bytes they take 120000.
    const Case cases[] = {
        { "5000 extra keys", compactSelectionWithExtraKeys (5000), false },
        { "3900 extra keys", compactSelectionWithExtraKeys (3900), true },
        { "a value of escaped characters", "{\"version\":\"0.3.0\",\"note\":\""
                                           + juce::String::repeatedString (juce::CharPointer_UTF8 ("\xc3\xa9"), 20000).toStdString()
                                           + "\"}", false },
    };
    for (const auto& c : cases)
    {
        TemporaryInstall install;
        // The compact file must itself be within the limit, or reading would give an empty
        // selection and the row would test nothing about writing.
        ASSERT_LE (c.compact.size(), limit) << c.name;
        writeBytes (getSelectionFile (install.root), c.compact);
        const auto selection = readSelection (install.root);
        ASSERT_EQ (getSelectionText (selection, selectionKeys::version), "0.3.0") << c.name << ": read as a selection";

        const auto fileForm = makeSelectionText (selection).getNumBytesAsUTF8();
        // Three answers have to agree: the check made beforehand, the measured size of the file
        // form and the outcome of the write. If they drifted apart, a caller could be told that a
        // selection fits and then fail to store it.
        EXPECT_EQ (fitsSelectionFile (selection), c.fits) << c.name;
        EXPECT_EQ (fileForm <= limit, c.fits) << c.name << ": " << fileForm << " bytes";
        EXPECT_EQ (writeSelection (install.root, selection).wasOk(), c.fits) << c.name;

        // Whatever happened, the file reads as the selection it holds.
        const auto after = readSelection (install.root);
        EXPECT_EQ (getSelectionText (after, selectionKeys::version), "0.3.0") << c.name;
        // The row with the long note has no previousHash, so the expected text depends on whether
        // hashB occurs in the input.
        EXPECT_EQ (getSelectionText (after, selectionKeys::previousHash), c.compact.find (hashB.toRawUTF8()) != std::string::npos ? hashB : "") << c.name;
        // Equal counts show that no extra key was lost on the way, either in the file just written
        // or in the one left in place.
        EXPECT_EQ (after.getDynamicObject()->getProperties().size(), selection.getDynamicObject()->getProperties().size()) << c.name;
        if (! c.fits)
        {
            // After a refused write the old file must be the same byte for byte, not merely read
            // the same, so it was not rewritten in another form.
            EXPECT_EQ (bytesOf (getSelectionFile (install.root)), juce::MemoryBlock (c.compact.data(), c.compact.size())) << c.name;
        }
        EXPECT_EQ (filesInRoot (install.root), juce::StringArray ("current.json")) << c.name;
    }
}
} // namespace
