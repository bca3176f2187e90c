#pragma once

#include <cassert>

#include <Eigen/Dense>

namespace nam
{
/// The first numFrames columns of a column-major matrix as one array of rows x numFrames values. Element-wise
/// passes over a block then run as one vectorised loop instead of one short loop per frame.
inline Eigen::Map<Eigen::ArrayXf> flatFrames (Eigen::MatrixXf& matrix, int numFrames)
{
    return { matrix.data(), matrix.rows() * numFrames };
}

/// The same for a block whose columns follow one another in memory (the leading columns of a matrix).
inline Eigen::Map<const Eigen::ArrayXf> flatFrames (const Eigen::Ref<const Eigen::MatrixXf>& block, int numFrames)
{
    assert (block.outerStride() == block.rows() || numFrames <= 1);
    return { block.data(), block.rows() * numFrames };
}
} // namespace nam
