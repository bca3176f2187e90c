#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace nam
{
/// The largest block any caller runs a model with (the processor's runtime calls it with up to 1024 frames);
/// the block buffers of a model's cost are counted at this size.
inline constexpr int costedBlockFrames = 1024;

/// A model's input and output channel counts.
struct ModelChannels
{
    int in, out;
};

/// What a model costs, worked out from its configuration before anything is built. Every figure saturates at
/// the largest 64-bit value instead of wrapping, so that a configuration of huge sizes reads as huge.
struct ModelCost
{
    /// Values the model's weight list must hold.
    std::uint64_t weights = 0;
    /// The most bytes building, resetting and switching the model holds at any moment, models inside it
    /// included: what it holds once built, plus what it holds only while it is built (a layer's weights in two
    /// orders while an LSTM packs them, a model inside it with its flat list of weights while that is built).
    std::uint64_t memoryBytes = 0;
    /// Bytes the built and reset model holds, through a size switch too (a slimmable WaveNet holds a second
    /// WaveNet until the audio thread takes it): weights, convolution and input histories, block buffers, and
    /// the objects holding them, each allocation as the heap takes it.
    std::uint64_t heldBytes = 0;
    /// Samples of silence a reset runs through the model.
    std::uint64_t warmUpSamples = 0;
    /// Multiply-adds (activations counted as one per value) for one sample of audio.
    std::uint64_t workPerSample = 0;
    /// The processor time one sample takes on one core of the build machine, at the rates of
    /// tovir::limits: its multiply-adds, its passes over the sample (each convolution, mix and activation, which
    /// cost time of their own however narrow), and the weights it reads afresh for every sample (a recurrent
    /// model's whole matrices, which it runs one sample at a time: from the caches while they fit, then from
    /// memory). A model run in blocks reads its weights once a block.
    double processorSecondsPerSample = 0.0;
    /// Its warm-up's processor time: the warm-up samples at that time each; for a container, the longest of
    /// its submodels'.
    double warmUpProcessorSeconds = 0.0;
    /// The model's channels, which a model holding it checks its own sizes against; none for an architecture
    /// that is not the engine's own.
    std::optional<ModelChannels> channels;
    /// Empty when the model's own weight list fits; otherwise its refusal for a list that holds fewer (or, for
    /// most architectures, more) values than its configuration needs, in its architecture's words.
    std::string weightsRefusal;
};

/// Saturating arithmetic for costs: the sum or product, or the largest 64-bit value when it would not fit.
std::uint64_t costPlus (std::uint64_t a, std::uint64_t b) noexcept;
std::uint64_t costTimes (std::uint64_t a, std::uint64_t b) noexcept;

/// The cost of a model of the given architecture and "config", given the number of weights its file holds, for
/// models inside it too (the sum of what is held together; for what runs at a time, the largest of a
/// container's submodels). Reads the configuration as building it would, with every check building makes
/// before it reads the weights and in the same order and words, so that a malformed configuration gets its
/// architecture's refusal, not a count's; a model inside it is checked when it is costed as its own loading
/// will check it (checkModelCost), so that refusals come in the order of building. Notes whether the model's
/// own weight list fits (a longer list fits the architectures that ignore extra values: LSTM, and containers,
/// whose own list is not read). Allocates nothing in proportion to the sizes it reads; a name that is not one
/// of the engine's architectures costs nothing. Loader thread.
ModelCost modelCost (const std::string& architecture, const nlohmann::json& config, std::size_t weightsGiven,
                     double expectedSampleRate);

/// Throws std::runtime_error saying, in words a player can read, why a model of this cost is refused: it needs
/// more memory than tovir::limits::maxModelMemoryBytes, a warm-up longer than tovir::limits::maxModelWarmUpSeconds
/// or more work per second of audio than tovir::limits::maxModelWorkPerSecond, at its rate (48 kHz when the
/// file names none, as the processor takes it; within 32 to 192 kHz, the rates it runs models at), or a
/// warm-up of more processor time than tovir::limits::maxModelWarmUpProcessorSeconds; then the weights
/// refusal, if any.
void checkModelCost (const ModelCost& cost, double expectedSampleRate);
} // namespace nam
