#pragma once

#include <Eigen/Dense>

namespace nam
{
/* Element-wise passes over blocks of a few rows and many frames, written as one short contiguous run per frame.
   Eigen's own assignment of such blocks (rows known only at run time, columns apart by an outer stride) costs
   several times as much per value; these loops do the same arithmetic, one operation per value. */

/// destination rows 0 .. rows - 1 of the first numFrames columns = the same of source (the two do not overlap).
template <typename Source, typename Destination>
inline void copyColumnRuns (const Source& source, Destination&& destination, Eigen::Index rows, int numFrames)
{
    const float* from = source.data();
    float* to = destination.data();
    const auto fromStride = source.outerStride(), toStride = destination.outerStride();
    for (int j = 0; j < numFrames; ++j, from += fromStride, to += toStride)
#pragma GCC ivdep
        for (Eigen::Index r = 0; r < rows; ++r)
            to[r] = from[r];
}
} // namespace nam
