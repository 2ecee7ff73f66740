/*
 * Saves and restores the state of a whole processor through the calls a host makes, and checks
 * which patch and editor size come out. Restoring sets the size at once but queues the scan and
 * the load, which run on the interface's ticks, so tests that need their result tick until it is
 * idle. Where only the order of the steps or the patch name matters, hooks in the interface's
 * extensions replace the real scan and load.
 */
#include "engine/grid/ModuleTree.h"
#include "engine/player/TidewellPlayer.h"
#include "shell/Vl2AudioProcessorEditor.h"
#include "tests/shell/PluginStateSupport.h"
#include "tests/shell/ProcessorTestSupport.h"

#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ambrin {

using namespace shelltest;

// The recording hooks capture the fixture, which outlives them because each test's processor is a
// local of the test body.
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
        // The length is passed along because the state holds NULs; built from the pointer alone,
        // the string would end after the patch name.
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
    // Once the interface is idle the start-up patch is in place, so the state below names a loaded
    // patch and not a queued one.
    ASSERT_TRUE(TickUntil(p->Interface(), [&] { return p->Interface().IsIdle(); }));
    std::unique_ptr<juce::AudioProcessorEditor> editor(p->createEditor());
    EXPECT_EQ(editor->getWidth(), 800);
    EXPECT_EQ(editor->getHeight(), 500);
    int windowsClosed = 0;
    p->Interface().extensions.closePluginWindows = [&](VireloInterface&) { ++windowsClosed; };
    EXPECT_EQ(State(*p), kMini);
    EXPECT_EQ(windowsClosed, 1) << "hosted plug-ins' windows close before the state is taken";

    // A side of 200 opens again while the instance lives, but is not saved.
    editor->setSize(200, 500);
    // The old editor goes first: the next line alone would build the new one while the old still
    // existed.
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
    // No tick has run yet, so the size comes from the restore itself and not from the queued load.
    EXPECT_EQ(p->Interface().editorWidth, 800);
    EXPECT_EQ(p->Interface().editorHeight, 500);
    ASSERT_TRUE(TickUntil(p->Interface(), [&] { return p->Interface().IsIdle(); }));
    EXPECT_EQ(steps, (std::vector<std::string>{"scan", "load AMBRIN MINI"}));

    // Nothing to load, nothing queued; a foreign blob changes nothing either.
    steps.clear();
    Restore(*p, kHeader + Bytes("\0"));
    // This blob is well formed but for its header, so a width still at 800 and not 900 shows that
    // its size is not taken either.
    Restore(*p, std::string("com.quenby.virelo.patcX : OTHER").append(Bytes("\0window : [900, 600]\0\0")));
    ASSERT_TRUE(TickUntil(p->Interface(), [&] { return p->Interface().IsIdle(); }));
    EXPECT_TRUE(steps.empty());
    EXPECT_EQ(p->Interface().editorWidth, 800);
}

// A stored 100 x 500 can be read but is not used to open an editor, so the wrapper's default takes
// its place: 800 x 500 for VST3, 1320 x 900 for the standalone. An empty blob leads to the
// standalone default as well.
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

TEST_F(PluginStateTest, UntilAQueuedPatchIsInPlaceTheStateNamesIt)
{
    // A host may save at any moment after creating or restoring the plug-in, before the
    // interface's timer has run the load.
    auto p = MakeProcessor();
    // Set before the first tick, so that it also serves the start-up load; until a tick runs it,
    // the path stays empty.
    p->Interface().extensions.loadPatch = [](VireloInterface& vi, const std::string& name, std::string&) {
        const std::lock_guard hold(vi.Player()->playerLock);
        vi.currentPatch.path = name;
        return true;
    };
    EXPECT_EQ(p->Interface().currentPatch.path, "");
    EXPECT_EQ(State(*p), kHeader + Bytes("AMBRIN MINI\0\0")) << "the start-up patch";

    Restore(*p, kHeader + Bytes("/patches/Evening.patch\0\0"));
    EXPECT_EQ(State(*p), kHeader + Bytes("/patches/Evening.patch\0\0")) << "the restored patch";

    ASSERT_TRUE(TickUntil(p->Interface(), [&] { return p->Interface().IsIdle(); }));
    EXPECT_EQ(p->Interface().currentPatch.path, "/patches/Evening.patch");
    p->Interface().currentPatch.path = "/patches/Later.patch";
    EXPECT_EQ(State(*p), kHeader + Bytes("/patches/Later.patch\0\0")) << "once in place, the loaded patch";
}

TEST_F(PluginStateTest, WhileALoadHoldsThePlayerLockTheStateNamesTheRecordedPatchWithoutWaiting)
{
    // With and without an earlier save: neither an empty name nor the name an earlier save saw.
    for (const bool savedBefore : {false, true})
    {
        SCOPED_TRACE(savedBefore);
        auto p = MakeProcessor();
        // The queue has to be empty first; a load still waiting could supply the name and hide the
        // case meant here.
        ASSERT_TRUE(TickUntil(p->Interface(), [&] { return p->Interface().IsIdle(); }));
        if (savedBefore)
        {
            ASSERT_EQ(State(*p).substr(0, kHeader.size() + 11), kHeader + "AMBRIN MINI");
        }
        p->Interface().currentPatch.path = "/patches/Loaded since.patch";

        // written tells the test that the loader holds the lock, and finish lets it go only after
        // the state was taken. A save that waited for the lock would therefore hang here instead
        // of passing late.
        std::promise<void> written, finish;
        std::thread loader([&] {
            const std::lock_guard hold(p->Interface().Player()->playerLock);
            written.set_value();
            finish.get_future().wait();
        });
        written.get_future().wait();
        EXPECT_EQ(State(*p), kHeader + "/patches/Loaded since.patch" + Bytes("\0\0")) << "without waiting for the load";
        finish.set_value();
        loader.join();
    }
}

TEST_F(PluginStateTest, TheRemoteDisplayBuildKeepsNoState)
{
    auto p = MakeProcessor(juce::AudioProcessor::wrapperType_Standalone, "Virelo Remote");
    EXPECT_EQ(p->Interface().currentPatch.path, "REMOTE");
    const std::shared_ptr<Processor2> remote = p->Interface().Player()->processorTable[5].Get();
    ASSERT_NE(remote, nullptr);
    const TidewellPlayer& player = *p->Interface().Player();
    ASSERT_EQ(player.moduleTree.children.size(), 1u);
    ASSERT_EQ(player.moduleTree.children[0].children.size(), 1u);
    EXPECT_EQ(player.moduleTree.children[0].children[0].moduleId, player.modulePlaces[5].moduleId.load());
    // Two ids of 0 would compare equal above, so the id must also be set.
    EXPECT_NE(player.modulePlaces[5].moduleId.load(), 0);
    EXPECT_EQ(State(*p), "");
    // The blob is a good one, so the empty steps and the width of 0 show that this build ignores a
    // restore, not that the blob was refused.
    Record(p->Interface());
    Restore(*p, kMini);
    ASSERT_TRUE(TickUntil(p->Interface(), [&] { return p->Interface().IsIdle(); }));
    EXPECT_TRUE(steps.empty());
    EXPECT_EQ(p->Interface().editorWidth, 0);
}

} // namespace ambrin
