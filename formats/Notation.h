#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ambrin {

class ByteBuffer;

// Reader of the system's object notation: patches, module state, preferences, downloaded
// settings. Parsing is lenient and reports no errors: a missing token, an unexpected byte or
// the end of the text ends the current level, and each level returns what it has built.
// Every read stays inside the text and the scratch, whatever the input.

// A cursor over notation text with a scratch holding the current token: one byte more than the
// text, at most 1,000,000 bytes, so a token of up to 999,999 bytes is held whole. A reader
// made over a text allocates its scratch and owns it. A copy, made to look ahead or to parse a
// block without moving the original, shares the scratch and does not own it: tokens read
// through either invalidate tokens read through the other.
class NotationReader
{
public:
    static constexpr std::int32_t kScratchSize = 1000000;
    // Nesting of blocks, lists and calls beyond which the text counts as ended: deeply nested
    // input yields the tree read so far instead of exhausting the stack.
    static constexpr int kMaxDepth = 256;

    // The text need not be NUL-terminated. A null text or a negative length reads as empty.
    NotationReader(const char* text, std::int32_t length);
    // Over a text of at most INT32_MAX bytes (longer text is read up to that length); the
    // text must outlive the reader.
    explicit NotationReader(std::string_view text);
    // Over a buffer's content; the buffer must outlive the reader.
    explicit NotationReader(const ByteBuffer& buffer);
    // The reader keeps a pointer to the text, so it cannot be made over a temporary.
    NotationReader(std::string&&) = delete;
    NotationReader(ByteBuffer&&) = delete;
    // A copy shares the scratch; it must not outlive the reader it was made from.
    NotationReader(const NotationReader& other) noexcept;
    // Over another text, sharing scratchOf's scratch when it is large enough for this text (a
    // thread that parses many texts in turn need not allocate a scratch for each), else with a
    // scratch of its own. scratchOf must outlive this reader.
    NotationReader(const char* text, std::int32_t length, const NotationReader& scratchOf);
    NotationReader& operator=(const NotationReader&) = delete;
    ~NotationReader();

    // The next token, or null (at the end of the text, or at a byte that starts no token;
    // there the position is left at that byte). The result points into the scratch and stays
    // valid until the next token is read. Tokens:
    //  - a quoted string: both quotes and every byte between (no escapes); unterminated, the
    //    opening quote and the rest of the text without trailing blanks;
    //  - a word: the longest run of ASCII letters, digits, blanks, "." and "_", with a leading
    //    "-" when a digit follows it; trailing blanks are consumed but not kept;
    //  - one of ( ) + , : = ? [ ] { }.
    // Blanks, tabs, line feeds and carriage returns between tokens are skipped. A token longer
    // than the scratch keeps its first characters (a quoted one also its closing quote) and
    // the position still moves to the token's end; LongestCutToken then tells.
    const char* NextToken();

    // The length of the longest token this reader (not its copies) has read that did not fit
    // the scratch and was cut; 0 when none was. A reader of values that cannot do with part of
    // a value refuses them when this is not 0.
    std::int32_t LongestCutToken() const noexcept { return longestCut; }
    // Forgets the tokens cut so far, so that LongestCutToken speaks of what is read next.
    void ForgetCutTokens() noexcept { longestCut = 0; }

    // A bound on the tokens this reader hands out (a copy starts with the count and the bound
    // of the reader it was made from): the token past it is not read and reading stops there,
    // as at the end of the text, so that a parse builds no more nodes than the bound (every
    // node is made from a token it read). A token put back by Expect still counts.
    void LimitTokens(std::int64_t limit) noexcept { tokenLimit = limit; }
    std::int64_t TokensRead() const noexcept { return tokensRead; }
    // Whether reading stopped at the bound, with a token left.
    bool TokenLimitReached() const noexcept { return tokenLimitReached; }

    // Reads the next token; when it equals text the position stays after it and the result is
    // true, otherwise the position is put back.
    bool Expect(const char* text);

    // Without moving: whether the next token is a word whose next byte that is not white
    // space is c. A quoted string is not a word here.
    bool IsWordFollowedBy(char c) const;

    // Reads "{" (else puts the position back and returns false), then tokens, counting braces
    // outside quoted strings, until the count returns to 0 (true) or no token can be read
    // (false).
    bool SkipBlock();

    // The next byte that is not white space, without moving; -1 when the readable text ends.
    int PeekByte() const;

