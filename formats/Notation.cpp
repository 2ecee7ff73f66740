/*
 * Reads notation text into a tree of NotationNode by recursive descent. Scan finds the bounds of
 * the next token without changing the reader; NextToken moves past it and copies it to the
 * scratch, where the next token read overwrites it. An entry holds a block or a value, a block
 * holds entries, and a value is built from terms, which may be lists or calls holding values
 * again. Missing closing marks are not reported by the entry, so damaged text still gives the
 * nodes read up to there. The token limit and the nesting limit both end reading through StopHere.
 */
#include "formats/Notation.h"

#include "formats/ByteBuffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace ambrin {

namespace {

bool IsWhiteSpace(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }
bool IsWordChar(char c) noexcept
{
    // A blank belongs to a word, so "ab cd" is one token; Scan trims the blanks at its end.
    return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == ' ' || c == '.' || c == '_';
}
bool IsPunctuation(char c) noexcept { return c != '\0' && std::strchr("()+,:=?[]{}", c) != nullptr; }

// The scratch a text of length bytes needs: room for its longest possible token and the
// terminator, at most kScratchSize.
std::int32_t ScratchSizeFor(std::int32_t length) noexcept
{
    return std::min(std::max(length, 0), NotationReader::kScratchSize - 1) + 1;
}

char* NewScratch(std::int32_t bytes)
{
    // Not cleared: every token is copied in before it is read, with its terminator.
    auto* s = static_cast<char*>(std::malloc(static_cast<std::size_t>(bytes)));
    if (s == nullptr)
        throw std::bad_alloc();
    s[0] = '\0';
    return s;
}

} // namespace

// The text is not copied and must outlive the reader. scratch and scratchSize are computed from
// size, so size must stay declared before them in the class.
NotationReader::NotationReader(const char* data, std::int32_t length)
    : text(data != nullptr && length > 0 ? data : ""), size(data != nullptr && length > 0 ? length : 0),
      scratch(NewScratch(ScratchSizeFor(size))), scratchSize(ScratchSizeFor(size)), ownsScratch(true), end(size)
{
}

NotationReader::NotationReader(std::string_view s)
    : NotationReader(s.data(), static_cast<std::int32_t>(std::min<std::size_t>(s.size(), INT32_MAX)))
{
}

NotationReader::NotationReader(const ByteBuffer& buffer) : NotationReader(buffer.data(), buffer.length()) {}

// The copy has its own position but shares the scratch: a token read through either one overwrites
// the other's. The owner of the scratch must outlive the copy, which does not free it.
NotationReader::NotationReader(const NotationReader& other) noexcept
    : text(other.text), size(other.size), pos(other.pos), scratch(other.scratch), scratchSize(other.scratchSize),
      ownsScratch(false), end(other.end), depth(other.depth), tokensRead(other.tokensRead),
      tokenLimit(other.tokenLimit), tokenLimitReached(other.tokenLimitReached)
{
}

NotationReader::NotationReader(const char* data, std::int32_t length, const NotationReader& scratchOf)
    : text(data != nullptr && length > 0 ? data : ""), size(data != nullptr && length > 0 ? length : 0),
      scratch(scratchOf.scratch), scratchSize(scratchOf.scratchSize), ownsScratch(false), end(size)
{
    // A borrowed scratch too small for this text would cut tokens a scratch of its own holds.
    if (scratchSize < ScratchSizeFor(size))
    {
        scratchSize = ScratchSizeFor(size);
        scratch = NewScratch(scratchSize);
        ownsScratch = true;
    }
}

NotationReader::~NotationReader()
{
    if (ownsScratch)
        std::free(scratch);
}

std::int32_t NotationReader::SkipWhiteSpace(std::int32_t from) const noexcept
{
    while (from < end && IsWhiteSpace(text[from]))
        ++from;
    return from;
}

NotationReader::TokenSpan NotationReader::Scan(std::int32_t from) const noexcept
{
    TokenSpan t;
    const std::int32_t i = SkipWhiteSpace(from);
    t.start = t.end = t.next = i;
    if (i >= end)
        return t;

    const char c = text[i];
    if (c == '"')
    {
        std::int32_t j = i + 1;
        while (j < end && text[j] != '"')
            ++j;
        t.kind = TokenKind::Quoted;
        if (j < end)
        {
            t.closed = true;
            t.end = t.next = j + 1;
        }
        else
        {
            // Without a closing quote the token runs to the end of the text less its trailing
            // blanks; the lower bound keeps the opening quote.
            std::int32_t k = end;
            while (k > i + 1 && text[k - 1] == ' ')
                --k;
            t.end = k;
            t.next = end;
        }
    }
    else if (IsWordChar(c) || (c == '-' && i + 1 < end && IsDigit(text[i + 1])))
    {
        std::int32_t j = i + 1;
        while (j < end && IsWordChar(text[j]))
            ++j;
        // For "ab cd : x" j stops at 6, on the colon, and k goes back to 5: the token is "ab cd",
        // and reading goes on at 6.
        std::int32_t k = j;
        while (k > i && text[k - 1] == ' ')
            --k;
        t.kind = TokenKind::Word;
        t.end = k;
        t.next = j;
    }
    else if (IsPunctuation(c))
    {
        t.kind = TokenKind::Punctuation;
        t.end = t.next = i + 1;
    }
    // A byte that starts no token leaves the kind at None with next on that byte, so reading stays
    // there as if the text had ended.
    return t;
}

