// The keyboard module's panel as the GPU sprite server draws it, in its two views (the picture
// is kept with AMBRIN_SCREENSHOTS).

#include "modules/control/KeyboardModule.h"
#include "tests/ui/gl/GLTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace ambrin {

namespace {

using gltest::GLFrame;

int Level(const juce::Image& image, int x, int y)
{
    const juce::Colour c = image.getPixelAt(x, y);
    return std::max({c.getRed(), c.getGreen(), c.getBlue()});
}

TEST_F(GLFrame, TheFourDimensionalViewKeepsTheKeysSharp)
{
    std::vector<std::unique_ptr<KeyboardProcessor>> panels;
    panels.push_back(std::make_unique<KeyboardProcessor>(api, 6));
    panels.push_back(std::make_unique<KeyboardProcessor>(api, 7));
    static_cast<KeyboardModule*>(panels[0]->module)->type = 0;
    static_cast<KeyboardModule*>(panels[1]->module)->type = 1;
    // Three octaves, 660 by 133 pixels, in each panel.
    const SpriteEntry areas[] = {{0, 70.0f, 20.0f, 660.0f, 160.0f}, {0, 70.0f, 260.0f, 660.0f, 160.0f}};
    bool refreshed = false;
    pages.roots = {{"rack", 0, [&](gltest::ScriptView& view, const SpriteEntry&) {
                        for (std::size_t i = 0; i < panels.size(); ++i)
                        {
                            if (!refreshed)
                                panels[i]->Refresh();
                            panels[i]->api.ClearSprites();
                            InputSnapshot mouse;
                            panels[i]->Paint(areas[i], mouse, {}, nullptr);
                            for (const SpriteEntry& s : panels[i]->api.GetSprites())
                                view.Api().AddSprite(s);
                        }
                        refreshed = true;
                    }}};
    Start();
    Run();
    // A few frames on, once the key textures are drawn.
    CaptureWhen([](const auto& f) { return f.drawn && f.drawRecords > 0; });
    const std::vector<GLServer::FrameCapture> frames = Capture(4);
    ASSERT_FALSE(frames.empty());
    const GLServer::FrameCapture& frame = frames.back();
    Keep(frame.image, "keyboard");
    ASSERT_FALSE(frame.image.isNull());
    EXPECT_EQ(frame.glError, 0u);

    // Along a row under the black keys, each white key reads as in the plain view: bright in
    // its middle, dark in the gap beside it, with a sharp edge between; the black keys stay
    // darker than the white ones.
    for (std::size_t view = 0; view < 2; ++view)
    {
        const KeyboardModule::Layout k = KeyboardModule::ComputeLayout(areas[view]);
        ASSERT_EQ(k.octaves, 3);
        const int y = static_cast<int>(k.y + 0.85f * k.h);
        const int top = static_cast<int>(k.y + 0.3f * k.h);
        constexpr float kBlackMiddle = 0.5f + 0.475f;
        for (int i = 0; i < 21; ++i)
        {
            const float left = k.keyLeft + static_cast<float>(i) * k.slot;
            const int middle = static_cast<int>(left + 0.4f * k.slot);
            const int edge = static_cast<int>(left + 0.95f * k.slot);
            const int gap = static_cast<int>(left + 0.975f * k.slot);
            EXPECT_LT(Level(frame.image, gap, y), 110) << "the gap beside it";
            if (i % 7 != 2 && i % 7 != 6)
            {
                EXPECT_LT(Level(frame.image, static_cast<int>(left + kBlackMiddle * k.slot), top), 170)
                    << "the black key after it";
            }
            SCOPED_TRACE(testing::Message() << "view " << view << ", white key " << i);
            EXPECT_GT(Level(frame.image, middle, y), 170);
            EXPECT_GT(Level(frame.image, edge - 2, y), 170) << "the key's edge";
        }
    }
    gltest::MessageThread::Get().Run([this] { server->Shutdown(); });
}

} // namespace

} // namespace ambrin
