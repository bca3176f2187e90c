/*
 * Checks the editor's geometry in exact pixels: header, viewport, cards, controls inside cards,
 * scrolling and page visibility. Each test changes the fixture's editor through its size, page or
 * a control, then reads bounds back straight away, so layout must be finished when those calls
 * return. Header and viewport bounds are in editor coordinates, while cards and their controls are
 * in coordinates of the module surface that the viewport scrolls. The tables hold expected values
 * for the tests that loop over widths and pages, so a change of a margin or gap has to be carried
 * through them and the literal numbers in the tests.
 */
#include "EditorTesting.h"

using namespace tovir::test;

namespace
{
using Rect = juce::Rectangle<int>;

// Expected header bounds for one window width. The three page buttons run from x 182 with gaps of
// 6, whatever the width. The other controls are placed from the right edge: at width 899 the jump
// box ends at 621 + 264 = 885, which is 14 short of the edge, and at 1320 it ends at 1306.
struct HeaderCase
{
    int width;
    // The table fills these by position and they share one type, so swapping two still compiles
    // and compares the wrong controls.
    Rect amp, fx, tools, audioSettings, sizeLabel, sizeBox, jump;
};

// Either side of the 900-pixel break, and the smallest and largest window sizes.
const HeaderCase headerCases[] = {
    { 899, { 182, 19, 68, 38 }, { 256, 19, 68, 38 }, { 330, 19, 68, 38 }, { 629, 19, 108, 38 }, { 745, 19, 30, 38 },
      { 783, 19, 98, 38 }, { 621, 78, 264, 28 } },
    { 900, { 182, 19, 82, 38 }, { 270, 19, 82, 38 }, { 358, 19, 82, 38 }, { 613, 19, 125, 38 }, { 746, 19, 30, 38 },
      { 784, 19, 98, 38 }, { 622, 78, 264, 28 } },
    { 800, { 182, 19, 68, 38 }, { 256, 19, 68, 38 }, { 330, 19, 68, 38 }, { 530, 19, 108, 38 }, { 646, 19, 30, 38 },
      { 684, 19, 98, 38 }, { 522, 78, 264, 28 } },
    { 1320, { 182, 19, 82, 38 }, { 270, 19, 82, 38 }, { 358, 19, 82, 38 }, { 1033, 19, 125, 38 }, { 1166, 19, 30, 38 },
      { 1204, 19, 98, 38 }, { 1042, 78, 264, 28 } },
};

// One page's cards in the order getSections returns them, which is also the order of the entries
// in the jump list.
struct CardCase
{
    int page;
    std::vector<QuarnAudioProcessorEditor::Section> cards;
    // Bottom of the lowest card plus 14, for example 524 + 240 + 14 = 778 on page 0. It holds
    // while the page is taller than the viewport; otherwise the surface takes the viewport's
    // height.
    int surfaceHeight;
};

// At the medium size: content width 936 (viewport 944 less its 8-pixel scroll bar), surface 932, columns 448 wide
// at x 12 and 472.
const CardCase mediumCards[] = {
    { 0,
      { { 12, 10, 908, 290, "01 / AMPLIFIER" }, { 12, 312, 908, 200, "02 / TONE STACK" },
        { 12, 524, 448, 240, "03 / GATE ENVELOPE" }, { 472, 524, 448, 240, "04 / TUNER & LEVELS" } },
      778 },
    { 1,
      { { 12, 10, 448, 740, "DUAL CABINET / IR" }, { 472, 10, 448, 740, "DELAY / REVERB" },
        { 12, 762, 448, 560, "DISTORTION" }, { 472, 762, 448, 560, "COMPRESSOR / QUALITY" },
        { 12, 1334, 448, 900, "CHORUS / PHASER / FLANGER" }, { 472, 1334, 448, 900, "PARAMETRIC EQ / TREMOLO" } },
      2248 },
    { 2,
      { { 12, 10, 448, 350, "NEURAL AMP MODEL" }, { 472, 10, 448, 350, "PRESETS / SNAPSHOTS" },
        { 12, 372, 448, 510, "PERFORMANCE / OUTPUT" }, { 472, 372, 448, 510, "LEVELS / STEREO / ANALYSIS" },
        { 12, 894, 448, 350, "METRONOME / LOOPER" }, { 472, 894, 448, 350, "MIDI / APPEARANCE" },
        { 12, 1258, 448, 210, "RECORDING / WAV" }, { 472, 1258, 448, 210, "TOVIR UPDATES" } },
      1482 },
};

// Compares cards pairwise in order. The size check is an ASSERT because the loop indexes both
// vectors; it leaves only this helper, so the calling test carries on after a mismatch.
void expectSections (const std::vector<QuarnAudioProcessorEditor::Section>& actual,
                     const std::vector<QuarnAudioProcessorEditor::Section>& expected)
{
    ASSERT_EQ (actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE (expected[i].title);
        EXPECT_EQ (actual[i].title, expected[i].title);
        EXPECT_EQ (Rect (actual[i].x, actual[i].y, actual[i].width, actual[i].height),
                   Rect (expected[i].x, expected[i].y, expected[i].width, expected[i].height));
    }
}
} // namespace