void NotationReader::StoreToken(const TokenSpan& t) noexcept
{
    const std::int32_t maxChars = scratchSize - 1;
    const std::int32_t n = t.end - t.start;
    std::int32_t stored = std::min(n, maxChars);
    std::memcpy(scratch, text + t.start, static_cast<std::size_t>(stored));
    if (n > maxChars)
    {
        // With a scratchSize of 8, a closed token of eight letters and two quotes has 10 bytes and
        // is cut to 7. The seventh is then overwritten by the quote, which leaves five letters
        // between quotes, and longestCut becomes at least 10.
        longestCut = std::max(longestCut, n);
        if (t.kind == TokenKind::Quoted && t.closed && stored > 0)
            scratch[stored - 1] = '"'; // an over-long quoted token keeps its closing quote
    }
    scratch[stored] = '\0';
}

const char* NotationReader::NextToken()
{
    const TokenSpan t = Scan(pos);
    // Tested only when a token is there: with a limit of 3, a text of three tokens ends normally
    // and does not set tokenLimitReached.
    if (t.kind != TokenKind::None && tokensRead >= tokenLimit)
    {
        tokenLimitReached = true;
        StopHere();
        return nullptr;
    }
    pos = t.next;
    if (t.kind == TokenKind::None)
        return nullptr;
    ++tokensRead;
    StoreToken(t);
    return scratch;
}

bool NotationReader::Expect(const char* expected)
{
    const std::int32_t before = pos;
    const char* token = NextToken();
    if (token != nullptr && expected != nullptr && std::strcmp(token, expected) == 0)
        return true;
    // Only the position goes back: a token that was read still counts in tokensRead, and the
    // scratch now holds it.
    pos = before;
    return false;
}

bool NotationReader::IsWordFollowedBy(char c) const
{
    const TokenSpan t = Scan(pos);
    if (t.kind != TokenKind::Word)
        return false;
    const std::int32_t j = SkipWhiteSpace(t.next);
    return j < end && text[j] == c;
}

int NotationReader::PeekByte() const
{
    const std::int32_t j = SkipWhiteSpace(pos);
    // The cast keeps a byte of 0xFF at 255, apart from the -1 that means the end.
    return j < end ? static_cast<unsigned char>(text[j]) : -1;
}

// Gives false without moving when no block starts here, and false with the position moved on when
// the block is not closed. Braces inside quotes belong to Quoted tokens and are not counted. For
// "{ a : { b } }" open goes 1, 2, 1, 0. Tokens skipped here do not count towards tokenLimit.
bool NotationReader::SkipBlock()
{
    TokenSpan t = Scan(pos);
    if (t.kind != TokenKind::Punctuation || text[t.start] != '{')
        return false;
    pos = t.next;
    // Counting needs no recursion, so blocks of any depth are skipped.
    std::int64_t open = 1;
    while (true)
    {
        t = Scan(pos);
        pos = t.next;
        if (t.kind == TokenKind::None)
            return false;
        if (t.kind == TokenKind::Punctuation)
        {
            if (text[t.start] == '{')
                ++open;
            else if (text[t.start] == '}' && --open == 0)
                return true;
        }
    }
}

// The grammar, with access to the reader's position (to put tokens back) and its nesting
// count.
struct NotationGrammar
{
    // Holds one level of nesting while it lives. Past kMaxDepth it stops the reader instead,
    // so every enclosing level ends as it would at the end of the text.
    class Nesting
    {
    public:
        // Blocks, lists and calls each hold one, and the grammar's recursion always passes through
        // one of them, so the depth of the call stack is bounded.
        explicit Nesting(NotationReader& r) : reader(r), entered(r.depth < NotationReader::kMaxDepth)
        {
            if (entered)
                ++reader.depth;
            else
                reader.StopHere();
        }
        ~Nesting()
        {
            if (entered)
                --reader.depth;
        }
        // A copy would lower the depth twice.
        Nesting(const Nesting&) = delete;
        Nesting& operator=(const Nesting&) = delete;
        explicit operator bool() const noexcept { return entered; }

    private:
        NotationReader& reader;
        bool entered;
    };

