#pragma once

// Linux only: the trusted start of a limited process (platform/LimitedProcess.h). Tovir starts a small program
// of its own, TovirReader, in its start mode with posix_spawn, which copies nothing of Tovir; the start mode puts
// the limits in place and then starts the program it is given, which may be any program, under them.

#include <cstdint>

namespace tovir::platform
{
/** The first argument of the start mode, followed by the starting process's id, the address-space limit in
    bytes, the processor-time limit in seconds, the program's path and its arguments. */
inline constexpr char limitedStartArgument[] = "--start-limited";

/** The start mode, given the arguments after `limitedStartArgument`. It is the leader of a process group of its
    own (its starter made it so), ends that whole group when the thread that started it ends, limits itself
    (address space, processor time, no core file; the tighter of those given and the hard limits it was started
    under) and starts the program, which inherits the limits and the
    group. It ends as the program ended: with its exit code, or by the same signal. Returns
    programNotStartedExitCode when the arguments are wrong or the program could not be started. */
int runLimitedStart (int argumentCount, char* const arguments[]);
} // namespace tovir::platform