using EditorLayout = EditorFixture;

// The starting state that other tests build on without setting it: page 0 and preset 1. The
// viewport keeps 8 pixels free at the left, right and bottom: 960 - 16 = 944 and 112 + 540 = 652 =
// 660 - 8.
TEST_F (EditorLayout, OpensOnTheAmpPageAtTheMediumSize)
{
    EXPECT_EQ (editor->getWidth(), 960);
    EXPECT_EQ (editor->getHeight(), 660);
    EXPECT_EQ (editor->getCurrentPage(), 0);
    EXPECT_EQ (editor->getSizePreset(), 1);
    EXPECT_EQ (editor->getViewport().getBounds(), Rect (8, 112, 944, 540));
    EXPECT_EQ (editor->getViewport().getViewPosition(), juce::Point<int> (0, 0));
}

TEST_F (EditorLayout, HeaderButtonsShrinkBelowNineHundredPixels)
{
    // One editor goes through all widths in turn, 899, 900, 800, 1320, so the break is crossed in
    // both directions and a button width left over from the previous size would show.
    for (const auto& c : headerCases)
    {
        SCOPED_TRACE (c.width);
        editor->setSize (c.width, 660);
        EXPECT_EQ (findComponent<juce::TextButton> (*editor, "Amp")->getBounds(), c.amp);
        EXPECT_EQ (findComponent<juce::TextButton> (*editor, "FX")->getBounds(), c.fx);
        EXPECT_EQ (findComponent<juce::TextButton> (*editor, "Tools")->getBounds(), c.tools);
        EXPECT_EQ (findComponent<juce::TextButton> (*editor, "Audio Settings")->getBounds(), c.audioSettings);
        EXPECT_EQ (findComponent<juce::Label> (*editor, "Size")->getBounds(), c.sizeLabel);
        EXPECT_EQ (findComponent<juce::ComboBox> (*editor, "Jump to module")->getBounds(), c.jump);
        EXPECT_EQ (editor->getViewport().getBounds(), Rect (8, 112, c.width - 16, 540));
    }
}

TEST_F (EditorLayout, CardsOfEachPageAtTheMediumSize)
{
    for (const auto& c : mediumCards)
    {
        SCOPED_TRACE (c.page);
        // The page has to be set first, since the sections, the surface height and the jump list
        // all belong to the current page.
        editor->setPage (c.page);
        expectSections (editor->getSections(), c.cards);
        EXPECT_EQ (editor->getModuleSurface().getBounds(), Rect (0, 0, 932, c.surfaceHeight));

        auto& jump = editor->getJumpToModuleBox();
        // Has to stop the test on a mismatch: the loop runs to the box's item count and uses it to
        // index the expected cards.
        ASSERT_EQ (jump.getNumItems(), (int) c.cards.size());
        for (int i = 0; i < jump.getNumItems(); ++i)
        {
            // Ids are the card index plus one because a JUCE combo box keeps id 0 for "nothing
            // selected".
            EXPECT_EQ (jump.getItemId (i), i + 1);
            EXPECT_EQ (jump.getItemText (i), c.cards[(size_t) i].title);
        }
    }
}

// Two columns share the surface width less 36, for the margins of 12 and the gap of 12: (772 - 36)
// / 2 = 368, with the second column at 12 + 368 + 12 = 392. Full-width cards lose only the
// margins, 772 - 24 = 748.
TEST_F (EditorLayout, ColumnsFollowTheWindowWidth)
{
    // Small: viewport 784, content 776, surface 772, columns 368 wide at x 12 and 392.
    editor->setWindowSize (0);
    EXPECT_EQ (editor->getBounds().getWidth(), 800);
    expectSections (editor->getSections(), { { 12, 10, 748, 290, "01 / AMPLIFIER" }, { 12, 312, 748, 200, "02 / TONE STACK" },
                                             { 12, 524, 368, 240, "03 / GATE ENVELOPE" },
                                             { 392, 524, 368, 240, "04 / TUNER & LEVELS" } });

    // XLarge: viewport 1304, content 1296, surface 1292, columns 628 wide at x 12 and 652.
    editor->setWindowSize (3);
    editor->setPage (1);
    // Index 5 is the last card of page 1 and sits in the right column, so its x depends on the
    // left column's width as well.
    EXPECT_EQ (editor->getSections()[5].x, 652);
    EXPECT_EQ (editor->getSections()[5].width, 628);
    EXPECT_EQ (editor->getModuleSurface().getWidth(), 1292);
}

