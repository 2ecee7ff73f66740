/*
 * Checks the notation reader and parser, from single tokens up to whole trees. The token tests fix
 * where a word, quote or number ends, how overlong ones are cut, and where the position stands
 * when nothing more can be read. Next come the lookahead and skip operations, then the grammar,
 * whose trees are compared as the one-line text that Describe makes. The rest feeds in nesting
 * past the limit, truncated and random text, and a bound on tokens, where parsing has to end early
 * and keep a partial tree. A copied reader shares the scratch of its source but moves on its own,
 * which several tests depend on.
 */
#include "formats/Notation.h"

#include "tests/formats/NotationTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace ambrin {

namespace {

using namespace std::string_literals;
using notation_test::Depth;
using notation_test::Describe;

// Reads until NextToken returns null, which happens at the end of the text and also at a byte that
// starts no token. The list therefore ends at the first such byte, even when more text follows.
// Each token is copied before the next is read, so the list doesn't depend on the reader's
// scratch.
std::vector<std::string> Tokens(const std::string& text)
{
    NotationReader r(text);
    std::vector<std::string> out;
    while (const char* t = r.NextToken())
        out.emplace_back(t);
    return out;
}

TEST(NotationTokens, WordsQuotesAndPunctuation)
{
    struct Case
    {
        std::string text;
        std::vector<std::string> tokens;
    };
    // Words may hold blanks, but blanks at their end are dropped: "input gain   :" gives "input
    // gain". Quoted tokens keep their quotes, and a missing closing quote lets the token run to
    // the end of the text. A minus ends a word, so "a-1" gives "a" and "-1".
    const Case cases[] = {
        {"input gain   : 20", {"input gain", ":", "20"}},
        {" \t\r\n a:1 \n", {"a", ":", "1"}},
        {"x_1.5 y", {"x_1.5 y"}},
        {"(a,b)+c=d?[e]{f}", {"(", "a", ",", "b", ")", "+", "c", "=", "d", "?", "[", "e", "]", "{", "f", "}"}},
        {"\"A { b } : \n c\" d", {"\"A { b } : \n c\"", "d"}},
        {"\"abc   ", {"\"abc"}},
        {"\"\"", {"\"\""}},
        {"-3 -x", {"-3"}}, // a minus not before a digit starts no token
        {"a-1", {"a", "-1"}},
        {"ab\0cd"s, {"ab"}}, // NUL ends a word and starts no token
        {"k ; 2", {"k"}},
        {"name\xC3\xA9", {"name"}},
    };
    // The text goes in with its length, so the case with a NUL in the middle reaches the reader
    // whole.
    for (const auto& c : cases)
        EXPECT_EQ(Tokens(c.text), c.tokens) << c.text;
}

TEST(NotationTokens, NoTokenLeavesThePositionAtTheStoppingByte)
{
    NotationReader r(std::string_view("a  !b"));
    EXPECT_STREQ(r.NextToken(), "a");
    // The word is one byte long, but reading it also passes the two blanks after it, so the
    // position is 3, at the exclamation mark. The failed read that follows doesn't move it.
    EXPECT_EQ(r.position(), 3);
    EXPECT_EQ(r.NextToken(), nullptr);
    EXPECT_EQ(r.position(), 3);
    EXPECT_EQ(r.PeekByte(), '!');

    NotationReader e(std::string_view("a \n "));
    e.NextToken();
    // With nothing but blanks left, the reader moves to the end instead of staying before them,
    // and PeekByte then gives -1.
    EXPECT_EQ(e.NextToken(), nullptr);
    EXPECT_EQ(e.position(), e.length());
    EXPECT_EQ(e.PeekByte(), -1);
}

TEST(NotationTokens, ReadsOnlyTheGivenLength)
{
    // An exact-size heap copy without a terminator: reading past it would be caught.
    const std::string source = "abc : \"quoted";
    std::unique_ptr<char[]> exact(new char[source.size()]);
    std::memcpy(exact.get(), source.data(), source.size());
    NotationReader r(exact.get(), static_cast<std::int32_t>(source.size()));
    EXPECT_STREQ(r.NextToken(), "abc");
    EXPECT_STREQ(r.NextToken(), ":");
    EXPECT_STREQ(r.NextToken(), "\"quoted");
    EXPECT_EQ(r.NextToken(), nullptr);

    // The length rules, not the buffer: with 2 of the bytes given, the word "abc" ends as "ab".
    NotationReader shortened(exact.get(), 2);
    EXPECT_STREQ(shortened.NextToken(), "ab");

    // A null pointer counts as empty text whatever length comes with it, and so does a negative
    // length.
    NotationReader none(nullptr, 10);
    EXPECT_EQ(none.NextToken(), nullptr);
    NotationReader negative(exact.get(), -5);
    EXPECT_EQ(negative.NextToken(), nullptr);
}

TEST(NotationTokens, LongTokensAreCutToTheScratchAndSkippedWhole)
{
    // One byte of the scratch is kept for the terminating NUL, so the longest token that fits is
    // one shorter than the scratch.
    constexpr std::size_t kMax = NotationReader::kScratchSize - 1;
    struct Case
    {
        const char* name;
        std::string token;
        std::string kept;
    };
    const std::string q = "\"";
    // A cut quoted token still ends in a quote: the opening quote, kMax - 2 characters and the
    // closing quote fill kMax bytes. Cutting shortens only what is returned, and the reader still
    // moves past the whole token.
    const Case cases[] = {
        {"quoted 1,500,000", q + std::string(1500000, 'x') + q, q + std::string(kMax - 2, 'x') + q},
        {"quoted that just fits", q + std::string(kMax - 2, 'y') + q, q + std::string(kMax - 2, 'y') + q},
        {"quoted one over", q + std::string(kMax - 1, 'y') + q, q + std::string(kMax - 2, 'y') + q},
        {"word that just fits", std::string(kMax, 'w'), std::string(kMax, 'w')},
        {"word 1,200,000", std::string(1200000, 'w'), std::string(kMax, 'w')},
    };
    for (const auto& c : cases)
    {
        const std::string text = c.token + " : next";
        NotationReader r(text);
        const char* t = r.NextToken();
        ASSERT_NE(t, nullptr) << c.name;
        EXPECT_EQ(std::strlen(t), c.kept.size()) << c.name;
        EXPECT_TRUE(std::string(t) == c.kept) << c.name;
        // The reported length is that of the whole token and not of the kept part: 1,500,002 for
        // the first case, quotes included. A token of exactly kMax bytes isn't cut and gives 0,
        // even with a blank after it.
        EXPECT_EQ(r.LongestCutToken(), c.token.size() > kMax ? static_cast<std::int32_t>(c.token.size()) : 0) << c.name;
        // The record stays until it is cleared, so without this call the last check would still
        // see the long token.
        r.ForgetCutTokens();
        EXPECT_STREQ(r.NextToken(), ":") << c.name;
        EXPECT_STREQ(r.NextToken(), "next") << c.name;
        EXPECT_EQ(r.LongestCutToken(), 0) << c.name << ": forgotten, and nothing cut since";
    }
}

TEST(NotationTokens, AScratchAsLongAsTheTextHoldsEveryTokenWholeAndABorrowedOneTooSmallIsNotUsed)
{
    // The scratch is sized by the text, so the longest token a text can hold (itself) fits.
    for (const std::size_t n : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{4096}})
    {
        const std::string word(n, 'w');
        NotationReader r(word);
        const char* token = r.NextToken();
        ASSERT_NE(token, nullptr) << n;
        EXPECT_EQ(std::string(token), word) << n;
        EXPECT_EQ(r.LongestCutToken(), 0) << n;
    }
    const std::string quoted = "\"" + std::string(5000, 'q') + "\"";
    // The temporary reader lives until the end of the full expression, so its token is still valid
    // while the string copies it.
    EXPECT_EQ(std::string(NotationReader(quoted).NextToken()), quoted);

