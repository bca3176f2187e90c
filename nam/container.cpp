/*
 * Builds a model out of several complete submodels and forwards audio to one of them, chosen by a
 * size value. ContainerConfig::create loads the submodels from JSON in file order and hands them
 * to ContainerModel, whose constructor checks them through checkSubmodels and starts with the
 * last. Processing reads an atomic index without locking, while resizing and switching take
 * switchLock. A submodel that is not active may hold an outdated rate or block size, so
 * setSlimmableSize resets it before publishing its index.
 */
#include "nam/container.h"

#include <sstream>
#include <stdexcept>
#include <string>

namespace nam::container
{
namespace
{
// Rates print as a stream prints a double (six significant digits, no trailing zeros).
std::string rateText (double rate)
{
    std::ostringstream text;
    text << rate;
    return text.str();
}
} // namespace

std::unique_ptr<DSP> ContainerConfig::create (std::vector<float> weights, double)
{
    // The container's own list is not read: it goes before the submodels are built.
    std::vector<float>().swap (weights);
    // On JSON that is not an object, find returns end(), so such a configuration gets the same
    // refusal as a missing key.
    const auto found = config.find ("submodels");
    if (found == config.end() || ! found->is_array() || found->empty())
        throw std::runtime_error (noSubmodelsRefusal);
    // Nothing else of the configuration is read: it goes before the submodels are built, and each submodel's
    // values, handed over to its load, as soon as it holds them.
    auto entries = std::move (*found);
    // The found iterator points into config, so the array has to be moved out before this line
    // discards the rest. A second create would find no submodels and throw.
    config = nullptr;

    std::vector<ContainerModel::Submodel> submodels;
    submodels.reserve (entries.size());
    for (auto& entry : entries)
    {
        // The threshold is copied out before the entry's model is moved into its loader. A missing
        // key or a failing load throws from here, and the submodels built so far are released with
        // the vector.
        const double maxValue = entry.at ("max_value").get<double>();
        submodels.push_back ({ maxValue, loadModelFromJson (std::move (entry.at ("model"))) });
    }
    return std::make_unique<ContainerModel> (std::move (submodels), expectedSampleRate);
}

std::unique_ptr<ContainerConfig> parseContainerConfig (nlohmann::json config, double expectedSampleRate)
{
    return std::make_unique<ContainerConfig> (std::move (config), expectedSampleRate);
}

//==============================================================================
void checkSubmodels (const std::vector<SubmodelOutline>& submodels, double expectedRate)
{
    if (submodels.empty())
        throw std::runtime_error ("ContainerModel: no submodels provided");
    // The negated comparison refuses equal thresholds as well as descending ones, and a NaN too,
    // since comparing with NaN is false: 0.5 followed by 0.5 throws.
    for (size_t i = 1; i < submodels.size(); ++i)
        if (! (submodels[i].max_value > submodels[i - 1].max_value))
            throw std::runtime_error ("ContainerModel: submodels must be sorted by ascending max_value");
    if (submodels.back().max_value < 1.0)
        throw std::runtime_error ("ContainerModel: last submodel max_value must be >= 1.0");

    for (size_t i = 0; i < submodels.size(); ++i)
    {
        const auto& model = submodels[i];
        const double rate = model.expectedSampleRate;
        // A container at 48000 accepts submodels at 48000 or -1 and refuses one at 44100.
        if (rate != expectedRate && rate != -1.0 && expectedRate != -1.0)
            throw std::runtime_error ("ContainerModel: submodel sample rate mismatch (expected " + rateText (expectedRate)
                                      + ", got " + rateText (rate) + ")");
        // The container passes its caller's single channel arrays straight through.
        if (model.inChannels != 1 || model.outChannels != 1)
            throw std::runtime_error ("ContainerModel: submodel " + std::to_string (i)
                                      + " must have one input and one output channel (has "
                                      + std::to_string (model.inChannels) + " and " + std::to_string (model.outChannels)
                                      + ")");
    }
}

ContainerModel::ContainerModel (std::vector<Submodel> models, double expectedRate)
    : DSP (1, 1, expectedRate), submodels (std::move (models))
{
    std::vector<SubmodelOutline> outlines;
    outlines.reserve (submodels.size());
    for (const auto& submodel : submodels)
        outlines.push_back ({ submodel.max_value, submodel.model->getExpectedSampleRate(), submodel.model->getInChannels(),
                              submodel.model->getOutChannels() });
    checkSubmodels (outlines, expectedRate);
    // The subtraction cannot wrap because checkSubmodels has already refused an empty list.
    activeIndex = submodels.size() - 1;
}

void ContainerModel::prewarm()
{
    active().prewarm();
}

void ContainerModel::process (float** input, float** output, int numFrames)
{
    // The index is loaded once per call, so a switch made during a block takes effect from the
    // next call.
    active().process (input, output, numFrames);
}

int ContainerModel::prewarmSamples()
{
    return active().prewarmSamples();
}

void ContainerModel::reset (double sampleRate, int maxBufferSize)
{
    // Holding the lock keeps setSlimmableSize from switching between recording the new values and
    // resetting the active submodel. The base version of setMaxBufferSize is named explicitly
    // because the override would lock this non-recursive mutex a second time.
    const std::scoped_lock lock (switchLock);
    storeSampleRate (sampleRate);
    // The active submodel's reset sizes it; the container itself only records the size.
    DSP::setMaxBufferSize (maxBufferSize);
    active().reset (sampleRate, maxBufferSize);
}

void ContainerModel::setPrewarmOnReset (bool shouldPrewarm)
{
    DSP::setPrewarmOnReset (shouldPrewarm);
    // Inactive submodels need the flag too, since switching to one resets it later.
    for (auto& submodel : submodels)
        submodel.model->setPrewarmOnReset (shouldPrewarm);
}

void ContainerModel::setMaxBufferSize (int newMaxBufferSize)
{
    const std::scoped_lock lock (switchLock);
    DSP::setMaxBufferSize (newMaxBufferSize);
    active().setMaxBufferSize (newMaxBufferSize);
}

void ContainerModel::setSlimmableSize (double size)
{
    // The comparison is strict and the last index is the fallback. With thresholds 0.3, 0.6 and
    // 1.0, a size of 0.1 picks index 0, 0.3 picks index 1, and 1.0 exceeds or equals them all and
    // picks index 2.
    size_t chosen = submodels.size() - 1;
    for (size_t i = 0; i < submodels.size(); ++i)
        if (submodels[i].max_value > size)
        {
            chosen = i;
            break;
        }

    if (chosen == activeIndex.load())
        return;
    const std::scoped_lock lock (switchLock);
    // Another caller may have made the same switch while this one waited for the lock; a second
    // reset would then hit a submodel that is already processing.
    if (chosen == activeIndex.load())
        return;
    // The reset must finish before the index is stored, because process takes no lock and may use
    // the new submodel at once.
    submodels[chosen].model->reset (hasSampleRate() ? getSampleRate() : getExpectedSampleRate(), getMaxBufferSize());
    activeIndex = chosen;
}

std::vector<double> ContainerModel::getSizeBreakpoints()
{
    std::vector<double> breakpoints;
    // Writing the bound as i + 1 avoids an unsigned subtraction. Thresholds 0.3, 0.6 and 1.0 give
    // 0.3 and 0.6, the sizes at which the choice changes.
    for (size_t i = 0; i + 1 < submodels.size(); ++i)
        breakpoints.push_back (submodels[i].max_value);
    return breakpoints;
}
} // namespace nam::container
