#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** The windows the editor opens beside itself: file dialogs, message boxes, questions and the preset-name
    entry. The editor opens them only through this object, so that a test can see what was asked and give
    the answers. All of them are asynchronous: a request returns at once and its completion runs later on the
    message thread. Completions may outlive the editor and must check that it still exists. */
class EditorDialogs
{
public:
    /** The editor's file dialogs, and the standalone window's for its state files. Each has at most one dialog
        open: a new request on the same one closes the dialog that was open, whose completion is then never
        called. */
    enum class Chooser { impulse, preset, background, model, recording, state };

    struct FileRequest
    {
        juce::String title;
        juce::File initialFile;
        juce::String patterns; // e.g. "*.png;*.jpg"
        int flags = 0;         // juce::FileBrowserComponent::FileChooserFlags
    };

    /** Receives the chosen file, or the empty file when the dialog was cancelled. */
    using FileCompletion = std::function<void (const juce::File&)>;

    /** A question with two buttons; the completion receives 1 for the first, 0 for the second or when the
        window was closed. */
    struct Question
    {
        juce::MessageBoxIconType icon = juce::MessageBoxIconType::QuestionIcon;
        juce::String title, message, firstButton, secondButton;
    };

    /** A window with one text field, such as the preset-name entry; the completion receives the result of the
        button that closed it (1 for the first, 0 for the second, Escape or closing) and the field's text. */
    struct TextEntry
    {
        juce::String title, message, fieldName, initialText, fieldLabel, firstButton, secondButton;
    };

    virtual ~EditorDialogs() = default;

    virtual void chooseFile (Chooser, const FileRequest&, FileCompletion) = 0;
    virtual void showMessage (juce::MessageBoxIconType, const juce::String& title, const juce::String& message) = 0;
    virtual void ask (const Question&, std::function<void (int)> completion) = 0;
    virtual void askForText (const TextEntry&, std::function<void (int, const juce::String&)> completion) = 0;
};

/** The real windows: the system's native file dialogs and the framework's alert windows. */
std::unique_ptr<EditorDialogs> makeNativeEditorDialogs();
