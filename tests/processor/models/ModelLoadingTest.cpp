/*
 * Drives the loading of model files through QuarnAudioProcessor and checks the status text, the
 * stored path and the gain actually heard. Loads run in the background, so a test requests one,
 * runs the message loop until no load is in progress, and only then looks at the result. Test
 * models with known gains, mostly 0.5 against 0.25, reveal which file is playing. Gates, slow
 * builds and process-wide counters hold a load at a chosen stage, so that replacing it, restarting
 * the device or destroying the processor can be tried in the middle.
 */
#include "limits/OutsideInputLimits.h"
#include "support/HostileModels.h"
#include "support/NonRegularPaths.h"
#include "support/OfflineRender.h"
#include "support/TestModels.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

using namespace tovir::test;

namespace
{
// Goes through explicit UTF-8 and passes the length in bytes, so that names such as "Überdrive
// ß.nam" reach JUCE intact.
juce::String toJuce (const std::filesystem::path& path)
{
    const auto utf8 = path.u8string();
    return juce::String::fromUTF8 (reinterpret_cast<const char*> (utf8.data()), (int) utf8.size());
}

// A model file at a path of our choosing (for names the temporary-file helper does not make), removed at the end.
struct NamedModelFile
{
    // The bytes of fileName are taken as UTF-8. The path is built from the folder, which works
    // because members are initialised in the order of their declaration.
    NamedModelFile (const std::filesystem::path& folderName, const std::string& fileName, const nlohmann::json& model)
        : folder (std::filesystem::temp_directory_path() / folderName), path (folder / std::filesystem::path (std::u8string (fileName.begin(), fileName.end())))
    {
        std::filesystem::create_directories (folder);
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement and can be loaded once the constructor returns.
        std::ofstream (path, std::ios::binary) << model.dump();
    }
    ~NamedModelFile()
    {
        std::error_code ignored;
        // Removes the whole folder, including files a test has added to it. The overload with an
        // error code keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all (folder, ignored);
    }
    // Keep folder before path: the constructor needs it initialised first.
    std::filesystem::path folder, path;
};

class ModelLoading : public testing::Test
{
protected:
    void SetUp() override { prepare (processor); }

    // Switches off the limiter, the automatic matching and the time effects, which could otherwise
    // alter the level that playingGain reads. It is static so that tests can set up further
    // processors in the same way.
    static void prepare (QuarnAudioProcessor& p)
    {
        setParameter (p, "limiterEnabled", 0.0f);
        setParameter (p, "namAutoMatch", 0.0f);
        setParameter (p, "namFullRig", 1.0f);
        muteTimeEffects (p);
        p.prepareToPlay (48000.0, 128);
    }

    // Superseded loads count as in progress until they end, so a true result also means that no
    // late one can still publish. False means the wait timed out.
    bool waitForLoads() { return runMessageLoopUntil ([this] { return processor.getNumNamLoadsInProgress() == 0; }); }

    void loadAndWait (const juce::String& path)
    {
        processor.loadNamModel (path);
        // ASSERT_TRUE returns from this helper only. After a timeout the test is marked as failed,
        // but its next lines still run.
        ASSERT_TRUE (waitForLoads());
    }

    // The level of a quiet 1 kHz tone at the output against the input, once any model crossfade is over. The
    // chain's fixed filters pass the tone within 0.1 dB, and the built-in amplifier is linear at this level.
    float playingGain() { return playingGain (processor); }

    static float playingGain (QuarnAudioProcessor& p)
    {
        const auto input = makeSine (2, 9600, 48000.0, 1000.0, 0.1f);
        const auto output = render (p, input, { 48000.0, 128, false });
        // Both levels come from the second half of the signal. Its 4800 samples hold exactly 100
        // cycles of the tone, at 48 samples each, so no partial cycle skews the ratio.
        return output.getRMSLevel (0, 4800, 4800) / input.getRMSLevel (0, 4800, 4800);
    }

