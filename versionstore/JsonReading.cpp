#include "versionstore/JsonReading.h"

#include <nlohmann/json.hpp>

#include <cstring>
#include <limits>
#include <vector>

namespace tovir::versionstore
{
namespace
{
/** Builds the var tree from the parser's events with a stack of its own, and stops the parser as soon as an
    array or object would open past the limit or a value cannot be carried. */
class VarBuilder final : public nlohmann::json_sax<nlohmann::json>
{
public:
    explicit VarBuilder (int maxNestingToUse) : maxNesting (maxNestingToUse) {}

    juce::var takeResult() { return std::move (result); }

    bool null() override { return add ({}); }
    bool boolean (bool value) override { return add (value); }
    bool number_integer (number_integer_t value) override { return add (integer (value)); }

    bool number_unsigned (number_unsigned_t value) override
    {
        if (value <= (number_unsigned_t) std::numeric_limits<juce::int64>::max())
            return add (integer ((juce::int64) value));
        return add ((double) value);
    }

    bool number_float (number_float_t value, const string_t&) override { return add (value); }
    bool string (string_t& value) override { return canCarry (value) && add (toString (value)); }
    bool binary (binary_t&) override { return false; }

    bool key (string_t& name) override
    {
        if (name.empty() || ! canCarry (name))
            return false;
        open.back().key = toString (name);
        return true;
    }

    bool start_object (std::size_t) override { return openContainer (new juce::DynamicObject()); }
    bool start_array (std::size_t) override { return openContainer (juce::Array<juce::var>()); }
    bool end_object() override { return closeContainer(); }
    bool end_array() override { return closeContainer(); }

    bool parse_error (std::size_t, const std::string&, const nlohmann::json::exception&) override { return false; }

private:
    struct OpenContainer
    {
        juce::var container;
        juce::Identifier key; // of the object member whose value comes next
    };

    static juce::var integer (juce::int64 value)
    {
        if (value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max())
            return (int) value;
        return value;
    }

    // The parser has checked the UTF-8; only U+0000, which would end a juce::String, is left to refuse.
    static bool canCarry (const string_t& text) { return text.find ('\0') == string_t::npos; }
    static juce::String toString (const string_t& text) { return juce::String::fromUTF8 (text.data(), (int) text.size()); }

    bool openContainer (juce::var container)
    {
        if ((int) open.size() >= maxNesting)
            return false;
        open.push_back ({ std::move (container), {} });
        return true;
    }

    bool closeContainer()
    {
        auto closed = std::move (open.back().container);
        open.pop_back();
        return add (std::move (closed));
    }

    bool add (juce::var value)
    {
        if (open.empty())
            result = std::move (value);
        else if (auto* array = open.back().container.getArray())
            array->add (std::move (value));
        else
            open.back().container.getDynamicObject()->getProperties().set (open.back().key, std::move (value));
        return true;
    }

    const int maxNesting;
    std::vector<OpenContainer> open;
    juce::var result;
};
} // namespace

juce::var parseJsonNestedAtMost (const void* data, std::size_t size, int maxNesting)
{
    // The library takes a NUL byte outside a string for the end of the text and would leave the bytes after it
    // unread; inside a string it refuses one anyway.
    const auto* text = static_cast<const char*> (data);
    if (size > 0 && std::memchr (text, 0, size) != nullptr)
        return {};

    VarBuilder builder (maxNesting);
    if (! nlohmann::json::sax_parse (text, text + size, &builder, nlohmann::json::input_format_t::json, true, false))
        return {};
    return builder.takeResult();
}
} // namespace tovir::versionstore
