#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include <Eigen/Dense>

namespace nam
{
/// Reads a model's flat weight list front to back. Every component of a model takes its values from one
/// shared reader in the order its layout gives, and a list that ends early throws instead of being read past
/// its end. Used while a model is built, never on the audio thread.
class WeightReader
{
public:
    /// shortMessage is the text thrown (std::runtime_error) when the list runs out; architectures that have
    /// their own wording for this pass it, the rest get a generic one naming the list length.
    explicit WeightReader (std::span<const float> weights, std::string shortMessage = {});

    /// The next value; throws when none is left.
    float next();

    size_t consumed() const noexcept { return position; }
    size_t remaining() const noexcept { return weights.size() - position; }
    size_t size() const noexcept { return weights.size(); }
    bool atEnd() const noexcept { return position == weights.size(); }

private:
    [[noreturn]] void throwShort() const;

    std::span<const float> weights;
    std::string shortMessage;
    size_t position = 0;
};

/// Reads the kernel of a grouped convolution into matrices of outChannels x inChannels (one per tap): for each
/// of the groups, each output row of the group, each input column of the group, one value per matrix (the
/// taps innermost). Entries outside the groups' diagonal blocks are left as they are (zero).
void readGroupedWeights (WeightReader& reader, std::span<Eigen::MatrixXf> taps, int groups);

/// Reads every value of a vector in order (biases, gains).
void readWeights (WeightReader& reader, Eigen::VectorXf& values);

/// Reads every value of a matrix row by row (dense layers and heads).
void readWeights (WeightReader& reader, Eigen::MatrixXf& values);
} // namespace nam
