// Background pictures from files, as the window gets them: read in this process (pictureFile::read) and through
// the reader process (tovir::reading::readPicture, TovirReader beside this program), for a picture of a usual
// screen's size and one of the largest size read, PNG and JPEG. Counters: the reader's processor time per read
// (user and system, from the children this process waited for) and the bytes of the image Tovir holds.
//
//     picture_reading_bench                           the cases
//     picture_reading_bench --write-pictures <folder> only writes the pictures, for reading them with other builds
#include "bench/BenchmarkMain.h"
#include "reading/IsolatedReading.h"
#include "reading/PictureFile.h"
#include "support/LargePictures.h"

#include <sys/resource.h>

#include <cstring>

namespace
{
namespace pictures = tovir::test::largePictures;

struct Picture
{
    const char* name;
    int width, height;
    bool isJpeg;
    int grain; // levels of noise in every pixel: 0 for none
};

// Smooth pictures decode fast, as skies and drawings do; grainy ones cost what photographs cost. The largest
// grainy PNG is about as grainy as a picture of its size may be and still be read (64 MB).
constexpr Picture cases[] { { "screen.png", 1920, 1080, false, 0 }, { "screen.jpg", 1920, 1080, true, 0 },
                            { "photo.png", 1920, 1080, false, 25 },  { "photo.jpg", 1920, 1080, true, 25 },
                            { "largest.png", 8192, 8192, false, 0 }, { "largest.jpg", 8192, 8192, true, 0 },
                            { "largest-grainy.png", 8192, 8192, false, 3 }, { "largest-grainy.jpg", 8192, 8192, true, 25 } };

/** The smooth picture with grain in every pixel, written by the framework. */
juce::MemoryBlock grainy (const Picture& picture)
{
    auto image = pictures::picture (picture.width, picture.height, false);
    juce::Random random (7);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
        {
            const auto grain = (float) random.nextInt (picture.grain) / 255.0f;
            image.setPixelAt (x, y, image.getPixelAt (x, y).brighter (grain));
        }
    juce::MemoryOutputStream out;
    juce::PNGImageFormat png;
    juce::JPEGImageFormat jpeg;
    jpeg.setQuality (0.9f);
    (picture.isJpeg ? static_cast<juce::ImageFileFormat&> (jpeg) : png).writeImageToStream (image, out);
    return out.getMemoryBlock();
}

juce::File writePicture (const juce::File& folder, const Picture& picture)
{
    const auto file = folder.getChildFile (picture.name);
    if (! file.existsAsFile())
    {
        const auto bytes = picture.grain > 0 ? grainy (picture)
                         : picture.isJpeg ? pictures::jpeg (picture.width, picture.height)
                                          : pictures::png (picture.width, picture.height, false);
        file.replaceWithData (bytes.getData(), bytes.getSize());
    }
    return file;
}

double childProcessorSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_CHILDREN, &usage);
    const auto seconds = [] (const timeval& t) { return (double) t.tv_sec + (double) t.tv_usec * 1.0e-6; };
    return seconds (usage.ru_utime) + seconds (usage.ru_stime);
}

const juce::File& folder()
{
    static const juce::File made = []
    {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tovir-picture-bench");
        f.createDirectory();
        return f;
    }();
    return made;
}

void inThisProcess (benchmark::State& state, Picture picture)
{
    const auto file = writePicture (folder(), picture);
    juce::Image image;
    for (auto _ : state)
        image = pictureFile::read (file).image;
    state.counters["image bytes"] = (double) image.getWidth() * image.getHeight() * 4;
}

void throughTheReader (benchmark::State& state, Picture picture)
{
    const auto file = writePicture (folder(), picture);
    const std::atomic<bool> notCancelled { false };
    juce::Image image;
    double readerSeconds = 0.0;
    for (auto _ : state)
    {
        const auto before = childProcessorSeconds();
        const auto read = tovir::reading::readPicture (file, notCancelled);
        readerSeconds += childProcessorSeconds() - before;
        if (! read.image.isValid())
            state.SkipWithError (read.refusal.toRawUTF8());
        image = read.image;
    }
    state.counters["reader cpu s"] = benchmark::Counter (readerSeconds, benchmark::Counter::kAvgIterations);
    state.counters["image bytes"] = (double) image.getWidth() * image.getHeight() * 4;
}

void registerCases()
{
    for (const auto& picture : cases)
    {
        benchmark::RegisterBenchmark ((std::string ("in this process/") + picture.name).c_str(), inThisProcess, picture)
            ->Unit (benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark ((std::string ("through the reader/") + picture.name).c_str(), throughTheReader, picture)
            ->Unit (benchmark::kMillisecond)->UseRealTime();
    }
}
} // namespace

int main (int argc, char** argv)
{
    if (argc == 3 && std::strcmp (argv[1], "--write-pictures") == 0)
    {
        const juce::File target (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
        target.createDirectory();
        for (const auto& picture : cases)
            writePicture (target, picture);
        return 0;
    }
    return tovir::bench::runBenchmarks (argc, argv, registerCases);
}
