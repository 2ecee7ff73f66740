// A chain position filled and emptied the way a user does it: a click on the chain head's
// plate, a row of the browser, the queued load run by the interface.
#include "engine/modules/ModuleCatalogue.h"
#include "engine/modules/ModuleHostProcessor.h"
#include "engine/player/TidewellEngine.h"
#include "engine/processors/Processor2.h"
#include "midi/ChainModule.h"
#include "midi/PluginSelectorView.h"
#include "render/SecretTexture.h"
#include "shell/InterfaceCommands.h"
#include "tests/engine/RecordingViews.h"
#include "tests/shell/InterfaceTestSupport.h"
#include "ui/core/InputSnapshot.h"

#include <algorithm>
#include <memory>
#include <span>
#include <string>

namespace ambrin {

using namespace shelltest;

namespace {

// Fixture that drives the chain head of a loaded patch without a window. SetUp loads the patch and
// finds the chain head, ClickPlate paints once with a click and reports the browser this pushed,
// and Choose picks a row and ticks the interface until the queued load has run. A failed ASSERT in
// SetUp keeps the test body from running, so the tests can use the pointers unchecked.
class ChainHeadPatchTest : public InterfaceTest
{
protected:
    void SetUp() override
    {
        vi = Make();
        // The catalogue the browser lists, as a finished plug-in scan leaves it.
        BuildModuleCatalogue(vi->MainApi(), std::span(vi->Player()->engine->pluginLists));
        vi->Queue(std::make_unique<VireloInterface::LoadPatchCommand>("AMBRIN MINI"));
        ASSERT_TRUE(TickUntil(*vi, [&] { return vi->IsIdle(); }));
        // Held as a shared pointer for the whole test, because processor and head are raw pointers
        // into what it owns or refers to.
        holder = vi->Player()->processorTable[5].Get();
        auto* host = dynamic_cast<ModuleHostProcessor*>(holder.get());
        ASSERT_NE(host, nullptr);
        processor = host;
        head = dynamic_cast<ChainModule*>(host->module);
        ASSERT_NE(head, nullptr);
        area.w = 150;
        area.h = 450;
        processor->Refresh();
    }

    // A click on the plate of displayed position i; the browser it opened, or null.
    PluginSelectorView* ClickPlate(int i)
    {
        InputSnapshot mouse;
        mouse.x = static_cast<std::int32_t>(area.x + 0.5f * area.w);
        // Aims at the middle of plate i: the plates start at 0.125 of the height and are 0.61 /
        // 6.5 of it apart. For i = 2 and a height of 450 this is (0.125 + 2.5 * 0.61 / 6.5) * 450,
        // about 161.8, cut to 161.
        mouse.y = static_cast<std::int32_t>(area.y + (0.125f + (static_cast<float>(i) + 0.5f) * 0.61f / 6.5f) * area.h);
        mouse.clicked = 1;
        // The count before painting tells a browser pushed by this click from one left by an
        // earlier click.
        const std::size_t before = views.pushed.size();
        Paint(mouse);
        return views.pushed.size() > before ? dynamic_cast<PluginSelectorView*>(views.pushed.back()) : nullptr;
    }

    void Paint(InputSnapshot mouse)
    {
        processor->api.ClearSprites();
        processor->Paint(area, mouse, {}, &views);
    }

    // Chooses the row of column 0 and runs the queued load.
    void Choose(PluginSelectorView& browser, const std::string& label)
    {
        const auto& rows = browser.columns[0];
        const auto it =
            std::find_if(rows.begin(), rows.end(), [&](const SelectorEntry& r) { return r.label == label; });
        ASSERT_NE(it, rows.end()) << label;
        // The row's offset from the start of column 0 is the index the click takes. The click only
        // queues the load, so nothing has changed until the ticks below reach idle.
        EXPECT_FALSE(browser.ItemClicked(static_cast<int>(it - rows.begin()), 0));
        ASSERT_TRUE(TickUntil(*vi, [&] { return vi->IsIdle(); }));
        EXPECT_EQ(vi->MainApi().TakeMessage(), "");
    }

    const ModuleTreeNode& Chain() const { return vi->Player()->moduleTree.children[1]; }

    std::unique_ptr<VireloInterface> vi;
    std::shared_ptr<Processor2> holder;
    ModuleHostProcessor* processor = nullptr;
    ChainModule* head = nullptr;
    ambrin::test::RecordingViews views;
    SpriteEntry area;
};

TEST_F(ChainHeadPatchTest, AMidiMachineChosenForTheEmptyThirdPositionLandsInTheFirstFreeSlot)
{
    TidewellPlayer& player = *vi->Player();
    ASSERT_EQ(player.modulePlaces[7].moduleId.load(), 0);
    PluginSelectorView* browser = ClickPlate(2);
    ASSERT_NE(browser, nullptr);
    // Displayed positions count from 0 and the browser's index is one higher, so plate 2 gives
    // index 3. The same module shows up as child 3 of the chain node and in module place 7.
    EXPECT_EQ(browser->position.index, 3);
    Choose(*browser, "Chromatic");

    EXPECT_EQ(player.modulePlaces[7].name.toStdString(), "Chromatic");
    ASSERT_NE(player.modulePlaces[7].moduleId.load(), 0);
    EXPECT_EQ(Chain().children[3].moduleId, player.modulePlaces[7].moduleId.load());
    Paint({});
    EXPECT_TRUE(head->positionTextures[2]->HasText("Chromatic"));

    // The position is filled now, and the same plate must open a browser again for the module to
    // be removed.
    PluginSelectorView* again = ClickPlate(2);
    ASSERT_NE(again, nullptr);
    Choose(*again, "REMOVE PLUGIN");
    EXPECT_EQ(player.modulePlaces[7].moduleId.load(), 0);
    EXPECT_EQ(Chain().children[3].moduleId, 0);
    Paint({});
    EXPECT_FALSE(head->positionTextures[2]->HasText("Chromatic"));
}

} // namespace

} // namespace ambrin
