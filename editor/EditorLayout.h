#pragma once

#include "limits/OutsideInputLimits.h"

#include <array>
#include <cstddef>

/** Every layout number of the editor: window sizes, the header, the card of each page and the rows inside cards.
    `resized` and its row helpers read them from here only. */
namespace editorLayout
{
struct WindowSize
{
    int width, height;
};

/** The size presets "Small", "Medium", "Large", "XLarge"; any other preset opens at the medium size. */
inline constexpr std::array<WindowSize, 4> windowSizes { { { 800, 580 }, { 960, 660 }, { 1100, 760 }, { 1320, 900 } } };
inline constexpr int defaultSizePreset = 1;

/** The picture reader sends a background cut and scaled to what these sizes show of it (limits/OutsideInputLimits.h):
    none may be larger than the largest, wider in its proportions than the widest or taller than the tallest. */
constexpr bool backgroundsAreSentForEvery (const std::array<WindowSize, 4>& sizes)
{
    using namespace tovir::limits;
    for (const auto& size : sizes)
        if (size.width > largestWindowWidth || size.height > largestWindowHeight
            || size.width * widestWindowHeight > widestWindowWidth * size.height
            || size.height * tallestWindowWidth > tallestWindowHeight * size.width)
            return false;
    return true;
}
static_assert (backgroundsAreSentForEvery (windowSizes));

constexpr WindowSize windowSizeFor (int preset)
{
    return preset >= 0 && preset < (int) windowSizes.size() ? windowSizes[(std::size_t) preset] : windowSizes[defaultSizePreset];
}

/** The header: emblem, name and page row on the left, size and audio settings on the right. */
namespace header
{
inline constexpr int narrowWidth = 900;                 // below this width the header buttons shrink
inline constexpr int rowX = 182, rowY = 19, rowRightMargin = 18, rowHeight = 38;
inline constexpr int pageButtonWidth = 82, narrowPageButtonWidth = 68, pageButtonGap = 6;
inline constexpr int sizeBoxWidth = 98, sizeLabelWidth = 30, rightGap = 8;
inline constexpr int audioSettingsWidth = 125, narrowAudioSettingsWidth = 108;
inline constexpr int jumpRightOffset = 278, jumpY = 78, jumpWidth = 264, jumpHeight = 28;
inline constexpr int stripHeight = 76;                  // what the timer repaints of the header
} // namespace header

/** The scrolling area under the header and the two columns of cards on it. */
namespace surface
{
inline constexpr int viewportX = 8, viewportY = 112, viewportSideMargins = 16, viewportBottomMargin = 8;
inline constexpr int surfaceWidthTrim = 4, margin = 12, columnGaps = 40;
} // namespace surface

/** A card's inner area: inset on every side, with room for the title at the top. */
namespace card
{
inline constexpr int inset = 14, titleHeight = 30;
} // namespace card

/** The row helpers: height of the row and the gap left under it. */
namespace rows
{
inline constexpr int sliderRowHeight = 36, sliderRowGap = 4, sliderLabelWidth = 96;
inline constexpr int sliderTextBoxWidth = 74, sliderTextBoxHeight = 22;
inline constexpr int comboRowHeight = 32, comboRowGap = 8, comboLabelWidth = 92;
inline constexpr int buttonRowHeight = 30, buttonRowGap = 10, buttonGap = 6;
inline constexpr int knobCellHeight = 140, knobCellPadding = 3, knobLabelHeight = 22, knobHeight = 111;
inline constexpr int knobTextBoxMaxWidth = 80, knobTextBoxHeight = 20;
} // namespace rows

enum class Page
{
    amp,
    fx,
    tools
};

inline constexpr std::array<int, 3> pageHeights { 778, 2248, 1482 };

/** The cards, in the order they are laid out (and listed by "Jump to module"). */
enum class Card
{
    amplifier, toneStack, gateEnvelope, tunerLevels,
    cabinet, delayReverb, distortion, compressor, modulation, equaliserTremolo,
    neuralAmp, presets, performance, levels, metronomeLooper, midiAppearance, recording, updates,
    count
};

struct CardPlacement
{
    Page page;
    const char* title;
    int column, y, height, span;
};

inline constexpr std::array<CardPlacement, (std::size_t) Card::count> cardPlacements { {
    { Page::amp, "01 / AMPLIFIER", 0, 10, 290, 2 },
    { Page::amp, "02 / TONE STACK", 0, 312, 200, 2 },
    { Page::amp, "03 / GATE ENVELOPE", 0, 524, 240, 1 },
    { Page::amp, "04 / TUNER & LEVELS", 1, 524, 240, 1 },
    { Page::fx, "DUAL CABINET / IR", 0, 10, 740, 1 },
    { Page::fx, "DELAY / REVERB", 1, 10, 740, 1 },
    { Page::fx, "DISTORTION", 0, 762, 560, 1 },
    { Page::fx, "COMPRESSOR / QUALITY", 1, 762, 560, 1 },
    { Page::fx, "CHORUS / PHASER / FLANGER", 0, 1334, 900, 1 },
    { Page::fx, "PARAMETRIC EQ / TREMOLO", 1, 1334, 900, 1 },
    { Page::tools, "NEURAL AMP MODEL", 0, 10, 350, 1 },
    { Page::tools, "PRESETS / SNAPSHOTS", 1, 10, 350, 1 },
    { Page::tools, "PERFORMANCE / OUTPUT", 0, 372, 510, 1 },
    { Page::tools, "LEVELS / STEREO / ANALYSIS", 1, 372, 510, 1 },
    { Page::tools, "METRONOME / LOOPER", 0, 894, 350, 1 },
    { Page::tools, "MIDI / APPEARANCE", 1, 894, 350, 1 },
    { Page::tools, "RECORDING / WAV", 0, 1258, 210, 1 },
    { Page::tools, "TOVIR UPDATES", 1, 1258, 210, 1 },
} };

/** Inside "04 / TUNER & LEVELS": the meter zone at the right of the card, and the rows left of it. */
namespace meters
{
inline constexpr int zoneWidth = 74, meterWidth = 32, meterGap = 10, meterHeight = 155;
inline constexpr int tunerNoteHeight = 75, tunerFrequencyHeight = 46;
} // namespace meters

/** Fixed heights of the single labels inside cards. */
namespace labels
{
inline constexpr int slotLabel = 24, alignmentLabel = 24, namStatus = 44, namMatch = 26, factoryPresets = 22;
inline constexpr int looperState = 26, midiMappings = 70, background = 44, recordingStatus = 68, updateStatus = 44;
inline constexpr int factoryLoadButton = 30, factoryLoadGap = 8, spectrumGap = 10;
} // namespace labels
} // namespace editorLayout
