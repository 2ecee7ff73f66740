#include "patches/loading/PreviousPatchReading.h"

#include "platform/Base64Block.h"

#include <algorithm>
#include <cstring>

namespace previous_patch {

namespace {

bool IsNameCharacter(juce::juce_wchar c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == ':' || c == '.';
}

bool IsBlank(juce::juce_wchar c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Whether the text keeps to the plain form of XML the documents use, read strictly: elements
// with ASCII names and quoted attribute values (no "<" inside), text, comments and character
// data; processing instructions only before the first element; no declaration of any kind
// (DOCTYPE, ENTITY); no deeper nesting than kMaxDepth. Anything else is refused before the
// framework's parser sees it: that parser expands entities, reads the files a document type
// names, recurses per level and loops forever on some malformed input.
bool IsPlainDocument(const juce::String& text)
{
    juce::String::CharPointerType p = text.getCharPointer();
    int depth = 0;
    bool seenElement = false;
    const auto skipPast = [&p](const char* end) {
        const int found = p.indexOf(juce::CharPointer_ASCII(end));
        if (found < 0)
            return false;
        p += found + static_cast<int>(std::strlen(end));
        return true;
    };
    const auto skipBlanks = [&p] {
        while (!p.isEmpty() && IsBlank(*p))
            ++p;
    };
    const auto skipName = [&p] {
        int count = 0;
        for (; !p.isEmpty() && IsNameCharacter(*p); ++p)
            ++count;
        return count > 0;
    };
    if (*p == 0xfeff) // a byte-order mark
        ++p;
    while (!p.isEmpty())
    {
        if (*p != '<')
        {
            // Text lies inside the document element only.
            if (depth == 0 && !IsBlank(*p))
                return false;
            ++p;
            continue;
        }
        if (p.compareUpTo(juce::CharPointer_ASCII("<!--"), 4) == 0)
        {
            if (!skipPast("-->"))
                return false;
            continue;
        }
        if (p.compareUpTo(juce::CharPointer_ASCII("<![CDATA["), 9) == 0)
        {
            if (depth == 0 || !skipPast("]]>"))
                return false;
            continue;
        }
        if (p.compareUpTo(juce::CharPointer_ASCII("<?"), 2) == 0)
        {
            if (seenElement || !skipPast("?>"))
                return false;
            continue;
        }
        if (p[1] == '!')
            return false;
        if (p[1] == '/')
        {
            p += 2;
            if (depth == 0 || !skipName())
                return false;
            skipBlanks();
            if (*p != '>')
                return false;
            ++p;
            --depth;
            continue;
        }
        // An element: its name, then attributes name="value", then "/>" or ">".
        ++p;
        if ((seenElement && depth == 0) || !skipName())
            return false;
        seenElement = true;
        if (++depth > kMaxDepth)
            return false;
        for (;;)
        {
            const bool blank = !p.isEmpty() && IsBlank(*p);
            skipBlanks();
            if (*p == '>')
            {
                ++p;
                break;
            }
            if (*p == '/' && p[1] == '>')
            {
                p += 2;
                --depth;
                break;
            }
            if (!blank || !skipName())
                return false;
            skipBlanks();
            if (*p != '=')
                return false;
            ++p;
            skipBlanks();
            const juce::juce_wchar quote = *p;
            if (quote != '"' && quote != '\'')
                return false;
            for (++p; !p.isEmpty() && *p != quote; ++p)
                if (*p == '<')
                    return false;
            if (p.isEmpty())
                return false;
            ++p;
        }
    }
    return seenElement && depth == 0;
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
