// The session's settings file and the state files the standalone window saves: what they hold, and that a write
// stopped by a full disk or a file-size limit leaves the file that was there byte for byte and says why.

#include "standalone/SessionSettings.h"

#include "limits/OutsideInputLimits.h"
#include "support/NonRegularPaths.h"
#include "support/SmallFileSystem.h"
#include "support/SystemTesting.h"

#include <gtest/gtest.h>

namespace
{
using tovir::testing::TemporaryFolder;

const juce::String keptNotice (" The file that was there was left as it was.");

TEST (SessionSettings, WritesTheFrameworksFormatAndReadsItBack)
{
    const TemporaryFolder temporary;
    const auto file = temporary.folder.getChildFile ("config/Quarn.settings");
    {
        SessionSettings settings (file);
        settings.setValue ("filterState", "VkMyIQ==");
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
    EXPECT_EQ (framework.getValue ("filterState"), "VkMyIQ==");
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
        settings->setValue ("filterState", "VkMyIQ==");
        if (settings->write().failed())
            return notReady;
    }
    else if (writeSessionStateFile (target, juce::MemoryBlock ("previous state", 14)).failed())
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

    juce::MemoryBlock grown (grownStateBytes);
    grown.fillWith ('s');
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
        const auto written = writeSessionStateFile (c.target, juce::MemoryBlock ("state", 5));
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
        juce::MemoryBlock largestState ((size_t) tovir::limits::maxStateBytes);
        largestState.fillWith ('s');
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
} // namespace