    // A reader over a long text that borrows the scratch of a reader over a short one.
    const NotationReader small(std::string_view("ab"));
    const std::string text = std::string(3000, 'z') + " : " + quoted;
    // The lender's text has two bytes, so its scratch may be too small for the 3,000-byte word or
    // the 5,002-byte quoted token. Uncut results show that the borrower then works with a large
    // enough one.
    NotationReader borrower(text.data(), static_cast<std::int32_t>(text.size()), small);
    EXPECT_EQ(std::string(borrower.NextToken()), std::string(3000, 'z'));
    EXPECT_STREQ(borrower.NextToken(), ":");
    EXPECT_EQ(std::string(borrower.NextToken()), quoted);
    EXPECT_EQ(borrower.LongestCutToken(), 0);
}

TEST(NotationReaderOps, ExpectKeepsAMatchAndPutsBackAMismatch)
{
    NotationReader r(std::string_view("name : Patch {"));
    EXPECT_FALSE(r.Expect(":"));
    EXPECT_EQ(r.position(), 0);
    EXPECT_TRUE(r.Expect("name"));
    EXPECT_TRUE(r.Expect(":"));
    // The whole token has to match: "Patc" is only a prefix of "Patch", so nothing is consumed and
    // the full word can still be matched below.
    EXPECT_FALSE(r.Expect("Patc"));
    EXPECT_FALSE(r.Expect(nullptr));
    EXPECT_TRUE(r.Expect("Patch"));
    EXPECT_TRUE(r.Expect("{"));
    // At the end of the text there is no token to compare, so this is a plain mismatch and the
    // position stays at the end.
    EXPECT_FALSE(r.Expect("}"));
    EXPECT_EQ(r.position(), r.length());
}

