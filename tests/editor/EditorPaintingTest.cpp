#include "EditorTesting.h"
#include "ScriptedDialogs.h"
#include "editor/EditorLayout.h"
#include "reading/BitmapDecoding.h"
#include "reading/PictureFile.h"
#include "support/LargePictures.h"
#include "support/OfflineRender.h"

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

TEST (EditorBackgroundPainting, APictureSentAtTheSizeTheWindowShowsLooksTheSameAtEveryWindowSize)
{
    // The reader cuts and scales a large picture to what the window shows: the window must look as it did with
    // the whole picture, at every size (the cut and scaled one is the sharper where the whole one was drawn
    // far below its size: the window draws with interpolation, without averaging).
    namespace pictures = tovir::test::largePictures;
    const juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    for (const auto [width, height] : { std::pair { 5000, 2000 }, { 1600, 5000 }, { 4000, 3000 } })
    {
        SCOPED_TRACE (juce::String (width) + " x " + juce::String (height));
        const auto file = folder.getFile().getChildFile ("large.png");
        const auto bytes = pictures::png (width, height, false);
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        const auto whole = bitmapDecoding::decodePng (bytes.getData(), bytes.getSize(), pictureFitting::Fitting::whole);
        const auto sent = pictureFile::read (file).image;
        ASSERT_NE (sent.getBounds(), whole.getBounds());

        std::vector<juce::Image> shots[2];
        for (size_t which = 0; which < 2; ++which)
        {
            const auto picture = which == 0 ? whole : sent;
            QuarnAudioProcessor processor;
            ScriptedDialogs dialogs;
            const auto reader = [picture] (const juce::File&, const std::atomic<bool>&) { return tovir::reading::PictureResult { picture, {} }; };
            OpenEditor<> editor (new QuarnAudioProcessorEditor (processor, dialogs.makeHandle(),
                                                                tovir::update::UpdateClient::builtInSettings(), reader));
            editor->setBackgroundImage (file);
            ASSERT_TRUE (runMessageLoopUntil ([&] { return editor->getBackgroundImage().getBounds() == picture.getBounds(); }, 60 * 1000));
            for (int preset = 0; preset < (int) editorLayout::windowSizes.size(); ++preset)
            {
                editor->setWindowSize (preset);
                shots[which].push_back (editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f));
            }
        }

        for (size_t preset = 0; preset < shots[0].size(); ++preset)
        {
            SCOPED_TRACE (editorLayout::windowSizes[preset].width);
            const juce::Image::BitmapData before (shots[0][preset], juce::Image::BitmapData::readOnly);
            const juce::Image::BitmapData after (shots[1][preset], juce::Image::BitmapData::readOnly);
            ASSERT_EQ (before.width, after.width);
            double total = 0.0;
            std::int64_t far = 0;
            for (int y = 0; y < before.height; ++y)
                for (int x = 0; x < before.width; ++x)
                {
                    const auto a = before.getPixelColour (x, y), b = after.getPixelColour (x, y);
                    const auto difference = std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                                        std::abs (a.getBlue() - b.getBlue()) });
                    total += difference;
                    far += difference > 8 ? 1 : 0;
                }
            const auto pixels = (double) before.width * before.height;
            EXPECT_LT (total / pixels, 1.0);
            EXPECT_LT ((double) far / pixels, 0.02);
        }
    }
}
