#include "shell/PluginState.h"
#include "shell/Vl2AudioProcessorEditor.h"
#include "tests/shell/ProcessorTestSupport.h"

#include <memory>
#include <string>
#include <vector>

using namespace shelltest;

namespace {

const std::string kHeader = "com.quenby.virelo.patch : ";


// A literal with its NULs.
template <std::size_t N>
std::string Bytes(const char (&text)[N])
{
    return std::string(text, N - 1);
}

const std::string kMini = Bytes("com.quenby.virelo.patch : AMBRIN MINI\0window : [800, 500]\0\0");

} // namespace

TEST(PluginStateBlob, HoldsThePatchAndASizeWorthKeeping)
{
    struct Case
    {
        std::string patch;
        int width, height;
        std::string expected;
    } cases[] = {
        {"AMBRIN MINI", 800, 500, kMini},
        {"", 800, 500, kHeader + Bytes("\0window : [800, 500]\0\0")},
        {"/p/x.patch", 201, 201, kHeader + Bytes("/p/x.patch\0window : [201, 201]\0\0")},
        {"AMBRIN MINI", 200, 500, kHeader + Bytes("AMBRIN MINI\0\0")}, // 200 opens, is not kept
        {"AMBRIN MINI", 3000, 500, kHeader + Bytes("AMBRIN MINI\0\0")},
        {"AMBRIN MINI", 800, 2000, kHeader + Bytes("AMBRIN MINI\0\0")},
        {"AMBRIN MINI", 0, 0, kHeader + Bytes("AMBRIN MINI\0\0")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plugin_state::MakeBlob(c.patch, c.width, c.height), c.expected)
            << c.patch << " " << c.width << "x" << c.height;
    EXPECT_EQ(kMini.size(), 59u);
}

TEST(PluginStateBlob, ReadsOnlyWhatItsHeaderAndWindowEntryAllow)
{
    struct Case
    {
        const char* what;
        std::string blob;
        bool valid;
        std::string patch;
        bool hasSize;
        int width, height;
    } cases[] = {
        {"a saved state", kMini, true, "AMBRIN MINI", true, 800, 500},
        {"wrong header", "com.quenby.virelo.patcX : AMBRIN MINI" + Bytes("\0\0"), false, "", false, 0, 0},
        {"header only", kHeader, false, "", false, 0, 0},
        {"short header", kHeader.substr(0, 10), false, "", false, 0, 0},
        {"empty name", kHeader + Bytes("\0"), true, "", false, 0, 0},
        {"no NUL at all", kHeader + "My Patch", true, "My Patch", false, 0, 0},
        {"no window entry", kHeader + Bytes("P\0something else entirely\0\0"), true, "P", false, 0, 0},
        {"small but many pixels", kHeader + Bytes("P\0window : [100, 500]\0\0"), true, "P", true, 100, 500},
        {"too few pixels", kHeader + Bytes("P\0window : [150, 200]\0\0"), true, "P", false, 0, 0},
        {"too wide", kHeader + Bytes("P\0window : [3000, 500]\0\0"), true, "P", false, 0, 0},
        {"no comma", kHeader + Bytes("P\0window : [800 500]\0\0"), true, "P", false, 0, 0},
        {"rest too short", kHeader + Bytes("P\0window : [9999]\0\0\0\0\0\0"), true, "P", false, 0, 0},
        {"letters", kHeader + Bytes("P\0window : [abc, def]\0\0"), true, "P", false, 0, 0},
        {"overflowing width", kHeader + Bytes("P\0window : [99999999999999999999, 500]\0\0"), true, "P", false,
         0, 0},
        {"overflowing height", kHeader + Bytes("P\0window : [800, 99999999999999999999]\0\0"), true, "P",
         false, 0, 0},
        {"blanks before digits", kHeader + Bytes("P\0window : [  640,   480]\0\0"), true, "P", true, 640, 480},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const plugin_state::Restored r = plugin_state::ReadBlob(c.blob.data(), c.blob.size());
        EXPECT_EQ(r.valid, c.valid);
        EXPECT_EQ(r.patch, c.patch);
        EXPECT_EQ(r.hasSize, c.hasSize);
        if (c.hasSize)
        {
            EXPECT_EQ(r.width, c.width);
            EXPECT_EQ(r.height, c.height);
        }
    }
    EXPECT_FALSE(plugin_state::ReadBlob(nullptr, 100).valid);
}

class PluginStateTest : public ProcessorTest
{
protected:
    // Records the scan and loads the restored state queues, in order.
    void Record(VireloInterface& vi)
    {
        vi.extensions.scanPlugins = [this](PluginScanner&) { steps.push_back("scan"); };
        vi.extensions.loadPatch = [this](VireloInterface&, const std::string& name, std::string&) {
            steps.push_back("load " + name);
            return true;
        };
    }

    static std::string State(Vl2AudioProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation(block);
        return std::string(static_cast<const char*>(block.getData()), block.getSize());
    }

    static void Restore(Vl2AudioProcessor& p, const std::string& blob)
    {
        p.setStateInformation(blob.data(), static_cast<int>(blob.size()));
    }

    std::vector<std::string> steps;
};

TEST_F(PluginStateTest, TheLoadedPatchAndTheEditorsSizeAreSaved)
{
    auto p = MakeProcessor();
    ASSERT_TRUE(TickUntil(p->Interface(), [&] { return p->Interface().IsIdle(); }));
    std::unique_ptr<juce::AudioProcessorEditor> editor(p->createEditor());
    EXPECT_EQ(editor->getWidth(), 800);
    EXPECT_EQ(editor->getHeight(), 500);
    EXPECT_EQ(State(*p), kMini);

    // A side of 200 opens again while the instance lives, but is not saved.
    editor->setSize(200, 500);
    editor.reset();
    editor.reset(p->createEditor());
    EXPECT_EQ(editor->getWidth(), 200);
    EXPECT_EQ(State(*p), kHeader + Bytes("AMBRIN MINI\0\0"));
    editor.reset();
}

TEST_F(PluginStateTest, RestoringQueuesAScanAndThenThePatch)
{
    // The standalone wrapper queues no patch of its own.
    auto p = MakeProcessor(juce::AudioProcessor::wrapperType_Standalone);
    Record(p->Interface());
    Restore(*p, kMini);
    EXPECT_EQ(p->Interface().editorWidth, 800);
    EXPECT_EQ(p->Interface().editorHeight, 500);
    ASSERT_TRUE(TickUntil(p->Interface(), [&] { return p->Interface().IsIdle(); }));
    EXPECT_EQ(steps, (std::vector<std::string>{"scan", "load AMBRIN MINI"}));

    // Nothing to load, nothing queued; a foreign blob changes nothing either.
    steps.clear();
    Restore(*p, kHeader + Bytes("\0"));
    Restore(*p, "com.quenby.virelo.patcX : OTHER" + Bytes("\0window : [900, 600]\0\0"));
    ASSERT_TRUE(TickUntil(p->Interface(), [&] { return p->Interface().IsIdle(); }));
    EXPECT_TRUE(steps.empty());
    EXPECT_EQ(p->Interface().editorWidth, 800);
}

TEST_F(PluginStateTest, AnEditorOpensAtTheStoredSizeOrItsWrappersDefault)
{
    struct Case
    {
        juce::AudioProcessor::WrapperType wrapper;
        std::string blob;
        int width, height;
    } cases[] = {
        {juce::AudioProcessor::wrapperType_VST3, kMini, 800, 500},
        {juce::AudioProcessor::wrapperType_VST3, kHeader + Bytes("P\0window : [1024, 768]\0\0"), 1024, 768},
        {juce::AudioProcessor::wrapperType_VST3, kHeader + Bytes("P\0window : [100, 500]\0\0"), 800, 500},
        {juce::AudioProcessor::wrapperType_Standalone, kHeader + Bytes("P\0window : [100, 500]\0\0"), 1320, 900},
        {juce::AudioProcessor::wrapperType_Standalone, {}, 1320, 900},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.blob.size());
        auto p = MakeProcessor(c.wrapper);
        Record(p->Interface());
        Restore(*p, c.blob);
        std::unique_ptr<juce::AudioProcessorEditor> editor(p->createEditor());
        EXPECT_EQ(editor->getWidth(), c.width);
        EXPECT_EQ(editor->getHeight(), c.height);
        EXPECT_EQ(p->Interface().editorWidth, c.width) << "the default is written back";
        EXPECT_TRUE(editor->isResizable());
    }
}