TEST(NotationReaderOps, IsWordFollowedByLooksAheadWithoutMoving)
{
    struct Case
    {
        const char* text;
        bool expected;
    };
    // The word may hold blanks and digits, and blanks or line breaks may stand before the brace. A
    // quoted token is not a word, and a colon in between breaks the pair.
    const Case cases[] = {
        {"Patch {", true},    {"Patch\n\t{", true}, {"Virelo 3{", true}, {"12 {", true}, {"\"Patch\" {", false},
        {"Patch : {", false}, {"{", false},         {"Patch", false},    {"", false},
    };
    for (const auto& c : cases)
    {
        NotationReader r(std::string_view(c.text));
        EXPECT_EQ(r.IsWordFollowedBy('{'), c.expected) << c.text;
        EXPECT_EQ(r.position(), 0) << c.text;
    }
}

TEST(NotationReaderOps, SkipBlockCountsBracesOutsideQuotes)
{
    struct Case
    {
        const char* text;
        bool skipped;
        const char* after; // next token after the call, null for none
    };
    // In the first case the depth goes 1, 2, 1, 0, while the braces inside the quotes are part of
    // one token and aren't counted. Skipping ends at the brace that brings the depth back to 0, so
    // "{}{" leaves the last one unread.
    const Case cases[] = {
        {"{ a : { b : 1 } c : \"}}{\" } rest", true, "rest"},
        {"{}{", true, "{"},
        {"{ a : { b : 1 }", false, nullptr},
        {"{ a : 1 ; }", false, nullptr}, // stops at a byte that starts no token
        {"a { }", false, "a"},           // no "{": nothing consumed
    };
    for (const auto& c : cases)
    {
        NotationReader r(std::string_view(c.text));
        // On false the position depends on the reason: unchanged if the text doesn't start with a
        // brace, otherwise where reading stopped.
        EXPECT_EQ(r.SkipBlock(), c.skipped) << c.text;
        const char* next = r.NextToken();
        if (c.after == nullptr)
            EXPECT_EQ(next, nullptr) << c.text;
        else
            EXPECT_STREQ(next, c.after) << c.text;
    }

    // Counting needs no recursion: any depth is skipped.
    const std::string deep = std::string(200000, '{') + std::string(200000, '}') + "end";
    NotationReader r(deep);
    EXPECT_TRUE(r.SkipBlock());
    EXPECT_STREQ(r.NextToken(), "end");
}

TEST(NotationReaderOps, ACopyParsesABlockWhileTheOriginalSkipsIt)
{
    // The patch reader's pattern: parse on a copy, then skip on the reader itself.
    NotationReader r(std::string_view("{ gain : 0.50 } host 2"));
    {
        // The copy starts at the same position and advances alone, so the original still stands
        // before the block and can skip it.
        NotationReader copy(r);
        NotationNode holder(NotationNode::kBlockHolder, "");
        EXPECT_TRUE(ParseNotationBlock(copy, holder));
        EXPECT_EQ(Describe(&holder), "b[](s[gain](#[0.50]))");
    } // the copy does not free the shared scratch
    EXPECT_EQ(r.position(), 0);
    EXPECT_TRUE(r.SkipBlock());
    EXPECT_STREQ(r.NextToken(), "host 2");

    // A reader over another text may borrow the scratch too.
    const std::string other = "next : 1";
    {
        // Lending the scratch leaves the lender's own text and position alone: r is still at its
        // end afterwards.
        NotationReader borrower(other.data(), static_cast<std::int32_t>(other.size()), r);
        EXPECT_EQ(Describe(ParseNotationEntry(borrower).get()), "s[next](#[1])");
    }
    EXPECT_EQ(r.NextToken(), nullptr);
    EXPECT_STREQ(NotationReader(r).NextToken(), nullptr);
}

