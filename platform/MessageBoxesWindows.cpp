#include "platform/MessageBoxes.h"

#ifndef NOMINMAX
 #define NOMINMAX
#endif
#include <windows.h>

namespace tovir::platform
{
namespace
{
/** The system's message boxes, with no owner window: the installer and the launcher have none. */
class WindowsMessageBoxes final : public MessageBoxes
{
public:
    void showError (const juce::String& title, const juce::String& text) override
    {
        ::MessageBoxW (nullptr, text.toWideCharPointer(), title.toWideCharPointer(), MB_ICONERROR);
    }

    bool askYesNo (const juce::String& title, const juce::String& text) override
    {
        // A box that cannot be shown returns 0: no answer is not a Yes.
        return ::MessageBoxW (nullptr, text.toWideCharPointer(), title.toWideCharPointer(), MB_ICONQUESTION | MB_YESNO)
            == IDYES;
    }
};
} // namespace

std::unique_ptr<MessageBoxes> createMessageBoxes()
{
    return std::make_unique<WindowsMessageBoxes>();
}
} // namespace tovir::platform
