#include "EditorTesting.h"

using namespace tovir::test;

namespace
{
/** One meter of 32 x 155 drawn at (4, 4) on a transparent image: inner area x 8..31, y 8..154 (147 high). */
juce::Image drawMeter (float level)
{
    juce::Image image (juce::Image::ARGB, 40, 170, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    QuarnAudioProcessorEditor::drawLevelMeter (g, { 4, 4, 32, 155 }, level, "IN");
    return image;
}

struct MeterCase
{
    float level;
    juce::uint32 barColour; // at the bottom of the inner area
    juce::uint32 topColour; // at the top of the inner area
};

// Yellow from a fill of 67 of the 147 inner pixels (level 0.4524), red from 111 (level 0.7517).
const MeterCase meterCases[] = {
    { 0.0f, 0xff696969, 0xff696969 },  { 0.3f, 0xff32cd32, 0xff696969 },  { 0.452f, 0xff32cd32, 0xff696969 },
    { 0.46f, 0xffffff00, 0xff696969 }, { 0.75f, 0xffffff00, 0xff696969 }, { 0.76f, 0xffff0000, 0xff696969 },
    { 1.0f, 0xffff0000, 0xffff0000 },  { 1.2f, 0xffff0000, 0xffff0000 },  { -0.5f, 0xff696969, 0xff696969 },
    { std::numeric_limits<float>::quiet_NaN(), 0xff696969, 0xff696969 },
};
} // namespace

TEST (EditorPainting, LevelMeterColourFollowsTheFillHeight)
{
    for (const auto& c : meterCases)
    {
        SCOPED_TRACE (c.level);
        const auto image = drawMeter (c.level);
        EXPECT_EQ (image.getPixelAt (20, 152).getARGB(), c.barColour);
        EXPECT_EQ (image.getPixelAt (20, 10).getARGB(), c.topColour);
        EXPECT_EQ (image.getPixelAt (2, 80).getAlpha(), 0); // nothing outside the body
    }
}

TEST (EditorPainting, EmptyMeterBoundsDrawNothing)
{
    juce::Image image (juce::Image::ARGB, 20, 20, true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        QuarnAudioProcessorEditor::drawLevelMeter (g, {}, 1.0f, "IN");
        QuarnAudioProcessorEditor::drawLevelMeter (g, { 2, 2, 0, 10 }, 1.0f, "IN");
    }
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0);
}

TEST (EditorPainting, EmblemFillsItsDesignSquare)
{
    juce::Image image (juce::Image::ARGB, 64, 64, true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        QuarnAudioProcessorEditor::drawEmblem (g, { 0.0f, 0.0f, 64.0f, 64.0f }, juce::Colours::white);
    }
    EXPECT_EQ (image.getPixelAt (32, 5).getAlpha(), 255);  // body, just under the top point
    EXPECT_EQ (image.getPixelAt (32, 45).getAlpha(), 255); // stem
    EXPECT_EQ (image.getPixelAt (32, 20).getAlpha(), 0);   // the notch above the stem
    EXPECT_EQ (image.getPixelAt (2, 2).getAlpha(), 0);
}

using EditorSurfacePainting = EditorFixture;

TEST_F (EditorSurfacePainting, BackgroundStaysPutWhileTheCardsScroll)
{
    // The picture drawn behind the cards lines up with the editor's own, whatever the scroll position: compare
    // a point left of the cards, which shows only background and overlay.
    editor->setPage (1);
    const auto editorShot = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    for (const int scroll : { 0, 400, 1200 })
    {
        SCOPED_TRACE (scroll);
        editor->getViewport().setViewPosition (0, scroll);
        const auto shot = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        // x 12 in the editor is x 4 on the surface: left of the first column, no card there.
        for (const int y : { 200, 400, 600 })
        {
            const auto a = editorShot.getPixelAt (12, y), b = shot.getPixelAt (12, y);
            EXPECT_NEAR (a.getRed(), b.getRed(), 2);
            EXPECT_NEAR (a.getGreen(), b.getGreen(), 2);
            EXPECT_NEAR (a.getBlue(), b.getBlue(), 2);
        }
    }
}

TEST_F (EditorSurfacePainting, CurrentPageIsMarkedUnderItsButton)
{
    const juce::Colour accent { 0xffd45a3e };
    for (const int page : { 0, 1, 2 })
    {
        editor->setPage (page);
        const auto shot = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        // The buttons are 82 wide at x 182, 270, 358 and end at y 57; the mark is 2 high at y 60.
        for (int button = 0; button < 3; ++button)
            EXPECT_EQ (shot.getPixelAt (182 + 88 * button + 41, 60) == accent, button == page) << page << " " << button;
    }
}
