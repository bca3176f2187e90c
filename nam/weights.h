#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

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
} // namespace nam
