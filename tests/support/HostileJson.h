#pragma once

#include <cstddef>
#include <string>

/** JSON texts built to cost a reader as much time or memory as their size allows: many small values, many
    distinct keys, deep nesting. Shared by the tests of every JSON reader and by measurements of them. */
namespace tovir::testing::hostileJson
{
/** `count` copies of `text`. */
inline std::string repeated (const std::string& text, std::size_t count)
{
    std::string result;
    result.reserve (text.size() * count);
    for (std::size_t i = 0; i < count; ++i)
        result += text;
    return result;
}

/** An array of `count` copies of the JSON value `element`: "[e,e,...]". */
inline std::string arrayOf (const std::string& element, std::size_t count)
{
    if (count == 0)
        return "[]";
    return "[" + element + repeated ("," + element, count - 1) + "]";
}

/** "[{},{},...]": each empty object is a container of its own for two bytes of text. */
inline std::string manyEmptyObjects (std::size_t count) { return arrayOf ("{}", count); }

/** "[[],[],...]" */
inline std::string manyEmptyArrays (std::size_t count) { return arrayOf ("[]", count); }

/** "[0,0,...]": the cheapest values there are. */
inline std::string manyNumbers (std::size_t count) { return arrayOf ("0", count); }

/** "[\"\",\"\",...]" */
inline std::string manyEmptyStrings (std::size_t count) { return arrayOf ("\"\"", count); }

/** One object of `count` members with distinct keys, each key the member's number in hexadecimal, each value
    `value`: {"0":0,"1":0,...}. */
inline std::string manyMembers (std::size_t count, const std::string& value = "0")
{
    static const char digits[] = "0123456789abcdef";
    std::string result = "{";
    for (std::size_t i = 0; i < count; ++i)
    {
        std::string key;
        for (auto rest = i;; rest /= 16)
        {
            key.insert (key.begin(), digits[rest % 16]);
            if (rest < 16)
                break;
        }
        result += (i == 0 ? "\"" : ",\"") + key + "\":" + value;
    }
    return result + "}";
}

/** `levels` arrays inside each other, closed: "[[[...]]]". */
inline std::string nestedArrays (std::size_t levels) { return repeated ("[", levels) + repeated ("]", levels); }
} // namespace tovir::testing::hostileJson