    QuarnAudioProcessor processor;
};

// A model whose warm-up takes over a minute, while its memory stays small.
nlohmann::json longWarmUpModel()
{
    // The gain of 0.25 differs from the 0.5 of the model that replaces it, so the measured level
    // tells the two apart.
    auto model = gainModelJson ({ 0.25f });
    model["config"]["slow_warm_up_blocks"] = 60000;
    return model;
}

// Generous bound, for a busy machine, on how long a cancelled load of that model may take to end.
constexpr int cancelledLoadEndsWithinMs = 10000;

// Starts a load through `start` and returns whether its warm-up got under way.
bool warmUpUnderWay (const std::function<void()>& start)
{
    // The counter is shared by the whole process and may already have moved in earlier tests, so
    // only growth from here counts.
    const int before = TestGainBuilds::slowWarmUpBlocks();
    start();
    return runMessageLoopUntil ([before] { return TestGainBuilds::slowWarmUpBlocks() > before; }, 30000);
}
} // namespace

TEST_F (ModelLoading, AChosenModelFilePlaysAndTheStatusFollowsEachStep)
{
    struct Case
    {
        std::string folder, fileName;
        double fileRate;
        juce::String loadedStatus;
    };
    // The device runs at 48 kHz throughout. The file with the negative rate is still reported at
    // 48000 Hz, while the 96 kHz one is marked as resampled and left out of the gain check below.
    const Case cases[] = {
        { "tovir-models", "clean.nam", 48000.0, "NAM: clean.nam | 48000 Hz" },
        { "tovir-Ämp-モデル", "Überdrive ß.nam", 48000.0, juce::String::fromUTF8 ("NAM: Überdrive ß.nam | 48000 Hz") },
        { "tovir-models", "no-rate.nam", -1.0, "NAM: no-rate.nam | 48000 Hz" },
        { "tovir-models", "hi-rate.nam", 96000.0, "NAM: hi-rate.nam | 96000 Hz [Resampled]" },
    };
    EXPECT_EQ (processor.getNamStatusText(), "NAM: Ready to load");

    for (const auto& c : cases)
    {
        auto model = gainModelJson ({ 0.5f }, c.fileRate);
        model["config"]["gated"] = true;
        // The process id keeps test programs running side by side out of each other's folders.
        const NamedModelFile file (c.folder + "-" + std::to_string (::getpid()), c.fileName, model);
        const auto path = toJuce (file.path);

        // With the gate shut the build cannot finish, so the loading status can be checked without
        // a race. The gate has to open again before the wait, or the wait would run into its
        // timeout.
        TestGainBuilds::gateOpen() = false;
        processor.loadNamModel (path);
        EXPECT_EQ (processor.getNamStatusText(), "NAM: Loading " + toJuce (file.path.filename()));
        // The path changes as soon as the load is requested, before it is known whether the file
        // can be used.
        EXPECT_EQ (processor.getNamModelPath(), path);
        TestGainBuilds::gateOpen() = true;
        ASSERT_TRUE (waitForLoads());

        EXPECT_EQ (processor.getNamStatusText(), c.loadedStatus);
        EXPECT_TRUE (processor.hasNamModel());
        if (c.fileRate == 48000.0 || c.fileRate < 0.0)
        {
            EXPECT_NEAR (playingGain(), 0.5f, 0.01f) << c.fileName;
        }
    }

    processor.unloadNamModel();
    EXPECT_EQ (processor.getNamStatusText(), "NAM: Off");
    EXPECT_EQ (processor.getNamModelPath(), "");
    EXPECT_FALSE (processor.hasNamModel());
    // A processor that has had no model gives the level to compare with, so the test needs no
    // fixed number for the built-in amplifier.
    QuarnAudioProcessor withoutModel;
    prepare (withoutModel);
    EXPECT_NEAR (playingGain(), playingGain (withoutModel), 0.005f) << "the chain plays as if no model had been loaded";
}

TEST_F (ModelLoading, AnEmptyPathUnloads)
{
    const auto file = writeModelFile (gainModelJson ({ 0.5f }));
    loadAndWait (toJuce (file.getPath()));
    // An empty string takes effect within the call, so there is no load to wait for.
    processor.loadNamModel ({});
    EXPECT_EQ (processor.getNamStatusText(), "NAM: Off");
    EXPECT_FALSE (processor.hasNamModel());
}

