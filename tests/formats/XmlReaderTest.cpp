/*
 * Checks ReadXmlDocument by its two results, the error text it returns, empty on success, and the
 * tree it fills. Read passes the input on and hands back the error, while Describe flattens a tree
 * into one line that a table can hold as plain text. Accepted documents are compared through that
 * line, refused ones by the message and byte offset. The later tests cover the limits, long runs
 * of broken markup and a folder of stored inputs.
 */
#include "formats/XmlReader.h"

#include "AmbrinSourceDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace ambrin {

namespace fs = std::filesystem;

namespace {

// Read from an exact-size heap copy, so that a read one byte past the input is caught.
std::string Read(const std::string& text, XmlElementNode& root, const XmlLimits& limits = {})
{
    // The string's own buffer ends in a NUL that a reader could touch unnoticed; this copy has
    // none. Empty input still gives a non-null pointer, with size 0.
    std::unique_ptr<char[]> exact(new char[text.size()]);
    std::memcpy(exact.get(), text.data(), text.size());
    // The copy is freed on return, so the tree must not point into it: callers look at root
    // afterwards.
    return ReadXmlDocument(exact.get(), text.size(), root, limits);
}

// Gives the tag, then each attribute as name=value in stored order, then the children in brackets:
// "PATCH (gain value=0.5)". It recurses once per level, so the reader's depth limit bounds it too.
std::string Describe(const XmlElementNode& node)
{
    std::string out = node.tag;
    for (const auto& [name, value] : node.attributes)
        out += " " + name + "=" + value;
    if (!node.children.empty())
    {
        out += " (";
        for (std::size_t i = 0; i < node.children.size(); ++i)
            out += (i == 0 ? "" : ", ") + Describe(node.children[i]);
        out += ")";
    }
    return out;
}

TEST(XmlReader, ElementsAttributesAndReferences)
{
    const struct
    {
        std::string text;
        // Text, CDATA and comments leave no trace in the tree, and a repeated attribute is kept
        // twice, in order. References become UTF-8: &#128512; is U+1F600, the four bytes f0 9f 98
        // 80.
        const char* tree;
    } cases[] = {
        {"<p/>", "p"},
        {"\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PATCH>\n  <gain value=\"0.5\"/>\n</PATCH>\n",
         "PATCH (gain value=0.5)"},
        {"<p a='1' b=\"x'y\"   c = \"&lt;&gt;&amp;&quot;&apos;\"/>", "p a=1 b=x'y c=<>&\"'"},
        {"<p v=\"&#65;&#x42;&#X43;&#x00e9;&#128512;\"/>", "p v=ABC\xc3\xa9\xf0\x9f\x98\x80"},
        {"<p>text &amp; more<![CDATA[<a>&nothing;]]><!-- <b> --><q/>tail<r></r></p><!-- after -->", "p (q, r)"},
        {"<a:b-c.d_e x:y=\"\xc3\xa9\"><a:b-c.d_e/></a:b-c.d_e>", "a:b-c.d_e x:y=\xc3\xa9 (a:b-c.d_e)"},
        {"<p d=\"1\" d=\"2\"/>", "p d=1 d=2"},
    };
    for (const auto& c : cases)
    {
        XmlElementNode root;
        EXPECT_EQ(Read(c.text, root), "") << c.text;
        EXPECT_EQ(Describe(root), c.tree) << c.text;
    }
}

TEST(XmlReader, WhatIsRefusedAndWhere)
{
    const struct
    {
        // A std::string rather than a pointer, because the last case holds a NUL: its length of 8
        // is given by hand, as the literal would otherwise end after "<p>".
        std::string text;
        // Offsets count from 0. A bad reference is reported at its "&", but an unclosed comment
        // just after its opening mark: in "<p><!-- x</p>" that is 3 + 4 = 7. An unclosed tag or
        // quote is reported where the input ends.
        const char* error;
    } cases[] = {
        {"", "XML error at byte 0: no document element"},
        {"  x<p/>", "XML error at byte 2: text outside the document element"},
        {"<p/><q/>", "XML error at byte 4: a second document element"},
        {"<p/>x", "XML error at byte 4: text outside the document element"},
        {"<!DOCTYPE p [<!ENTITY e \"x\">]><p>&e;</p>", "XML error at byte 0: a declaration"},
        {"<p><!ENTITY e \"x\"></p>", "XML error at byte 3: a declaration inside an element"},
        {"<p>&e;</p>", "XML error at byte 3: an entity that is not predefined"},
        {"<p>&amp</p>", "XML error at byte 3: an entity reference without its end"},
        {"<p>&#0;</p>", "XML error at byte 3: a character reference to no character"},
        {"<p>&#xD800;</p>", "XML error at byte 3: a character reference to no character"},
        {"<p>&#x110000;</p>", "XML error at byte 3: a character reference beyond Unicode"},
        {"<p>&#1a;</p>", "XML error at byte 3: a malformed character reference"},
        {"<p>&#;</p>", "XML error at byte 3: an empty character reference"},
        {"<p a=\"<\"/>", "XML error at byte 6: \"<\" inside an attribute value"},
        {"<p a=\"x/>", "XML error at byte 9: an attribute value without its closing quote"},
        {"<p a=x/>", "XML error at byte 5: a quoted attribute value expected"},
        {"<p a\"x\"/>", "XML error at byte 4: \"=\" expected after an attribute name"},
        {"<p a=\"1\"b=\"2\"/>", "XML error at byte 8: attributes must be separated by blanks"},
        {"<p", "XML error at byte 2: a start tag without its end"},
        {"< p/>", "XML error at byte 1: a name expected"},
        {"<a><b></a>", "XML error at byte 6: </a> closes <b>"},
        {"<a>", "XML error at byte 3: <a> without its end tag"},
        {"<a></a", "XML error at byte 6: an end tag without its \">\""},
        {"<p><!-- x</p>", "XML error at byte 7: a comment without its end"},
        {"<p><![CDATA[x</p>", "XML error at byte 12: character data without its end"},
        {"<p>x<?pi?>y</p>", "XML error at byte 4: a processing instruction inside an element"},
        {"<p/><?pi?>", "XML error at byte 4: a processing instruction after the document element"},
        {"<?pi", "XML error at byte 2: a processing instruction without its end"},
        {"<p>\xff</p>", "XML error at byte 3: not UTF-8"},
        {"<p>\xc0\x80</p>", "XML error at byte 3: not UTF-8"},
        {"<p>\xed\xa0\x80</p>", "XML error at byte 3: not UTF-8"},
        {"<p>\xe2\x82", "XML error at byte 3: not UTF-8"},
        {std::string("<p>\0</p>", 8), "XML error at byte 3: a NUL byte"},
    };
    for (const auto& c : cases)
    {
        XmlElementNode root;
        // Filled beforehand to prove that a refusal clears the caller's node, so neither old
        // content nor half a tree remains.
        root.tag = "left over";
        const std::string error = Read(c.text, root);
        // Only the start is compared, so a message may go on with further explanation after the
        // expected words.
        EXPECT_EQ(error.substr(0, std::strlen(c.error)), c.error) << c.text;
        EXPECT_EQ(root.tag, "") << c.text;
    }
}

TEST(XmlReader, SizeDepthAndCountsAreBounded)
{
    XmlLimits limits;
    limits.maxBytes = 20;
    limits.maxDepth = 3;
    limits.maxElements = 4;
    limits.maxAttributes = 2;
    XmlElementNode root;
    // Within all four limits: 18 bytes, 3 levels, 3 elements and no attributes. Reaching the depth
    // limit exactly is allowed.
    EXPECT_EQ(Read("<a><b><c/></b></a>", root, limits), "");
    // The size is checked before any parsing, so this message names the length and no byte offset.
    EXPECT_EQ(Read("<a> <b/>               </a>", root, limits), "XML document of 27 bytes: at most 20 are read");
    // The braces give bytes, depth, elements and attributes in that order. The limits not under
    // test stay wide enough that the intended one is hit first; here <d/> at byte 9 is the fourth
    // level.
    EXPECT_EQ(Read("<a><b><c><d/></c></b></a>", root, XmlLimits{1000, 3, 10, 10}),
              "XML error at byte 9: elements nested deeper than 3 levels");
    // The root counts as an element, so the fourth <b/>, at byte 15, is the fifth.
    EXPECT_EQ(Read("<a><b/><b/><b/><b/></a>", root, XmlLimits{1000, 3, 4, 10}),
              "XML error at byte 15: more than 4 elements");
    // Attributes are counted over the whole document, not per element: <b> has just two, but with
    // the x of <a> its z is the third.
    EXPECT_EQ(Read("<a x='1'><b y='2' z='3'/></a>", root, XmlLimits{1000, 3, 4, 2}),
              "XML error at byte 18: more than 2 attributes");

    // The default depth: the reader recurses per level, never further.
    std::string deep;
    for (int i = 0; i < 10000; ++i)
        deep = "<a>" + deep + "</a>";
    // Each "<a>" takes 3 bytes, so the 33rd starts at 32 * 3 = 96. The other default limits must
    // leave room for this input of 70000 bytes.
    EXPECT_EQ(Read(deep, root), "XML error at byte 96: elements nested deeper than 32 levels");
}

// Each reference is looked for within its own longest length, so input made of nothing but
// "&" or unclosed markup is refused after one pass.
TEST(XmlReader, HostileRunsAreRefusedInOnePass)
{
    // 4 MiB, which the default byte limit must let through with a few bytes to spare; otherwise
    // the size error would come before the ones expected here.
    const std::size_t n = std::size_t{4} << 20;
    XmlElementNode root;
    EXPECT_EQ(Read("<p>" + std::string(n, '&'), root), "XML error at byte 3: an entity reference without its end");
    EXPECT_EQ(Read("<p a=\"" + std::string(n, '&'), root), "XML error at byte 6: an entity reference without its end");
    // The first "<!--" is never closed, so every later "<p><!--" is just comment text and the
    // error stays at byte 7.
    std::string comments;
    for (std::size_t i = 0; comments.size() < n; ++i)
        comments += "<p><!--";
    EXPECT_EQ(Read(comments, root), "XML error at byte 7: a comment without its end");
}

// Inputs that once made the framework's parser spin for ever or read past its buffer.
TEST(XmlReader, InputsThatOnceHungOrOverreadAreReadInBounds)
{
    const fs::path fixtures = fs::path(AMBRIN_SOURCE_DIR) / "tests/formats/fixtures/opatch";
    int files = 0;
    for (const auto& entry : fs::directory_iterator(fixtures))
    {
        // Binary mode keeps the bytes as stored, without any line-end translation.
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A file that could not be opened also reads as empty, and would then be refused for
        // having no element, passing the check below without testing anything.
        ASSERT_FALSE(bytes.empty()) << entry.path();
        XmlElementNode root;
        const std::string error = Read(bytes, root);
        EXPECT_NE(error, "") << entry.path().filename() << ": none is a whole document";
        ++files;
    }
    // Catches a missing fixture, which the loop alone would not notice. Adding one means raising
    // this number.
    EXPECT_EQ(files, 7);
}

} // namespace

} // namespace ambrin
