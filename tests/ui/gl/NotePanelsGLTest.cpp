// The panels of the transpose, vibrato, sustain and XY pad modules as the GPU sprite server
// draws them (the picture is kept with AMBRIN_SCREENSHOTS).

#include "engine/core/LoadData.h"
#include "modules/notes/SustainModule.h"
#include "modules/notes/TransposeModule.h"
#include "modules/notes/VibratoModule.h"
#include "modules/notes/XYPadModule.h"
#include "tests/ui/gl/GLTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

#include <memory>
#include <vector>

namespace ambrin {

namespace {

using gltest::GLFrame;
using gltest::Near;
using gltest::Rgb;
using gltest::ScriptView;

TEST_F(GLFrame, TheNoteTransformPanelsDrawSideBySide)
{
    LoadData state;
    std::vector<std::unique_ptr<ModuleHostProcessor>> panels;
    // The order counts: the casts below pick the sustain panel as entry 2 and the pad as entry 3,
    // and the last entry is drawn wider.
    panels.push_back(std::make_unique<TransposeProcessor>(api, 6, state));
    panels.push_back(std::make_unique<VibratoProcessor>(api, 7, state));
    panels.push_back(std::make_unique<SustainProcessor>(api, 8, state));
    panels.push_back(std::make_unique<XYPadProcessor>(api, 9, state));
    static_cast<SustainModule*>(panels[2]->module)->selector.Select(SustainModule::kPiano);
    auto* pad = static_cast<XYPadModule*>(panels[3]->module);
    // Lays a wave of 40 points across the pad: the first value runs from 0.1 to 0.88 and the
    // second stays between 0.2 and 0.8.
    for (int i = 0; i < 40; ++i)
        pad->recorder.trail[static_cast<std::size_t>(i)] = {0.1f + 0.02f * static_cast<float>(i),
                                                            0.5f + 0.3f * std::sin(0.3f * static_cast<float>(i))};
    pad->recorder.trailCount = 40;

    bool refreshed = false;
    // The callback holds the panels and the flag by reference and runs for each frame, so drawing
    // has to stop before they leave scope.
    pages.roots = {{"rack", 0, [&](ScriptView& view, const SpriteEntry&) {
                        float x = 10.0f;
                        for (auto& p : panels)
                        {
                            // Refreshes each panel once, in the first frame, before it is painted
                            // for the first time.
                            if (!refreshed)
                                p->Refresh();
                            // The panels start at 10, 170, 330 and 490, and the last ends at 790.
                            const float w = p == panels.back() ? 300.0f : 150.0f;
                            const SpriteEntry area{0, x, 20.0f, w, 450.0f};
                            // The panel's sprite list is emptied first, or the sprites of earlier
                            // frames would be added again.
                            p->api.ClearSprites();
                            InputSnapshot mouse;
                            p->Paint(area, mouse, {}, nullptr);
                            for (const SpriteEntry& s : p->api.GetSprites())
                                view.Api().AddSprite(s);
                            x += w + 10.0f;
                        }
                        refreshed = true;
                    }}};
    Start();
    Run();
    const GLServer::FrameCapture frame = CaptureWhen([](const auto& f) { return f.drawRecords > 4; });
    Keep(frame.image, "panels");
    EXPECT_EQ(frame.glError, 0u);
    // Ends the test here on an empty picture, before a pixel is read from it.
    ASSERT_FALSE(frame.image.isNull());
    // The panels are drawn over the editor's background.
    EXPECT_FALSE(Near(Rgb(frame.image, 80, 300), {255, 0, 255}));
    // No frame may paint the panels once they are gone.
    gltest::MessageThread::Get().Run([this] { server->Shutdown(); });
}

} // namespace

} // namespace ambrin
