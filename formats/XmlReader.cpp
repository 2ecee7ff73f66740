/*
 * Parses a restricted form of XML into a tree of tags and attributes, checking text between tags
 * but not keeping it. The entry function checks size and encoding over the whole input before a
 * Reader makes a single forward pass. Element and Content call each other, once per nesting level,
 * all moving the same position and sharing the same counters and error. A false result from a
 * parsing method ends the parse, and the tree built so far is then thrown away.
 */
#include "formats/XmlReader.h"

#include <cstdint>
#include <string_view>

namespace ambrin {

namespace {

bool IsBlank(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Names are ASCII only, and these bytes may stand in any order, a digit in front included.
bool IsNameByte(char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == ':' || c == '.';
}

// The length of the well-formed UTF-8 sequence at text[at] (no overlong forms, no surrogates,
// nothing past U+10FFFF); 0 when there is none.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at) noexcept
{
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    // Tests the bounds as well as the bit pattern, so b(i) may be used for a later byte only after
    // continuation(i) has held.
    const auto continuation = [&](std::size_t i) { return at + i < text.size() && (b(i) & 0xc0) == 0x80; };
    const unsigned char lead = b(0);
    if (lead < 0x80)
        return 1;
    // The leads 0xc0 and 0xc1 are left out because they could only begin an overlong form of an
    // ASCII character.
    if (lead >= 0xc2 && lead <= 0xdf)
        return continuation(1) ? 2 : 0;
    if (lead >= 0xe0 && lead <= 0xef)
    {
        if (!continuation(1) || !continuation(2))
            return 0;
        // After 0xe0 a low second byte would be an overlong form; after 0xed a high one would be a
        // surrogate: ED A0 80 would stand for U+D800.
        if ((lead == 0xe0 && b(1) < 0xa0) || (lead == 0xed && b(1) >= 0xa0))
            return 0;
        return 3;
    }
    if (lead >= 0xf0 && lead <= 0xf4)
    {
        if (!continuation(1) || !continuation(2) || !continuation(3))
            return 0;
        // The same idea for four bytes: below 0x90 after 0xf0 is overlong, and 0x90 or more after
        // 0xf4 lies past U+10FFFF.
        if ((lead == 0xf0 && b(1) < 0x90) || (lead == 0xf4 && b(1) >= 0x90))
            return 0;
        return 4;
    }
    return 0;
}

// Writes the lead byte and then six bits per following byte: 0x20AC becomes E2 82 AC. It does not
// check the code itself; Reference refuses zero, surrogates and values past 0x10ffff before
// calling it.
void AppendUtf8(std::string& out, std::uint32_t c)
{
    if (c < 0x80)
        out += static_cast<char>(c);
    else if (c < 0x800)
    {
        out += static_cast<char>(0xc0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
    else if (c < 0x10000)
    {
        out += static_cast<char>(0xe0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
    else
    {
        out += static_cast<char>(0xf0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
}

// One parse of one text. The position never passes the end of the text, which StartsWith relies
// on: taking a substring from beyond the end would throw inside a noexcept function.
class Reader
{
public:
    // Neither the text nor the limits are copied; both must outlive the Reader.
    Reader(std::string_view text_, const XmlLimits& limits_) : text(text_), limits(limits_) {}

    // Runs the grammar in order: an optional byte order mark, leading markup, one root element,
    // trailing comments. Returns the error text, which is empty on success.
    std::string Document(XmlElementNode& root)
    {
        if (text.substr(0, 3) == "\xef\xbb\xbf")
            at = 3;
        if (!Misc(true))
            return error;
        if (at >= text.size() || text[at] != '<')
        {
            Fail(at >= text.size() ? "no document element" : "text outside the document element");
            return error;
        }
        if (!Element(root, 1))
            return error;
        if (!Misc(false))
            return error;
        // Misc stops at anything that is not a blank, comment or other special markup, so whatever
        // remains here is surplus.
        if (at < text.size())
            Fail(text[at] == '<' ? "a second document element" : "text outside the document element");
        return error;
    }

private:
    // Keeps the first error only and returns false, so that callers can report and leave in one
    // statement. The byte named is the position at the moment of the call, which is why some
    // methods hold the position back until they have succeeded.
    bool Fail(const std::string& what)
    {
        if (error.empty())
            error = "XML error at byte " + std::to_string(at) + ": " + what;
        return false;
    }

    bool StartsWith(std::string_view s) const noexcept { return text.substr(at, s.size()) == s; }

    void SkipBlanks() noexcept
    {
        while (at < text.size() && IsBlank(text[at]))
            ++at;
    }

    // Moves past the next occurrence of end; false (position unchanged) when there is none.
    bool SkipPast(std::string_view end) noexcept
    {
        const std::size_t found = text.find(end, at);
        if (found == std::string_view::npos)
            return false;
        at = found + end.size();
        return true;
    }

    bool Name(std::string& out)
    {
        const std::size_t start = at;
        while (at < text.size() && IsNameByte(text[at]))
            ++at;
        if (at == start)
            return Fail("a name expected");
        out.assign(text.substr(start, at - start));
        return true;
    }

    // Comments (and blanks) until the next other markup or text; before the document element
    // also processing instructions (the declaration among them).
    bool Misc(bool instructions)
    {
        for (;;)
        {
            SkipBlanks();
            // Must be tested before the plain "<!" below, which would otherwise refuse every
            // comment as a declaration.
            if (StartsWith("<!--"))
            {
                // The opening is stepped over before the search, so that "<!-->" does not count as
                // complete by sharing its dashes between opening and end.
                at += 4;
                if (!SkipPast("-->"))
                    return Fail("a comment without its end");
            }
            else if (StartsWith("<?"))
            {
                if (!instructions)
                    return Fail("a processing instruction after the document element");
                at += 2;
                if (!SkipPast("?>"))
                    return Fail("a processing instruction without its end");
            }
            else if (StartsWith("<!"))
                return Fail("a declaration (document types and entities are not read)");
            else
                return true;
        }
    }

    // "&...;" at the position, appended to out (when given) as the bytes it stands for.
    bool Reference(std::string* out)
    {
        // The position stays on the "&" until the reference is accepted, so every error in here
        // points at its start.
        const std::size_t start = at;
        // The longest reference accepted: "&#x10FFFF;" and a few leading zeros. Looked for
        // within that length only, so that many "&" cost no more than the input's length.
        constexpr std::size_t kLongestReference = 13;
        const std::size_t found = text.substr(start, kLongestReference).find(';');
        if (found == std::string_view::npos)
            return Fail("an entity reference without its end");
        const std::size_t semicolon = start + found;
        const std::string_view name = text.substr(start + 1, semicolon - start - 1);
        std::uint32_t code = 0;
        if (name == "lt")
            code = '<';
        else if (name == "gt")
            code = '>';
        else if (name == "amp")
            code = '&';
        else if (name == "quot")
            code = '"';
        else if (name == "apos")
            code = '\'';
        else if (!name.empty() && name[0] == '#')
        {
            const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
            // For "&#x41;" the name is "#x41" and the digits are "41", giving 4 * 16 + 1 = 65, the
            // letter A.
            const std::string_view digits = name.substr(hex ? 2 : 1);
            if (digits.empty())
                return Fail("an empty character reference");
            for (const char c : digits)
            {
                std::uint32_t d = 0;
                if (c >= '0' && c <= '9')
                    d = static_cast<std::uint32_t>(c - '0');
                else if (hex && c >= 'a' && c <= 'f')
                    d = static_cast<std::uint32_t>(c - 'a' + 10);
                else if (hex && c >= 'A' && c <= 'F')
                    d = static_cast<std::uint32_t>(c - 'A' + 10);
                else
                    return Fail("a malformed character reference");
                code = code * (hex ? 16 : 10) + d;
                // Tested after each digit, so code is at most 0x10ffff before the next
                // multiplication and cannot overflow 32 bits.
                if (code > 0x10ffff)
                    return Fail("a character reference beyond Unicode");
            }
            if (code == 0 || (code >= 0xd800 && code <= 0xdfff))
                return Fail("a character reference to no character");
        }
        else
            return Fail("an entity that is not predefined");
        // Content passes null: a reference in running text must be valid, but its character is
        // dropped.
        if (out != nullptr)
            AppendUtf8(*out, code);
        at = semicolon + 1;
        return true;
    }

    // Expects the position on the opening quote, which Element has checked. Only the same kind of
    // quote ends the value, so "it's" may stand in double quotes.
    bool AttributeValue(std::string& out)
    {
        const char quote = text[at++];
        while (at < text.size() && text[at] != quote)
        {
            if (text[at] == '<')
                return Fail("\"<\" inside an attribute value");
            if (text[at] == '&')
            {
                if (!Reference(&out))
                    return false;
                continue;
            }
            // Other bytes are copied as they are, line breaks and parts of multi-byte characters
            // included.
            out += text[at++];
        }
        if (at >= text.size())
            return Fail("an attribute value without its closing quote");
        ++at;
        return true;
    }

    // Parses one element from its "<" to the end of its end tag, or to "/>". The root has depth 1,
    // and the depth limit also bounds the recursion and with it the stack used.
    bool Element(XmlElementNode& node, int depth)
    {
        if (depth > limits.maxDepth)
            return Fail("elements nested deeper than " + std::to_string(limits.maxDepth) + " levels");
        // Counts over the whole document, not per parent; with a limit of 3 the fourth element
        // fails.
        if (++elements > limits.maxElements)
            return Fail("more than " + std::to_string(limits.maxElements) + " elements");
        ++at; // "<"
        if (!Name(node.tag))
            return false;
        for (;;)
        {
            // Noted before the blanks are skipped, because a blank is required only in front of an
            // attribute: "<a>" and "<a/>" pass without one, while a second attribute directly
            // after a closing quote fails.
            const bool blank = at < text.size() && IsBlank(text[at]);
            SkipBlanks();
            if (at >= text.size())
                return Fail("a start tag without its end");
            if (StartsWith("/>"))
            {
                at += 2;
                return true;
            }
            if (text[at] == '>')
            {
                ++at;
                break;
            }
            if (!blank)
                return Fail("attributes must be separated by blanks");
            // This count also runs over the whole document, so many small elements cannot get
            // round it.
            if (++attributes > limits.maxAttributes)
                return Fail("more than " + std::to_string(limits.maxAttributes) + " attributes");
            std::pair<std::string, std::string> attribute;
            if (!Name(attribute.first))
                return false;
            SkipBlanks();
            if (at >= text.size() || text[at] != '=')
                return Fail("\"=\" expected after an attribute name");
            ++at;
            SkipBlanks();
            if (at >= text.size() || (text[at] != '"' && text[at] != '\''))
                return Fail("a quoted attribute value expected");
            if (!AttributeValue(attribute.second))
                return false;
            node.attributes.push_back(std::move(attribute));
        }
        return Content(node, depth);
    }

    // Runs from behind a start tag through the matching end tag. Reaching the end of the text
    // first is an error, reported against this element's tag.
    bool Content(XmlElementNode& node, int depth)
    {
        while (at < text.size())
        {
            const char c = text[at];
            if (c == '&')
            {
                if (!Reference(nullptr))
                    return false;
                continue;
            }
            if (c != '<')
            {
                ++at;
                continue;
            }
            if (StartsWith("</"))
            {
                const std::size_t endTag = at;
                at += 2;
                std::string closing;
                if (!Name(closing))
                    return false;
                if (closing != node.tag)
                {
                    // Back to the start of the end tag, so that the message points at the tag that
                    // does not match.
                    at = endTag;
                    return Fail("</" + closing + "> closes <" + node.tag + ">");
                }
                SkipBlanks();
                if (at >= text.size() || text[at] != '>')
                    return Fail("an end tag without its \">\"");
                ++at;
                return true;
            }
            // This and the comment test must come before the general "<!" test. What lies inside
            // is skipped without being read as markup, so a "<" or "&" there has no effect.
            if (StartsWith("<![CDATA["))
            {
                at += 9;
                if (!SkipPast("]]>"))
                    return Fail("character data without its end");
                continue;
            }
            if (StartsWith("<!--"))
            {
                at += 4;
                if (!SkipPast("-->"))
                    return Fail("a comment without its end");
                continue;
            }
            if (StartsWith("<?"))
                return Fail("a processing instruction inside an element");
            if (StartsWith("<!"))
                return Fail("a declaration inside an element");
            // The child is added first and filled in place. The reference stays good during the
            // recursion, since deeper calls add to the child's own list and not to this one.
            node.children.emplace_back();
            if (!Element(node.children.back(), depth + 1))
                return false;
        }
        return Fail("<" + node.tag + "> without its end tag");
    }

    std::string_view text;
    const XmlLimits& limits;
    std::size_t at = 0;
    std::size_t elements = 0;
    std::size_t attributes = 0;
    std::string error;
};

} // namespace

std::string ReadXmlDocument(const char* bytes, std::size_t size, XmlElementNode& root, const XmlLimits& limits)
{
    // Cleared before any check, so a refused document never leaves the caller with an earlier
    // tree.
    root = XmlElementNode();
    if (size > limits.maxBytes)
        return "XML document of " + std::to_string(size) + " bytes: at most " + std::to_string(limits.maxBytes) +
               " are read";
    // Null bytes are read as an empty text, which then fails for want of a document element.
    const std::string_view text(bytes != nullptr ? bytes : "", bytes != nullptr ? size : 0);
    // Checking the encoding up front lets the Reader work byte by byte: in well-formed UTF-8 no
    // part of a multi-byte character can look like "<", "&" or a quote.
    for (std::size_t i = 0; i < text.size();)
    {
        const std::size_t n = Utf8SequenceLength(text, i);
        if (n == 0)
            return "XML error at byte " + std::to_string(i) + ": not UTF-8";
        // Needs its own test because a zero byte is valid UTF-8.
        if (text[i] == '\0')
            return "XML error at byte " + std::to_string(i) + ": a NUL byte";
        i += n;
    }
    std::string error = Reader(text, limits).Document(root);
    if (!error.empty())
        root = XmlElementNode();
    return error;
}

} // namespace ambrin
