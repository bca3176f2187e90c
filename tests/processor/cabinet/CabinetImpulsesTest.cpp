#include "realtime/RealtimeGuard.h"
#include "support/ImpulseFiles.h"
#include "support/OfflineRender.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

using namespace tovir::test;

namespace
{
constexpr double deviceRate = 48000.0;

/** The format chunk fields of a one-channel PCM WAV header, written as given. */
struct WavFormatFields
{
    int sampleRate, byteRate;
    short bitsPerSample;
    bool rf64 = false; // RF64 with its ds64 chunk, and an unknown chunk before the format chunk
};

/** A WAV file of 64 zero bytes of samples whose header holds `fields` and claims nearly 4 GB of data. */
bool writeWavWithFormat (const juce::File& file, const WavFormatFields& fields)
{
    juce::MemoryOutputStream out;
    if (fields.rf64)
    {
        out.write ("RF64", 4);
        out.writeInt (-1);
        out.write ("WAVEds64", 8);
        out.writeInt (28);
        out.writeInt64 (100);        // RIFF size
        out.writeInt64 (0xfffffff0); // data size
        out.writeInt64 (0);          // sample count
        out.writeInt (0);            // table length
        out.write ("junk", 4);
        out.writeInt (3); // padded to 4
        out.writeInt (0);
    }
    else
    {
        out.write ("RIFF", 4);
        out.writeInt (36 + 64);
        out.write ("WAVE", 4);
    }
    out.write ("fmt ", 4);
    out.writeInt (16);
    out.writeShort (1); // PCM
    out.writeShort (1);
    out.writeInt (fields.sampleRate);
    out.writeInt (fields.byteRate);
    out.writeShort (1);
    out.writeShort (fields.bitsPerSample);
    out.write ("data", 4);
    out.writeInt ((int) 0xfffffff0u);
    for (int i = 0; i < 64; ++i)
        out.writeByte (0);
    return file.replaceWithData (out.getData(), out.getDataSize());
}

/** A processor prepared at 48 kHz, with a scratch folder for impulse-response files. */
class CabinetFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::createTempFile ("cabinet");
        ASSERT_TRUE (folder.createDirectory());
        processor.prepareToPlay (deviceRate, ChainChunk::maxChunkSize);
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::File write (const juce::String& name, const juce::AudioBuffer<float>& impulse, double rate = deviceRate,
                      ImpulseFormat format = ImpulseFormat::wav24)
    {
        const auto file = folder.getChildFile (name + "." + fileExtension (format));
        EXPECT_TRUE (writeImpulseFile (file, impulse, rate, format)) << name;
        return file;
    }

