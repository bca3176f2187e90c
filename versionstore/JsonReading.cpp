#include "versionstore/JsonReading.h"

#include <nlohmann/json.hpp>

namespace tovir::versionstore
{
namespace
{
/** Accepts every JSON value and stops the parser as soon as an array or object would open past the limit. */
class NestingLimit final : public nlohmann::json_sax<nlohmann::json>
{
public:
    explicit NestingLimit (int maxNestingToUse) : maxNesting (maxNestingToUse) {}

    bool null() override { return true; }
    bool boolean (bool) override { return true; }
    bool number_integer (number_integer_t) override { return true; }
    bool number_unsigned (number_unsigned_t) override { return true; }
    bool number_float (number_float_t, const string_t&) override { return true; }
    bool string (string_t&) override { return true; }
    bool binary (binary_t&) override { return true; }
    bool key (string_t&) override { return true; }

    bool start_object (std::size_t) override { return open(); }
    bool end_object() override { return close(); }
    bool start_array (std::size_t) override { return open(); }
    bool end_array() override { return close(); }

    bool parse_error (std::size_t, const std::string&, const nlohmann::json::exception&) override { return false; }

private:
    bool open() { return ++depth <= maxNesting; }
    bool close() { --depth; return true; }

    const int maxNesting;
    int depth = 0;
};
} // namespace

juce::var parseJsonNestedAtMost (const juce::String& text, int maxNesting)
{
    // The framework's reader gets exactly the bytes that were checked.
    const auto* utf8 = text.toRawUTF8();
    NestingLimit limit (maxNesting);
    if (! nlohmann::json::sax_parse (utf8, utf8 + text.getNumBytesAsUTF8(), &limit, nlohmann::json::input_format_t::json,
                                     true, false))
        return {};

    juce::var parsed;
    if (juce::JSON::parse (text, parsed).failed())
        return {};
    return parsed;
}
} // namespace tovir::versionstore