TEST_F (EditorLayout, WindowSizePresets)
{
    // Numbers outside 0 to 3 give the medium size, while getSizePreset still returns the number
    // passed in. Case 7 comes right after the largest size, so merely keeping the old size would
    // fail.
    const struct { int preset, width, height; } cases[] = {
        { 0, 800, 580 }, { 1, 960, 660 }, { 2, 1100, 760 }, { 3, 1320, 900 }, { 7, 960, 660 }, { -1, 960, 660 },
    };
    // A position away from the origin shows that a preset changes only the size and leaves the top
    // left corner where it was.
    editor->setTopLeftPosition (30, 40);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.preset);
        editor->setWindowSize (c.preset);
        EXPECT_EQ (editor->getBounds(), Rect (30, 40, c.width, c.height));
        EXPECT_EQ (editor->getSizePreset(), c.preset);
    }
}

TEST_F (EditorLayout, SizeChoiceResizesTheWindow)
{
    juce::ComboBox* sizeBox = nullptr;
    // The size box is recognised by its fourth entry among the editor's direct children.
    // getItemText gives an empty string for an index past the end, so shorter lists are passed
    // over.
    for (auto* child : editor->getChildren())
        if (auto* box = dynamic_cast<juce::ComboBox*> (child); box != nullptr && box->getItemText (3) == "XLarge")
            sizeBox = box;
    ASSERT_NE (sizeBox, nullptr);
    EXPECT_EQ (sizeBox->getText(), "Medium");

    // Ids are the preset plus one, so 4 selects preset 3. The synchronous notification runs the
    // change handler before the call returns, and the checks need no message loop.
    sizeBox->setSelectedId (4, juce::sendNotificationSync);
    EXPECT_EQ (editor->getBounds().getWidth(), 1320);
    EXPECT_EQ (editor->getBounds().getHeight(), 900);
    EXPECT_EQ (editor->getSizePreset(), 3);
    sizeBox->setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (editor->getSizePreset(), 0);
    EXPECT_EQ (editor->getBounds().getWidth(), 800);
}

TEST_F (EditorLayout, ShortPageFillsTheViewportWithoutScrollBar)
{
    // XLarge: the viewport is 780 high, taller than the Amp page's 778.
    editor->setWindowSize (3);
    // Window height less 120: 900 - 120 = 780. The surface is stretched by 2 pixels from 778 to
    // fill it, so nothing is left to scroll.
    EXPECT_EQ (editor->getViewport().getHeight(), 780);
    EXPECT_EQ (editor->getModuleSurface().getHeight(), 780);
    EXPECT_FALSE (editor->getViewport().getVerticalScrollBar().isVisible());

    editor->setPage (1);
    EXPECT_EQ (editor->getModuleSurface().getHeight(), 2248);
    EXPECT_TRUE (editor->getViewport().getVerticalScrollBar().isVisible());
}

TEST_F (EditorLayout, MeterZoneAtTheRightOfTheTunerCard)
{
    // Card "04 / TUNER & LEVELS" at (472, 524, 448, 240): inner area (486, 568, 420, 182); zone at x 832.
    EXPECT_EQ (editor->getInMeterBounds(), Rect (832, 568, 32, 155));
    EXPECT_EQ (editor->getOutMeterBounds(), Rect (874, 568, 32, 155));
    EXPECT_EQ (editor->tunerLevels.showTuner.getBounds(), Rect (486, 568, 346, 30));
    EXPECT_EQ (editor->tunerLevels.tunerNoteLabel.getBounds(), Rect (486, 608, 346, 75));
    EXPECT_EQ (editor->tunerLevels.tunerFrequencyLabel.getBounds(), Rect (486, 683, 346, 46));

    // Pages without the tuner card report empty meter bounds, for which drawLevelMeter paints
    // nothing.
    for (int page : { 1, 2 })
    {
        editor->setPage (page);
        EXPECT_TRUE (editor->getInMeterBounds().isEmpty());
        EXPECT_TRUE (editor->getOutMeterBounds().isEmpty());
    }
}

