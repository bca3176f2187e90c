#pragma once

#include <optional>
#include <string>
#include <string_view>

/** The framework's XML writer writes every character as a reference, "&#1;" as well as "&#246;", but XML 1.0
    forbids references to most control characters and to U+FFFE and U+FFFF, which a file name may hold: a state
    naming such a file would no longer load. Before parsing, each such reference becomes a stand-in the parser
    takes, and after parsing the stand-in becomes the character again, as XML 1.1 reads the controls.

    The stand-in is the noncharacter U+FDD0, which Unicode reserves for a program's internal use, followed by the
    character's decimal number and ';'. U+FDD0 itself, written as a reference or as it is, gets a stand-in too,
    so every U+FDD0 the parser gives back is one: nothing in a document can be mistaken for one. */
namespace forbiddenCharacterReferences
{
/** `utf8Text` with the stand-ins in place of the references in its content and attribute values, and of every
    U+FDD0; nothing when it holds neither, so that the text is parsed as it is. The result is at most three
    times as long. */
std::optional<std::string> replaceWithStandIns (std::string_view utf8Text);

/** Puts the characters back in a value or text that the parser read from a text with stand-ins. */
void restoreCharacters (std::string& parsed);
} // namespace forbiddenCharacterReferences
