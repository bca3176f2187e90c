#pragma once

// Linux: whether processes and process groups still run, as /proc shows them, for the tests of what a limited
// process leaves behind. An ended process that waits to be reaped counts as gone: it runs nothing and holds
// nothing open.

#include <juce_core/juce_core.h>

#include <sys/types.h>

#include <chrono>
#include <thread>

namespace tovir::testing
{
struct ProcessStatus
{
    char state = 0;     // R, S, D, Z...; 0 when there is no such process
    pid_t group = 0;
};

inline ProcessStatus processStatus (pid_t processId)
{
    // "<id> (<name>) <state> <parent> <group> ...": the name may hold blanks and parentheses.
    const auto text = juce::File ("/proc/" + juce::String (processId) + "/stat").loadFileAsString();
    const auto afterName = text.fromLastOccurrenceOf (")", false, false).trim();
    const auto fields = juce::StringArray::fromTokens (afterName, " ", "");
    if (fields.size() < 3)
        return {};
    return { fields[0][0] == 0 ? (char) 0 : (char) fields[0][0], (pid_t) fields[2].getIntValue() };
}

inline bool isRunning (pid_t processId)
{
    const auto state = processStatus (processId).state;
    return state != 0 && state != 'Z' && state != 'X';
}

/** Whether any process of `group` runs. */
inline bool groupRuns (pid_t group)
{
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto processId = (pid_t) entry.getFile().getFileName().getIntValue();
        if (processId > 0 && processStatus (processId).group == group && isRunning (processId))
            return true;
    }
    return false;
}

/** Waits until `ended()` holds, for a minute at most (killed processes go within milliseconds; the minute is for
    a busy machine). */
template <typename Condition>
bool waitUntil (Condition ended)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes (1);
    while (! ended())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    return true;
}

inline bool waitUntilGroupEnded (pid_t group)
{
    return waitUntil ([group] { return ! groupRuns (group); });
}

inline bool waitUntilEnded (pid_t processId)
{
    return waitUntil ([processId] { return ! isRunning (processId); });
}
} // namespace tovir::testing
