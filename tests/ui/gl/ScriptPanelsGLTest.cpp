// The panels of a Lua script module and of the code module as the GPU sprite server draws
// them (the picture is kept with AMBRIN_SCREENSHOTS): the script's circle on its grey plate,
// diagonal, knob and filled drawing texture, and the code editor's tree with its cursor.

#include "engine/core/LoadData.h"
#include "modules/notes/CodeModule.h"
#include "modules/notes/LuaModule.h"
#include "platform/UserDataFolder.h"
#include "tests/engine/NoteInputs.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/gl/GLTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace ambrin {

namespace {

using gltest::GLFrame;
using gltest::Near;
using gltest::Rgb;
using gltest::ScriptView;

// Draws a script module and a code module, both fed from files in a temporary data folder, as one
// page and checks the captured pixels against the script's coordinates. On each frame the page's
// callback hands both modules the same note input, lets each paint into its own sprite list and
// copies those sprites into the view, which is what the server draws.
TEST_F(GLFrame, TheScriptAndCodePanelsDraw)
{
    ambrin::test::TemporaryFolder home;
    // Has to be in force before the GetUserDataFolder calls below, which would otherwise lead to
    // the user's real folder.
    ambrin::test::ScopedEnvironment data{"XDG_DATA_HOME", home.path().string()};
    const std::filesystem::path script = std::filesystem::path(GetUserDataFolder("Lua")) / "Panel.lua";
    // Positions are fractions of the panel, which lies at (10, 20) and is 200 by 450: 0.3, 0.3
    // becomes (70, 155). The circle's negative size is in pixels, so -60 stays 60 whatever the
    // panel's shape.
    ambrin::test::writeFile(script, "function Initialize() Parameter(2, 'Depth') end\n"
                                    "function Render(notes, time, x, y)\n"
                                    "  SetColor(0.2, 0.8, 0.3, 1)\n"
                                    "  DrawRectangle(30, 0.1, 0.1, 0.8, 0.3)\n"
                                    "  DrawSprite(30, 0.1, 0.05, 0.8, 0.2)\n"
                                    "  DrawSprite(0, 0.3, 0.3, -60, -60)\n"
                                    "  DrawSprite(1, 0.1, 0.6, 0.9, 0.9)\n"
                                    "  DrawSprite(2, 0.2, 0.55, 0.6, 0.2)\n"
                                    "  return notes\n"
                                    "end\n");
    const std::filesystem::path skin = std::filesystem::path(GetUserDataFolder("Skins")) / "BYOD" / "Zivoded.skin";
    std::filesystem::create_directories(skin.parent_path());
    ambrin::test::writeFile(skin, "main : {\n  gain : 3\n  filter : Low {\n    cutoff : gain\n    q : 2\n  }\n}\n");

    LoadData state;
    auto lua = std::make_unique<ModuleHostProcessor>(&api, "Panel.lua", "Panel.lua", 6);
    // The module is given its host's api, so the host must exist first, and the sprites end up
    // where the callback collects them.
    lua->module = new LuaModule(lua->api, juce::File(juce::String(script.string())), state);
    auto code = std::make_unique<CodeProcessor>(api, 7, state);
    ambrin::test::NoteInputs in;
    in.Start(1, 60.0f);

    bool refreshed = false;
    pages.roots = {{"rack", 0, [&](ScriptView& view, const SpriteEntry&) {
                        float x = 10.0f;
                        for (ModuleHostProcessor* p : {lua.get(), static_cast<ModuleHostProcessor*>(code.get())})
                        {
                            // The flag is set after the loop, so both modules are refreshed, in
                            // the first frame only.
                            if (!refreshed)
                                p->Refresh();
                            p->ProcessFrame(&in.frame);
                            const SpriteEntry area{0, x, 20.0f, p == lua.get() ? 200.0f : 250.0f, 450.0f};
                            // Without this the sprites of earlier frames would pile up and be
                            // copied into the view again.
                            p->api.ClearSprites();
                            InputSnapshot mouse;
                            p->Paint(area, mouse, {}, nullptr);
                            for (const SpriteEntry& s : p->api.GetSprites())
                                view.Api().AddSprite(s);
                            // The script's panel starts at x 10 and the code panel at 10 + 200 +
                            // 10 = 220.
                            x += area.w + 10.0f;
                        }
                        refreshed = true;
                    }}};
    Start();
    Run();
    const GLServer::FrameCapture frame = CaptureWhen([](const auto& f) { return f.drawRecords > 4; });
    Keep(frame.image, "panels");
    EXPECT_EQ(frame.glError, 0u);
    ASSERT_FALSE(frame.image.isNull());
    EXPECT_FALSE(static_cast<LuaModule*>(lua->module)->failed.load());
    // The circle's ring (60 pixels across from 70, 155) and the diagonal show in the script's green.
    const auto greenAround = [&](int x0, int x1, int y) {
        // Scans a short stretch of one row, because the exact column of a thin, smoothed line may
        // shift by a few pixels.
        for (int x = x0; x <= x1; ++x)
        {
            const juce::Colour c = frame.image.getPixelAt(x, y);
            // The script's colour is about 51, 204, 77, so green leads red by some 150; grey and
            // dark pixels fail the second test.
            if (c.getGreen() > 120 && c.getGreen() > c.getRed() + 60)
                return true;
        }
        return false;
    };
    // The circle's centre is (100, 185) and its radius 30, so its right edge is near x 130.
    EXPECT_TRUE(greenAround(124, 134, 185)) << "circle";
    EXPECT_TRUE(greenAround(60, 80, 155 + 30)) << "circle's left side";
    // The line runs from (30, 290) to (190, 425) and crosses y 405 near x 166.
    EXPECT_TRUE(greenAround(160, 200, 405)) << "diagonal";
    // The circle's grey plate fills the 60-pixel square under the ring (the panel's light
    // brightens its 0.8 grey a little); just outside its corners the panel's dark shows.
    const struct
    {
        // The plate spans 70 to 130 across and 155 to 215 down; the points lie three pixels inside
        // or outside its corners. An inner corner is about 38 pixels from the centre, beyond the
        // ring's radius of 30, so the green does not touch it.
        int x, y;
        bool plate;
    } points[] = {{73, 158, true},  {127, 158, true},  {73, 212, true},  {127, 212, true}, {100, 185, true},
                  {67, 152, false}, {133, 152, false}, {67, 218, false}, {133, 218, false}};
    for (const auto& p : points)
    {
        const juce::Colour c = frame.image.getPixelAt(p.x, p.y);
        const int lo = std::min({c.getRed(), c.getGreen(), c.getBlue()});
        const int hi = std::max({c.getRed(), c.getGreen(), c.getBlue()});
        const std::string where =
            std::to_string(p.x) + ", " + std::to_string(p.y) + ": " + c.toDisplayString(true).toStdString();
        // Plate and background are both neutral, so the channels may differ by no more than a
        // trace; 0.8 grey is 204, well above the 190 asked for.
        EXPECT_LE(hi - lo, 4) << where;
        if (p.plate)
            EXPECT_GE(lo, 190) << where;
        else
            EXPECT_LE(hi, 60) << where;
    }
    // The page's callback refers to this test's local modules and note input, so drawing must stop
    // before they are destroyed.
    gltest::MessageThread::Get().Run([this] { server->Shutdown(); });
}

} // namespace

} // namespace ambrin
