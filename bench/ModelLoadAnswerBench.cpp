// How soon a model load answers a cancellation: the longest stretch of the loading thread's processor time
// between two of its questions (from the start to the first, and from the last to the end included), over a load
// as the processor makes one (read, parse, build, reset and warm-up at the file's rate). A quit that comes just
// after a question waits that long at most.
// Usage: model_load_answer_bench <file>...

#include "nam/model_cost.h"
#include "nam/load_cancellation.h"
#include "nam/model_loading.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>

namespace
{
double threadMilliseconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec * 1e3 + (double) now.tv_nsec / 1e6;
}

// Never cancels; notes the processor time since the question before.
class TimedQuestions final : public nam::LoadCancellation
{
public:
    bool isCancelled() const noexcept override
    {
        note();
        ++questions;
        return false;
    }

    void note() const
    {
        const double now = threadMilliseconds();
        if (now - last > longest)
        {
            longest = now - last;
            longestBefore = questions;
        }
        last = now;
    }

    mutable double last = threadMilliseconds(), longest = 0.0;
    mutable long questions = 0, longestBefore = 0;
};
} // namespace

int main (int argc, char** argv)
{
    std::printf ("%-56s %10s %12s %16s %18s  %s\n", "input", "questions", "total ms", "longest gap ms", "before question",
                 "outcome");
    for (int i = 1; i < argc; ++i)
    {
        const double start = threadMilliseconds();
        TimedQuestions questions;
        std::string outcome = "loaded";
        try
        {
            const nam::LoadCancellationScope scope (&questions);
            nam::ModelData data;
            auto model = nam::loadModel (argv[i], data, std::nullopt, &questions);
            model->reset (data.expectedSampleRate > 0.0 ? data.expectedSampleRate : 48000.0, nam::costedBlockFrames);
        }
        catch (const std::exception& e)
        {
            outcome = e.what();
        }
        questions.note();
        const std::string path = argv[i];
        std::printf ("%-56s %10ld %12.1f %16.1f %18ld  %s\n", path.substr (path.find_last_of ('/') + 1).c_str(),
                     questions.questions, threadMilliseconds() - start, questions.longest, questions.longestBefore,
                     outcome.substr (0, 60).c_str());
    }
    return 0;
}