TEST(NotationGrammar, ParseTable)
{
    struct Case
    {
        std::string text;
        std::string tree;
    };
    // An entry stops where its grammar ends and leaves the rest unread, so "a, b" gives only "a".
    // A type word before a block is kept on the entry and makes no child of its own. Numbers keep
    // their spelling, as in "0.14", and "-3" and ".5" get kind i where "20" gets #. List items are
    // parted by commas only, so "[1 2]" holds the single item "1 2".
    const Case cases[] = {
        {"a:1", "s[a](#[1])"},
        {"a : 1", "s[a](#[1])"},
        {"input gain : 20", "s[input gain](#[20])"},
        {"x : -3", "s[x](i[-3])"},
        {"x : - 3", "s[x]"},
        {"name : \"A { b }\"", "s[name](i[\"A { b }\"])"},
        {"s : \"abc", "s[s](i[\"abc])"},
        {"virelo 3 : Virelo 3 { gate : 0.14 }", "s[virelo 3]:Virelo 3(s[gate](#[0.14]))"},
        {"k : [1, 2, 3]", "s[k](a[](#[1] #[2] #[3]))"},
        {"k : [1 2]", "s[k](a[](#[1 2]))"},
        {"k : [1 ; 2]", "s[k](a[](#[1]))"},
        {"a ? { b : 1 }", "?[a](s[b](#[1]))"},
        {"pos (x, y) : 1", "s[pos]<xy>(#[1])"},
        // Further forms of the grammar.
        {"a\t:\r\n1", "s[a](#[1])"},
        {"v : .5", "s[v](i[.5])"},
        {"k : []", "s[k](a[](i[]]))"},
        {"k : [[1, 2], [3]]", "s[k](a[](a[](#[1] #[2]) a[](#[3])))"},
        {"v : a + b + c", "s[v](+[](i[a] i[b]))"},
        {"v : a +", "s[v](+[](i[a]))"},
        {"v : f(1, 2)", "s[v](c[f](#[1] #[2]))"},
        {"v : f(1)", "s[v](c[f](#[1] i[)]))"},
        {"v : [a + 1, g(x, [2])]", "s[v](a[](+[](i[a] #[1]) c[g](i[x] a[](#[2]))))"},
        {"a, b", "s[a]"},
        {"bare", "s[bare]"},
        {"x : { }", "s[x]"},
        {"x : { a, b, c }", "s[x](s[a] s[b] s[c])"},
        {"x :\n{\n   a : 1\n   b : Cable\n   {\n      host : 3\n   }\n}", "s[x](s[a](#[1]) s[b]:Cable(s[host](#[3])))"},
        {"x : \"T\" { z : 1 }", "s[x]"}, // a quoted word before a block is neither a type word nor a value
        {"pos (x) : 1", "s[pos]<x)>(#[1])"},
        {"x : 1 ! y : 2", "s[x](#[1])"},
    };
    for (const auto& c : cases)
    {
        NotationReader r(c.text);
        EXPECT_EQ(Describe(ParseNotationEntry(r).get()), c.tree) << c.text;
    }
}

TEST(NotationGrammar, NoEntryInEmptyTextOrAtAClosingBrace)
{
    // A closing brace gives null and not an entry, also when another entry follows it.
    for (const char* text : {"", "   \t\r\n  ", "}", "  } a : 1", "!"})
    {
        NotationReader r{std::string_view(text)};
        EXPECT_EQ(ParseNotationEntry(r), nullptr) << text;
    }
    EXPECT_EQ(ParseNotationText("   "), nullptr);
    EXPECT_EQ(Describe(ParseNotationText("a : 1").get()), "s[a](#[1])");
}

