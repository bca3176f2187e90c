#include "editor/EditorDialogs.h"

#include <array>

namespace
{
/** An alert window whose text field takes the keyboard focus whenever the window does, so that typing right
    after it opens goes into the field. The framework's alert window hands the focus to its first button
    instead, where typing goes nowhere. */
class TextEntryWindow final : public juce::AlertWindow
{
public:
    TextEntryWindow (const juce::String& title, const juce::String& message, const juce::String& fieldName)
        : juce::AlertWindow (title, message, juce::MessageBoxIconType::NoIcon), field (fieldName)
    {
    }

    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override
    {
        return std::make_unique<FieldFirst> (getTextEditor (field));
    }

private:
    struct FieldFirst final : public juce::KeyboardFocusTraverser
    {
        explicit FieldFirst (juce::Component* entryField) : textField (entryField) {}

        juce::Component* getDefaultComponent (juce::Component* parent) override
        {
            if (textField != nullptr && textField->isShowing())
                return textField;
            return juce::KeyboardFocusTraverser::getDefaultComponent (parent);
        }

        juce::Component::SafePointer<juce::Component> textField;
    };

    juce::String field;
};

class NativeEditorDialogs final : public EditorDialogs
{
public:
    void chooseFile (Chooser chooser, const FileRequest& request, FileCompletion completion) override
    {
        // Replacing the chooser closes its dialog; the framework then never calls its completion.
        auto& slot = choosers[(size_t) chooser];
        slot = std::make_unique<juce::FileChooser> (request.title, request.initialFile, request.patterns, true);
        slot->launchAsync (request.flags, [completion = std::move (completion)] (const juce::FileChooser& fc)
        {
            completion (fc.getResult());
        });
    }

    void showMessage (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message) override
    {
        juce::AlertWindow::showMessageBoxAsync (icon, title, message);
    }

    void ask (const Question& question, std::function<void (int)> completion) override
    {
        // With two buttons the framework's alert window returns 1 for the first and 0 for the second.
        const auto options = juce::MessageBoxOptions().withIconType (question.icon).withTitle (question.title)
                                 .withMessage (question.message)
                                 .withButton (question.firstButton).withButton (question.secondButton);
        juce::AlertWindow::showAsync (options, std::move (completion));
    }

    void askForText (const TextEntry& entry, std::function<void (int, const juce::String&)> completion) override
    {
        auto* window = new TextEntryWindow (entry.title, entry.message, entry.fieldName);
        window->addTextEditor (entry.fieldName, entry.initialText, entry.fieldLabel);
        window->addButton (entry.firstButton, 1, juce::KeyPress (juce::KeyPress::returnKey));
        window->addButton (entry.secondButton, 0, juce::KeyPress (juce::KeyPress::escapeKey));

        // The window deletes itself once dismissed, after the callback has read its field.
        window->enterModalState (true, juce::ModalCallbackFunction::create (
            [window, fieldName = entry.fieldName, completion = std::move (completion)] (int result)
            {
                completion (result, window->getTextEditorContents (fieldName));
            }), true);
    }

private:
    std::array<std::unique_ptr<juce::FileChooser>, 6> choosers;
};
} // namespace

std::unique_ptr<EditorDialogs> makeNativeEditorDialogs()
{
    return std::make_unique<NativeEditorDialogs>();
}
