#include "limits/OutsideInputLimits.h"
#include "platform/FileRefusals.h"
#include "reading/ImpulseFile.h"
#include "reading/IsolatedReading.h"
#include "reading/PictureFile.h"
#include "reading/PictureFitting.h"
#include "support/HostileDrawings.h"
#include "support/HostileMedia.h"
#include "support/ImpulseFiles.h"
#include "support/LargePictures.h"
#include "support/NonRegularPaths.h"
#include "support/ProcessGroups.h"
#include "support/SamePixels.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <thread>

namespace
{
using namespace tovir;
namespace drawings = test::hostileDrawings;
namespace media = test::hostileMedia;

const juce::File misbehavingReader (TOVIR_MISBEHAVING_READER);
const juce::File readingUnderLimits (TOVIR_READING_UNDER_LIMITS);

struct IsolatedReading : ::testing::Test
{
    juce::TemporaryFile folder;
    std::atomic<bool> notCancelled { false };

    void SetUp() override { ASSERT_TRUE (folder.getFile().createDirectory()); }
    void TearDown() override { folder.getFile().deleteRecursively(); }

    juce::File write (const juce::String& name, const juce::MemoryBlock& bytes)
    {
        const auto file = folder.getFile().getChildFile (name);
        EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        return file;
    }

