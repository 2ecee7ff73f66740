// Chain heads with their plates and the colour picker, as the GPU sprite server draws them
// (the picture is kept with AMBRIN_SCREENSHOTS).

#include "engine/core/LoadData.h"
#include "midi/ChainModule.h"
#include "tests/midi/ChainFixtures.h"
#include "tests/ui/gl/GLTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace ambrin {

namespace {

using gltest::GLFrame;
using gltest::Near;
using gltest::Rgb;
using gltest::ScriptView;

// Two chains: the first with three modules (one bypassed, one with a long name), the second
// empty.
struct ChainRig
{
    // Each module is placed under a place number and an id, and the tree refers to it by id: place
    // 5 has id 4000, which opens the first chain. The bypass set takes place numbers instead, so 7
    // means the module with id 4002.
    ChainRig()
    {
        main.Place(5, 4000, "Chain");
        main.Place(6, 4001, "Delay");
        main.Place(7, 4002, "Backing:/music/Evening Song.wav");
        main.Place(8, 4003, "A Module Whose Type Name Is Rather Long");
        main.Place(12, 4010, "Chain");
        main.bypassed.insert(7);
        ModuleTreeNode first;
        for (std::int32_t id : {4000, 4001, 4002, 4003})
            first.children.emplace_back(id);
        ModuleTreeNode second;
        second.children.emplace_back(4010);
        // An empty node goes in first, which puts the two chains at children 1 and 2.
        main.tree.children.emplace_back();
        main.tree.children.push_back(first);
        main.tree.children.push_back(second);
        // The order matters to the test: heads[0] is the full chain at place 5, heads[1] the empty
        // one at place 12.
        for (int host : {5, 12})
            heads.push_back(std::make_unique<ChainProcessor>(main, host, LoadData{}));
    }

    // Declared before the heads, which are built on it, so that it outlives them.
    ambrin::test::ChainTestAPI main;
    std::vector<std::unique_ptr<ChainProcessor>> heads;
};

TEST_F(GLFrame, ChainHeadsShowTheirPlatesAndTheColourPicker)
{
    ChainRig rig;
    bool refreshed = false;
    // Each draw paints the heads through their own APIs and copies the resulting sprites into the
    // page's view. The lambda holds rig and refreshed by reference, so both must live as long as
    // frames are drawn.
    pages.roots = {{"rack", 0, [&](ScriptView& view, const SpriteEntry&) {
                        float x = 20.0f;
                        for (std::size_t i = 0; i < rig.heads.size(); ++i)
                        {
                            ChainProcessor& p = *rig.heads[i];
                            if (!refreshed)
                                p.Refresh();
                            // The first head spans x 20 to 200; adding its width and a gap of 20
                            // puts the second at 220 to 620.
                            const SpriteEntry area{0, x, 20.0f, i == 0 ? 180.0f : 400.0f, 450.0f};
                            p.api.ClearSprites();
                            InputSnapshot mouse;
                            if (i == 1)
                            {
                                // A click in the header's right end opens the wheel.
                                mouse.x = static_cast<std::int32_t>(area.x + 0.9f * area.w);
                                // For the second head this gives x = 220 + 360 = 580 and y = 20 +
                                // 22.5, cut to 42. The click is sent on the first draw only; later
                                // draws keep the mouse there without clicking.
                                mouse.y = static_cast<std::int32_t>(area.y + 0.05f * area.h);
                                mouse.clicked = refreshed ? 0 : 1;
                            }
                            p.Paint(area, mouse, {}, nullptr);
                            for (const SpriteEntry& s : p.api.GetSprites())
                                view.Api().AddSprite(s);
                            x += area.w + 20.0f;
                        }
                        refreshed = true;
                    }}};
    Start();
    Run();
    const GLServer::FrameCapture frame = CaptureWhen([](const auto& f) { return f.drawRecords > 4; });
    Keep(frame.image, "chains");
    EXPECT_EQ(frame.glError, 0u);
    ASSERT_FALSE(frame.image.isNull());
    // The point lies inside the first head's area, so it must no longer show the magenta
    // background.
    EXPECT_FALSE(Near(Rgb(frame.image, 100, 200), {255, 0, 255}));
    EXPECT_TRUE(static_cast<ChainModule*>(rig.heads[1]->module)->pickerOpen);
    // The server is shut down while rig and refreshed still exist, because the page's lambda
    // refers to them.
    gltest::MessageThread::Get().Run([this] { server->Shutdown(); });
}

} // namespace

} // namespace ambrin
