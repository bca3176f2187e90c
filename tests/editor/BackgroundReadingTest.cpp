/*
 * Checks that a slow picture read neither blocks the editor nor overrides what the user did after
 * it began. A reader that can be held up is handed to a real editor, and three ways of starting a
 * slow read are crossed with three ways of making it pointless. Each run first checks the window
 * while the read hangs, then ends it and checks the picture shown and that the read was cancelled
 * once.
 */
#include "EditorActionsTesting.h"
#include "editor/BackgroundImage.h"
#include "support/SlowReads.h"

using namespace tovir::test;

namespace
{
/** A processor and an editor opened on it whose background reader is slow for files named "slow...". */
struct ReadingEditor
{
    // `createTempFile` only picks an unused name, so the constructor has to create the folder.
    // `folder` must stay declared before the files derived from it.
    juce::File folder = juce::File::createTempFile ("backgroundReads");
    juce::File slow = folder.getChildFile ("slow.png"), good = folder.getChildFile ("good.png");
    SlowReads<tovir::reading::PictureResult> reads;
    QuarnAudioProcessor processor;
    ScriptedDialogs dialogs;
    // Declared last, because the editor uses the reader, the processor and the dialogs above.
    OpenEditor<> editor;

    ReadingEditor()
    {
        folder.createDirectory();
        juce::FileOutputStream out (good);
        // Only good.png is written; slow.png is just a name. The 64 x 48 size differs from both
        // the default picture and the 3 x 3 one below, so the size alone tells which is shown.
        juce::PNGImageFormat().writeImageToStream (juce::Image (juce::Image::RGB, 64, 48, true), out);
        reads.usual = tovir::reading::readPicture;
        // What a cancelled read gives must never be shown: its size tells it apart.
        reads.answer = [] { return tovir::reading::PictureResult { juce::Image (juce::Image::RGB, 3, 3, true), {} }; };
    }

    ~ReadingEditor()
    {
        // The editor goes first, while everything it uses is still alive.
        editor.reset();
        folder.deleteRecursively();
    }

    void open()
    {
        editor = OpenEditor<> (new QuarnAudioProcessorEditor (processor, dialogs.makeHandle(),
                                                              tovir::update::UpdateClient::builtInSettings(), reads.reader()));
    }
};

const auto defaultSize = [] { return backgroundImage::getDefault().getBounds(); };
} // namespace

TEST (BackgroundReading, TheWindowAnswersWhileAPictureIsReadAndTheNewestChoiceWins)
{
    struct Start
    {
        const char* what;
        std::function<void (ReadingEditor&)> start;
        const char* lineWhileRead; // names only the picture shown
    };
    // The first start stores the path before the editor exists; the third stores it afterwards and
    // gives the editor three timer intervals to notice. A chosen picture leaves the line naming
    // the picture still shown.
    const Start starts[] = {
        { "the stored picture at opening",
          [] (ReadingEditor& e)
          {
              e.processor.setBackgroundImagePath (e.slow.getFullPathName());
              e.open();
          },
          "Background: Loading slow.png" },
        { "a chosen picture",
          [] (ReadingEditor& e)
          {
              e.open();
              e.editor->setBackgroundImage (e.slow);
          },
          "Background: Default" },
        { "a picture a state names",
          [] (ReadingEditor& e)
          {
              e.open();
              e.processor.setBackgroundImagePath (e.slow.getFullPathName());
              runMessageLoop (3 * QuarnAudioProcessorEditor::timerIntervalMs);
          },
          "Background: Loading slow.png" },
    };
    struct End
    {
        const char* what;
        std::function<void (ReadingEditor&)> end;
        juce::Rectangle<int> shown; // the picture shown afterwards, when the editor is still open
    };
    // The rectangle for closing is never compared, since no editor is left to ask.
    const End ends[] = {
        { "a newer choice", [] (ReadingEditor& e) { e.editor->setBackgroundImage (e.good); }, { 0, 0, 64, 48 } },
        { "clearing the background", [] (ReadingEditor& e) { e.editor->clearBackground(); }, defaultSize() },
        { "closing the editor", [] (ReadingEditor& e) { e.editor.reset(); }, {} },
    };

    for (const auto& start : starts)
        for (const auto& end : ends)
        {
            SCOPED_TRACE (juce::String (start.what) + ", then " + end.what);
            ReadingEditor e;
            start.start (e);
            // The next action must meet a read already under way, or there would be nothing to
            // cancel.
            ASSERT_TRUE (e.reads.waitUntilStarted (1));

            // The read blocks, yet the window answers clicks and keeps the picture it had.
            auto* toolsPage = findComponent<juce::TextButton> (*e.editor, "Tools");
            ASSERT_NE (toolsPage, nullptr);
            toolsPage->triggerClick();
            // `triggerClick` only posts the click, so the page changes once messages are handled.
            runMessageLoop (3 * QuarnAudioProcessorEditor::timerIntervalMs);
            EXPECT_EQ (e.editor->getCurrentPage(), 2);
            EXPECT_EQ (e.editor->getBackgroundImage().getBounds(), defaultSize());
            EXPECT_TRUE (e.editor->isReadingBackground());
            EXPECT_EQ (e.editor->midiAppearance.backgroundLabel.getText(), start.lineWhileRead);
            EXPECT_EQ (e.reads.cancelled.load(), 0);

            end.end (e);
            if (e.editor != nullptr)
            {
                ASSERT_TRUE (runMessageLoopUntil ([&e] { return ! e.editor->isReadingBackground(); }, 60 * 1000));
                // The extra intervals give a late result from the cancelled read time to arrive;
                // if it were shown, the size would be 3 x 3.
                runMessageLoop (3 * QuarnAudioProcessorEditor::timerIntervalMs);
                EXPECT_EQ (e.editor->getBackgroundImage().getBounds(), end.shown);
            }
            EXPECT_EQ (e.reads.cancelled.load(), 1);
            // After closing, no messages run before this check, so the read must have ended by the
            // time the editor is gone.
            EXPECT_EQ (e.reads.unfinished.load(), 0);
            EXPECT_TRUE (e.dialogs.messages.empty());
        }
}