TEST_F (ModelLoading, AFailedLoadKeepsThePlayingModelAndNamesTheReason)
{
    const auto good = writeModelFile (gainModelJson ({ 0.5f }));
    const auto threeChannels = writeModelFile (gainModelJson ({ 1.0f, 1.0f, 1.0f }));
    const auto unknownArchitecture = writeModelFile (makeModelJson ("NoSuchArchitecture", nlohmann::json::object(), { 1.0f }));
    const auto hundredsOfGigabytes = writeModelFile (tovir::test::hostileModels::depthwiseGiant());
    const auto goodPath = toJuce (good.getPath());

    struct Case
    {
        juce::String path, reason;
    };
    // The cases fail for different reasons: no file, too many channels, an unknown architecture
    // and a memory need far above the limit.
    const Case cases[] = {
        { toJuce (std::filesystem::temp_directory_path() / "tovir-missing-model.nam"), "Config file doesn't exist!\n" },
        { toJuce (threeChannels.getPath()), "Only mono/stereo NAM models are supported" },
        { toJuce (unknownArchitecture.getPath()), "No config parser registered for architecture: NoSuchArchitecture" },
        { toJuce (hundredsOfGigabytes.getPath()), "Model needs 806 GB of memory; at most 256 MB" },
    };

    // Loaded once, before the loop, so the model has to survive the four failures in a row.
    loadAndWait (goodPath);
    for (const auto& c : cases)
    {
        loadAndWait (c.path);
        EXPECT_EQ (processor.getNamStatusText(), "NAM: Load failed; previous model retained. " + c.reason);
        // The request had already replaced the path, so a failure must put the playing model's
        // path back.
        EXPECT_EQ (processor.getNamModelPath(), goodPath) << "a saved state names the model that plays";
        EXPECT_TRUE (processor.hasNamModel());
        EXPECT_NEAR (playingGain(), 0.5f, 0.01f);
    }
}

TEST_F (ModelLoading, AFailureQuotingTheFilesOwnTextShowsABoundedReadableReason)
{
    // The JSON library quotes the token it stopped at: here a whole unterminated string, as long as one may be, of
    // characters two and three bytes long (so that the bound falls inside one for at least one of them), and one
    // holding bytes that are no UTF-8.
    const auto prefix = juce::String ("NAM: Load failed; previous model retained. ");
    // The three UTF-8 bytes of the ellipsis that marks a shortened reason.
    const auto ellipsis = juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));
    const auto good = writeModelFile (gainModelJson ({ 0.5f }));
    loadAndWait (toJuce (good.getPath()));

    for (const std::string character : { "\xc3\xa9", "\xe2\x82\xac" })
    {
        std::string text = "{\"version\": \"";
        // Adds whole characters only and stops before the token limit would be passed, so the
        // failure comes from the missing closing quote and not from the token's length.
        for (std::size_t i = 0; i + character.size() <= tovir::limits::maxModelTokenBytes; i += character.size())
            text += character;
        const TemporaryFile file (text);
        loadAndWait (toJuce (file.getPath()));

        const auto shown = processor.getNamStatusText();
        ASSERT_TRUE (shown.startsWith (prefix)) << shown.substring (0, 200);
        const auto reason = shown.substring (prefix.length());
        // The bound counts bytes, not characters, and the ellipsis comes on top of it.
        EXPECT_LE (reason.getNumBytesAsUTF8(), tovir::limits::maxModelFailureReasonBytes + ellipsis.getNumBytesAsUTF8());
        EXPECT_TRUE (reason.endsWith (ellipsis)) << reason;
        EXPECT_TRUE (reason.contains (juce::String (juce::CharPointer_UTF8 ((character + character).c_str()))))
            << "the reason still shows what was read: " << reason;
        // A question mark would mean that the cut had split a character and left an invalid rest.
        EXPECT_FALSE (reason.containsChar ('?')) << reason;
    }

    // The bytes ff and fe occur nowhere in valid UTF-8. They are expected to appear as question
    // marks while the rest of the message stays readable.
    const TemporaryFile notUtf8 ("{\"version\": \"\xff\xfe tail");
    loadAndWait (toJuce (notUtf8.getPath()));
    const auto unreadable = processor.getNamStatusText();
    EXPECT_TRUE (unreadable.startsWith (prefix)) << unreadable;
    EXPECT_TRUE (unreadable.containsChar ('?')) << unreadable;
    EXPECT_NEAR (playingGain(), 0.5f, 0.01f);
}

