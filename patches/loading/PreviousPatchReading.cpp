#include "patches/loading/PreviousPatchReading.h"

#include "platform/Base64Block.h"

#include <algorithm>
#include <cstring>

namespace previous_patch {

namespace {

// Whether the text is free of declarations and nests no deeper than kMaxDepth. Markup inside
// comments, character data, processing instructions and quoted attribute values is skipped.
bool IsPlainDocument(const juce::String& text)
{
    const juce::String::CharPointerType start = text.getCharPointer();
    int depth = 0;
    for (juce::String::CharPointerType p = start; !p.isEmpty();)
    {
        if (*p != '<')
        {
            ++p;
            continue;
        }
        const auto skipPast = [&p](const char* end) {
            const int found = p.indexOf(juce::CharPointer_ASCII(end));
            if (found < 0)
                return false;
            p += found + static_cast<int>(std::strlen(end));
            return true;
        };
        if (p.compareUpTo(juce::CharPointer_ASCII("<!--"), 4) == 0)
        {
            if (!skipPast("-->"))
                return true; // unterminated: the parser refuses it
            continue;
        }
        if (p.compareUpTo(juce::CharPointer_ASCII("<![CDATA["), 9) == 0)
        {
            if (!skipPast("]]>"))
                return true;
            continue;
        }
        if (p.compareUpTo(juce::CharPointer_ASCII("<?"), 2) == 0)
        {
            if (!skipPast("?>"))
                return true;
            continue;
        }
        if (p.compareUpTo(juce::CharPointer_ASCII("<!"), 2) == 0)
            return false; // DOCTYPE, ENTITY and every other declaration
        const bool closing = p[1] == '/';
        if (!closing && ++depth > kMaxDepth)
            return false;
        // To the tag's end, past quoted attribute values.
        juce::juce_wchar quote = 0;
        juce::juce_wchar previous = 0;
        ++p;
        for (; !p.isEmpty(); ++p)
        {
            const juce::juce_wchar c = *p;
            if (quote != 0)
            {
                if (c == quote)
                    quote = 0;
            }
            else if (c == '"' || c == '\'')
                quote = c;
            else if (c == '>')
                break;
            previous = c;
        }
        if (p.isEmpty())
            return true;
        ++p;
        if (closing || previous == '/')
            depth = std::max(0, depth - 1);
    }
    return true;
}

// Attributes "base64:<name>" whose claimed size does not fit their text are removed, through
// the whole tree: the value-tree conversion would allocate that size.
void DropOversizedBlocks(juce::XmlElement& element)
{
    juce::StringArray refused;
    for (int i = 0; i < element.getNumAttributes(); ++i)
        if (element.getAttributeName(i).startsWith("base64:") && !Base64BlockFitsText(element.getAttributeValue(i)))
            refused.add(element.getAttributeName(i));
    for (const juce::String& name : refused)
        element.removeAttribute(name);
    for (auto* child : element.getChildIterator())
        DropOversizedBlocks(*child);
}

} // namespace

std::unique_ptr<juce::XmlElement> ParseDocument(const juce::String& text)
{
    if (!IsPlainDocument(text))
        return nullptr;
    // From the text alone: no input source, so nothing the document names is ever opened.
    juce::XmlDocument document(text);
    return document.getDocumentElement();
}

std::unique_ptr<juce::XmlElement> ParseDocumentBytes(const void* data, std::size_t size)
{
    if (size > static_cast<std::size_t>(kMaxFileBytes))
        return nullptr;
    const auto* bytes = static_cast<const char*>(data);
    const auto length = static_cast<int>(size);
    if (length > 0 && !juce::CharPointer_UTF8::isValidString(bytes, length))
        return nullptr;
    return ParseDocument(juce::String::fromUTF8(bytes, length));
}

std::unique_ptr<juce::XmlElement> ReadDocument(const juce::File& file)
{
    if (!file.existsAsFile() || file.getSize() > kMaxFileBytes)
        return nullptr;
    juce::MemoryBlock bytes;
    if (!file.loadFileAsData(bytes))
        return nullptr;
    return ParseDocumentBytes(bytes.getData(), bytes.getSize());
}

double XmlNumber(const juce::XmlElement& root, const char* key, double fallback)
{
    const juce::XmlElement* child = root.getChildByName(key);
    return child != nullptr ? child->getDoubleAttribute("value", fallback) : fallback;
}

juce::ValueTree SettingsTree(const juce::XmlElement& root)
{
    juce::XmlElement checked(root);
    DropOversizedBlocks(checked);
    return juce::ValueTree::fromXml(checked);
}

std::string GetChildValueText(const juce::ValueTree& tree, const std::string& key, const std::string& fallback)
{
    const juce::ValueTree child = tree.getChildWithName(juce::Identifier(juce::String::fromUTF8(key.c_str())));
    if (!child.isValid() || !child.hasProperty("value"))
        return fallback;
    return child.getProperty("value").toString().toStdString();
}

std::string GetChildValueText64(const juce::ValueTree& tree, const std::string& key, const std::string& fallback)
{
    return GetChildValueText(tree, key + "-64", fallback);
}

int GetChildValueInt(const juce::ValueTree& tree, const std::string& key)
{
    const juce::ValueTree child = tree.getChildWithName(juce::Identifier(juce::String::fromUTF8(key.c_str())));
    if (!child.isValid() || !child.hasProperty("value"))
        return 0;
    return static_cast<int>(child.getProperty("value"));
}

} // namespace previous_patch
