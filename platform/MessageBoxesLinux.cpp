#include "platform/MessageBoxes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>

#include <iostream>

#if ! JUCE_MODAL_LOOPS_PERMITTED
 #error "The message boxes wait for their answer in a modal loop: build with JUCE_MODAL_LOOPS_PERMITTED=1"
#endif

namespace tovir::platform
{
namespace
{
/** The framework ignores X protocol errors (it asks for window properties that not every window manager
    knows) but installs its handler only for its own application objects; without one, Xlib ends the
    process at the first error. */
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}

class LinuxMessageBoxes final : public MessageBoxes
{
public:
    void showError (const juce::String& title, const juce::String& text) override
    {
        if (! connectToDisplay())
        {
            printToStandardError (title, text);
            return;
        }
        juce::AlertWindow::show (juce::MessageBoxOptions()
                                     .withIconType (juce::MessageBoxIconType::WarningIcon)
                                     .withTitle (title)
                                     .withMessage (text)
                                     .withButton ("OK"));
    }

    bool askYesNo (const juce::String& title, const juce::String& text) override
    {
        if (! connectToDisplay())
        {
            // Nobody can answer: the careful answer is No.
            printToStandardError (title, text + " (answered No: there is no display to ask on)");
            return false;
        }
        // With two buttons the first returns 1 and the second, like Escape, returns 0.
        return juce::AlertWindow::show (juce::MessageBoxOptions()
                                            .withIconType (juce::MessageBoxIconType::QuestionIcon)
                                            .withTitle (title)
                                            .withMessage (text)
                                            .withButton ("Yes")
                                            .withButton ("No"))
            == 1;
    }

private:
    static void printToStandardError (const juce::String& title, const juce::String& text)
    {
        std::cerr << title << ": " << text << std::endl;
    }

    /** Starts the framework's windowing on first use, so that a run that shows nothing never connects to the
        display; false when there is no display to show boxes on. */
    bool connectToDisplay()
    {
        if (! displayChecked)
        {
            displayChecked = true;
            // Without DISPLAY the framework would still try ":0.0"; an unset variable means no display here.
            if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty())
            {
                windowing = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
                if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
                    windowing.reset();
                else
                    XSetErrorHandler (ignoreXError);
            }
        }
        return windowing != nullptr;
    }

    bool displayChecked = false;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> windowing;
};
} // namespace

std::unique_ptr<MessageBoxes> createMessageBoxes()
{
    return std::make_unique<LinuxMessageBoxes>();
}
} // namespace tovir::platform