    const char* data() const noexcept { return text; }
    std::int32_t length() const noexcept { return size; }
    std::int32_t position() const noexcept { return pos; }

private:
    friend struct NotationGrammar;

    enum class TokenKind
    {
        None,
        Word,
        Quoted,
        Punctuation
    };
    struct TokenSpan
    {
        TokenKind kind = TokenKind::None;
        std::int32_t start = 0; // first byte of the token
        std::int32_t end = 0;   // one past its last kept byte, before trimming to the scratch
        std::int32_t next = 0;  // where the position goes after it
        bool closed = false;    // a quoted token that found its closing quote
    };

    std::int32_t SkipWhiteSpace(std::int32_t from) const noexcept;
    TokenSpan Scan(std::int32_t from) const noexcept;
    void StoreToken(const TokenSpan& token) noexcept;
    // Makes the current position the end of what can be read.
    void StopHere() noexcept { end = pos; }

    const char* text;
    std::int32_t size;
    std::int32_t pos = 0;
    char* scratch;
    std::int32_t scratchSize; // bytes of the scratch, the terminator included
    bool ownsScratch;
    std::int32_t end;            // end of the readable text: size, or where reading was stopped
    int depth = 0;               // current nesting of blocks, lists and calls
    std::int32_t longestCut = 0; // see LongestCutToken
    std::int64_t tokensRead = 0;
    std::int64_t tokenLimit = INT64_MAX;
    bool tokenLimitReached = false;
};

// A node of a parsed notation tree. A node owns its children.
struct NotationNode
{
    static constexpr char kEntry = 's';       // name; no child, the value, or a block's entries
    static constexpr char kQuery = '?';       // name ? { entries }
    static constexpr char kWord = 'i';        // a token, quotes kept for a quoted string
    static constexpr char kNumber = '#';      // a token whose first character is a digit
    static constexpr char kList = 'a';        // [ values ]
    static constexpr char kCall = 'c';        // word ( value, value )
    static constexpr char kSum = '+';         // term + term
    static constexpr char kBlockHolder = 'b'; // made by callers to receive a block's entries

    NotationNode() = default;
    NotationNode(char kind_, std::string text_) : kind(kind_), text(std::move(text_)) {}

    char kind = kEntry;
    std::string text; // an entry's name, or the token of a word, number or call
    std::vector<std::unique_ptr<NotationNode>> children;
    std::string typeWord;     // the word between an entry's colon and its block; empty otherwise
    char pair[3] = {0, 0, 0}; // first characters of an entry's "(a, b)" suffix

    std::int32_t count() const noexcept { return static_cast<std::int32_t>(children.size()); }
    const NotationNode* child(std::int32_t i) const noexcept
    {
        return i >= 0 && i < count() ? children[static_cast<std::size_t>(i)].get() : nullptr;
    }
    void Append(std::unique_ptr<NotationNode> node) { children.push_back(std::move(node)); }
};

// One entry: a name, an optional pair suffix, then ", " (bare), ": " and a typed block, an
// untyped block or a value, or "?" and a block. Null at "}" or when no name can be read.
// A whole notation text is one entry.
std::unique_ptr<NotationNode> ParseNotationEntry(NotationReader& reader);

// "{" entries "}" appended to parent's children. False when "{" is missing (nothing read) or
// the closing brace is not found; the entries read stay in parent either way.
bool ParseNotationBlock(NotationReader& reader, NotationNode& parent);

// A term, or a sum of two terms when "+" follows the first. Null when no term can be read.
std::unique_ptr<NotationNode> ParseNotationValue(NotationReader& reader);

// A list, a word or number node, or a call. Null when no token can be read, or when the
// token stands directly before "{".
std::unique_ptr<NotationNode> ParseNotationTerm(NotationReader& reader);

// "[" values separated by "," and "]" when present. Null when "[" is not next.
std::unique_ptr<NotationNode> ParseNotationList(NotationReader& reader);

// "(" token [","] token [")"] after an entry's name: stores the tokens' first characters in
// entry.pair (NUL for a missing token). False, reading nothing, when "(" is not next.
bool ParseNotationPairSuffix(NotationReader& reader, NotationNode& entry);

// The one entry of a whole text, as readers of files and settings parse them.
std::unique_ptr<NotationNode> ParseNotationText(std::string_view text);

} // namespace ambrin
