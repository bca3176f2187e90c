// The session's settings file and the state files the standalone window saves: what they hold, and that a write
// stopped by a full disk or a file-size limit leaves the file that was there byte for byte and says why.

#include "standalone/SessionSettings.h"

#include "limits/OutsideInputLimits.h"
#include "support/NonRegularPaths.h"
#include "support/SmallFileSystem.h"
#include "support/StateBlobs.h"
#include "support/SystemTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace
{
using tovir::testing::TemporaryFolder;

const juce::String keptNotice (" The file that was there was left as it was.");

/** A processor state of `bytes` bytes, as the processor writes one: a root whose attribute fills it. */
juce::MemoryBlock stateOfSize (std::size_t bytes)
{
    const auto empty = tovir::test::makeBlob (tovir::test::stateText ("pad=\"\"", ""));
    return tovir::test::makeBlob (tovir::test::stateText ("pad=\"" + juce::String::repeatedString ("s", (int) (bytes - empty.getSize())) + "\"", ""));
}

const juce::String smallState = stateOfSize (200).toBase64Encoding();

TEST (SessionSettings, WritesTheFrameworksFormatAndReadsItBack)
{
    const TemporaryFolder temporary;
    const auto file = temporary.folder.getChildFile ("config/Quarn.settings");
    {
        SessionSettings settings (file);
        settings.setValue ("filterState", smallState);
        settings.setValue ("windowX", 120);
        auto audioSetup = juce::parseXML ("<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"Out &amp; more\"/>");
        settings.setValue ("audioSetup", audioSetup.get());
        ASSERT_TRUE (settings.write().wasOk());
        EXPECT_FALSE (settings.needsToBeSaved());
    }

    // The framework's own reader, as earlier versions read the file, finds every value.
    juce::PropertiesFile::Options options;
    options.doNotSave = true;
    juce::PropertiesFile framework (file, options);
    EXPECT_EQ (framework.getValue ("filterState"), smallState);
    EXPECT_EQ (framework.getIntValue ("windowX"), 120);
    const auto audioSetup = framework.getXmlValue ("audioSetup");
    ASSERT_NE (audioSetup, nullptr);
    EXPECT_EQ (audioSetup->getStringAttribute ("audioOutputDeviceName"), "Out & more");

    // Ours reads the same values from it.
    SessionSettings ours (file);
    EXPECT_TRUE (ours.getReadRefusal().isEmpty());
    EXPECT_EQ (ours.getAllProperties(), framework.getAllProperties());

    // Nothing is left beside it.
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

TEST (SessionSettings, AValueMixingTextAndElementsIsReadAsTheSameDocument)
{
    // The framework's reader writes such a value out on one line through a null line break, and crashes.
    const TemporaryFolder temporary;
    const auto file = temporary.folder.getChildFile ("Quarn.settings");
    ASSERT_TRUE (file.replaceWithText ("<PROPERTIES><VALUE name=\"mixed\"><A>text<B><C x=\"1\"/></B></A></VALUE>"
                                       "<VALUE name=\"plain\"><A><B><C x=\"1\"/></B></A></VALUE></PROPERTIES>"));
    SessionSettings settings (file);
    EXPECT_TRUE (settings.getReadRefusal().isEmpty());
    const auto mixed = settings.getXmlValue ("mixed");
    ASSERT_NE (mixed, nullptr);
    EXPECT_TRUE (mixed->isEquivalentTo (juce::parseXML ("<A>text<B><C x=\"1\"/></B></A>").get(), false));
    EXPECT_EQ (settings.getValue ("plain"), "<A><B><C x=\"1\"/></B></A>") << "on one line, as the framework reads it";
}

TEST (SessionSettings, WritesNothingWhenNothingChanged)
{
    const TemporaryFolder temporary;
    const auto file = temporary.folder.getChildFile ("Quarn.settings");
    ASSERT_TRUE (file.replaceWithText ("<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"windowX\" val=\"5\"/></PROPERTIES>"));
    const auto before = file.loadFileAsString();

    SessionSettings settings (file);
    EXPECT_EQ (settings.getIntValue ("windowX"), 5);
    EXPECT_TRUE (settings.write().wasOk());
    EXPECT_EQ (file.loadFileAsString(), before);
}

//==============================================================================
// Writes that cannot be completed. Each runs in a child process, with a limit on the size of files or on a
// small file system of its own, and reports what it found through its result.

enum Finding
{
    asExpected = 0,
    writeReportedSuccess,
    previousFileChanged,
    wrongMessage,
    leftoverFiles,
    notReady
};

const char* describe (int finding)
{
    switch (finding)
    {
        case writeReportedSuccess: return "the write reported success";
        case previousFileChanged:  return "the previous file changed";
        case wrongMessage:         return "the message does not name the cause";
        case leftoverFiles:        return "a temporary file was left behind";
        case notReady:             return "the previous file could not be written first";
        default:                   return "as expected";
    }
}

/** What is written: the settings file at quit, or a state file chosen in "Save current state...". */
enum class Writer { settings, stateFile };

/** Where: under a file-size limit, or on a disk with this much room left. */
enum class Obstacle { fileSizeLimit, fullDisk, fourKilobytesFree };

struct FailedWriteCase
{
    const char* name;
    Writer writer;
    Obstacle obstacle;
};

class SessionWriteFailure : public ::testing::TestWithParam<FailedWriteCase>
{
};

// A session that has grown since it was last saved: its state is now larger than what the obstacle lets through.
constexpr std::size_t grownStateBytes = 20000;

/** Writes the previous file, meets the obstacle, then tries the grown write; in the child process. */
int tryGrownWrite (const FailedWriteCase& c, const juce::File& folder)
{
    const auto target = folder.getChildFile (c.writer == Writer::settings ? "Quarn.settings" : "Lead.state");
    std::optional<SessionSettings> settings;
    if (c.writer == Writer::settings)
    {
        settings.emplace (target);
        settings->setValue ("filterState", smallState);
        if (settings->write().failed())
            return notReady;
    }
    else if (writeSessionStateFile (target, stateOfSize (200)).failed())
    {
        return notReady;
    }
    juce::MemoryBlock previous;
    if (! target.loadFileAsData (previous))
        return notReady;

    if (c.obstacle != Obstacle::fileSizeLimit
        && ! tovir::testing::fillFileSystem (folder, c.obstacle == Obstacle::fullDisk ? 0 : 4096))
        return notReady;
    const auto filesBefore = folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*");

    const auto grown = stateOfSize (grownStateBytes);
    juce::Result written = juce::Result::ok();
    if (settings.has_value())
    {
        settings->setValue ("filterState", grown.toBase64Encoding());
        written = settings->write();
    }
    else
    {
        written = writeSessionStateFile (target, grown);
    }

    if (written.wasOk())
        return writeReportedSuccess;
    juce::MemoryBlock after;
    if (! target.loadFileAsData (after) || after != previous)
        return previousFileChanged;
    if (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*") != filesBefore)
        return leftoverFiles;

    const auto message = written.getErrorMessage();
    // A file-size limit stops a write as a full disk does, and is named the same way.
    const bool named = message == "There is not enough disk space to save the session." + keptNotice;
    return named ? asExpected : wrongMessage;
}

TEST_P (SessionWriteFailure, KeepsThePreviousFileAndNamesTheCause)
{
    const auto& c = GetParam();
    const TemporaryFolder temporary;
    const auto folder = temporary.folder;

    const auto finding = c.obstacle == Obstacle::fileSizeLimit
                             ? tovir::testing::runWithFileSizeLimit (4096, [&] { return tryGrownWrite (c, folder); })
                             : tovir::testing::runOnSmallFileSystem (folder, 64 * 1024, [&] { return tryGrownWrite (c, folder); });
    if (! finding.has_value() && c.obstacle != Obstacle::fileSizeLimit)
        GTEST_SKIP() << "no small file system can be mounted here";
    ASSERT_TRUE (finding.has_value());
    EXPECT_EQ (*finding, asExpected) << describe (*finding);
}

const FailedWriteCase failedWriteCases[] = {
    { "SettingsPastFileSizeLimit", Writer::settings, Obstacle::fileSizeLimit },
    { "SettingsOnFullDisk", Writer::settings, Obstacle::fullDisk },
    { "SettingsWithFourKilobytesFree", Writer::settings, Obstacle::fourKilobytesFree },
    { "StateFilePastFileSizeLimit", Writer::stateFile, Obstacle::fileSizeLimit },
    { "StateFileWithFourKilobytesFree", Writer::stateFile, Obstacle::fourKilobytesFree },
};

INSTANTIATE_TEST_SUITE_P (Obstacles, SessionWriteFailure, ::testing::ValuesIn (failedWriteCases),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (SessionSettings, OtherFailuresNameThePathAndTheReason)
{
    const TemporaryFolder temporary;
    const auto folderInTheWay = temporary.folder.getChildFile ("Lead.state");
    ASSERT_TRUE (folderInTheWay.createDirectory().wasOk());

    struct Case { juce::File target; const char* reason; };
    const Case cases[] = {
        { folderInTheWay, "A folder of that name is in the way." },
        // A volume with no free bytes that holds no files at all: not a full disk.
        { juce::File ("/proc/tovir-test.state"), "No file can be created in the folder \"/proc\"" },
    };
    for (const auto& c : cases)
    {
        const auto written = writeSessionStateFile (c.target, stateOfSize (300));
        ASSERT_TRUE (written.failed()) << c.target.getFullPathName();
        EXPECT_TRUE (written.getErrorMessage().startsWith ("The session could not be saved to \"" + c.target.getFullPathName()
                                                           + "\". " + c.reason))
            << written.getErrorMessage();
    }
    EXPECT_TRUE (folderInTheWay.isDirectory());
}
//==============================================================================
// Reading: the settings at every start and a state file chosen in "Load a saved state...", on the message
// thread, read only from a regular file and within bounds.

juce::File toFile (const std::filesystem::path& path)
{
    return juce::File (juce::String (path.string()));
}

TEST (SessionSettings, APathThatNamesNoRegularFileIsNeitherReadNorReplaced)
{
    const tovir::test::NonRegularPaths nonRegular;
    ASSERT_TRUE (nonRegular.wereMade());
    for (const auto& c : nonRegular.all())
    {
        const auto file = toFile (c.path);
        SessionSettings settings (file);
        EXPECT_EQ (settings.getReadRefusal(), "The settings path \"" + file.getFullPathName() + "\" "
                                                  + juce::String (tovir::platform::namesNoFile (c.kind))
                                                  + ", which Tovir leaves as it is. Tovir starts with its default settings.")
            << c.what;
        EXPECT_EQ (settings.getAllProperties().size(), 0) << c.what;
    }

    // Only in the test's own folder is a write tried: elsewhere a fault here would replace a system file.
    for (const auto& c : { nonRegular.fifo(), nonRegular.all().back() })
    {
        const auto file = toFile (c.path);
        SessionSettings settings (file);
        settings.setValue ("windowX", 7);
        const auto written = settings.write();
        EXPECT_EQ (written.getErrorMessage(), "The session was not saved: \"" + file.getFullPathName() + "\" names a pipe, not a file.")
            << c.what;
        EXPECT_EQ (std::filesystem::status (c.path).type(), std::filesystem::file_type::fifo) << c.what;
    }
}

TEST (SessionSettings, AFileBeyondItsBoundsIsNotReadAndSaysWhy)
{
    const TemporaryFolder temporary;
    const auto file = temporary.folder.getChildFile ("Quarn.settings");
    const auto quoted = "\"" + file.getFullPathName() + "\"";
    const juce::String defaults (" Tovir starts with its default settings.");

    const auto manyValues = [] (int count)
    {
        juce::String values;
        for (int i = 0; i < count; ++i)
            values << "<VALUE name=\"key" << i << "\" val=\"v\"/>";
        return values;
    };
    juce::String deep ("<x/>");
    for (int level = 0; level < tovir::limits::maxSettingsNesting; ++level)
        deep = "<x>" + deep + "</x>";

    struct Case { const char* what; juce::String text; juce::String refusal; };
    const Case cases[] = {
        { "larger than the bound", "<PROPERTIES>" + juce::String::repeatedString (" ", (int) tovir::limits::maxSettingsFileBytes) + "</PROPERTIES>",
          "The settings file " + quoted + " is larger than 8 MB." + defaults },
        { "nested too deeply", "<PROPERTIES><VALUE name=\"deep\">" + deep + "</VALUE></PROPERTIES>",
          "The settings file " + quoted + " nests its values too deeply." + defaults },
        { "not XML", "<PROPERTIES><VALUE name=\"a\" val=\"1\"", "The settings file " + quoted + " is damaged." + defaults },
        { "another document", "<OTHER><VALUE name=\"a\" val=\"1\"/></OTHER>", "The settings file " + quoted + " is damaged." + defaults },
        { "empty", "", "The settings file " + quoted + " is damaged." + defaults },
        // The framework's property set walks its keys to find one: reading as many values as fit would take minutes.
        { "too many values", "<PROPERTIES>" + manyValues (tovir::limits::maxSettingsValues + 1) + "</PROPERTIES>",
          "The settings file " + quoted + " holds more than 1024 values." + defaults },
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE (file.replaceWithText (c.text)) << c.what;
        SessionSettings settings (file);
        EXPECT_EQ (settings.getReadRefusal(), c.refusal) << c.what;
        EXPECT_EQ (settings.getAllProperties().size(), 0) << c.what;
    }

    // As many values as the bound allows are read.
    ASSERT_TRUE (file.replaceWithText ("<PROPERTIES>" + manyValues (tovir::limits::maxSettingsValues) + "</PROPERTIES>"));
    {
        SessionSettings settings (file);
        EXPECT_TRUE (settings.getReadRefusal().isEmpty()) << settings.getReadRefusal();
        EXPECT_EQ (settings.getAllProperties().size(), tovir::limits::maxSettingsValues);
    }

    // The largest session Tovir writes, a state at its own limit, is read.
    ASSERT_TRUE (file.deleteFile());
    {
        const auto largestState = stateOfSize ((size_t) tovir::limits::maxStateBytes);
        SessionSettings settings (file);
        settings.setValue ("filterState", largestState.toBase64Encoding());
        settings.setValue ("windowX", 3);
        ASSERT_TRUE (settings.write().wasOk());
    }
    const SessionSettings settings (file);
    EXPECT_TRUE (settings.getReadRefusal().isEmpty()) << settings.getReadRefusal();
    juce::MemoryBlock stateRead;
    ASSERT_TRUE (stateRead.fromBase64Encoding (settings.getValue ("filterState")));
    EXPECT_EQ (stateRead.getSize(), (size_t) tovir::limits::maxStateBytes);
    EXPECT_EQ (settings.getIntValue ("windowX"), 3);
}

TEST (SessionStateFile, OnlyARegularFileWithinTheStatesLimitIsRead)
{
    const tovir::test::NonRegularPaths nonRegular;
    ASSERT_TRUE (nonRegular.wereMade());
    for (const auto& c : nonRegular.all())
    {
        const auto read = readSessionStateFile (toFile (c.path));
        EXPECT_EQ (read.error, "The state path " + juce::String (tovir::platform::namesNoFile (c.kind)) + ". The current state was kept.")
            << c.what;
        EXPECT_TRUE (read.state.isEmpty()) << c.what;
    }

    const TemporaryFolder temporary;
    const auto file = temporary.folder.getChildFile ("Lead.state");
    juce::MemoryBlock state ((size_t) tovir::limits::maxStateBytes);
    state.fillWith ('s');
    ASSERT_TRUE (file.replaceWithData (state.getData(), state.getSize()));
    const auto atTheLimit = readSessionStateFile (file);
    EXPECT_TRUE (atTheLimit.error.isEmpty());
    EXPECT_EQ (atTheLimit.state, state);

    ASSERT_TRUE (file.appendData ("s", 1));
    const auto pastIt = readSessionStateFile (file);
    EXPECT_EQ (pastIt.error, "The file is too large to be a Tovir state (at most 4 MB). The current state was kept.");
    EXPECT_TRUE (pastIt.state.isEmpty());

    EXPECT_EQ (readSessionStateFile (temporary.folder.getChildFile ("gone.state")).error, "The state file no longer exists.");
}

//==============================================================================
// What Tovir writes it reads again at the next start, and a file it refused at start is kept, never written over.

/** The refused copies beside the settings file, oldest first. */
juce::Array<juce::File> refusedCopies (const juce::File& settingsFile)
{
    auto copies = settingsFile.getParentDirectory().findChildFiles (juce::File::findFiles, false, settingsFile.getFileName() + ".refused-*");
    std::sort (copies.begin(), copies.end(), [] (const juce::File& a, const juce::File& b) { return a.getFileName() < b.getFileName(); });
    return copies;
}

juce::String deepValue (int levels)
{
    juce::String deep ("<x/>");
    for (int level = 1; level < levels; ++level)
        deep = "<x>" + deep + "</x>";
    return deep;
}

juce::String manyValues (int count)
{
    juce::String values;
    for (int i = 0; i < count; ++i)
        values << "<VALUE name=\"key" << i << "\" val=\"v\"/>";
    return values;
}

struct RefusedFile
{
    const char* what;
    std::function<juce::String()> text;
    /** The values were read, but the state among them was refused. */
    bool stateRefused;
};

class RefusedSettingsFile : public ::testing::TestWithParam<RefusedFile>
{
};

TEST_P (RefusedSettingsFile, IsKeptAsideBeforeTheFirstWrite)
{
    const auto& row = GetParam();
    const TemporaryFolder temporary;
    const auto file = temporary.folder.getChildFile ("Quarn.settings");
    const auto original = row.text();
    ASSERT_TRUE (file.replaceWithText (original));

    SessionSettings settings (file);
    EXPECT_NE (settings.getReadRefusal().isEmpty(), ! row.stateRefused) << settings.getReadRefusal();
    if (row.stateRefused)
        settings.keepFileAsideBeforeWriting();
    settings.setValue ("windowX", 12);
    ASSERT_TRUE (settings.write().wasOk());

    const auto copies = refusedCopies (file);
    ASSERT_EQ (copies.size(), 1);
    EXPECT_TRUE (copies[0].getFileName().startsWith ("Quarn.settings.refused-20")) << copies[0].getFileName();
    EXPECT_EQ (copies[0].loadFileAsString(), original) << "byte for byte";
    EXPECT_EQ (settings.takeFileKeptAside(), copies[0]);
    EXPECT_EQ (settings.takeFileKeptAside(), juce::File()) << "told once";

    // The new file reads, and the next write replaces it: it was never refused.
    const SessionSettings next (file);
    EXPECT_TRUE (next.getReadRefusal().isEmpty()) << next.getReadRefusal();
    EXPECT_EQ (next.getIntValue ("windowX"), 12);
    settings.setValue ("windowX", 13);
    ASSERT_TRUE (settings.write().wasOk());
    EXPECT_EQ (refusedCopies (file).size(), 1);
}

const RefusedFile refusedFiles[] = {
    { "TooLarge", [] { return "<PROPERTIES>" + juce::String::repeatedString (" ", (int) tovir::limits::maxSettingsFileBytes) + "</PROPERTIES>"; }, false },
    { "TooDeep", [] { return "<PROPERTIES><VALUE name=\"deep\">" + deepValue (tovir::limits::maxSettingsNesting) + "</VALUE></PROPERTIES>"; }, false },
    { "TooManyValues", [] { return "<PROPERTIES>" + manyValues (tovir::limits::maxSettingsValues + 1) + "</PROPERTIES>"; }, false },
    { "Damaged", [] { return juce::String ("<PROPERTIES><VALUE name=\"a\" val=\"1\""); }, false },
    { "StateRefused", [] { return "<PROPERTIES><VALUE name=\"filterState\" val=\"" + smallState + "\"/></PROPERTIES>"; }, true },
};

INSTANTIATE_TEST_SUITE_P (Kinds, RefusedSettingsFile, ::testing::ValuesIn (refusedFiles),
                          [] (const auto& info) { return std::string (info.param.what); });

TEST (SessionSettings, KeepsTheNewestThreeRefusedFiles)
{
    const TemporaryFolder temporary;
    const auto file = temporary.folder.getChildFile ("Quarn.settings");
    for (int round = 0; round < 5; ++round)
    {
        ASSERT_TRUE (file.replaceWithText ("damaged " + juce::String (round)));
        SessionSettings settings (file);
        settings.setValue ("windowX", round);
        ASSERT_TRUE (settings.write().wasOk());
    }
    const auto copies = refusedCopies (file);
    ASSERT_EQ (copies.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (copies[i].loadFileAsString(), "damaged " + juce::String (i + 2)) << copies[i].getFileName();
}

struct UnreadableWrite
{
    const char* what;
    /** The file as it was read at start, and the values the session then set. */
    juce::String previous;
    std::function<void (SessionSettings&)> change;
    juce::String reason;
};

class SessionWriteReadBack : public ::testing::TestWithParam<UnreadableWrite>
{
};

TEST_P (SessionWriteReadBack, AWriteThatWouldNotReadAgainKeepsThePreviousFile)
{
    const auto& row = GetParam();
    const TemporaryFolder temporary;
    const auto file = temporary.folder.getChildFile ("Quarn.settings");
    ASSERT_TRUE (file.replaceWithText (row.previous));

    SessionSettings settings (file);
    ASSERT_TRUE (settings.getReadRefusal().isEmpty()) << settings.getReadRefusal();
    row.change (settings);
    const auto message = settings.write().getErrorMessage();
    EXPECT_TRUE (message.startsWith ("The session was not saved. " + row.reason) && message.endsWith (keptNotice)) << message;
    EXPECT_EQ (file.loadFileAsString(), row.previous);
    EXPECT_EQ (refusedCopies (file).size(), 0);
}

const juce::String eAcute = juce::CharPointer_UTF8 ("\xc3\xa9");

const UnreadableWrite unreadableWrites[] = {
    // A value read as text, "é" by "é", that the framework's writer escapes as "&#233;".
    { "ValueEscapedPastTheSizeLimit",
      "<PROPERTIES><VALUE name=\"note\" val=\"" + juce::String::repeatedString (eAcute, 1400000) + "\"/></PROPERTIES>",
      [] (SessionSettings& s) { s.setValue ("windowX", 1); },
      "The settings file would take 8,400," },
    // A text that reads as XML is written as an element, two levels below the file's root.
    { "ValueWrittenPastTheNesting",
      "<PROPERTIES><VALUE name=\"deep\" val=\"" + juce::String::repeatedString ("&lt;x&gt;", 15) + juce::String::repeatedString ("&lt;/x&gt;", 15) + "\"/></PROPERTIES>",
      [] (SessionSettings& s) { s.setValue ("windowX", 1); },
      "The settings file would nest its values deeper than the 16 levels Tovir reads back." },
    { "OneValuePastTheCount", "<PROPERTIES>" + manyValues (tovir::limits::maxSettingsValues) + "</PROPERTIES>",
      [] (SessionSettings& s) { s.setValue ("windowX", 1); },
      "The settings file would hold more than the 1024 values Tovir reads back." },
    { "StatePastItsLimit", "<PROPERTIES/>",
      [] (SessionSettings& s) { s.setValue ("filterState", stateOfSize ((size_t) tovir::limits::maxStateBytes + 1).toBase64Encoding()); },
      "This state takes 4,194,305 bytes as Tovir saves it, more than the 4 MB it reads back." },
};

INSTANTIATE_TEST_SUITE_P (Limits, SessionWriteReadBack, ::testing::ValuesIn (unreadableWrites),
                          [] (const auto& info) { return std::string (info.param.what); });

TEST (SessionStateFile, AStateThatWouldNotReadAgainIsNotWritten)
{
    const TemporaryFolder temporary;
    const auto file = temporary.folder.getChildFile ("Lead.state");
    const auto previous = stateOfSize (300);
    ASSERT_TRUE (writeSessionStateFile (file, previous).wasOk());

    const auto written = writeSessionStateFile (file, stateOfSize ((size_t) tovir::limits::maxStateBytes + 1));
    EXPECT_EQ (written.getErrorMessage(), "The current state was not saved. This state takes 4,194,305 bytes as Tovir saves it, "
                                          "more than the 4 MB it reads back." + keptNotice);
    juce::MemoryBlock after;
    ASSERT_TRUE (file.loadFileAsData (after));
    EXPECT_TRUE (after == previous);
}
} // namespace