TEST(NotationGrammar, BlockReportsAMissingClosingBraceAndKeepsWhatItRead)
{
    struct Case
    {
        const char* text;
        bool complete;
        std::string tree;
        int positionAfter; // -1: the end of the text
    };
    // Entries read before the stop stay in the holder, so a caller has to look at the result to
    // know whether the block was complete. In the third case the semicolon at position 9 starts no
    // token, and "b" is never reached.
    const Case cases[] = {
        {"{ a : 1\n b : 2 }", true, "b[](s[a](#[1]) s[b](#[2]))", -1},
        {"{ a : 1\n b : 2", false, "b[](s[a](#[1]) s[b](#[2]))", -1},
        {"{ a : 1\n ; b : 2 }", false, "b[](s[a](#[1]))", 9},
        {"{}", true, "b[]", -1},
        {"a : 1", false, "b[]", 0}, // no "{": nothing read
    };
    for (const auto& c : cases)
    {
        NotationReader r{std::string_view(c.text)};
        NotationNode holder(NotationNode::kBlockHolder, "");
        EXPECT_EQ(ParseNotationBlock(r, holder), c.complete) << c.text;
        EXPECT_EQ(Describe(&holder), c.tree) << c.text;
        EXPECT_EQ(r.position(), c.positionAfter < 0 ? r.length() : c.positionAfter) << c.text;
    }
}

// Repeats the opening text, adds the inner text once and repeats the closing text: two levels of
// "[" and "]" around "1" give "[[1]]". It loops instead of calling itself, so very deep texts can
// be built.
std::string Nested(int levels, const std::string& open, const std::string& inner, const std::string& close)
{
    std::string s;
    for (int i = 0; i < levels; ++i)
        s += open;
    s += inner;
    for (int i = 0; i < levels; ++i)
        s += close;
    return s;
}

TEST(NotationGrammar, NestingUpToTheLimitIsReadWhole)
{
    constexpr int kMax = NotationReader::kMaxDepth;
    const std::string blocks = "a : " + Nested(kMax, "{ a : ", "1", " }");
    auto tree = ParseNotationText(blocks);
    ASSERT_NE(tree, nullptr);
    // With one level, "a : { a : 1 }" is three deep: the outer entry, the inner entry and the
    // number. A block adds no node of its own, so kMax levels give kMax + 2.
    EXPECT_EQ(Depth(tree.get()), kMax + 2); // the entries and the innermost number

    const std::string lists = "a : " + Nested(kMax, "[", "1", "]");
    tree = ParseNotationText(lists);
    // Here the list nodes take the place of the inner entries, which gives the same depth.
    EXPECT_EQ(Depth(tree.get()), kMax + 2);
}

TEST(NotationGrammar, DeeperNestingEndsTheTextThereAndKeepsThePartialTree)
{
    constexpr int kMax = NotationReader::kMaxDepth;
    struct Case
    {
        const char* name;
        std::string text;
    };
    // The first case goes just one level past the limit, and the others go far beyond it in
    // different constructs, so that a construct which didn't count its nesting would show.
    const Case cases[] = {
        {"blocks one too deep", "a : " + Nested(kMax + 1, "{ a : ", "1", " }")},
        {"blocks", "a : " + Nested(100000, "{ a : ", "1", " }")},
        {"typed blocks", "a : " + Nested(100000, "T { a : ", "1", " }")},
        {"query blocks", "a " + Nested(100000, "? { a ", ": 1", " }")},
        {"lists", "a : " + Nested(100000, "[", "1", "]")},
        {"calls", "a : " + Nested(100000, "f(", "1", ")")},
        {"sums of lists", "a : " + Nested(100000, "[x + ", "1", "]")},
        {"opening only", "a : " + std::string(300000, '[')},
        {"unclosed blocks", "a : " + Nested(100000, "{ b : ", "", "")},
    };
    for (const auto& c : cases)
    {
        NotationReader r(c.text);
        auto tree = ParseNotationEntry(r);
        ASSERT_NE(tree, nullptr) << c.name;
        // A level of "[x + " adds two nodes, a list and a sum, hence twice the limit plus the
        // entry and the innermost value. The bound also matters to Depth, which calls itself once
        // per level.
        EXPECT_LE(Depth(tree.get()), 2 * kMax + 2) << c.name;
        EXPECT_EQ(r.NextToken(), nullptr) << c.name << ": reading stops at the limit";
    }
}

