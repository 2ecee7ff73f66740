/*
 * Checks how single values are read out of a parsed notation block, and that text built by the
 * writers parses back to the same values. The conversion tests call the text-to-number and
 * quote-stripping functions directly. The lookup tests turn entry lines into a tree with State and
 * query it by key with a fallback, so that a value which was read can be told from one which was
 * not. The round-trip tests go the whole way: lines appended to a ByteBuffer, RenderStateText,
 * ParseNotationText, then the same lookups on the resulting tree.
 */
#include "formats/NotationValues.h"
#include "formats/ByteBuffer.h"
#include "formats/Notation.h"

#include "tests/formats/NotationTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

namespace ambrin {

namespace {

using notation_test::Describe;

// The entries of a block, as a module's state reader receives them.
std::unique_ptr<NotationNode> State(const std::string& entries)
{
    // Callers pass bare entry lines; the braces around the block are added here, so a text that
    // brought its own would be nested one level too deep.
    const std::string text = "{\n" + entries + "\n}";
    NotationReader r(text);
    // The parse hangs the entries directly under this holder, so a lookup on the returned node
    // searches them without a further step. The caller owns the whole tree.
    auto holder = std::make_unique<NotationNode>(NotationNode::kBlockHolder, "");
    // EXPECT and not ASSERT, because ASSERT can only be used in a function returning void. After a
    // failed parse the holder is still returned, and the lookups that follow report their own
    // failures.
    EXPECT_TRUE(ParseNotationBlock(r, *holder)) << entries;
    return holder;
}

TEST(NotationText, IntegersStopAtTheFirstNonDigitAndStayInRange)
{
    struct Case
    {
        const char* text;
        std::optional<std::int32_t> value;
    };
    // Reading stops at the dot of "0.14", which leaves 0, while "- 3" has no value because the
    // digit must follow the sign at once. The long run of zeros shows that the range is judged by
    // value and not by the number of digits. One step past either limit gives no value; nothing is
    // clamped or wrapped.
    const Case cases[] = {
        {"20", 20},
        {" \t42", 42},
        {"+7", 7},
        {"-3", -3},
        {"0.14", 0},
        {"12abc", 12},
        {"1 2", 1},
        {"000000000000000000012", 12},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"- 3", std::nullopt},
        {"\"5\"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NotationTextToInt(c.text), c.value) << c.text;
}

TEST(NotationText, DecimalsReadTheLeadingNumberOrZero)
{
    struct Case
    {
        const char* text;
        double value;
    };
    // Unlike the integer reader this one cannot report a missing number: text without one gives
    // the same 0.0 as a real zero. The comma is no decimal point, so "1,5" stops at 1, and
    // "1e999", too large for a double, also ends as 0.
    const Case cases[] = {
        {"0.14", 0.14}, {" -0.5", -0.5}, {"+2.5", 2.5}, {".5", 0.5},    {"-.25", -0.25},  {"1e3", 1000.0},
        {"1,5", 1.0},   {"2 3", 2.0},    {"7.", 7.0},   {"abc", 0.0},   {"", 0.0},        {"-", 0.0},
        {".", 0.0},     {"inf", 0.0},    {"nan", 0.0},  {"1e999", 0.0}, {"\"0.5\"", 0.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(NotationTextToDouble(c.text), c.value) << c.text;
}

TEST(NotationText, StripQuotesRemovesOnePairOnly)
{
    EXPECT_EQ(StripQuotes("\"a b\""), "a b");
    EXPECT_EQ(StripQuotes("\"\"x\"\""), "\"x\"");
    EXPECT_EQ(StripQuotes("\"\""), "");
    // A lone quote is both the first and the last character but not a pair, so it stays.
    EXPECT_EQ(StripQuotes("\""), "\"");
    EXPECT_EQ(StripQuotes("\"open"), "\"open");
    EXPECT_EQ(StripQuotes("plain"), "plain");
}

TEST(NotationLookups, FindChildNodeTakesTheFirstOfTheName)
{
    auto state = State("a : 1\nb : 2\na : 3");
    // The dump reads as entry a with one number child 1, so the earlier of the two entries wins.
    EXPECT_EQ(Describe(FindChildNode(state.get(), "a")), "s[a](#[1])");
    // Names are compared exactly, with neither case nor a trailing space forgiven, and a null
    // parent simply finds nothing.
    EXPECT_EQ(FindChildNode(state.get(), "A"), nullptr);
    EXPECT_EQ(FindChildNode(state.get(), "a "), nullptr);
    EXPECT_EQ(FindChildNode(nullptr, "a"), nullptr);
}

TEST(NotationLookups, IntegersNeedANumberNode)
{
    // Two keys come twice on purpose: the first host holds a word and is skipped in favour of 4,
    // while the first big is a number and ends the search although it does not fit.
    auto state = State("host : two\nhost : 4\n"
                       "gate : 0.14\nneg : -3\nbig : 99999999999\nbig : 5\nmax : 2147483647\n"
                       "bare\nlist : [1]\ntext : \"7\"\nmixed : 12abc\nblock : { a : 1 }");
    struct Case
    {
        const char* key;
        std::int32_t value;
    };
    // With -1 as the fallback, -1 in the table means that nothing was read. The entry neg shows
    // this, as its text is -3. The entry mixed gives 12, so a text that starts with digits still
    // counts as a number.
    const Case cases[] = {
        {"host", 4},                     // a word value is passed over
        {"gate", 0},        {"neg", -1}, // a negative number is a word
        {"big", -1},                     // out of range: the first number decides
        {"max", INT32_MAX}, {"bare", -1}, {"list", -1}, {"text", -1}, {"mixed", 12}, {"block", -1}, {"missing", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadIntChild(state.get(), c.key, -1), c.value) << c.key;
    EXPECT_EQ(ReadIntChild(nullptr, "host", 9), 9);
}

TEST(NotationLookups, NumbersAndDecimals)
{
    auto state = State("gain : 0.50\nneg : -0.5\nword : abc\nquoted : \"0.5\"\nexp : 1e3\nbare\n"
                       "two : word\ntwo : 2.25");
    struct Case
    {
        const char* key;
        double number;  // GetNumberByKey: number nodes only
        double decimal; // ReadDecimalChild: any single value
    };
    // The decimal reader returns the fallback 9 only where there is no single value, as for bare.
    // A value that is no number, such as a word or a quoted 0.5, gives 0.0 instead.
    const Case cases[] = {
        {"gain", 0.5, 0.5},      {"neg", 9.0, -0.5}, {"word", 9.0, 0.0}, {"quoted", 9.0, 0.0},
        {"exp", 1000.0, 1000.0}, {"bare", 9.0, 9.0}, {"two", 2.25, 0.0}, // the decimal reader takes the first single value, a word
        {"missing", 9.0, 9.0},
    };
    for (const auto& c : cases)
    {
        EXPECT_DOUBLE_EQ(GetNumberByKey(state.get(), c.key, 9.0), c.number) << c.key;
        EXPECT_DOUBLE_EQ(ReadDecimalChild(state.get(), c.key, 9.0), c.decimal) << c.key;
    }
}

TEST(NotationLookups, TextsDropOnePairOfQuotes)
{
    auto state = State("path : \"/a b/c.wav\"\nempty\nempty : second\nword : Patch Settings\n"
                       "list : [1, 2]\nmany : { a : 1\nb : 2 }\nmany : one");
    struct Case
    {
        const char* key;
        std::string stripped;
        std::string raw;
    };
    // The two columns differ only for the quoted path; the flag decides whether the quotes are
    // dropped and has no effect on which entry is found.
    const Case cases[] = {
        {"path", "/a b/c.wav", "\"/a b/c.wav\""},
        {"empty", "second", "second"}, // an entry without a value is passed over
        {"word", "Patch Settings", "Patch Settings"},
        {"list", "", ""},       // a list's own text is empty
        {"many", "one", "one"}, // an entry with several children is passed over
        {"missing", "", ""},
        {"", "", ""},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(GetNotationValue(state.get(), c.key), c.stripped) << c.key;
        EXPECT_EQ(GetNotationValue(state.get(), c.key, false), c.raw) << c.key;
    }

    EXPECT_EQ(GetEntryValue(FindChildNode(state.get(), "path")), "/a b/c.wav");
    // FindChildNode stops at the first entry named empty, which has no value, whereas
    // GetNotationValue above went on to the second.
    EXPECT_EQ(GetEntryValue(FindChildNode(state.get(), "empty")), "");
    EXPECT_EQ(GetEntryValue(nullptr), "");
}

// What the writers produce, the reader reads back.

TEST(NotationRoundTrip, PreferencesFile)
{
    ByteBuffer b;
    b.AppendString("virelo 3 : Virelo 3");
    b.AppendString("\n");
    b.AppendString("{");
    b.AppendString("\n");
    b.AppendIntLine("input gain : ", 20);
    b.AppendFloatLine("gate : ", 0.14);
    b.AppendString("}");
    b.AppendString("\n");
    const std::string text = RenderStateText(b);

    auto root = ParseNotationText(text);
    ASSERT_NE(root, nullptr);
    // The header line is split at its colon: the part before it becomes the root's text, the part
    // after it the type word.
    EXPECT_EQ(root->text, "virelo 3");
    EXPECT_EQ(root->typeWord, "Virelo 3");
    EXPECT_EQ(ReadIntChild(root.get(), "input gain", 0), 20);
    EXPECT_DOUBLE_EQ(GetNumberByKey(root.get(), "gate", 0.0), 0.14);
}

TEST(NotationRoundTrip, CableBlockQuotedTextsAndLists)
{
    ByteBuffer b;
    b.AppendString("m : Module");
    b.AppendString("\n");
    b.AppendString("{");
    b.AppendString("\n");
    b.AppendString("gain");
    // An append leaves one byte behind its text. Without this drop it would stand between the key
    // and its colon, and the expected "gain : Cable" below would not match.
    b.DropLastByte();
    b.AppendString(" : Cable");
    b.AppendString("\n");
    b.AppendString("{\n");
    b.AppendIntLine("host : ", 3);
    b.AppendIntLine("parameter : ", 5);
    b.AppendString("}\n");
    b.AppendQuotedLine("device : ", "Bus 1 (USB) / A");
    b.AppendTextLine("kind : ", "freeze");
    b.AppendString("window : [800, 500]");
    b.AppendString("\n");
    b.AppendFloatLine("pan : ", -0.25);
    b.AppendString("}");
    const std::string text = RenderStateText(b);
    // The expected text shows where the separate appends ended: each leaves a run of spaces as
    // wide as the current depth, three after "Cable" and six after "host : 3". They stand at line
    // ends too, and the checks below show that the reader ignores them there.
    EXPECT_NE(text.find("\n   gain : Cable   \n   {\n      host : 3      \n      parameter : 5      \n   }\n"),
              std::string::npos)
        << text;

    auto root = ParseNotationText(text);
    ASSERT_NE(root, nullptr);
    const NotationNode* gain = FindChildNode(root.get(), "gain");
    ASSERT_NE(gain, nullptr);
    EXPECT_EQ(gain->typeWord, "Cable");
    EXPECT_EQ(ReadIntChild(gain, "host", -1), 3);
    EXPECT_EQ(ReadIntChild(gain, "parameter", -1), 5);

    EXPECT_EQ(GetNotationValue(root.get(), "device"), "Bus 1 (USB) / A");
    EXPECT_EQ(GetNotationValue(root.get(), "kind"), "freeze");
    // GetNumberByKey would give its fallback here, since a negative number is stored as a word;
    // ReadDecimalChild takes it.
    EXPECT_DOUBLE_EQ(ReadDecimalChild(root.get(), "pan", 0.0), -0.25);

    const NotationNode* window = FindChildNode(root.get(), "window");
    ASSERT_NE(window, nullptr);
    // The list is one unnamed child of the entry, and the numbers hang below that child and not
    // below the entry itself.
    EXPECT_EQ(Describe(window), "s[window](a[](#[800] #[500]))");
}

} // namespace

} // namespace ambrin
