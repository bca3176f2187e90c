#pragma once

// Message boxes that record what was shown and answer questions as the test says.

#include "platform/MessageBoxes.h"

#include <ostream>
#include <vector>

namespace tovir::testing
{
struct Message
{
    juce::String title, text;
    bool operator== (const Message&) const = default;
    friend std::ostream& operator<< (std::ostream& out, const Message& m) { return out << m.title << ": " << m.text; }
};

class FakeMessageBoxes final : public platform::MessageBoxes
{
public:
    void showError (const juce::String& title, const juce::String& text) override { errors.push_back ({ title, text }); }

    bool askYesNo (const juce::String& title, const juce::String& text) override
    {
        questions.push_back ({ title, text });
        return answer;
    }

    bool answer = false;
    std::vector<Message> errors, questions;
};
} // namespace tovir::testing