    static std::unique_ptr<NotationNode> Term(NotationReader& reader)
    {
        if (reader.PeekByte() == '[')
            return ParseNotationList(reader);

        const std::int32_t before = reader.pos;
        const char* token = reader.NextToken();
        if (token == nullptr)
            return nullptr;
        auto node =
            std::make_unique<NotationNode>(IsDigit(token[0]) ? NotationNode::kNumber : NotationNode::kWord, token);

        const int next = reader.PeekByte();
        if (next == '{')
        {
            // A word right before a block is only a type word after an entry's colon.
            reader.pos = before;
            return nullptr;
        }
        if (next == '(')
        {
            Nesting nesting(reader);
            if (!nesting)
                return node;
            // "f(a, b)" becomes a kCall with the children a and b. When the nesting limit is
            // reached, the node stays the plain word or number it was.
            node->kind = NotationNode::kCall;
            reader.NextToken();
            if (auto first = ParseNotationValue(reader))
                node->Append(std::move(first));
            reader.Expect(",");
            if (auto second = ParseNotationValue(reader))
                node->Append(std::move(second));
            reader.Expect(")");
        }
        return node;
    }

    static std::unique_ptr<NotationNode> List(NotationReader& reader)
    {
        if (reader.PeekByte() != '[')
            return nullptr;
        Nesting nesting(reader);
        if (!nesting)
            return nullptr;
        reader.NextToken();
        auto list = std::make_unique<NotationNode>(NotationNode::kList, std::string());
        while (auto value = ParseNotationValue(reader))
        {
            list->Append(std::move(value));
            if (!reader.Expect(","))
                break;
        }
        reader.Expect("]");
        return list;
    }

    static bool Block(NotationReader& reader, NotationNode& parent)
    {
        if (reader.PeekByte() != '{')
            return false;
        Nesting nesting(reader);
        if (!nesting)
            return false;
        reader.NextToken();
        while (auto entry = ParseNotationEntry(reader))
        {
            parent.Append(std::move(entry));
            if (reader.PeekByte() == '}')
                break;
        }
        // Entries read so far stay in parent even when the closing brace is missing and the result
        // is false.
        if (reader.PeekByte() != '}')
            return false;
        reader.NextToken();
        return true;
    }
};

// "a(x, y) : b { c : 1 }" gives an entry a with the pair x and y, the typeWord b and one child
// entry c, which holds the number 1. After the name, a comma or the lack of a known separator ends
// the entry without children.
std::unique_ptr<NotationNode> ParseNotationEntry(NotationReader& reader)
{
    // The brace is left for the enclosing Block, which ends its loop on the null and consumes it.
    if (reader.PeekByte() == '}')
        return nullptr;
    const char* name = reader.NextToken();
    if (name == nullptr)
        return nullptr;
    auto entry = std::make_unique<NotationNode>(NotationNode::kEntry, name);

    if (reader.PeekByte() == '(')
        ParseNotationPairSuffix(reader, *entry);
    if (reader.Expect(","))
        return entry;
    if (reader.Expect(":"))
    {
        // Must be asked before a value is tried, because Term hands a word back when a block
        // follows it.
        if (reader.IsWordFollowedBy('{'))
        {
            entry->typeWord = reader.NextToken();
            ParseNotationBlock(reader, *entry);
        }
        else if (reader.PeekByte() == '{')
        {
            ParseNotationBlock(reader, *entry);
        }
        else if (auto value = ParseNotationValue(reader))
        {
            entry->Append(std::move(value));
        }
    }
    else if (reader.Expect("?"))
    {
        entry->kind = NotationNode::kQuery;
        ParseNotationBlock(reader, *entry);
    }
    return entry;
}

bool ParseNotationBlock(NotationReader& reader, NotationNode& parent) { return NotationGrammar::Block(reader, parent); }

std::unique_ptr<NotationNode> ParseNotationValue(NotationReader& reader)
{
    auto first = ParseNotationTerm(reader);
    if (first == nullptr || !reader.Expect("+"))
        return first;
    // Sums do not chain: a further "+" is left to the enclosing level.
    auto sum = std::make_unique<NotationNode>(NotationNode::kSum, std::string());
    sum->Append(std::move(first));
    if (auto second = ParseNotationTerm(reader))
        sum->Append(std::move(second));
    return sum;
}

std::unique_ptr<NotationNode> ParseNotationTerm(NotationReader& reader) { return NotationGrammar::Term(reader); }

std::unique_ptr<NotationNode> ParseNotationList(NotationReader& reader) { return NotationGrammar::List(reader); }

bool ParseNotationPairSuffix(NotationReader& reader, NotationNode& entry)
{
    if (!reader.Expect("("))
        return false;
    const char* first = reader.NextToken();
    // Only the first character is kept, and it must be taken now, since the next read overwrites
    // the scratch: "(ab, c)" gives a and c.
    entry.pair[0] = first != nullptr ? first[0] : '\0';
    reader.Expect(",");
    const char* second = reader.NextToken();
    entry.pair[1] = second != nullptr ? second[0] : '\0';
    reader.Expect(")");
    return true;
}

std::unique_ptr<NotationNode> ParseNotationText(std::string_view text)
{
    NotationReader reader(text);
    // Reads the first entry only; text after it is neither parsed nor reported.
    return ParseNotationEntry(reader);
}

} // namespace ambrin
