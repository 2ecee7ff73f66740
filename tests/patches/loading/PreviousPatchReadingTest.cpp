#include "patches/loading/PreviousPatchReading.h"
#include "platform/Base64Block.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using ambrin::test::TemporaryFolder;
using ambrin::test::writeFile;

namespace {

TEST(PreviousPatchReading, Base64StatesMustFitTheirText)
{
    for (const char* bad : {"-5.AAAA", "1000000000.AAAA", "99.AB", "x.AAAA", "12AAAA", " 3.AAAA", ".AAAA"})
    {
        juce::MemoryBlock block("kept", 4);
        EXPECT_FALSE(DecodeBase64Block(bad, block)) << bad;
        EXPECT_EQ(block.getSize(), 0u) << bad;
    }
    for (const juce::MemoryBlock& original :
         {juce::MemoryBlock("abc", 3), juce::MemoryBlock(), juce::MemoryBlock(1000, true)})
    {
        juce::MemoryBlock block;
        EXPECT_TRUE(DecodeBase64Block(original.toBase64Encoding(), block));
        EXPECT_EQ(block, original);
    }
}

TEST(PreviousPatchReading, OversizedBinaryValuesAreLeftOutOfTheSettings)
{
    const auto root = previous_patch::ParseDocument("<p><a base64:value=\"-1.AAAA\"/><b base64:value=\"" +
                                                    juce::MemoryBlock("xy", 2).toBase64Encoding() + "\"/></p>");
    ASSERT_NE(root, nullptr);
    const juce::ValueTree tree = previous_patch::SettingsTree(*root);
    EXPECT_EQ(previous_patch::GetChildValueText(tree, "a", "none"), "none");
    EXPECT_EQ(previous_patch::GetChildValueText(tree, "b"),
              juce::MemoryBlock("xy", 2).toBase64Encoding().toStdString());
    EXPECT_EQ(previous_patch::GetChildValueInt(tree, "missing"), 0);
}

TEST(PreviousPatchReading, DeclarationsDeepNestingAndLargeFilesAreRefused)
{
    std::string deep;
    for (int i = 0; i < 40; ++i)
        deep = "<a>" + deep + "</a>";
    const char* refused[] = {
        "<!DOCTYPE p [<!ENTITY e \"x\">]><p>&e;</p>",
        "<!DOCTYPE p SYSTEM \"/etc/passwd\"><p/>",
        "<p><!ENTITY e \"x\"></p>",
        "<a><b></a>",
        "<p>x<?pi?>y</p>",
        "",
    };
    for (const char* text : refused)
        EXPECT_EQ(previous_patch::ParseDocument(text), nullptr) << text;
    EXPECT_EQ(previous_patch::ParseDocument(deep), nullptr);

    const char* accepted[] = {
        "<?xml version=\"1.0\"?><p><!-- <!DOCTYPE --><k value=\"a/>b\"/></p>",
        "<p><k value='&lt;&amp;'/><![CDATA[<!ENTITY]]></p>",
    };
    for (const char* text : accepted)
        EXPECT_NE(previous_patch::ParseDocument(text), nullptr) << text;

    TemporaryFolder folder;
    const fs::path large = folder / "large.opatch";
    writeFile(large, "<p>" + std::string(static_cast<std::size_t>(previous_patch::kMaxFileBytes), ' ') + "</p>");
    EXPECT_EQ(previous_patch::ReadDocument(juce::File(large.string())), nullptr);
}

} // namespace
