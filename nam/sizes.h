#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace nam
{
/// Longest look-back in frames that a convolution or an input history may need: about 22 s at 48 kHz, far
/// beyond any trained model, and small enough that histories sized from it stay well inside `int`.
inline constexpr int maxLookback = 1 << 20;

/// Checks a size taken from a model file. Throws std::runtime_error naming `field` unless
/// minimum <= value <= maximum; returns the value as int.
int checkRange (std::int64_t value, std::string_view field, std::int64_t minimum,
                std::int64_t maximum = std::numeric_limits<int>::max());

/// Reads a JSON number as an int (integers, floating numbers truncated toward zero, booleans) without the
/// silent wrap-around of a plain conversion, then checks its range as checkRange does. Other JSON types fail
/// with the JSON library's type error.
int checkedInt (const nlohmann::json& value, std::string_view field, int minimum,
                int maximum = std::numeric_limits<int>::max());

/// checkedInt on config.at(key): a missing key fails with the JSON library's error.
int readCheckedInt (const nlohmann::json& config, const std::string& key, int minimum,
                    int maximum = std::numeric_limits<int>::max());

/// The same for an optional key that defaults to defaultValue when absent.
int readCheckedInt (const nlohmann::json& config, const std::string& key, int defaultValue, int minimum,
                    int maximum);

/// Frames a convolution of kernelSize taps spaced dilation frames apart reaches back: (kernelSize - 1) x dilation,
/// computed in 64 bits. Throws std::runtime_error for a kernel size or dilation below 1 or a look-back above
/// maxLookback.
int lookbackFor (int kernelSize, int dilation);

/// Checks a grouped convolution's sizes: groups at least 1, channel counts not negative, then
/// "in_channels (6) must be divisible by numGroups (4)" and the same for out_channels. Throws
/// std::runtime_error.
void checkGrouping (int inChannels, int outChannels, int groups);
} // namespace nam
