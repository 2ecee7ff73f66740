#pragma once

#include "formats/XmlReader.h"

#include <cstdint>
#include <string>

namespace ambrin {

// Reading the previous product generation's ".opatch" documents: XML whose root holds one
// element per setting (the tag is the key, the attribute "value" the value). They come from
// anywhere, so they are read by the bounded reader of formats/XmlReader.h: at most
// kMaxFileBytes, kMaxDepth levels, no declarations or entities beyond the predefined ones, in
// one pass over the bytes.
namespace previous_patch {

inline constexpr std::int64_t kMaxFileBytes = std::int64_t{16} * 1024 * 1024;
inline constexpr int kMaxDepth = 32;

// Parses the bytes into root: an error text, empty on success.
std::string ParseDocumentBytes(const void* data, std::size_t size, XmlElementNode& root);
// The regular file at path read (never waiting on a FIFO) and parsed: an error text, empty on
// success ("not a readable file", a size past kMaxFileBytes, or the reader's error).
std::string ReadDocument(const std::string& path, XmlElementNode& root);

// The decimal "value" of the root's first child with the tag, as far as it reads as a number
// (0 when it starts with none); the fallback when the child or its attribute is missing.
double XmlNumber(const XmlElementNode& root, const char* key, double fallback = 0.5);

// The settings as a value tree would give them, read from the root directly: the first child
// whose tag is the key, and of its attributes the first named "value", or "base64:value" when
// its text decodes as the framework's base-64 form of a block whose count fits the text (a
// "base64:value" that does not is an attribute of that whole name). As text: the value, or for
// binary data its base-64 text form; the fallback when absent. As an integer: the leading
// decimal of a text value, held to the int range (0 when absent, binary or no number). The
// -64 form looks up the key with "-64" appended.
std::string GetChildValueText(const XmlElementNode& root, const std::string& key, const std::string& fallback = {});
std::string GetChildValueText64(const XmlElementNode& root, const std::string& key, const std::string& fallback = {});
int GetChildValueInt(const XmlElementNode& root, const std::string& key);

} // namespace previous_patch

} // namespace ambrin
