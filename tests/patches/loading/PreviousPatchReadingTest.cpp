/*
 * Checks the layer under the patch import: decoding counted base-64 blocks, parsing a restricted
 * XML into a node tree, reading child values with fallbacks, and reading documents from disk.
 * Errors come back as text, where an empty string means success, and a refused document leaves the
 * root's tag empty. Several tests pair a bad input with a buffer or tree whose contents show that
 * nothing partial survives a failure.
 */
#include "patches/loading/PreviousPatchReading.h"
#include "platform/Base64Block.h"
#include "tests/support/TestSupport.h"

#include "AmbrinSourceDir.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>

namespace ambrin {

namespace fs = std::filesystem;
using ambrin::test::TemporaryFolder;
using ambrin::test::writeFile;

namespace {

// Returns the root even after a failure, so a caller that passes no error pointer can tell a
// refused text only by the root's empty tag.
XmlElementNode Parse(const std::string& text, std::string* error = nullptr)
{
    XmlElementNode root;
    const std::string e = previous_patch::ParseDocumentBytes(text.data(), text.size(), root);
    if (error != nullptr)
        *error = e;
    return root;
}

TEST(PreviousPatchReading, Base64StatesMustFitTheirText)
{
    for (const char* bad : {"-5.AAAA", "1000000000.AAAA", "99.AB", "x.AAAA", "12AAAA", " 3.AAAA", ".AAAA"})
    {
        // The block starts with four bytes so that size 0 afterwards proves a failed decode
        // empties it instead of leaving old data.
        juce::MemoryBlock block("kept", 4);
        EXPECT_FALSE(DecodeBase64Block(bad, block)) << bad;
        EXPECT_EQ(block.getSize(), 0u) << bad;
    }
    // An empty block is a valid text with count 0 and must decode successfully, unlike the refused
    // texts above.
    for (const juce::MemoryBlock& original :
         {juce::MemoryBlock("abc", 3), juce::MemoryBlock(), juce::MemoryBlock(1000, true)})
    {
        juce::MemoryBlock block;
        EXPECT_TRUE(DecodeBase64Block(original.toBase64Encoding(), block));
        // Compared as byte strings: the framework's comparison of two empty blocks passes null
        // to memcmp, which the undefined-behaviour sanitizer stops at.
        const auto bytes = [](const juce::MemoryBlock& b) {
            return b.isEmpty() ? std::string() : std::string(static_cast<const char*>(b.getData()), b.getSize());
        };
        EXPECT_EQ(bytes(block), bytes(original));
    }
}

// A malformed lead byte at the end of the text announces continuation bytes past its
// terminator: the check reads no further than the terminator (AddressSanitizer sees it).
TEST(PreviousPatchReading, Base64TextsEndingInAMalformedLeadByteAreRefusedInBounds)
{
    // \xf7 announces three more bytes, and \xe2\x82 lacks the last byte of a three-byte character.
    for (const char* tail : {"\xf7", "\xfc", "\xe2\x82", "A\xc3"})
    {
        // Without the tail the text would fit, since 3 bytes take four 6-bit characters; the
        // refusal is therefore down to the tail.
        const std::string text = std::string("3.AAAA") + tail;
        // An exact-size heap copy, terminator included, so that one byte more is caught.
        std::unique_ptr<char[]> exact(new char[text.size() + 1]);
        std::memcpy(exact.get(), text.c_str(), text.size() + 1);
        juce::MemoryBlock block("kept", 4);
        EXPECT_FALSE(Base64BlockFitsText(juce::StringRef(juce::CharPointer_UTF8(exact.get())))) << text;
        EXPECT_FALSE(DecodeBase64Block(juce::StringRef(juce::CharPointer_UTF8(exact.get())), block)) << text;
        EXPECT_EQ(block.getSize(), 0u);
    }
}

TEST(PreviousPatchReading, SettingsReadAsTheValueTreeWouldGiveThem)
{
    const std::string xy = juce::MemoryBlock("xy", 2).toBase64Encoding().toStdString();
    // Each child is one case. c occurs twice and its first element repeats the attribute, while d
    // and e lie one past either end of the int range.
    const XmlElementNode root = Parse("<p><a base64:value=\"-1.AAAA\"/><b base64:value=\"" + xy +
                                      "\"/><c value=\"12abc\" value=\"7\"/><c value=\"99\"/>"
                                      "<d value=\"-2147483649\"/><e value=\"+2147483648\"/><f other=\"1\"/>"
                                      "<g value=\"  0.25e1x\"/><h value=\"a &amp; &#x42;&#67;\"/></p>");
    using namespace previous_patch;
    EXPECT_EQ(GetChildValueText(root, "a", "none"), "none") << "a count that does not fit is no value";
    EXPECT_EQ(GetChildValueText(root, "b"), xy);
    // The encoded text itself begins with its byte count, 2, so a result of 0 shows that the count
    // isn't taken for the number.
    EXPECT_EQ(GetChildValueInt(root, "b"), 0) << "binary data is no number";
    EXPECT_EQ(GetChildValueText(root, "c"), "12abc") << "the first child and its first value";
    EXPECT_EQ(GetChildValueInt(root, "c"), 12);
    // Out-of-range numbers stop at the limit; wrapping round would have turned -2147483649 into
    // INT_MAX.
    EXPECT_EQ(GetChildValueInt(root, "d"), INT_MIN);
    EXPECT_EQ(GetChildValueInt(root, "e"), INT_MAX);
    EXPECT_EQ(GetChildValueText(root, "f", "none"), "none");
    EXPECT_EQ(GetChildValueInt(root, "missing"), 0);
    EXPECT_EQ(GetChildValueText(root, "h"), "a & BC");
    // Asked for k, the 64 variant finds the element named k-64.
    EXPECT_EQ(GetChildValueText64(Parse("<p><k-64 value=\"s\"/></p>"), "k"), "s");
    // Leading spaces are skipped, the exponent counts and the trailing x ends the number: 0.25e1
    // is 2.5.
    EXPECT_DOUBLE_EQ(XmlNumber(root, "g"), 2.5);
    EXPECT_DOUBLE_EQ(XmlNumber(root, "c"), 12.0);
    // The ways of having no number differ: a child without a value gives 0.5 here, text that isn't
    // numeric gives 0, and an absent child gives the caller's fallback.
    EXPECT_DOUBLE_EQ(XmlNumber(root, "f"), 0.5) << "no value attribute";
    EXPECT_DOUBLE_EQ(XmlNumber(root, "h"), 0.0) << "a value that starts with no number";
    EXPECT_DOUBLE_EQ(XmlNumber(root, "missing", 0.7), 0.7);
}

TEST(PreviousPatchReading, DeclarationsDeepNestingAndLargeFilesAreRefused)
{
    // Forty levels, built from the inside out, go past the limit of 32 named in the message.
    std::string deep;
    for (int i = 0; i < 40; ++i)
        deep = "<a>" + deep + "</a>";
    const char* refused[] = {
        "<!DOCTYPE p [<!ENTITY e \"x\">]><p>&e;</p>",
        "<!DOCTYPE p SYSTEM \"/etc/passwd\"><p/>",
        "<p><!ENTITY e \"x\"></p>",
        "<a><b></a>",
        "<p>x<?pi?>y</p>",
        "<p>&e;</p>",
        "",
    };
    for (const char* text : refused)
    {
        std::string error;
        const XmlElementNode root = Parse(text, &error);
        EXPECT_NE(error, "") << text;
        EXPECT_EQ(root.tag, "") << text;
    }
    std::string error;
    Parse(deep, &error);
    EXPECT_NE(error.find("nested deeper than 32"), std::string::npos) << error;

    // The same markup is harmless text inside a comment, a CDATA section or a quoted value, and
    // the "/>" in the attribute must not close the element.
    const char* accepted[] = {
        "<?xml version=\"1.0\"?><p><!-- <!DOCTYPE --><k value=\"a/>b\"/></p>",
        "<p><k value='&lt;&amp;'/><![CDATA[<!ENTITY]]></p>",
    };
    for (const char* text : accepted)
    {
        // Parse overwrites error on success too, so the message left by the deep document can't
        // leak into this check.
        Parse(text, &error);
        EXPECT_EQ(error, "") << text;
    }

    TemporaryFolder folder;
    const fs::path large = folder / "large.opatch";
    // The tags add seven bytes to a filling that already equals the limit. The XML is otherwise
    // well formed, so size is the only ground for refusal.
    writeFile(large, "<p>" + std::string(static_cast<std::size_t>(previous_patch::kMaxFileBytes), ' ') + "</p>");
    XmlElementNode root;
    error = previous_patch::ReadDocument(large.string(), root);
    EXPECT_NE(error.find("more than the 16777216"), std::string::npos) << error;
    EXPECT_EQ(root.tag, "");
}

// A FIFO named like a patch is refused at once instead of waiting for a writer.
TEST(PreviousPatchReading, OnlyRegularFilesAreRead)
{
    TemporaryFolder folder;
    const fs::path fifo = folder / "pipe.opatch";
    // The mode lets the owner read, so the refusal comes from the kind of file and not from its
    // permissions.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    XmlElementNode root;
    EXPECT_EQ(previous_patch::ReadDocument(fifo.string(), root), "not a readable file");
    EXPECT_EQ(previous_patch::ReadDocument((folder / "missing.opatch").string(), root), "not a readable file");
}

// Inputs that once made the framework's XML parser spin for ever or read past a buffer: each
// is read to its end in one pass (a hang would meet the test's time-out) without reading out
// of bounds.
TEST(PreviousPatchReading, InputsThatOnceHungOrOverreadAreReadInBoundedTime)
{
    // Built from the source directory so that the test doesn't depend on where it is started.
    const fs::path fixtures = fs::path(AMBRIN_SOURCE_DIR) / "tests/formats/fixtures/opatch";
    int files = 0;
    for (const auto& entry : fs::directory_iterator(fixtures))
    {
        SCOPED_TRACE(entry.path().filename().string());
        ++files;
        XmlElementNode root;
        const std::string error = previous_patch::ReadDocument(entry.path().string(), root);
        // Either outcome is accepted. A document that parses also has its state text read, and a
        // refused one must leave no tree behind.
        if (error.empty())
            previous_patch::GetChildValueText(root, "instrument-state");
        else
            EXPECT_EQ(root.tag, "");
    }
    // Without this count an emptied folder would pass unnoticed; it has to change whenever a
    // fixture is added or removed.
    EXPECT_EQ(files, 7);
}

} // namespace

} // namespace ambrin
