#include "nam/weights.h"

#include <stdexcept>

namespace nam
{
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
} // namespace nam
