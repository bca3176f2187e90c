/*
 * Puts the message boxes through both situations a program can meet. With no usable display, the
 * texts are caught from standard error and a question must come back as no. With a display, the
 * call blocks in a modal alert window, so an AlertAnswerer is set up beforehand. Its timer fires
 * from the message loop that the window keeps running, notes what is shown and presses the button.
 */
#include "platform/MessageBoxes.h"
#include "support/SystemTesting.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace
{
using tovir::platform::createMessageBoxes;
using tovir::testing::ScopedEnvironmentVariable;

TEST (MessageBoxes, WithoutADisplayTextsGoToStandardErrorAndQuestionsAreAnsweredNo)
{
    // Unset, empty, and naming a display that cannot be opened.
    for (const auto& display : { std::optional<juce::String>(), std::optional<juce::String> (""),
                                 std::optional<juce::String> (":4095") })
    {
        // Set before the boxes are made, so this round's value counts whether the display is
        // looked up at creation or at the first call.
        const ScopedEnvironmentVariable variable ("DISPLAY", display);
        const auto boxes = createMessageBoxes();

        ::testing::internal::CaptureStderr();
        boxes->showError ("Tovir", "Cannot start Tovir.");
        const bool answer = boxes->askYesNo ("Tovir rollback", "Switch the Tovir shortcut to the previous version?");
        const auto printed = ::testing::internal::GetCapturedStderr();

        const auto name = display.value_or ("(unset)");
        EXPECT_FALSE (answer) << name;
        EXPECT_NE (printed.find ("Tovir: Cannot start Tovir.\n"), std::string::npos) << name << ": " << printed;
        EXPECT_NE (printed.find ("Tovir rollback: Switch the Tovir shortcut to the previous version?"), std::string::npos)
            << name << ": " << printed;
    }
}

/** Answers the next alert window by pressing one of its buttons, as a user would, once it is on screen. */
class AlertAnswerer final : private juce::Timer
{
public:
    // The timer must already run when the box is opened, since the test's own code is held until
    // the box is answered.
    explicit AlertAnswerer (juce::String buttonText) : button (std::move (buttonText)) { startTimer (20); }

    juce::String title;
    juce::StringArray buttons;

private:
    void timerCallback() override
    {
        // Null both when nothing is modal yet and when the modal component is no alert window;
        // either way the next tick, 20 ms later, looks again.
        auto* alert = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
        if (alert == nullptr)
            return;
        // One object answers one alert. Stopping before the click keeps a later tick from listing
        // the buttons twice.
        stopTimer();
        title = alert->getName();
        for (auto* child : alert->getChildren())
            if (auto* textButton = dynamic_cast<juce::TextButton*> (child))
                buttons.add (textButton->getButtonText());
        // triggerClick only posts the click, so this callback returns before the window closes. If
        // no button has the wanted text, nothing is pressed and the window stays open.
        for (auto* child : alert->getChildren())
            if (auto* textButton = dynamic_cast<juce::TextButton*> (child); textButton != nullptr && textButton->getButtonText() == button)
                textButton->triggerClick();
    }

    const juce::String button;
};

TEST (MessageBoxes, WithADisplayAlertWindowsAskTheUser)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no display (the suite runs under xvfb-run)";

    const juce::ScopedJuceInitialiser_GUI windowing;
    const auto boxes = createMessageBoxes();

    struct Case { const char* press; bool answer; };
    for (const auto& c : { Case { "Yes", true }, Case { "No", false } })
    {
        AlertAnswerer answerer (c.press);
        EXPECT_EQ (boxes->askYesNo ("Tovir rollback", "Switch?"), c.answer) << c.press;
        EXPECT_EQ (answerer.title, "Tovir rollback");
        EXPECT_EQ (answerer.buttons, juce::StringArray ("Yes", "No"));
    }

    AlertAnswerer answerer ("OK");
    ::testing::internal::CaptureStderr();
    boxes->showError ("Tovir", "Cannot start Tovir.");
    EXPECT_EQ (::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ (answerer.title, "Tovir");
    EXPECT_EQ (answerer.buttons, juce::StringArray ("OK"));
}
} // namespace
