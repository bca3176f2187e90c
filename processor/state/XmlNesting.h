#pragma once

#include <string_view>

/** Whether XML text nests elements deeper than `limit`, found by one pass over the text without parsing it.
    The framework's XML reader, and what builds on its elements, recurse once per level: text from outside is
    checked with this before it is parsed, so that a file nested thousands of levels deep cannot exhaust the
    stack. Comments, CDATA, declarations and processing instructions do not nest; quoted attribute values may
    hold '>' and "/>". Errs towards counting too deep. */
bool xmlNestsDeeperThan (std::string_view text, int limit);
