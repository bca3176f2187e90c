#pragma once

#include <vector>

namespace nam
{
/// A model that can run at several sizes. A size of 0 asks for the smallest, 1 (or more) for the full model;
/// the breakpoints are the sizes at which the choice changes. Called on a non-audio thread; the model takes
/// the new size up at the start of a later `process`.
class SlimmableModel
{
public:
    virtual ~SlimmableModel() = default;
    virtual void setSlimmableSize (double size) = 0;
    virtual std::vector<double> getSizeBreakpoints() = 0;
};
} // namespace nam