    juce::File write (const juce::String& name, const juce::String& text)
    {
        return write (name, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
    }

    /** Reads `file` with the stand-in reader, cancelled once the stand-in has written `marker` beside it; the
        stand-in's process id is then in `processId`. */
    reading::PictureResult readCancelledAt (const juce::File& file, const juce::String& marker, int& processId)
    {
        std::atomic<bool> cancelled { false };
        std::thread canceller ([&]
        {
            while (! file.getSiblingFile (marker).existsAsFile())
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            cancelled = true;
        });
        auto picture = reading::readPictureWith (misbehavingReader, file, cancelled);
        canceller.join();
        processId = file.getSiblingFile (file.getFileName() + ".pid").loadFileAsString().getIntValue();
        return picture;
    }
};

/** Tovir's own peak resident memory in kilobytes (VmHWM). */
juce::int64 peakResidentKilobytes()
{
    juce::StringArray lines;
    juce::File ("/proc/self/status").readLines (lines);
    for (const auto& line : lines)
        if (line.startsWith ("VmHWM:"))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
    return -1;
}

juce::MemoryBlock encoded (juce::ImageFileFormat& format, const juce::Image& image)
{
    juce::MemoryOutputStream out;
    format.writeImageToStream (image, out);
    return out.getMemoryBlock();
}

/** A picture with a different colour in every pixel, so that any shift or swap shows. */
juce::Image gradientPicture (int width, int height, bool withAlpha)
{
    juce::Image image (withAlpha ? juce::Image::ARGB : juce::Image::RGB, width, height, true);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelAt (x, y, juce::Colour ((juce::uint8) (x * 7), (juce::uint8) (y * 5), (juce::uint8) (x + y),
                                                  withAlpha ? (juce::uint8) (64 + (x * y) % 192) : (juce::uint8) 255));
    return image;
}

//==============================================================================
TEST_F (IsolatedReading, OrdinaryPicturesHaveThePixelsOfTheReaderInThisProcess)
{
    juce::PNGImageFormat png;
    juce::JPEGImageFormat jpeg;
    const auto drawing = drawings::svg ("<circle cx=\"50\" cy=\"50\" r=\"40\" fill=\"#3080c0\" stroke=\"#ffcc00\" "
                                        "stroke-width=\"3\" opacity=\"0.7\"/><text x=\"10\" y=\"90\">Tovir</text>");
    const struct
    {
        const char* name;
        juce::MemoryBlock bytes;
    } cases[] {
        { "opaque.png", encoded (png, gradientPicture (97, 41, false)) },
        { "translucent.png", encoded (png, gradientPicture (33, 65, true)) },
        { "photo.jpg", encoded (jpeg, gradientPicture (120, 80, false)) },
        { "drawing.svg", { drawing.toRawUTF8(), drawing.getNumBytesAsUTF8() } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = write (c.name, c.bytes);
        const auto isolated = reading::readPicture (file, notCancelled);
        EXPECT_EQ (isolated.refusal, "");
        // The reader hands every picture over with an alpha channel.
        test::expectSamePixels (isolated.image, pictureFile::read (file).image.convertedToFormat (juce::Image::ARGB));
    }
}

TEST_F (IsolatedReading, TheLargestPicturesArriveAtTheSizeTheWindowShowsThem)
{
    // Decoded whole, they took the reader most of its processor time and a quarter of its memory; scaled as
    // they are decoded, they take a fraction of either, and Tovir holds no more than the window can show.
    namespace pictures = test::largePictures;
    const auto side = limits::maxBitmapSide;
    const struct
    {
        const char* name;
        juce::MemoryBlock bytes;
    } cases[] {
        { "largest.png", pictures::png (side, side, false) },
        { "largest.jpg", pictures::jpeg (side, side) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = write (c.name, c.bytes);
        const auto isolated = reading::readPicture (file, notCancelled);
        EXPECT_EQ (isolated.refusal, "");
        const auto plan = pictureFitting::planFor (side, side);
        ASSERT_EQ (isolated.image.getBounds(), juce::Rectangle<int> (plan.width, plan.height));
        EXPECT_LE (plan.width, limits::maxSentPictureWidth);
        EXPECT_LE (plan.height, limits::maxSentPictureHeight);
        test::expectSamePixels (isolated.image, pictureFile::read (file).image);
    }
}

TEST_F (IsolatedReading, OrdinaryImpulseResponsesHaveTheSamplesOfTheReaderInThisProcess)
{
    const struct
    {
        test::ImpulseFormat format;
        int channels;
        double rate;
    } cases[] {
        { test::ImpulseFormat::wav16, 1, 44100.0 },
        { test::ImpulseFormat::wav24, 2, 48000.0 },
        { test::ImpulseFormat::wav32Float, 2, 96000.0 },
        { test::ImpulseFormat::aiff24, 1, 48000.0 },
        { test::ImpulseFormat::flac24, 2, 44100.0 },
    };
    for (const auto& c : cases)
    {
        const auto file = folder.getFile().getChildFile ("ir." + test::fileExtension (c.format));
        SCOPED_TRACE (file.getFileName());
        auto impulse = test::makeTaps (3000, { { 0, 0.9f }, { 17, -0.5f }, { 2999, 0.25f } }, c.channels);
        ASSERT_TRUE (test::writeImpulseFile (file, impulse, c.rate, c.format));

        const auto isolated = reading::readImpulse (file, notCancelled);
        const auto inProcess = impulseFile::read (file);
        EXPECT_EQ (isolated.refusal, "");
        EXPECT_EQ (isolated.sampleRate, inProcess.sampleRate);
        ASSERT_EQ (isolated.samples.getNumChannels(), inProcess.samples.getNumChannels());
        ASSERT_EQ (isolated.samples.getNumSamples(), inProcess.samples.getNumSamples());
        for (int channel = 0; channel < inProcess.samples.getNumChannels(); ++channel)
            for (int i = 0; i < inProcess.samples.getNumSamples(); ++i)
                ASSERT_EQ (isolated.samples.getSample (channel, i), inProcess.samples.getSample (channel, i)) << i;
    }
}

TEST_F (IsolatedReading, OrdinaryBadFilesGiveTheRefusalsOfTheReaderInThisProcess)
{
    auto threeChannels = test::makeTaps (100, { { 0, 1.0f } }, 3);
    const auto wideImpulse = folder.getFile().getChildFile ("three.wav");
    ASSERT_TRUE (test::writeImpulseFile (wideImpulse, threeChannels, 48000.0));
    const auto text = write ("notes.wav", juce::String ("not audio"));
    const auto missing = folder.getFile().getChildFile ("missing.wav");
    for (const auto& file : { wideImpulse, text, missing })
    {
        SCOPED_TRACE (file.getFileName());
        const auto isolated = reading::readImpulse (file, notCancelled);
        EXPECT_NE (isolated.refusal, "");
        EXPECT_EQ (isolated.refusal, impulseFile::read (file).refusal);
        EXPECT_EQ (isolated.samples.getNumSamples(), 0);
    }

    const auto notPicture = write ("words.png", juce::String ("not a picture"));
    const auto wrongDrawing = write ("page.svg", juce::String ("<html/>"));
    const auto huge = write ("huge.png", drawings::pngDeclaring (100000, 10));
    for (const auto& file : { notPicture, wrongDrawing, huge, missing })
    {
        SCOPED_TRACE (file.getFileName());
        const auto isolated = reading::readPicture (file, notCancelled);
        EXPECT_NE (isolated.refusal, "");
        EXPECT_EQ (isolated.refusal, pictureFile::read (file).refusal);
        EXPECT_FALSE (isolated.image.isValid());
    }
}

TEST_F (IsolatedReading, PathsThatNameNoRegularFileAreRefusedBeforeAnyReaderOpensThem)
{
    // A FIFO would hold the reader until its deadline, and a device could feed it without end.
    const test::NonRegularPaths paths;
    ASSERT_TRUE (paths.wereMade());
    for (const auto& path : paths.all())
    {
        SCOPED_TRACE (path.what);
        const juce::File file (juce::String (path.path.string()));
        const auto picture = reading::readPicture (file, notCancelled);
        const auto impulse = reading::readImpulse (file, notCancelled);
        EXPECT_FALSE (picture.image.isValid());
        EXPECT_EQ (impulse.samples.getNumSamples(), 0);
        // Standard input is the reader's own, not this test's: it is refused all the same, as whatever it is.
        if (path.path.string().find ("stdin") != std::string::npos || path.path.string().find ("/proc/self") != std::string::npos)
        {
            EXPECT_NE (picture.refusal, "");
            EXPECT_NE (impulse.refusal, "");
            continue;
        }
        EXPECT_EQ (picture.refusal, juce::String (platform::notRegularRefusal (platform::OutsideFile::picture, path.kind)));
        EXPECT_EQ (impulse.refusal, juce::String (platform::notRegularRefusal (platform::OutsideFile::impulseResponse, path.kind)));
    }
}

//==============================================================================
// Files that the reader's own checks accept and whose decoding or drawing costs what they describe: each is
// stopped at a limit of the reader process, and Tovir's own memory stays where it was.

TEST_F (IsolatedReading, HostileFilesEndAtTheReadersLimitsWithTheirRefusal)
{
    const auto pictureRefusals = juce::StringArray { "The picture could not be drawn within ",
                                                     "The picture needed more than ",
                                                     "The picture reader stopped unexpectedly." };
    const auto impulseRefusals = juce::StringArray { "The impulse response could not be read within ",
                                                     "The impulse response needed more than ",
                                                     "The impulse-response reader stopped unexpectedly." };
    const auto text = [] (const juce::String& s) { return juce::MemoryBlock (s.toRawUTF8(), s.getNumBytesAsUTF8()); };
    const auto wav = media::wavWithChunks;
    const struct
    {
        const char* name;
        juce::MemoryBlock bytes;
    } cases[] {
        { "lines.svg", text (drawings::slantedLines (16384, 4096)) },
        { "clip.svg", text (drawings::clipUnderHugeScale (40)) },
        { "arcs.svg", text (drawings::manyArcs (2000000)) },
        { "text.svg", text (drawings::hugeText (20 * 1000 * 1000)) },
        { "scans.jpg", media::progressiveJpegOfEmptyScans (8192, 10000) },
        { "cue.wav", wav (media::chunkClaiming ("cue ", 16u << 20, 0x7fffffff)) },
        { "smpl.wav", wav (media::chunkClaiming ("smpl", 0x7ffffff0u, 0x7fffffff)) },
        { "chunks.wav", wav (media::emptyChunks (1 << 22)) },
    };

    const auto peakBefore = peakResidentKilobytes();
    for (const auto& c : cases)
    {
        const auto file = write (c.name, c.bytes);
        const bool isPicture = ! file.hasFileExtension ("wav");
        const auto refusal = isPicture ? reading::readPicture (file, notCancelled).refusal
                                       : reading::readImpulse (file, notCancelled).refusal;
        const auto& expected = isPicture ? pictureRefusals : impulseRefusals;
        EXPECT_TRUE (std::any_of (expected.begin(), expected.end(), [&] (auto& r) { return refusal.startsWith (r); }))
            << c.name << ": " << refusal;
        std::cout << c.name << ": " << refusal << std::endl;
        file.deleteFile();
    }
    // The largest file is 32 MB, read by the reader; Tovir itself only reads its refusals.
    EXPECT_LT (peakResidentKilobytes() - peakBefore, 64 * 1024);
}

TEST_F (IsolatedReading, LongPathDataIsDrawnWithinTheLimits)
{
    // No budget counts path data any more: the reader's limits bound what it costs.
    const auto picture = reading::readPicture (write ("path.svg", drawings::longPathData (9 * 1024 * 1024)), notCancelled);
    EXPECT_EQ (picture.refusal, "");
    EXPECT_EQ (picture.image.getBounds(), juce::Rectangle<int> (2, 1)); // the zigzag's own size
}

//==============================================================================
// Readers that break the exchange: what each gives instead of a picture or an impulse response.

TEST_F (IsolatedReading, ABrokenExchangeGivesAClearRefusal)
{
    const auto deadline = juce::String (limits::readerDeadlineSeconds);
    const struct
    {
        const char* behaviour;
        const char* kind;
        juce::String refusal; // the start of it
    } cases[] {
        { "crash", "picture", "The picture reader stopped unexpectedly." },
        { "fault", "impulse", "The impulse-response reader stopped unexpectedly." },
        { "exhaust", "picture", "The picture needed more than 1 GB of memory." },
        { "exhaust", "impulse", "The impulse response needed more than 1 GB of memory." },
        { "spin", "impulse", "The impulse response could not be read within " },
        { "silent", "picture", "The picture could not be drawn within " + deadline + " seconds." },
        { "more", "picture", "The picture reader gave an answer Tovir cannot use." },
        { "more", "impulse", "The impulse-response reader gave an answer Tovir cannot use." },
        { "fewer", "picture", "The picture reader gave an answer Tovir cannot use." },
        { "oversized", "picture", "The picture reader gave an answer Tovir cannot use." },
        { "wrongkind", "picture", "The picture reader gave an answer Tovir cannot use." },
        { "wrongkind", "impulse", "The impulse-response reader gave an answer Tovir cannot use." },
        { "badtext", "picture", "The picture reader gave an answer Tovir cannot use." },
        { "nultext", "picture", "The picture reader gave an answer Tovir cannot use." },
        { "longtext", "impulse", "The impulse-response reader gave an answer Tovir cannot use." },
        { "nan", "impulse", "The impulse-response reader gave an answer Tovir cannot use." },
        { "toolong", "impulse", "The impulse-response reader gave an answer Tovir cannot use." },
        { "failing", "impulse", "The impulse-response reader stopped unexpectedly." },
        { "refusal", "picture", juce::String::fromUTF8 ("No.\xc3\xa9") },
    };
    for (const auto& c : cases)
    {
        const auto file = write (juce::String (c.behaviour) + ".bin", juce::String ("x"));
        const bool isPicture = juce::String (c.kind) == "picture";
        const auto picture = isPicture ? reading::readPictureWith (misbehavingReader, file, notCancelled)
                                       : reading::PictureResult {};
        const auto impulse = isPicture ? reading::ImpulseResult {}
                                       : reading::readImpulseWith (misbehavingReader, file, notCancelled);
        const auto refusal = isPicture ? picture.refusal : impulse.refusal;
        EXPECT_TRUE (refusal.startsWith (c.refusal))
            << c.behaviour << " " << c.kind << ": " << refusal;
        EXPECT_FALSE (picture.image.isValid());
        EXPECT_EQ (impulse.samples.getNumSamples(), 0);
    }
}

TEST_F (IsolatedReading, TheStandInReadersGoodAnswersAreTaken)
{
    const auto file = write ("good.bin", juce::String ("x"));
    const auto picture = reading::readPictureWith (misbehavingReader, file, notCancelled);
    EXPECT_EQ (picture.refusal, "");
    ASSERT_EQ (picture.image.getBounds(), juce::Rectangle<int> (2, 2));
    EXPECT_EQ (picture.image.getPixelAt (1, 1).getARGB(), 0xffffffffu);

    const auto impulse = reading::readImpulseWith (misbehavingReader, file, notCancelled);
    EXPECT_EQ (impulse.refusal, "");
    EXPECT_EQ (impulse.sampleRate, 48000.0);
    ASSERT_EQ (impulse.samples.getNumChannels(), 2);
    ASSERT_EQ (impulse.samples.getNumSamples(), 4);
    EXPECT_EQ (impulse.samples.getSample (0, 1), 0.5f);
    EXPECT_EQ (impulse.samples.getSample (1, 0), -1.0f);
}

TEST_F (IsolatedReading, CancellingEndsTheReaderAndReapsIt)
{
    // Cancelled once the reader has started (it writes its process id first).
    int processId = 0;
    const auto picture = readCancelledAt (write ("silent.bin", juce::String ("x")), "silent.bin.pid", processId);
    EXPECT_EQ (picture.refusal, "The reading was cancelled.");
    ASSERT_GT (processId, 0);
    EXPECT_TRUE (tovir::testing::waitUntilEnded (processId));
}

TEST_F (IsolatedReading, WhatTheReaderStartedEndsWithTheRead)
{
    // The process it starts keeps the output open after the reader has answered and ended.
    const auto file = write ("forking.bin", juce::String ("x"));
    const auto picture = reading::readPictureWith (misbehavingReader, file, notCancelled);
    EXPECT_EQ (picture.refusal, "");
    EXPECT_EQ (picture.image.getBounds(), juce::Rectangle<int> (2, 2));
    const auto child = file.getSiblingFile ("forking.bin.child").loadFileAsString().getIntValue();
    ASSERT_GT (child, 0);
    EXPECT_TRUE (tovir::testing::waitUntilEnded (child));
}

TEST_F (IsolatedReading, TheLimitsAreInForceBeforeTheReaderRuns)
{
    // The stand-in reports the limits it runs under as its refusal, before it opens anything.
    const auto file = write ("limits.bin", juce::String ("x"));
    const auto memory = juce::String (limits::maxReaderMemoryBytes);
    const auto seconds = limits::maxReaderProcessorSeconds;
    EXPECT_EQ (reading::readImpulseWith (misbehavingReader, file, notCancelled).refusal,
               "AS " + memory + "/" + memory + ", CPU " + juce::String (seconds) + "/" + juce::String (seconds + 1)
                   + ", CORE 0/0");
}

TEST_F (IsolatedReading, CancellingAfterABrokenAnswerEndsAtOnce)
{
    // The reader broke the answer and goes on running: Tovir gives it a while to end by itself, which
    // cancelling cuts short.
    int processId = 0;
    const auto picture = readCancelledAt (write ("stalling.bin", juce::String ("x")), "stalling.bin.sent", processId);
    EXPECT_EQ (picture.refusal, "The reading was cancelled.");
    ASSERT_GT (processId, 0);
    EXPECT_TRUE (tovir::testing::waitUntilEnded (processId));
}

/** A script made executable. */
juce::File writeScript (const juce::File& file, const juce::String& text)
{
    // Unix line ends: with the framework's default CRLF, "#!/bin/sh\r" names no interpreter, and every script
    // would fail the same way whatever it says.
    file.replaceWithText (text, false, false, "\n");
    file.setExecutePermission (true);
    return file;
}

TEST_F (IsolatedReading, AReaderThatCannotRunIsReportedAsDamaged)
{
    const auto reader = reading::findReaderProgram();
    ASSERT_TRUE (reader.existsAsFile());
    const auto notExecutable = folder.getFile().getChildFile ("not-executable");
    ASSERT_TRUE (misbehavingReader.copyFileTo (notExecutable));
    ASSERT_TRUE (notExecutable.setExecutePermission (false));
    // Cut within its program headers, which say what to load: no build of it can be loaded then. (Cut at half
    // its size, a build whose debugging information fills the second half still held every part it runs.)
    const auto truncated = folder.getFile().getChildFile ("truncated");
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (reader.loadFileAsData (bytes));
        ASSERT_GT (bytes.getSize(), 64u);
        const auto* header = static_cast<const unsigned char*> (bytes.getData());
        ASSERT_EQ (header[4], 2) << "a 64-bit program";
        const auto programHeaders = (std::size_t) juce::ByteOrder::littleEndianInt64 (header + 0x20);
        const auto programHeaderSize = (std::size_t) juce::ByteOrder::littleEndianShort (header + 0x36);
        ASSERT_LT (programHeaders + programHeaderSize, bytes.getSize());
        ASSERT_TRUE (truncated.replaceWithData (bytes.getData(), programHeaders + programHeaderSize / 2));
        truncated.setExecutePermission (true);
    }

    const struct
    {
        const char* name;
        juce::File program;
    } cases[] {
        { "missing", folder.getFile().getChildFile ("TovirReader") },
        { "not executable", notExecutable },
        { "truncated", truncated },
        { "not a program", writeScript (folder.getFile().getChildFile ("text"), "not a program\n") },
        { "no interpreter", writeScript (folder.getFile().getChildFile ("script"), "#!/nonexistent/sh\n") },
        { "exits as unstartable", writeScript (folder.getFile().getChildFile ("exits"), "#!/bin/sh\nexit 127\n") },
        { "killed at once", writeScript (folder.getFile().getChildFile ("killed"), "#!/bin/sh\nkill -KILL $$\n") },
    };
    const auto file = write ("picture.png", juce::String ("x"));
    for (const auto& c : cases)
    {
        EXPECT_EQ (reading::readPictureWith (c.program, file, notCancelled).refusal,
                   "The picture reader is damaged: install Tovir again.")
            << c.name;
        EXPECT_EQ (reading::readImpulseWith (c.program, file, notCancelled).refusal,
                   "The impulse-response reader is damaged: install Tovir again.")
            << c.name;
    }
}

//==============================================================================
// Tovir started under hard limits (a shell's `ulimit -H`, a service manager's) that are tighter than the
// reader's own: the reader runs under those, and only limits too tight for it to run at all refuse it, saying so.

TEST_F (IsolatedReading, TheReaderRunsUnderTheTighterHardLimitsTovirWasStartedUnder)
{
    juce::PNGImageFormat png;
    const auto picture = write ("small.png", encoded (png, gradientPicture (8, 6, true)));
    const auto limitsFile = write ("limits.bin", juce::String ("x"));
    const auto unstartable = writeScript (folder.getFile().getChildFile ("exits"), "#!/bin/sh\nexit 127\n");
    constexpr std::uint64_t megabyte = 1 << 20;

    const struct
    {
        const char* name;
        std::uint64_t addressSpace;
        int processorSeconds;
        const char* kind;
        juce::File reader, file;
        juce::String said;
    } cases[] {
        { "a picture under 768 MB and 3 s", 768 * megabyte, 3, "picture", reading::findReaderProgram(), picture, "picture 8x6" },
        { "the limits in force", 768 * megabyte, 3, "impulse", misbehavingReader, limitsFile,
          "AS " + juce::String (768 * megabyte) + "/" + juce::String (768 * megabyte) + ", CPU 3/3, CORE 0/0" },
        { "a reader that cannot start under them", 768 * megabyte, 3, "picture", unstartable, picture,
          "The picture reader could not start within the limits Tovir runs under: 768 MB of memory and 3 seconds of "
          "processor time." },
        { "too little memory to run", 32 * megabyte, 5, "impulse", reading::findReaderProgram(), limitsFile,
          "The impulse-response reader cannot run within the 32 MB of memory that Tovir is limited to; it needs 64 MB." },
    };
    for (const auto& c : cases)
    {
        juce::ChildProcess tovirUnderLimits;
        ASSERT_TRUE (tovirUnderLimits.start (juce::StringArray { readingUnderLimits.getFullPathName(), juce::String (c.addressSpace),
                                                                 juce::String (c.processorSeconds), c.kind,
                                                                 c.reader.getFullPathName(), c.file.getFullPathName() },
                                             juce::ChildProcess::wantStdOut))
            << c.name;
        EXPECT_EQ (tovirUnderLimits.readAllProcessOutput(), c.said) << c.name;
        EXPECT_EQ (tovirUnderLimits.getExitCode(), 0u) << c.name;
    }
}

//==============================================================================
// A path is opened once: what was checked is what is read. A path swapped for a FIFO after the reader opened
// it (at the point where a reader that opened it again by name would do so) changes nothing.

TEST_F (IsolatedReading, APathSwappedForAFifoAfterItWasOpenedIsReadAsOpened)
{
    auto samples = test::makeTaps (100, { { 0, 1.0f }, { 10, -0.5f } }, 1);
    const auto impulse = folder.getFile().getChildFile ("room.wav");
    ASSERT_TRUE (test::writeImpulseFile (impulse, samples, 48000.0, test::ImpulseFormat::wav32Float));
    juce::PNGImageFormat png;
    const auto picture = write ("stage.png", encoded (png, gradientPicture (8, 6, true)));

    // A writer that comes by the FIFO: a reader that opened it by name again would read its bytes, not wait.
    std::atomic<bool> done { false };
    const auto swapForFifo = [&] (const juce::File& file)
    {
        ASSERT_TRUE (file.deleteFile());
        ASSERT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0);
    };
    std::thread writer ([&]
    {
        while (! done.load())
        {
            for (const auto& file : { impulse, picture })
                if (const int fifo = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK); fifo >= 0)
                {
                    [[maybe_unused]] const auto written = ::write (fifo, "not what was opened", 19);
                    ::close (fifo);
                }
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    auto openedImpulse = reading::openOutsideFile (impulse, platform::OutsideFile::impulseResponse);
    auto openedPicture = reading::openOutsideFile (picture, platform::OutsideFile::picture);
    swapForFifo (impulse);
    swapForFifo (picture);
    const auto impulseRead = impulseFile::read (std::move (openedImpulse));
    const auto pictureRead = pictureFile::read (picture, std::move (openedPicture));
    done = true;
    writer.join();

    EXPECT_EQ (impulseRead.refusal, "");
    ASSERT_EQ (impulseRead.samples.getNumSamples(), 100);
    EXPECT_FLOAT_EQ (impulseRead.samples.getSample (0, 10), -0.5f);
    EXPECT_EQ (pictureRead.refusal, "");
    EXPECT_EQ (pictureRead.image.getWidth(), 8);
    EXPECT_EQ (pictureRead.image.getHeight(), 6);
    // Opened now, the FIFO is refused for what it is.
    EXPECT_EQ (reading::readPicture (picture, notCancelled).refusal, "The picture path names a pipe, not a file.");
}
} // namespace