TEST_F (ModelLoading, APathThatIsNotAbsoluteHereFailsAsAMissingFile)
{
    const auto good = writeModelFile (gainModelJson ({ 0.5f }));
    const auto goodPath = toJuce (good.getPath());

    // Each name is also a model file in the working directory, which must not be the one that loads.
    const NamedModelFile workingFolder ("tovir-working-" + std::to_string (::getpid()), "amp.nam", gainModelJson ({ 0.25f }));
    std::filesystem::create_directories (workingFolder.folder / "models");
    std::filesystem::copy_file (workingFolder.path, workingFolder.folder / "models" / "amp.nam");
    // A backslash is an ordinary character in a file name here, so this makes a single file whose
    // name looks like a Windows path.
    std::filesystem::copy_file (workingFolder.path, workingFolder.folder / "C:\\Models\\amp.nam");
    const auto previousFolder = juce::File::getCurrentWorkingDirectory();
    // The working directory belongs to the whole process, hence the switch back at the end, before
    // workingFolder is deleted.
    ASSERT_TRUE (juce::File (toJuce (workingFolder.folder)).setAsCurrentWorkingDirectory());

    loadAndWait (goodPath);
    for (const juce::String path : { "amp.nam", "models/amp.nam", "./amp.nam", "C:\\Models\\amp.nam" })
    {
        SCOPED_TRACE (path);
        loadAndWait (path);
        EXPECT_EQ (processor.getNamStatusText(), "NAM: Load failed; previous model retained. Config file doesn't exist!\n");
        EXPECT_EQ (processor.getNamModelPath(), goodPath);
        // A gain of 0.25 here would mean that a file from the working directory had been loaded.
        EXPECT_NEAR (playingGain(), 0.5f, 0.01f);
    }
    EXPECT_TRUE (previousFolder.setAsCurrentWorkingDirectory());
}

TEST_F (ModelLoading, OnlyTheNewestRequestPublishes)
{
    const auto slow = writeModelFile (gainModelJson ({ 0.25f }, 48000.0, 300));
    const auto fast = writeModelFile (gainModelJson ({ 0.5f }));
    const auto fastPath = toJuce (fast.getPath());

    // The slow load finishes last but was superseded.
    processor.loadNamModel (toJuce (slow.getPath()));
    processor.loadNamModel (fastPath);
    // Waits for both loads. Checking as soon as the fast one was done would miss a late result
    // from the slow one.
    ASSERT_TRUE (waitForLoads());
    EXPECT_EQ (processor.getNamStatusText(), "NAM: " + toJuce (fast.getPath().filename()) + " | 48000 Hz");
    EXPECT_EQ (processor.getNamModelPath(), fastPath);
    EXPECT_NEAR (playingGain(), 0.5f, 0.01f);

    // An unload while a load runs drops its result.
    processor.loadNamModel (toJuce (slow.getPath()));
    processor.unloadNamModel();
    ASSERT_TRUE (waitForLoads());
    EXPECT_EQ (processor.getNamStatusText(), "NAM: Off");
    EXPECT_FALSE (processor.hasNamModel());

    // A failure of a superseded load changes nothing either.
    processor.loadNamModel (toJuce (std::filesystem::temp_directory_path() / "tovir-missing-model.nam"));
    processor.loadNamModel (fastPath);
    ASSERT_TRUE (waitForLoads());
    // Had the superseded failure been reported, the text would start with "NAM: Load failed".
    EXPECT_EQ (processor.getNamStatusText(), "NAM: " + toJuce (fast.getPath().filename()) + " | 48000 Hz");
}