TEST_F (EditorLayout, RowsInsideCards)
{
    // "01 / AMPLIFIER": inner area (26, 54, 880, 232): two combo rows, then four knob cells 220 wide.
    EXPECT_EQ (editor->amplifier.engine.label.getBounds(), Rect (26, 54, 92, 32));
    EXPECT_EQ (editor->amplifier.engine.box.getBounds(), Rect (118, 54, 788, 32));
    EXPECT_EQ (editor->amplifier.ampType.box.getBounds(), Rect (118, 94, 788, 32));
    // Each knob is inset by 3 on both sides of its cell, 220 - 6 = 214, with a caption of 22 above
    // the slider. The fourth cell starts at 26 + 3 * 220 = 686, which puts the volume knob at x
    // 689.
    EXPECT_EQ (editor->amplifier.gate.label.getBounds(), Rect (29, 134, 214, 22));
    EXPECT_EQ (editor->amplifier.gate.slider.getBounds(), Rect (29, 156, 214, 111));
    EXPECT_EQ (editor->amplifier.volume.slider.getBounds(), Rect (689, 156, 214, 111));
    EXPECT_EQ (editor->amplifier.volume.slider.getTextBoxWidth(), 80);
    EXPECT_EQ (editor->amplifier.volume.slider.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);

    // "03 / GATE ENVELOPE": slider rows of 36 with gaps of 4, caption 96 wide.
    EXPECT_EQ (editor->gateEnvelope.attack.label.getBounds(), Rect (26, 568, 96, 36));
    EXPECT_EQ (editor->gateEnvelope.attack.slider.getBounds(), Rect (122, 568, 324, 36));
    // Fourth row: 568 + 3 * (36 + 4) = 688.
    EXPECT_EQ (editor->gateEnvelope.range.slider.getBounds(), Rect (122, 688, 324, 36));
    EXPECT_EQ (editor->gateEnvelope.range.slider.getSliderStyle(), juce::Slider::LinearHorizontal);
    EXPECT_EQ (editor->gateEnvelope.range.slider.getTextBoxWidth(), 74);

    // Tools, "PRESETS / SNAPSHOTS" at (472, 10, 448, 350): inner (486, 54, 420, 292); the factory "Load Preset"
    // button sits at the bottom, the list above it after a gap of 8.
    editor->setPage (2);
    EXPECT_EQ (editor->presets.captureA.getBounds(), Rect (486, 94, 136, 30));
    EXPECT_EQ (editor->presets.compareB.getBounds(), Rect (770, 94, 136, 30));
    EXPECT_EQ (editor->presets.factoryPresetsLabel.getBounds(), Rect (486, 174, 420, 22));
    // The list gets what is left between its caption and the button: from 174 + 22 = 196 to 316 -
    // 8 = 308, a height of 112.
    EXPECT_EQ (editor->presets.factoryList.getBounds(), Rect (486, 196, 420, 112));
    EXPECT_EQ (editor->presets.loadFactoryPreset.getBounds(), Rect (486, 316, 420, 30));

    // "LEVELS / STEREO / ANALYSIS" at (472, 372): the spectrum view takes the rest after a gap of 10.
    EXPECT_EQ (editor->getSpectrumAnalyzer()->getBounds(), Rect (486, 626, 420, 242));
}

TEST_F (EditorLayout, JumpToModuleScrollsTheCardBelowTheTop)
{
    editor->setPage (1);
    // The reference is kept across the page change below, so setPage must refill this box and not
    // replace it.
    auto& jump = editor->getJumpToModuleBox();
    jump.setSelectedId (3, juce::sendNotificationSync); // "DISTORTION" at y 762
    // The view stops 10 above the card, 762 - 10 = 752, leaving the same space over it as over the
    // first card.
    EXPECT_EQ (editor->getViewport().getViewPositionY(), 752);
    jump.setSelectedId (1, juce::sendNotificationSync); // a card at y 10 puts the view at the top
    EXPECT_EQ (editor->getViewport().getViewPositionY(), 0);
    jump.setSelectedId (6, juce::sendNotificationSync); // "PARAMETRIC EQ / TREMOLO" at y 1334
    EXPECT_EQ (editor->getViewport().getViewPositionY(), 1324);

    // A new page starts at its top, with its own cards in the list.
    editor->setPage (2);
    EXPECT_EQ (editor->getViewport().getViewPositionY(), 0);
    EXPECT_EQ (jump.getNumItems(), 8);
    // The selection has to be cleared with the old list: a combo box reports no change when the
    // same id and text are chosen again, and that jump would do nothing.
    EXPECT_EQ (jump.getSelectedId(), 0);

    // "RECORDING / WAV" at y 1258: the view stops at the end of the page, 1482 - 540.
    jump.setSelectedId (7, juce::sendNotificationSync);
    EXPECT_EQ (editor->getViewport().getViewPositionY(), 942);
}

