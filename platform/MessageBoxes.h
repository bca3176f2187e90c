#pragma once

// Message boxes of a program without a window of its own (the installer and the launcher): MessageBoxW with
// no owner window on Windows. An interface, so that tests can answer the questions themselves.

#include <juce_core/juce_core.h>

#include <memory>

namespace tovir::platform
{
class MessageBoxes
{
public:
    virtual ~MessageBoxes() = default;

    /** Shows `text` under `title` with the error icon and an OK button (MB_ICONERROR); returns when the
        user has dismissed it. */
    virtual void showError (const juce::String& title, const juce::String& text) = 0;

    /** Asks `text` under `title` with the question icon and the buttons Yes and No (MB_ICONQUESTION with
        MB_YESNO); true only when the answer is Yes. */
    virtual bool askYesNo (const juce::String& title, const juce::String& text) = 0;
};

/** The system's message boxes. On Linux: the framework's alert windows when a display can be opened (the
    first box connects to it), otherwise the texts on standard error, where every question is answered No. */
std::unique_ptr<MessageBoxes> createMessageBoxes();
} // namespace tovir::platform