    /** Plays silence, as a running device would, until the slot's convolution has installed a response of
        `length` samples and the crossfade to it is over. */
    bool playUntilInstalled (int slot, int length)
    {
        juce::AudioBuffer<float> block (2, ChainChunk::maxChunkSize);
        juce::MidiBuffer midi;
        for (int attempt = 0; attempt < 1000; ++attempt)
        {
            block.clear();
            processor.processBlock (block, midi);
            if (processor.getCabinetImpulseLength (slot) == length)
            {
                for (int i = 0; i < 50; ++i) // 130 ms, past the convolution's 50 ms crossfade
                {
                    block.clear();
                    processor.processBlock (block, midi);
                }
                return true;
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        return false;
    }

    juce::File folder;
    QuarnAudioProcessor processor;
};

/** Decaying noise: a stand-in for a cabinet's response with a clear correlation peak. */
std::vector<float> cabinetLike (int length, int seed)
{
    juce::Random random (seed);
    std::vector<float> samples ((size_t) length);
    for (int i = 0; i < length; ++i)
        samples[(size_t) i] = (random.nextFloat() * 2.0f - 1.0f) * std::exp (-(float) i / 400.0f);
    return samples;
}

juce::AudioBuffer<float> toBuffer (const std::vector<float>& samples, int delay = 0, float gain = 1.0f)
{
    juce::AudioBuffer<float> buffer (1, (int) samples.size() + delay);
    buffer.clear();
    for (size_t i = 0; i < samples.size(); ++i)
        buffer.setSample (0, (int) i + delay, gain * samples[i]);
    return buffer;
}

struct FormatCase
{
    const char* name;
    ImpulseFormat format;
    int channels;
    double rate;
    int expectedLength; // of the installed response at 48 kHz: taps 0..99 trimmed, then resampled
};

const FormatCase formatCases[] = {
    { "Wav16Mono48k", ImpulseFormat::wav16, 1, 48000.0, 100 },
    { "Wav24Stereo48k", ImpulseFormat::wav24, 2, 48000.0, 100 },
    { "Wav32FloatMono44k", ImpulseFormat::wav32Float, 1, 44100.0, 109 },
    { "Wav24Stereo96k", ImpulseFormat::wav24, 2, 96000.0, 50 },
    { "AiffMono44k", ImpulseFormat::aiff24, 1, 44100.0, 109 },
    { "AiffStereo96k", ImpulseFormat::aiff24, 2, 96000.0, 50 },
    { "FlacMono48k", ImpulseFormat::flac24, 1, 48000.0, 100 },
    { "FlacStereo44k", ImpulseFormat::flac24, 2, 44100.0, 109 },
};

class CabinetFormats : public CabinetFixture, public ::testing::WithParamInterface<FormatCase> {};
} // namespace

TEST_P (CabinetFormats, FileLoadsIntoTheSlotAndSurvivesADeviceRestart)
{
    const auto& c = GetParam();
    const auto file = write (c.name, makeTaps (100, { { 0, 1.0f }, { 99, -0.5f } }, c.channels), c.rate, c.format);

    ASSERT_TRUE (processor.loadCabinetImpulseAndWait (1, file));
    EXPECT_EQ (processor.getCabinetFileB(), file);
    EXPECT_EQ (processor.getCabinetSlotLabel (1), file.getFileName());
    EXPECT_TRUE (playUntilInstalled (1, c.expectedLength));

    // A restart reads the stored file again and plays it from the first chunk.
    processor.releaseResources();
    processor.prepareToPlay (deviceRate, 256);
    EXPECT_EQ (processor.getCabinetImpulseLength (1), c.expectedLength);
    EXPECT_EQ (processor.getCabinetImpulseLength (0), 1);
}

INSTANTIATE_TEST_SUITE_P (Cabinet, CabinetFormats, ::testing::ValuesIn (formatCases),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST_F (CabinetFixture, LengthLimitIsTenSecondsAtTheFileRate)
{
    const auto exact = write ("tenSeconds", makeTaps (80000, { { 0, 1.0f }, { 79999, 0.5f } }), 8000.0, ImpulseFormat::wav16);
    const auto longer = write ("tooLong", makeTaps (80001, { { 0, 1.0f }, { 80000, 0.5f } }), 8000.0, ImpulseFormat::wav16);

    EXPECT_TRUE (processor.loadCabinetImpulseAndWait (0, exact));
    EXPECT_FALSE (processor.loadCabinetImpulseAndWait (0, longer));
    EXPECT_EQ (processor.getCabinetFileA(), exact);
}

TEST_F (CabinetFixture, SampleRatesFrom8To384KilohertzAreTaken)
{
    const struct
    {
        double rate;
        const char* refusal; // empty: taken
    } cases[] {
        { 8000.0, "" },
        { 384000.0, "" },
        { 7999.0, "The impulse response's sample rate is below 8 kHz; rates from 8 kHz to 384 kHz can be used." },
        { 384001.0, "The impulse response's sample rate is above 384 kHz; rates from 8 kHz to 384 kHz can be used." },
        { 1000000.0, "The impulse response's sample rate is above 384 kHz; rates from 8 kHz to 384 kHz can be used." },
    };
    for (const auto& c : cases)
    {
        const auto file = folder.getChildFile ("rate.wav");
        ASSERT_TRUE (writeWavWithHeader (file, (juce::uint32) c.rate, 1, 128u, 64));
        juce::String refusal;
        EXPECT_EQ (processor.loadCabinetImpulseAndWait (0, file, &refusal), juce::String (c.refusal).isEmpty()) << c.rate;
        EXPECT_EQ (refusal, c.refusal) << c.rate;
    }
}

TEST_F (CabinetFixture, RefusedFilesLeaveTheSlotAsItWas)
{
    const auto good = write ("good", makeTaps (64, { { 0, 1.0f }, { 63, 0.25f } }));
    ASSERT_TRUE (processor.loadCabinetImpulseAndWait (0, good));
    ASSERT_TRUE (playUntilInstalled (0, 64));

    const auto threeChannels = write ("threeChannels", makeTaps (64, { { 0, 1.0f } }, 3));
    const auto notAudio = folder.getChildFile ("notes.wav");
    notAudio.replaceWithText ("not an impulse response");
    // A header that claims 2^31 frames at 1 GHz passes the ten-second check on its own.
    const auto lyingHeader = folder.getChildFile ("lying.wav");
    ASSERT_TRUE (writeWavWithHeader (lyingHeader, 1000000000u, 1, 0xfffffff0u, 16));
    const auto zeroRate = folder.getChildFile ("zeroRate.wav");
    ASSERT_TRUE (writeWavWithHeader (zeroRate, 0u, 1, 32u, 16));
    const auto emptyData = folder.getChildFile ("empty.wav");
    ASSERT_TRUE (writeWavWithHeader (emptyData, 48000u, 1, 0u, 0));
    // An AIFF header whose sample size reads as 2^32 - 32732 bits: a frame larger than the framework's read
    // buffer made its reader loop forever.
    const auto hugeSamples = folder.getChildFile ("hugeSamples.aiff");
    const unsigned char aiff[] { 'F', 'O', 'R', 'M', 0, 0, 0, 30, 'A', 'I', 'F', 'F', 'C', 'O', 'M', 'M', 0, 0, 0, 18,
                                 0, 1, 0, 0, 0, 64, 0x80, 0x24, 0x40, 0x0e, 0xbb, 0x80, 0, 0, 0, 0, 0, 0 };
    ASSERT_TRUE (hugeSamples.replaceWithData (aiff, sizeof (aiff)));
    // The same with 4-bit samples, a frame of no whole byte: the reader divided by zero.
    auto nibbles = std::vector<unsigned char> (std::begin (aiff), std::end (aiff));
    nibbles[26] = 0;
    nibbles[27] = 4;
    const auto nibbleSamples = folder.getChildFile ("nibbles.aiff");
    ASSERT_TRUE (nibbleSamples.replaceWithData (nibbles.data(), nibbles.size()));

    // WAV sample sizes above 64 bits make the framework's reader take the frame size from byte rate / sample
    // rate: -2^31 / -1 faulted, and a frame of 2^29 + 1 bytes (8 bits by its count) was read zero at a time forever.
    const auto dividingFault = folder.getChildFile ("dividingFault.wav");
    ASSERT_TRUE (writeWavWithFormat (dividingFault, { -1, std::numeric_limits<int>::min(), -1 }));
    const auto hugeFrame = folder.getChildFile ("hugeFrame.wav");
    ASSERT_TRUE (writeWavWithFormat (hugeFrame, { 1, 0x20000001, -1 }));
    const auto hugeFrameRF64 = folder.getChildFile ("hugeFrameRF64.wav");
    ASSERT_TRUE (writeWavWithFormat (hugeFrameRF64, { 1, 0x20000001, 65, true }));

    struct Case { const char* name; int slot; juce::File file; };
    for (const auto& c : { Case { "WAV sample rate -1 with byte rate -2^31", 0, dividingFault },
                           Case { "WAV frame of 2^29 + 1 bytes", 0, hugeFrame }, Case { "RF64 frame of 2^29 + 1 bytes", 0, hugeFrameRF64 },
                           Case { "three channels", 0, threeChannels }, Case { "text file", 0, notAudio },
                           Case { "lying header", 0, lyingHeader }, Case { "zero sample rate", 0, zeroRate },
                           Case { "no samples", 0, emptyData }, Case { "huge sample size", 0, hugeSamples },
                           Case { "4-bit samples", 0, nibbleSamples }, Case { "missing file", 0, folder.getChildFile ("gone.wav") },
                           Case { "directory", 0, folder }, Case { "empty path", 0, {} },
                           Case { "Windows path", 0, QuarnAudioProcessor::cabinetFileFromPath ("C:\\IRs\\cab.wav") },
                           Case { "slot 2", 2, good }, Case { "slot -1", -1, good } })
    {
        EXPECT_FALSE (processor.loadCabinetImpulseAndWait (c.slot, c.file)) << c.name;
        EXPECT_EQ (processor.getCabinetFileA(), good) << c.name;
        EXPECT_EQ (processor.getCabinetSlotLabel (0), "good.wav") << c.name;
    }

    // Nothing was queued: the slot still plays the good file after more audio.
    EXPECT_TRUE (playUntilInstalled (0, 64));
    EXPECT_EQ (processor.getCabinetFileB(), juce::File());
}

TEST_F (CabinetFixture, TruncatedFilePlaysWhatIsLeft)
{
    // A WAV cut short: the framework reads the missing frames as silence, which the load trims away.
    const auto file = write ("truncated", makeTaps (1000, { { 0, 1.0f }, { 99, 0.5f }, { 999, 0.5f } }), deviceRate, ImpulseFormat::wav16);
    ASSERT_TRUE (truncateFile (file, file.getSize() - 1000));
    ASSERT_TRUE (processor.loadCabinetImpulseAndWait (0, file));
    EXPECT_TRUE (playUntilInstalled (0, 100));
}

TEST_F (CabinetFixture, StateFromWindowsGivesAnEmptySlot)
{
    EXPECT_EQ (QuarnAudioProcessor::cabinetFileFromPath ("C:\\IRs\\cab.wav"), juce::File());
    EXPECT_EQ (QuarnAudioProcessor::cabinetFileFromPath ("D:/IRs/cab.wav"), juce::File());
    EXPECT_EQ (QuarnAudioProcessor::cabinetFileFromPath (""), juce::File());
    EXPECT_EQ (QuarnAudioProcessor::cabinetFileFromPath (folder.getFullPathName()), folder);
}

TEST_F (CabinetFixture, LabelsAndAlignmentFollowTheFilesOnDisk)
{
    EXPECT_EQ (processor.getCabinetSlotLabel (0), "Slot A (Default)");
    EXPECT_EQ (processor.getCabinetSlotLabel (1), "Slot B (Empty)");
    EXPECT_FALSE (processor.canAutoAlignCabinets());

    const auto a = write ("Vintage 4x12", makeTaps (64, { { 0, 1.0f } }));
    const auto b = write ("Open back", makeTaps (64, { { 0, 1.0f } }));
    ASSERT_TRUE (processor.loadCabinetImpulseAndWait (0, a));
    EXPECT_FALSE (processor.canAutoAlignCabinets());
    ASSERT_TRUE (processor.loadCabinetImpulseAndWait (1, b));
    EXPECT_EQ (processor.getCabinetSlotLabel (0), "Vintage 4x12.wav");
    EXPECT_EQ (processor.getCabinetSlotLabel (1), "Open back.wav");
    EXPECT_TRUE (processor.canAutoAlignCabinets());

    // A deleted file keeps its path but shows as empty.
    ASSERT_TRUE (b.deleteFile());
    EXPECT_EQ (processor.getCabinetSlotLabel (1), "Slot B (Empty)");
    EXPECT_FALSE (processor.canAutoAlignCabinets());
    EXPECT_FALSE (processor.autoAlignCabinets());

    processor.clearCabinetSlot (0);
    EXPECT_EQ (processor.getCabinetFileA(), juce::File());
    EXPECT_EQ (processor.getCabinetSlotLabel (0), "Slot A (Default)");
}

TEST_F (CabinetFixture, ClearingPlaysTheUnitImpulseNowOrAfterTheNextPrepare)
{
    const auto file = write ("cab", makeTaps (64, { { 0, 1.0f }, { 63, 0.5f } }));
    ASSERT_TRUE (processor.loadCabinetImpulseAndWait (0, file));
    ASSERT_TRUE (processor.loadCabinetImpulseAndWait (1, file));
    ASSERT_TRUE (playUntilInstalled (1, 64));

    processor.clearCabinetSlot (0);
    EXPECT_TRUE (playUntilInstalled (0, 1));

    processor.releaseResources();
    processor.clearCabinetSlot (1);
    processor.prepareToPlay (deviceRate, 128);
    EXPECT_EQ (processor.getCabinetImpulseLength (1), 1);
}

TEST_F (CabinetFixture, DeletedFileGivesTheUnitImpulseAtTheNextPrepare)
{
    const auto file = write ("cab", makeTaps (64, { { 0, 1.0f }, { 63, 0.5f } }));
    ASSERT_TRUE (processor.loadCabinetImpulseAndWait (0, file));
    ASSERT_TRUE (playUntilInstalled (0, 64));
    ASSERT_TRUE (file.deleteFile());

    processor.releaseResources();
    processor.prepareToPlay (deviceRate, 128);
    EXPECT_EQ (processor.getCabinetImpulseLength (0), 1);
    EXPECT_EQ (processor.getCabinetFileA(), file); // the stored path stays for the next state save

    // The unit impulse passes the signal: an input sine comes out at the level it went in (the open IR
    // filters and the centre pan aside: 0.7071 on both channels).
    setParameter (processor, "irLowCutHz", 20.0f);
    setParameter (processor, "irHighCutHz", 20000.0f);
    const auto input = makeSine (2, 9600, deviceRate, 1000.0, 0.01f);
    const auto output = render (processor, input, { deviceRate, 128, false });
    const float gain = output.getRMSLevel (0, 4800, 4800) / input.getRMSLevel (0, 4800, 4800);
    EXPECT_GT (gain, 0.1f);
}

//==============================================================================
namespace
{
struct AlignCase
{
    const char* name;
    double rate;
    int delay;        // samples of B after A, at the file rate
    float gain;       // B's polarity and level
    float correlation, delayMs;
    bool flip;
};

const AlignCase alignCases[] = {
    { "Identical", 48000.0, 0, 1.0f, 1.0f, 0.0f, false },
    { "Inverted", 48000.0, 0, -0.5f, -1.0f, 0.0f, true },
    { "LaterBy48Samples", 48000.0, 48, 1.0f, 1.0f, -1.0f, false },
    { "LaterBy200SamplesIsClamped", 48000.0, 200, 1.0f, 1.0f, -2.0f, false },
    { "LaterBy5SamplesAndInverted", 48000.0, 5, -1.0f, -1.0f, -0.1041667f, true },
    { "LaterBy44SamplesAt44k", 44100.0, 44, 1.0f, 1.0f, -1.0f, false },
};

class CabinetAlignment : public CabinetFixture, public ::testing::WithParamInterface<AlignCase> {};
} // namespace

TEST_P (CabinetAlignment, FindsDelayAndPolarityOfSlotB)
{
    const auto& c = GetParam();
    const auto response = cabinetLike (3000, 7);
    ASSERT_TRUE (processor.loadCabinetImpulseAndWait (0, write ("a", toBuffer (response), c.rate)));
    ASSERT_TRUE (processor.loadCabinetImpulseAndWait (1, write ("b", toBuffer (response, c.delay, c.gain), c.rate)));

    ASSERT_TRUE (processor.autoAlignCabinets());
    EXPECT_NEAR (processor.getCabAlignCorrelation(), c.correlation, 0.02f);
    EXPECT_NEAR (processor.alignDelayMs.load(), c.delayMs, 1.0e-4f);
    // The parameter holds the delay on its 0.01 ms grid.
    EXPECT_NEAR (processor.getCabAlignDelayMs(), std::round (c.delayMs * 100.0f) / 100.0f, 1.0e-4f);
    EXPECT_EQ (getParameter (processor, "cabFlipB") > 0.5f, c.flip);
}

INSTANTIATE_TEST_SUITE_P (Cabinet, CabinetAlignment, ::testing::ValuesIn (alignCases),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST_F (CabinetFixture, AlignmentNeedsSixtyFourSamplesAt48k)
{
    setParameter (processor, "cabAlignDelayMs", 0.5f);
    setParameter (processor, "cabFlipB", 1.0f);
    // 58 samples at 44.1 kHz are 63 at 48 kHz.
    const auto shortA = write ("shortA", toBuffer (cabinetLike (58, 3)), 44100.0);
    const auto shortB = write ("shortB", toBuffer (cabinetLike (58, 3)), 44100.0);
    ASSERT_TRUE (processor.loadCabinetImpulseAndWait (0, shortA));
    ASSERT_TRUE (processor.loadCabinetImpulseAndWait (1, shortB));

    EXPECT_FALSE (processor.autoAlignCabinets());
    EXPECT_NEAR (getParameter (processor, "cabAlignDelayMs"), 0.5f, 1.0e-6f);
    EXPECT_GT (getParameter (processor, "cabFlipB"), 0.5f);
    EXPECT_EQ (processor.getCabAlignCorrelation(), 0.0f);
}

TEST (CabinetResampling, LengthsAreComputedWithoutOverflow)
{
    struct Case { size_t size; double rate; size_t expected; };
    for (const auto& c : { Case { 441, 44100.0, 480 }, Case { 96000, 96000.0, 8192 }, Case { 100000, 1.0, 8192 },
                           Case { 100, 1.0e12, 0 }, Case { 300, 48000.05, 300 } })
    {
        std::vector<float> samples (c.size, 0.25f);
        QuarnAudioProcessor::resampleImpulseTo48k (samples, c.rate);
        EXPECT_EQ (samples.size(), c.expected) << c.size << " samples at " << c.rate;
    }

    // Linear interpolation between the source samples: 24 kHz doubles every sample.
    std::vector<float> ramp { 0.0f, 1.0f, 2.0f, 3.0f };
    QuarnAudioProcessor::resampleImpulseTo48k (ramp, 24000.0);
    EXPECT_EQ (ramp, (std::vector<float> { 0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 2.5f, 3.0f, 3.0f }));
}

//==============================================================================
TEST_F (CabinetFixture, TwoFilesChosenAtRunTimeAreHeardBlended)
{
    // Slot A echoes after 300 samples at half level, slot B after 600 samples inverted.
    ASSERT_TRUE (processor.loadCabinetImpulseAndWait (0, write ("a", makeTaps (301, { { 0, 1.0f }, { 300, 0.5f } }))));
    ASSERT_TRUE (processor.loadCabinetImpulseAndWait (1, write ("b", makeTaps (601, { { 0, 1.0f }, { 600, -1.0f } }))));
    ASSERT_TRUE (playUntilInstalled (0, 301));
    ASSERT_TRUE (playUntilInstalled (1, 601));

    setParameter (processor, "cabBlend", 0.5f);
    setParameter (processor, "cabLevelB", 20.0f * std::log10 (std::sqrt (2.0f) / std::sqrt (1.25f)));
    const auto output = render (processor, makeImpulse (2, 4096, 1000, 0.5f), { deviceRate, 128, false });

    // Both files normalise to the same energy; slot B is raised to match A's direct sound.
    const auto* left = output.getReadPointer (0);
    const int direct = (int) (std::max_element (left, left + 1290, [] (float x, float y) { return std::abs (x) < std::abs (y); }) - left);
    const float peak = left[direct];
    ASSERT_GT (std::abs (peak), 1.0e-4f);
    EXPECT_NEAR (left[direct + 300] / peak, 0.25f, 0.05f);
    EXPECT_NEAR (left[direct + 600] / peak, -0.5f, 0.05f);
}

TEST_F (CabinetFixture, SwappingResponsesWhilePlayingNeverBlocksTheAudioThread)
{
    const juce::File files[] = { write ("short", makeTaps (64, { { 0, 1.0f }, { 63, 0.5f } })),
                                 write ("long", makeTaps (4000, { { 0, 1.0f }, { 3999, 0.5f } }), 96000.0) };
    std::atomic<bool> done { false };

    // The message side loads, clears and requeues as fast as it can while the device plays; the audio
    // thread's processBlock runs in a real-time scope, so the sanitized twin aborts on any allocation,
    // free or lock in it.
    std::thread messageSide ([&]
    {
        for (int i = 0; i < 300; ++i)
        {
            EXPECT_TRUE (processor.loadCabinetImpulseAndWait (i % 2, files[i % 2]));
            if (i % 7 == 0)
                processor.clearCabinetSlot (1 - i % 2);
            if (i % 3 == 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        EXPECT_TRUE (processor.loadCabinetImpulseAndWait (0, files[1]));
        EXPECT_TRUE (processor.loadCabinetImpulseAndWait (1, files[0]));
        done = true;
    });

    juce::AudioBuffer<float> block (2, ChainChunk::maxChunkSize);
    juce::MidiBuffer midi;
    const auto input = makeNoise (2, ChainChunk::maxChunkSize, 0.1f);
    while (! done)
    {
        block.makeCopyOf (input, true);
        processor.processBlock (block, midi);
        for (int ch = 0; ch < 2; ++ch)
            ASSERT_TRUE (std::isfinite (block.getMagnitude (ch, 0, ChainChunk::maxChunkSize)));
    }
    messageSide.join();

    // The last request of each slot wins: 4000 samples at 96 kHz are 2000 at 48 kHz.
    EXPECT_TRUE (playUntilInstalled (0, 2000));
    EXPECT_TRUE (playUntilInstalled (1, 64));
}
