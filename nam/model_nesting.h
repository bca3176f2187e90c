#pragma once

#include <stdexcept>
#include <string>

#include "limits/OutsideInputLimits.h"

namespace nam
{
/// Counts the models inside each other on this thread while one is read, costed and built: the one loading starts
/// with and those inside it. Past tovir::limits::maxModelsInsideEachOther the constructor throws
/// std::runtime_error "Model file nests its models more than 4 levels deep".
class ModelNestingLevel
{
public:
    ModelNestingLevel()
    {
        using tovir::limits::maxModelsInsideEachOther;
        if (++levels > maxModelsInsideEachOther)
        {
            --levels;
            throw std::runtime_error ("Model file nests its models more than " + std::to_string (maxModelsInsideEachOther)
                                      + " levels deep");
        }
    }
    ~ModelNestingLevel() { --levels; }
    ModelNestingLevel (const ModelNestingLevel&) = delete;
    ModelNestingLevel& operator= (const ModelNestingLevel&) = delete;

private:
    static inline thread_local int levels = 0;
};
} // namespace nam