TEST_F (ModelLoading, ADeviceRestartRebuildsTheModelForTheNewRate)
{
    const auto file = writeModelFile (gainModelJson ({ 0.5f }, 48000.0, 200));
    const auto path = toJuce (file.getPath());
    const auto name = toJuce (file.getPath().filename());
    loadAndWait (path);

    // A load for the old rate still running when the device restarts must not publish its model.
    processor.loadNamModel (path);
    // The new rate makes the running load stale and starts another for the same file. The file's
    // 48000 Hz now differs from the device's 96000 Hz, hence the resampled mark.
    processor.prepareToPlay (96000.0, 128);
    ASSERT_TRUE (waitForLoads());
    EXPECT_EQ (processor.getNamStatusText(), "NAM: " + name + " | 48000 Hz [Resampled]");

    // A restart at a rate no model can run at: nothing plays, and the status says so; the choice is kept for the
    // next start.
    processor.prepareToPlay (22050.0, 128);
    ASSERT_TRUE (waitForLoads());
    EXPECT_EQ (processor.getNamStatusText(), "NAM: Load failed; no model loaded. NAM supports sample rates from 32 to 192 kHz");
    EXPECT_FALSE (processor.hasNamModel());
    EXPECT_EQ (processor.getNamModelPath(), path);

    // No load is requested here: the path kept through the failed start is enough to bring the
    // model back.
    processor.prepareToPlay (48000.0, 128);
    ASSERT_TRUE (waitForLoads());
    EXPECT_EQ (processor.getNamStatusText(), "NAM: " + name + " | 48000 Hz");
    EXPECT_NEAR (playingGain(), 0.5f, 0.01f);
}

TEST_F (ModelLoading, APathThatNamesNoRegularFileFailsAndThePlayingModelStays)
{
    const auto good = writeModelFile (gainModelJson ({ 0.5f }));
    const auto goodPath = toJuce (good.getPath());
    const NonRegularPaths nonRegular;
    ASSERT_TRUE (nonRegular.wereMade());

    loadAndWait (goodPath);
    for (const auto& c : nonRegular.all())
    {
        loadAndWait (toJuce (c.path));
        // The expected wording is looked up by the kind of path, so the status must name what was
        // found there.
        EXPECT_EQ (processor.getNamStatusText(), "NAM: Load failed; previous model retained. The model path "
                                                     + juce::String (tovir::platform::namesNoFile (c.kind)) + ".")
            << c.what;
        EXPECT_EQ (processor.getNamModelPath(), goodPath) << c.what;
        EXPECT_NEAR (playingGain(), 0.5f, 0.01f) << c.what;
    }
}