TEST_F (EditorLayout, NarrowWindowNeverGivesNegativeSizes)
{
    // Sizes below every preset, set directly. The viewport's usual height, window height less 120,
    // would come to -30 for a window 90 high.
    for (const auto size : { juce::Point<int> (120, 90), juce::Point<int> (0, 0), juce::Point<int> (300, 200) })
        for (int page = 0; page < 3; ++page)
        {
            SCOPED_TRACE (juce::String (size.x) + "x" + juce::String (size.y) + " page " + juce::String (page));
            editor->setSize (size.x, size.y);
            editor->setPage (page);
            forEachDescendant (*editor, [] (juce::Component& component)
            {
                EXPECT_GE (component.getWidth(), 0);
                EXPECT_GE (component.getHeight(), 0);
            });

            // The header buttons never overlap one another.
            const juce::String captions[] = { "Amp", "FX", "Tools", "Audio Settings" };
            // Visits each pair once. A button squeezed to zero width passes, because JUCE's
            // intersects is false for empty rectangles.
            for (size_t i = 0; i < std::size (captions); ++i)
                for (size_t j = i + 1; j < std::size (captions); ++j)
                    EXPECT_FALSE (findComponent<juce::TextButton> (*editor, captions[i])->getBounds().intersects (
                        findComponent<juce::TextButton> (*editor, captions[j])->getBounds()));
        }
}

TEST_F (EditorLayout, OnlyTheCurrentPageIsVisible)
{
    const auto shownOnSurface = [this] (juce::Component& component)
    {
        // isVisible reads only the component's own flag, so the page switch has to set it on each
        // control; the parent check makes sure the control lies on the scrolling surface.
        return component.isVisible() && component.getParentComponent() == &editor->getModuleSurface();
    };

    EXPECT_TRUE (shownOnSurface (editor->amplifier.drive.slider));
    EXPECT_FALSE (shownOnSurface (editor->distortion.drive.slider));
    EXPECT_FALSE (shownOnSurface (editor->neuralAmp.blend.slider));
    // The flag matters beyond drawing: the lifecycle test for the spectrum expects the processor's
    // block to stay waiting while this view is hidden.
    EXPECT_FALSE (editor->getSpectrumAnalyzer()->isVisible());

    editor->setPage (1);
    EXPECT_FALSE (shownOnSurface (editor->amplifier.drive.slider));
    EXPECT_TRUE (shownOnSurface (editor->distortion.drive.slider));
    EXPECT_TRUE (shownOnSurface (editor->cabinet.headingLabel));
    // The heading is switched on with its page but gets no area, so the label itself shows
    // nothing.
    EXPECT_TRUE (editor->cabinet.headingLabel.getBounds().isEmpty());

    editor->setPage (2);
    EXPECT_TRUE (shownOnSurface (editor->neuralAmp.blend.slider));
    EXPECT_TRUE (shownOnSurface (editor->presets.factoryList));
    EXPECT_TRUE (editor->getSpectrumAnalyzer()->isVisible());
    EXPECT_FALSE (shownOnSurface (editor->distortion.drive.slider));
}

TEST_F (EditorLayout, TunerLabelsFollowShowTunerOnTheAmpPage)
{
    // The labels need both conditions, the toggle on and page 0 current. Leaving the page hides
    // them without losing the toggle, so coming back shows them again with no further click.
    auto& tuner = editor->tunerLevels;
    EXPECT_FALSE (tuner.tunerNoteLabel.isVisible());
    EXPECT_FALSE (tuner.tunerFrequencyLabel.isVisible());

    tuner.showTuner.setToggleState (true, juce::sendNotificationSync); // as a click: onClick runs
    EXPECT_TRUE (tuner.tunerNoteLabel.isVisible());
    EXPECT_TRUE (tuner.tunerFrequencyLabel.isVisible());

    editor->setPage (1);
    EXPECT_FALSE (tuner.tunerNoteLabel.isVisible());
    editor->setPage (0);
    EXPECT_TRUE (tuner.tunerNoteLabel.isVisible());
}
