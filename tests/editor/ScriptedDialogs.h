#pragma once

#include "editor/EditorDialogs.h"

#include <deque>
#include <map>
#include <optional>
#include <vector>

namespace tovir::test
{
/** Dialogs that a test answers. Every request is recorded; file dialogs and questions stay open until the
    test answers them, the way a user would, and a new request on a file dialog closes the one that was open
    (its completion is then never called, as with the real dialogs). Share it with the editor through
    `ScriptedDialogs::Handle` so the test keeps its view after the editor has taken ownership. */
class ScriptedDialogs
{
public:
    struct OpenChooser
    {
        EditorDialogs::FileRequest request;
        EditorDialogs::FileCompletion completion;
    };

    struct Message
    {
        juce::MessageBoxIconType icon;
        juce::String title, message;
    };

    struct OpenQuestion
    {
        EditorDialogs::Question question;
        std::function<void (int)> completion;
    };

    struct OpenTextEntry
    {
        EditorDialogs::TextEntry entry;
        std::function<void (int, const juce::String&)> completion;
    };

    std::map<EditorDialogs::Chooser, OpenChooser> choosers;
    std::vector<EditorDialogs::FileRequest> fileRequests; // every request, in order
    std::vector<Message> messages;
    std::deque<OpenQuestion> questions;
    std::deque<OpenTextEntry> textEntries;

    bool isOpen (EditorDialogs::Chooser chooser) const { return choosers.count (chooser) != 0; }

    /** Answers the open file dialog with `file` (the empty file cancels it). False when none is open. */
    bool choose (EditorDialogs::Chooser chooser, const juce::File& file)
    {
        const auto open = choosers.find (chooser);
        if (open == choosers.end())
            return false;
        auto completion = std::move (open->second.completion);
        choosers.erase (open);
        completion (file);
        return true;
    }

    bool cancel (EditorDialogs::Chooser chooser) { return choose (chooser, {}); }

    /** Answers the oldest open question; false when none is open. */
    bool answer (int result)
    {
        if (questions.empty())
            return false;
        auto open = std::move (questions.front());
        questions.pop_front();
        open.completion (result);
        return true;
    }

    /** Answers the oldest open text entry; false when none is open. */
    bool enterText (int result, const juce::String& text)
    {
        if (textEntries.empty())
            return false;
        auto open = std::move (textEntries.front());
        textEntries.pop_front();
        open.completion (result, text);
        return true;
    }

    /** The editor's side: forwards to the script, which the test keeps alive beyond the editor. */
    class Handle final : public EditorDialogs
    {
    public:
        explicit Handle (ScriptedDialogs& scriptToUse) : script (scriptToUse) {}

        void chooseFile (Chooser chooser, const FileRequest& request, FileCompletion completion) override
        {
            script.fileRequests.push_back (request);
            script.choosers[chooser] = { request, std::move (completion) };
        }

        void showMessage (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message) override
        {
            script.messages.push_back ({ icon, title, message });
        }

        void ask (const Question& question, std::function<void (int)> completion) override
        {
            script.questions.push_back ({ question, std::move (completion) });
        }

        void askForText (const TextEntry& entry, std::function<void (int, const juce::String&)> completion) override
        {
            script.textEntries.push_back ({ entry, std::move (completion) });
        }

        ~Handle() override
        {
            // The editor is gone: its file dialogs close with it, as the real ones do.
            script.choosers.clear();
        }

    private:
        ScriptedDialogs& script;
    };

    std::unique_ptr<EditorDialogs> makeHandle() { return std::make_unique<Handle> (*this); }
};
} // namespace tovir::test