TEST (ModelLoadingLifecycle, AProcessorLoadingAFifoEndsAtOnce)
{
    // A session or a preset naming a FIFO as its model: the load must not wait for a writer, or quitting, which
    // waits for the loads, would never end.
    const NonRegularPaths nonRegular;
    ASSERT_TRUE (nonRegular.wereMade());
    const auto fifo = nonRegular.fifo().path;
    // The session is made without loading the FIFO, which would wait here.
    juce::MemoryBlock sessionNamingFifo;
    {
        QuarnAudioProcessor p;
        p.getStateInformation (sessionNamingFifo);
        auto xml = juce::AudioProcessor::getXmlFromBinary (sessionNamingFifo.getData(), (int) sessionNamingFifo.getSize());
        ASSERT_NE (xml, nullptr);
        // Puts the FIFO's path into an otherwise ordinary saved state, which the second case then
        // restores.
        xml->setAttribute ("namModelPath", toJuce (fifo));
        juce::AudioProcessor::copyXmlToBinary (*xml, sessionNamingFifo);
    }

    struct Case
    {
        const char* name;
        std::function<void (QuarnAudioProcessor&)> start;
    };
    const Case cases[] = {
        { "a chosen model", [&] (QuarnAudioProcessor& p) { p.prepareToPlay (48000.0, 128); p.loadNamModel (toJuce (fifo)); } },
        { "the saved session's model", [&] (QuarnAudioProcessor& p) {
              p.setStateInformation (sessionNamingFifo.getData(), (int) sessionNamingFifo.getSize());
              p.prepareToPlay (48000.0, 128);
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto p = std::make_unique<QuarnAudioProcessor>();
        c.start (*p);

        // Should the destruction wait on the FIFO, a writer is let in after a generous wait so that the test
        // ends, and the test fails.
        std::atomic<bool> destroyed { false }, writerNeeded { false };
        // Runs beside the destruction below, which may block this thread. It looks every 10 ms
        // whether the processor is gone and steps in only after a minute.
        std::thread rescue ([&]
        {
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes (1);
            while (! destroyed.load() && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
            while (! destroyed.load())
            {
                writerNeeded = true;
                // Opening a FIFO for writing releases a reader that is blocked opening it. With
                // O_NONBLOCK the call fails at once when there is no reader, so this thread cannot
                // get stuck itself, and the loop tries again.
                if (const int writer = ::open (fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); writer >= 0)
                    ::close (writer);
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
            }
        });
        p.reset();
        // Set only once the destructor has returned. It ends the loops in the rescue thread, so it
        // must come before the join.
        destroyed = true;
        rescue.join();
        EXPECT_FALSE (writerNeeded.load()) << "the processor's destruction waited for a writer of the FIFO";
    }
}

TEST (ModelLoadingLifecycle, DestroyingTheProcessorWaitsForARunningLoadAndKeepsNothing)
{
    const auto slow = writeModelFile (gainModelJson ({ 0.5f }, 48000.0, 300));
    const int aliveBefore = GainModel::numAlive();
    const int finishedBefore = TestGainBuilds::finished();
    {
        QuarnAudioProcessor processor;
        processor.prepareToPlay (48000.0, 128);
        const int startedBefore = TestGainBuilds::started();
        processor.loadNamModel (toJuce (slow.getPath()));
        // Without this wait the processor might be destroyed before the build began, and the count
        // of finished builds would have no reason to rise.
        ASSERT_TRUE (runMessageLoopUntil ([&] { return TestGainBuilds::started() > startedBefore; }));
    }
    // The counter is read right after the scope ends, so the build must have finished before the
    // destructor returned.
    EXPECT_EQ (TestGainBuilds::finished(), finishedBefore + 1) << "the destructor waited for the running load";
    EXPECT_EQ (GainModel::numAlive(), aliveBefore) << "the load published nothing that outlived the processor";
}

TEST (ModelLoadingLifecycle, ParsersAlreadyRegisteredAreLeftAlone)
{
    nam::ConfigParserRegistry registry;
    int calls = 0;
    const auto parser = [&calls] (const nlohmann::json&, double) -> std::unique_ptr<nam::ModelConfig> { ++calls; return nullptr; };
    QuarnAudioProcessor::addMissingNamParsers (registry, { { "A", parser } });
    // "A" is offered a second time and must be skipped without an exception, while "B" is still
    // added.
    EXPECT_NO_THROW (QuarnAudioProcessor::addMissingNamParsers (registry, { { "A", parser }, { "B", parser } }));
    EXPECT_TRUE (registry.hasParser ("A"));
    EXPECT_TRUE (registry.hasParser ("B"));

    // The processor completes the engine's registry with "Container"; a second processor adds nothing and
    // raises no error.
    QuarnAudioProcessor first;
    EXPECT_TRUE (nam::ConfigParserRegistry::instance().hasParser ("Container"));
    QuarnAudioProcessor second;
    EXPECT_EQ (second.getNamStatusText(), "NAM: Ready to load");
}

TEST_F (ModelLoading, ALinearModelFilePlays)
{
    // The engine's own FIR model: one tap of 0.5, no bias.
    const nlohmann::json config { { "receptive_field", 1 }, { "bias", false } };
    const auto file = writeModelFile (makeModelJson ("Linear", config, { 0.5f }));
    loadAndWait (toJuce (file.getPath()));
    EXPECT_EQ (processor.getNamStatusText(), "NAM: " + toJuce (file.getPath().filename()) + " | 48000 Hz");
    EXPECT_NEAR (playingGain(), 0.5f, 0.01f);
}

TEST_F (ModelLoading, ALoadInProgressEndsSoonWhenTheUserMovesOnAndWhatTheyChosePlays)
{
    const auto slow = writeModelFile (longWarmUpModel());
    const auto newer = writeModelFile (gainModelJson ({ 0.5f }));
    const auto newerPath = toJuce (newer.getPath());
    const auto newerStatus = "NAM: " + toJuce (newer.getPath().filename()) + " | 48000 Hz";

    juce::MemoryBlock stateNamingNewer;
    {
        QuarnAudioProcessor p;
        prepare (p);
        p.loadNamModel (newerPath);
        // The state is taken without waiting for the load, since the path is recorded with the
        // request.
        p.getStateInformation (stateNamingNewer);
    }

    struct Case
    {
        const char* name;
        std::function<void (QuarnAudioProcessor&)> moveOn;
        juce::String status;
        bool newerPlays;
    };
    const Case cases[] = {
        { "another model", [&] (QuarnAudioProcessor& p) { p.loadNamModel (newerPath); }, newerStatus, true },
        { "a state", [&] (QuarnAudioProcessor& p) { p.setStateInformation (stateNamingNewer.getData(), (int) stateNamingNewer.getSize()); },
          newerStatus, true },
        { "clearing the model", [] (QuarnAudioProcessor& p) { p.unloadNamModel(); }, "NAM: Off", false },
        { "a factory preset", [] (QuarnAudioProcessor& p) { p.loadFactoryPreset (0); }, "NAM: Off", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        QuarnAudioProcessor p;
        prepare (p);
        // Moving on only after the warm-up has begun makes sure that a running load is
        // interrupted, not one still waiting to start.
        ASSERT_TRUE (warmUpUnderWay ([&] { p.loadNamModel (toJuce (slow.getPath())); }));
        EXPECT_EQ (p.getNamStatusText(), "NAM: Loading " + toJuce (slow.getPath().filename()));

        c.moveOn (p);
        // Left to itself the warm-up takes over a minute, so ending within 10 seconds shows that
        // the load was cut short.
        EXPECT_TRUE (runMessageLoopUntil ([&] { return p.getNumNamLoadsInProgress() == 0; }, cancelledLoadEndsWithinMs))
            << "the slow load ended soon after it was superseded";
        EXPECT_EQ (p.getNamStatusText(), c.status);
        EXPECT_EQ (p.hasNamModel(), c.newerPlays);
        // The last two cases leave no model, so there is no newer path or gain to check.
        if (c.newerPlays)
        {
            EXPECT_EQ (p.getNamModelPath(), newerPath);
            EXPECT_NEAR (playingGain (p), 0.5f, 0.01f) << "the newer model plays";
        }
    }
}

TEST (ModelLoadingLifecycle, QuittingEndsARunningLoadSoonInsteadOfWaitingForIt)
{
    const auto slow = writeModelFile (longWarmUpModel());
    const auto slowPath = toJuce (slow.getPath());
    juce::MemoryBlock sessionNamingSlow;
    {
        QuarnAudioProcessor p;
        // This processor is not prepared for playing. It only has to record the path that goes
        // into the saved state.
        p.loadNamModel (slowPath);
        p.getStateInformation (sessionNamingSlow);
    }

    struct Case
    {
        const char* name;
        std::function<void (QuarnAudioProcessor&)> start;
    };
    const Case cases[] = {
        { "a chosen model", [&] (QuarnAudioProcessor& p) { p.prepareToPlay (48000.0, 128); p.loadNamModel (slowPath); } },
        // As the application starts: the saved session first, then the device.
        { "the saved session's model", [&] (QuarnAudioProcessor& p) {
              p.setStateInformation (sessionNamingSlow.getData(), (int) sessionNamingSlow.getSize());
              p.prepareToPlay (48000.0, 128);
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const int aliveBefore = GainModel::numAlive();
        auto p = std::make_unique<QuarnAudioProcessor>();
        // Also shows that each way of starting really sets off the load, including the restored
        // session, which contains no explicit load call.
        ASSERT_TRUE (warmUpUnderWay ([&] { c.start (*p); }));

        const auto start = juce::Time::getMillisecondCounterHiRes();
        // Destroys the processor in the middle of the warm-up. The time is taken around this call
        // alone, so the start of the load does not count towards the bound.
        p.reset();
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, cancelledLoadEndsWithinMs);
        EXPECT_EQ (GainModel::numAlive(), aliveBefore) << "nothing of the load outlived the processor";
    }
}
