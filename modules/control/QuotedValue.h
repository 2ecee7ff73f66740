#pragma once

#include "formats/Notation.h"

#include <string>

namespace ambrin {

// The text between the double quotes of an entry's value: true only when the value is a text
// in double quotes (at least two characters, the first and the last '"'); an unquoted value
// counts for nothing.
inline bool QuotedValue(const NotationNode* entry, std::string& text)
{
    const NotationNode* value = entry != nullptr ? entry->child(0) : nullptr;
    if (value == nullptr || value->text.size() < 2 || value->text.front() != '"' || value->text.back() != '"')
        return false;
    text = value->text.substr(1, value->text.size() - 2);
    return true;
}

} // namespace ambrin
