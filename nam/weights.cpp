/*
 * Fills vectors, matrices and grouped kernels from one advancing position in a flat list; the size
 * each destination already has decides how many values it takes, so a wrong size shifts every
 * later read.
 */
#include "nam/weights.h"

#include <stdexcept>

namespace nam
{
// Keeps only a view of the list, which must outlive the reader.
WeightReader::WeightReader (std::span<const float> weightsToRead, std::string messageWhenShort)
    : weights (weightsToRead), shortMessage (std::move (messageWhenShort))
{
}

float WeightReader::next()
{
    if (position >= weights.size())
        throwShort();
    return weights[position++];
}

void WeightReader::throwShort() const
{
    if (! shortMessage.empty())
        throw std::runtime_error (shortMessage);
    throw std::runtime_error ("Model weights end early: the list holds " + std::to_string (weights.size())
                              + " values and the model needs more");
}

void readGroupedWeights (WeightReader& reader, std::span<Eigen::MatrixXf> taps, int groups)
{
    if (taps.empty())
        return;
    // Both dimensions must be multiples of groups, since a remainder would go unread. With two 4x4
    // taps and 2 groups, each block is 2x2 and values 0 to 7 fill the first; value 8 lands at (2,
    // 2) of tap 0.
    const auto outPerGroup = taps.front().rows() / groups;
    const auto inPerGroup = taps.front().cols() / groups;
    for (int group = 0; group < groups; ++group)
        for (Eigen::Index row = 0; row < outPerGroup; ++row)
            for (Eigen::Index column = 0; column < inPerGroup; ++column)
                for (auto& tap : taps)
                    tap (outPerGroup * group + row, inPerGroup * group + column) = reader.next();
}

void readWeights (WeightReader& reader, Eigen::VectorXf& values)
{
    for (Eigen::Index i = 0; i < values.size(); ++i)
        values (i) = reader.next();
}

void readWeights (WeightReader& reader, Eigen::MatrixXf& values)
{
    // Explicit loops keep the list's row order, whatever Eigen's storage order (column-major by
    // default).
    for (Eigen::Index row = 0; row < values.rows(); ++row)
        for (Eigen::Index column = 0; column < values.cols(); ++column)
            values (row, column) = reader.next();
}
} // namespace nam