TEST(NotationGrammar, GarbageAndTruncatedTextYieldPartialTrees)
{
    const std::string patch = "my patch : Patch\n{\n   host 34 : Patch Settings\n   {\n      BPM : 120   \n"
                              "      window : [800, 500]\n      pos (x, y) : f(1, \"a b\") + 2\n   }\n"
                              "   host 5 : Chain\n   {\n   }\n   q ? { z }\n}";
    auto whole = ParseNotationText(patch);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->typeWord, "Patch");
    EXPECT_EQ(whole->count(), 3);

    // Every truncation parses into something no larger than the whole.
    const NotationReader scratchOwner(nullptr, 0);
    // Both ends are included: 0 is the empty text and patch.size() the whole patch.
    for (std::size_t n = 0; n <= patch.size(); ++n)
    {
        const std::string cut = patch.substr(0, n);
        std::unique_ptr<char[]> exact(new char[n]); // exact size: a read past it is caught
        std::memcpy(exact.get(), cut.data(), n);
        NotationReader r(exact.get(), static_cast<std::int32_t>(n), scratchOwner);
        auto tree = ParseNotationEntry(r);
        // The empty text has no entry, so null is a valid result here.
        if (tree != nullptr)
        {
            EXPECT_LE(tree->count(), whole->count()) << n;
        }
    }

    // Random bytes drawn mostly from the notation's own characters.
    std::mt19937 random(1234);
    // The string literal suffix keeps the NUL and the bytes after it; a plain C string would end
    // there and drop the last two.
    const std::string alphabet = "ab 1.-_\"(){}[],:+?=;!\n\t\r\0\x80\xff"s;
    for (int round = 0; round < 2000; ++round)
    {
        std::string text(random() % 120, ' ');
        for (char& ch : text)
            ch = alphabet[random() % alphabet.size()];
        NotationReader r(text.data(), static_cast<std::int32_t>(text.size()), scratchOwner);
        // Copied before the parse, so that parsing and skipping both start at the first byte of
        // the same text.
        NotationReader skipper(r);
        ParseNotationEntry(r);
        skipper.SkipBlock();
        // Random text has no expected tree, so only the position is checked: it may reach the end
        // but never pass it.
        EXPECT_LE(r.position(), r.length());
        EXPECT_LE(skipper.position(), skipper.length());
    }
}

TEST(NotationTokens, ReadingStopsAtTheTokenBoundAndACopyCountsOn)
{
    NotationReader r(std::string_view("a, b, c, d")); // commas: words may hold blanks
    // Two tokens may be read. The limit counts as reached only when a further one is asked for,
    // which is why the check after the second token is still false.
    r.LimitTokens(2);
    EXPECT_STREQ(r.NextToken(), "a");
    NotationReader copy(r);
    EXPECT_STREQ(r.NextToken(), ",");
    EXPECT_FALSE(r.TokenLimitReached());
    EXPECT_EQ(r.NextToken(), nullptr);
    EXPECT_TRUE(r.TokenLimitReached());
    EXPECT_EQ(r.PeekByte(), -1) << "stopped as at the end of the text";
    EXPECT_EQ(r.TokensRead(), 2);

    EXPECT_EQ(copy.TokensRead(), 1);
    // The copy took over a count of 1, and the new bound covers tokens read before the copy: 1
    // plus the 6 read below makes 7.
    copy.LimitTokens(7);
    for (const char* expected : {",", "b", ",", "c", ",", "d"})
        EXPECT_STREQ(copy.NextToken(), expected);
    EXPECT_EQ(copy.NextToken(), nullptr);
    EXPECT_FALSE(copy.TokenLimitReached()) << "the bound met at the end of the text is no stop";

    // A parse builds no more nodes than the bound allows.
    NotationReader block(std::string_view("{ a : [1, 2, 3, 4, 5, 6] b : 2 }"));
    block.LimitTokens(8);
    NotationNode holder(NotationNode::kBlockHolder, "");
    // Reading stops inside the list, so the closing brace is never seen and the block counts as
    // incomplete. The holder keeps the first list item, and "b" is missing.
    EXPECT_FALSE(ParseNotationBlock(block, holder));
    EXPECT_TRUE(block.TokenLimitReached());
    EXPECT_EQ(Describe(&holder), "b[](s[a](a[](#[1])))");
}

} // namespace

} // namespace ambrin
