// The real windows behind the editor's dialogs, on the test run's display.

#include "EditorTesting.h"

#include "editor/EditorDialogs.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
using tovir::test::runMessageLoop;

TEST (NativeEditorDialogs, TypingRightAfterTheNameEntryOpensGoesIntoItsField)
{
    const auto dialogs = makeNativeEditorDialogs();
    std::optional<std::pair<int, juce::String>> answer;
    dialogs->askForText ({ "Save Preset", "Enter preset name", "presetName", "MyPreset", "Name:", "Save", "Cancel" },
                         [&answer] (int result, const juce::String& text) { answer = std::pair { result, text }; });

    auto* window = dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
    ASSERT_NE (window, nullptr);
    auto* field = window->getTextEditor ("presetName");
    ASSERT_NE (field, nullptr);

    // The window opens: the messages it posted itself are handled, and the display focuses it once it has
    // mapped it. Other test programs share the display and may take its focus meanwhile, as another program's
    // window would: the window is brought to the front again each second, as a click would. A generous bound
    // only so that a display that never focuses it fails the test instead of hanging it.
    runMessageLoop (100);
    for (int step = 1; step <= 600 && ! window->hasKeyboardFocus (true); ++step)
    {
        runMessageLoop (50);
        if (step % 20 == 0 && ! window->hasKeyboardFocus (true))
            window->toFront (true);
    }
    EXPECT_TRUE (field->hasKeyboardFocus (false));

    // The keys the display delivers to the window go to the component with the focus.
    auto* peer = window->getPeer();
    ASSERT_NE (peer, nullptr);
    for (const auto character : juce::String ("Lead"))
        peer->handleKeyPress (juce::KeyPress ((int) character, juce::ModifierKeys(), character));
    peer->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
    for (int step = 0; step < 600 && ! answer.has_value(); ++step)
        runMessageLoop (50);

    ASSERT_TRUE (answer.has_value());
    EXPECT_EQ (answer->first, 1);
    EXPECT_EQ (answer->second, "Lead"); // the proposal was selected, so typing replaced it
}
} // namespace
