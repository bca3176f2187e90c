// The session's settings file and the state files the standalone window saves: what they hold, and that a write
// stopped by a full disk or a file-size limit leaves the file that was there byte for byte and says why.

#include "standalone/SessionSettings.h"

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
    const juce::PropertiesFile framework (file, options);
    EXPECT_EQ (framework.getValue ("filterState"), "VkMyIQ==");
    EXPECT_EQ (framework.getIntValue ("windowX"), 120);
    const auto audioSetup = framework.getXmlValue ("audioSetup");
    ASSERT_NE (audioSetup, nullptr);
    EXPECT_EQ (audioSetup->getStringAttribute ("audioOutputDeviceName"), "Out & more");

    // Nothing is left beside it.
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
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
} // namespace
