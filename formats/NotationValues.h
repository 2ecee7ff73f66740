#pragma once

#include "formats/Notation.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// How readers take values out of a parsed notation tree. An entry's value is its first child;
// an entry counts for a reader when it has exactly one child (and, for integers and numbers,
// when that child is a number node). Lookups by name compare the whole name byte for byte and
// take the first entry that counts; entries of the right name that do not count are passed
// over. All of them accept a null node and then give the fallback.

namespace ambrin {

// The text without one pair of surrounding double quotes, when it is at least two characters
// long and starts and ends with one; otherwise the text unchanged.
std::string_view StripQuotes(std::string_view text) noexcept;

// A decimal integer at the start of text: leading white space, an optional sign, then digits
// up to the first character that is not a digit ("0.14" gives 0). Empty when there are no
// digits or the value lies outside the signed 32-bit range.
std::optional<std::int32_t> NotationTextToInt(std::string_view text) noexcept;

// A decimal number at the start of text (leading white space, a sign, digits, a point, an
// exponent), independent of the C locale. 0 when the text does not begin as a decimal number
// (including "inf" and "nan") or the value is out of range.
double NotationTextToDouble(std::string_view text) noexcept;

// The first child of node whose name equals name; null when there is none.
const NotationNode* FindChildNode(const NotationNode* node, std::string_view name) noexcept;

// The value text of one entry: its single child's text, with one pair of surrounding double
// quotes removed when strip is set. Empty when the entry has no child or several.
std::string GetEntryValue(const NotationNode* entry, bool strip = true);

// GetEntryValue of the first child named key that has exactly one child; empty when the key
// is empty or no child counts.
std::string GetNotationValue(const NotationNode* node, std::string_view key, bool strip = true);

// The integer of the first child named key whose value is a number node (a negative number is
// a word node and so reads as absent). fallback when none counts, or when that number's digits
// exceed the signed 32-bit range.
std::int32_t ReadIntChild(const NotationNode* node, std::string_view key, std::int32_t fallback);

// The number (as a double) of the first child named key whose value is a number node;
// fallback when none counts.
double GetNumberByKey(const NotationNode* node, std::string_view key, double fallback);

// The decimal value of the first child named key that has exactly one child of any kind (a
// word such as -0.5 included); a value that does not begin as a number reads as 0. fallback
// when none counts.
double ReadDecimalChild(const NotationNode* node, std::string_view key, double fallback);

} // namespace ambrin
