#pragma once

namespace tovir::reading
{
/** The refusal of a file from outside that is not there (any more), whichever reader was asked: also for a stored
    path that names no file on this system. */
inline constexpr const char* missingFileRefusal = "The file no longer exists.";
} // namespace tovir::reading
