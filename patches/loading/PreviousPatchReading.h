#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// Reading the previous product generation's ".opatch" documents: XML whose root holds one
// element per setting (the tag is the key, the attribute "value" the value). They come from
// anywhere, so the reader refuses what the framework's XML parser would act on beyond the
// document itself: a document type declaration or entity (expanded, or read from the files
// they name), more than a few levels of nesting (parsed recursively) and very large files.
namespace previous_patch {

inline constexpr std::int64_t kMaxFileBytes = std::int64_t{16} * 1024 * 1024;
inline constexpr int kMaxDepth = 32;

// The document element, or null when the text is refused or does not parse.
std::unique_ptr<juce::XmlElement> ParseDocument(const juce::String& text);
// The same over raw bytes, which must be valid UTF-8: the framework's strings step over a
// malformed sequence at the end of a text past its terminator.
std::unique_ptr<juce::XmlElement> ParseDocumentBytes(const void* data, std::size_t size);
// The file read and parsed; null when it cannot be read, is too large or is refused.
std::unique_ptr<juce::XmlElement> ReadDocument(const juce::File& file);

// The decimal "value" of the root's first child with the tag; the fallback when either is
// missing.
double XmlNumber(const juce::XmlElement& root, const char* key, double fallback = 0.5);

// The root as a value tree: a child's type is its tag, its properties its attributes; an
// attribute "base64:<name>" becomes binary data under <name> when its count fits its text and
// is left out otherwise.
juce::ValueTree SettingsTree(const juce::XmlElement& root);

// The "value" of the tree's first child of the type: as text (binary data as its base-64
// text form; the fallback when absent), or as an integer (0 when absent). The -64 form looks
// up the key with "-64" appended.
std::string GetChildValueText(const juce::ValueTree& tree, const std::string& key, const std::string& fallback = {});
std::string GetChildValueText64(const juce::ValueTree& tree, const std::string& key, const std::string& fallback = {});
int GetChildValueInt(const juce::ValueTree& tree, const std::string& key);

} // namespace previous_patch
