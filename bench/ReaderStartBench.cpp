// What starting reader processes costs the audio thread. A thread at real-time priority does the audio
// callback's kind of work, writing 1 MB into a 300 MB heap (the size of Tovir holding a large model) every
// 1 ms period, while another thread reads a small picture through TovirReader 20 times, or does nothing. A
// start that copied Tovir's memory map would make the audio thread's next writes fault page by page. Reports
// the audio thread's worst block and its 99.9th percentile, in microseconds.
#include "bench/BenchmarkMain.h"
#include "bench/BlockTimes.h"
#include "bench/RealtimePriority.h"
#include "reading/IsolatedReading.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr std::size_t heapBytes = std::size_t { 300 } << 20;
constexpr std::size_t blockBytes = std::size_t { 1 } << 20;
constexpr auto period = std::chrono::milliseconds (1);
constexpr int minimumBlocks = 3000;

/** A small PNG in the temporary folder, deleted with the object. */
struct SmallPicture
{
    juce::TemporaryFile file { ".png" };

    SmallPicture()
    {
        juce::Image image (juce::Image::RGB, 64, 48, true);
        image.clear (image.getBounds(), juce::Colours::darkorange);
        juce::FileOutputStream out (file.getFile());
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
};

void audioBesideLargeHeap (benchmark::State& state)
{
    const auto starts = (int) state.range (0);
    const juce::ScopedJuceInitialiser_GUI framework;
    const SmallPicture picture;

    // Every page touched, as a loaded model's are.
    const auto heap = std::make_unique<char[]> (heapBytes);
    std::memset (heap.get(), 1, heapBytes);

    for (auto _ : state)
    {
        std::atomic<bool> readsDone { starts == 0 }, notCancelled { false }, realtimeRaised { false };
        std::vector<double> blockSeconds;
        blockSeconds.reserve (minimumBlocks * 4);

        std::thread audio ([&]
        {
            const tovir::bench::ScopedRealtimePriority realtime;
            realtimeRaised = realtime.isRaised();
            std::size_t offset = 0;
            auto next = Clock::now();
            for (int block = 0; block < minimumBlocks || ! readsDone.load(); ++block)
            {
                const auto start = Clock::now();
                std::memset (heap.get() + offset, block & 0xff, blockBytes);
                blockSeconds.push_back (std::chrono::duration<double> (Clock::now() - start).count());
                offset = (offset + blockBytes) % heapBytes;
                next += period;
                std::this_thread::sleep_until (next);
            }
        });
        std::thread reader ([&]
        {
            for (int i = 0; i < starts; ++i)
                benchmark::DoNotOptimize (tovir::reading::readPicture (picture.file.getFile(), notCancelled));
            readsDone = true;
        });
        reader.join();
        audio.join();

        std::sort (blockSeconds.begin(), blockSeconds.end());
        state.counters["realtime"] = realtimeRaised ? 1.0 : 0.0;
        state.counters["blocks"] = (double) blockSeconds.size();
        state.counters["worst_us"] = blockSeconds.back() * 1.0e6;
        state.counters["p99.9_us"] = tovir::bench::quantile (blockSeconds, 0.999) * 1.0e6;
        state.counters["p50_us"] = tovir::bench::quantile (blockSeconds, 0.5) * 1.0e6;
    }
}

void registerCases()
{
    benchmark::RegisterBenchmark ("AudioBesideLargeHeap/readerStarts", audioBesideLargeHeap)
        ->Arg (0)
        ->Arg (20)
        ->Iterations (1)
        ->Unit (benchmark::kMillisecond)
        ->UseRealTime();
}
} // namespace

int main (int argc, char** argv)
{
    return tovir::bench::runBenchmarks (argc, argv, registerCases);
}
