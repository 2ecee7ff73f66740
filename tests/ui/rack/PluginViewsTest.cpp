// Plug-in views: which processors get which view, the generated knob panel and a module's own
// panel framed through its view.
#include "ui/rack/PluginViews.h"
#include "engine/modules/ModuleHostProcessor.h"
#include "engine/modules/TidewellModule.h"
#include "engine/player/TidewellEngine.h"
#include "engine/player/TidewellPlayer.h"
#include "render/DrawCommandBuffer.h"
#include "tests/engine/PlayerTestSupport.h"
#include "ui/core/InputSnapshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ambrin {

namespace {

using ambrin::test::FakeMainAPI;
using ambrin::test::StubEffect;

// A processor without the module wrapper whose parameters the test sets.
class KnobProcessor : public StubEffect
{
public:
    // Each value starts at 0.25 and the vector's length is the parameter count. The count must not
    // be negative, since the cast to size_t would turn -1 into a huge length.
    explicit KnobProcessor(int count, const juce::String& name_ = "Knobs")
        : StubEffect(name_, name_), values(static_cast<std::size_t>(count), 0.25)
    {
    }
    int GetNumParameters() override { return static_cast<int>(values.size()); }
    juce::String GetParameterName(int index) override { return "knob " + juce::String(index); }
    double GetParameter(int index) override { return values[static_cast<std::size_t>(index)]; }
    // Logs the call before storing the value, so a test can tell a write that came through this
    // method from a value it put into values itself.
    void SetParameter(int index, double value) override
    {
        sets.emplace_back(index, value);
        values[static_cast<std::size_t>(index)] = value;
    }
    // One maximum serves all parameters, and only the indices listed in discreteOnes are reported
    // as discrete.
    void GetParameterRange(int index, double& min, double& max, double& step, bool& discrete) override
    {
        min = 0.0, max = maximum, step = 0.0;
        discrete = std::find(discreteOnes.begin(), discreteOnes.end(), index) != discreteOnes.end();
    }
    // With emptyLayout set, the caller's vector is left as it was passed in, so a caller that
    // starts with an empty one gets no layout.
    void GetParameterLayout(int columns, std::vector<int>& layout) override
    {
        if (!emptyLayout)
            StubEffect::GetParameterLayout(columns, layout);
    }

    std::vector<double> values;
    std::vector<std::pair<int, double>> sets;
    std::vector<int> discreteOnes;
    double maximum = 1.0;
    bool emptyLayout = false;
};

// A module wrapper that records what its view asks of it and paints two coloured sprites and a
// control region.
class RecordingModule : public ModuleHostProcessor
{
public:
    explicit RecordingModule(ModuleAPI* parent) : ModuleHostProcessor(parent, "Recording", "Recording", 12) {}
    void Refresh() override { ++refreshes; }
    void Paint(const SpriteEntry& area, InputSnapshot&, const KeyPressList&, RenderLoop*) override
    {
        ++paints;
        // Read before anything is drawn, so that it holds the colour the view handed over and not
        // one left by the sprites below.
        colourAtPaint = api.GetDrawColour();
        api.ClearSprites();
        SpriteEntry a = area;
        a.colour = 0xFF112233;
        api.AddSprite(a);
        a.colour = 0xFF445566;
        api.AddSprite(a);
        ControlRegion region;
        region.host = 12, region.slot = 3, region.kind = 1, region.rectangle = area;
        api.AddControlRegion(region);
    }
    // Only counts the call and reports the input as not taken. The count shows which of Paint and
    // HandleInput a view used.
    bool HandleInput(const SpriteEntry&, InputSnapshot&, RenderLoop*) override
    {
        ++inputs;
        return false;
    }
    int refreshes = 0, paints = 0, inputs = 0;
    std::uint32_t colourAtPaint = 0;
};

// A module that takes input without its panel, and so offers the input-only view too.
class InputModule : public TidewellModule
{
public:
    explicit InputModule(ModuleAPI& api_) : TidewellModule(api_, 1) {}
    // This answer is what sets the class apart in the tests: host 13 gets an input-only view,
    // while the RecordingModule on host 6 gets none.
    bool ReservedModuleToggle(bool) override { return true; }
};

class InputModuleProcessor : public ModuleHostProcessor
{
public:
    explicit InputModuleProcessor(ModuleAPI* parent) : ModuleHostProcessor(parent, "Input", "Input", 13)
    {
        // Made in the constructor's body because module and api belong to the base, which has to
        // be constructed first.
        module = new InputModule(api);
    }
};

// Tests install a processor in the player's table, make a view for that host number and then frame
// it. Settings made before Make hold whether the view reads them when it is made or when it is
// first drawn.
class PluginViews : public ::testing::Test
{
protected:
    // Hands the same pointer back with its own type, so that a test can go on changing the
    // processor, or reading its counters, after the view exists.
    template <typename P>
    std::shared_ptr<P> Install(int host, std::shared_ptr<P> p)
    {
        player->processorTable[host].Exchange(p);
        return p;
    }

    // The result owns the view. When MakePluginView declines, the pointer is empty and compares
    // equal to nullptr.
    std::unique_ptr<View> Make(int host, bool inputOnly)
    {
        return std::unique_ptr<View>(MakePluginView(nullptr, api, player.get(), host, inputOnly));
    }

    // Frames the view at the parent rectangle once.
    void Frame(View& view, InputSnapshot input = {})
    {
        view.Frame(parent, input, keys);
        lastInput = input;
    }

    // The knob sprites of the last frame, by knob texture number.
    std::map<int, SpriteEntry> Knobs(GenericPluginView& view)
    {
        std::map<int, SpriteEntry> found;
        // The key is the texture's number, not the parameter's index; the two agree only when the
        // layout has no separators. Other sprites are skipped, and a knob that was not drawn has
        // no entry, so at() throws for it.
        for (const SpriteEntry& s : view.GetSprites())
            for (int i = 0; i < GenericPluginView::kKnobTextures; ++i)
                if (s.texture == view.GetKnobTexture(i))
                    found[i] = s;
        return found;
    }

    FakeMainAPI api;
    TidewellEngine engine;
    // Built from the engine's address, so the engine has to be declared above it: members are
    // destroyed in reverse order.
    std::shared_ptr<TidewellPlayer> player = std::make_shared<TidewellPlayer>(&engine);
    // The expected positions follow from this rectangle. The top tenth runs from y 50 to 100, and
    // the knob area starts 0.11 * 500 = 55 below the top and is 0.88 * 500 = 440 high, so it spans
    // 105 to 545.
    SpriteEntry parent = [] {
        SpriteEntry p;
        p.x = 100, p.y = 50, p.w = 400, p.h = 500;
        return p;
    }();
    KeyPressList keys;
    InputSnapshot lastInput;
};

TEST_F(PluginViews, WhichProcessorGetsWhichView)
{
    Install(5, std::make_shared<KnobProcessor>(3));
    Install(6, std::make_shared<RecordingModule>(&api));
    // Host 0 holds a usable processor, so the refusal below is due to the number and not to an
    // empty entry.
    Install(0, std::make_shared<KnobProcessor>(3));

    EXPECT_EQ(Make(0, false), nullptr);   // host 0 never
    EXPECT_EQ(Make(7, false), nullptr);   // an empty entry
    EXPECT_EQ(Make(100, false), nullptr); // outside the table
    EXPECT_EQ(Make(-3, false), nullptr);
    EXPECT_EQ(Make(5, true), nullptr); // no input-only view without the module wrapper
    EXPECT_EQ(Make(6, true), nullptr); // nor, by default, for a module
    EXPECT_EQ(MakePluginView(nullptr, api, nullptr, 5, false), nullptr);

    const auto generic = Make(5, false);
    ASSERT_NE(dynamic_cast<GenericPluginView*>(generic.get()), nullptr);
    EXPECT_EQ(generic->GetProcessor(), player->processorTable[5].Get().get());
    const auto module = Make(6, false);
    // ASSERT ends the test on a wrong type, so the static_cast below is reached only with a view
    // of the right class.
    ASSERT_NE(dynamic_cast<OrvalisPluginView*>(module.get()), nullptr);
    EXPECT_FALSE(static_cast<OrvalisPluginView*>(module.get())->IsInputOnly());

    // A module that answers for itself gets the input-only view.
    Install(13, std::make_shared<InputModuleProcessor>(&api));
    const auto input = Make(13, true);
    ASSERT_NE(dynamic_cast<OrvalisPluginView*>(input.get()), nullptr);
    EXPECT_TRUE(static_cast<OrvalisPluginView*>(input.get())->IsInputOnly());
}

TEST_F(PluginViews, TheHeaderShowsTheTailOfALongNameAndAPathsLastComponent)
{
    // The name has 40 characters. Dropping the first 14 leaves 26, and the four of "... " bring it
    // to 30, the length that the next check shows passing unchanged.
    const std::string forty = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd";
    EXPECT_EQ(GenericPluginView::HeaderTitle(forty), "... " + forty.substr(14));
    EXPECT_EQ(GenericPluginView::HeaderTitle(std::string(30, 'x')), std::string(30, 'x'));
    // This path has 23 characters, so it is the slash and not the length that shortens it.
    EXPECT_EQ(GenericPluginView::HeaderTitle("/usr/lib/lv2/Reverb.lv2"), "Reverb.lv2");
    EXPECT_EQ(GenericPluginView::HeaderTitle("~/plugins/Delay"), "Delay");
    EXPECT_EQ(GenericPluginView::HeaderTitle(""), "");

    auto p = Install(5, std::make_shared<KnobProcessor>(1, juce::String(forty)));
    const auto view = Make(5, false);
    auto& generic = static_cast<GenericPluginView&>(*view);
    // No frame has been drawn, so the title must reach the header's colour layer without waiting
    // for one.
    EXPECT_TRUE(generic.GetHeaderTexture()->GetLayer(kColourLayer).FindText(("... " + forty.substr(14)).c_str()));
}

TEST_F(PluginViews, DepthAndFlatHeadersAreShadedAsTheSkinSays)
{
    Install(5, std::make_shared<KnobProcessor>(1));
    // Makes a new view on each call, so the second call gets a header made under the changed
    // flatStyle. The bytes are copied out because the view is destroyed when the lambda returns.
    const auto levelLayer = [&] {
        const auto view = Make(5, false);
        const DrawCommandBuffer& l = static_cast<GenericPluginView&>(*view).GetHeaderTexture()->GetLayer(kLevelLayer);
        return std::vector<char>(l.data(), l.data() + l.length());
    };
    // The recorded commands are compared byte for byte, so the number of fills, their order and
    // their exact values all count. Swapping the two flat fills would fail the test.
    SecretTexture depth, flat;
    depth.GetLayer(kLevelLayer).FillLevelRect(0, 0, 1, 0.5f, 0.6f);
    flat.GetLayer(kLevelLayer).FillLevelRect(0, 0, 1, 1, 0.0075f);
    flat.GetLayer(kLevelLayer).FillLevelRect(0, 0, 1, 0.5f, 0.5f);
    const auto bytes = [](const SecretTexture& t) {
        const DrawCommandBuffer& l = t.GetLayer(kLevelLayer);
        return std::vector<char>(l.data(), l.data() + l.length());
    };
    EXPECT_EQ(levelLayer(), bytes(depth));
    api.skin.flatStyle = 1;
    EXPECT_EQ(levelLayer(), bytes(flat));
}

TEST_F(PluginViews, TheDefaultLayoutPutsFiveKnobsInBandsOfTwoTwoAndOneInTheFourthQuarter)
{
    Install(5, std::make_shared<KnobProcessor>(5));
    const auto view = Make(5, false);
    auto& generic = static_cast<GenericPluginView&>(*view);
    Frame(generic);
    // The layout is 0 -1 1 -2 2 -1 3 -2 4: knobs at list positions 0, 2, 4, 6 and 8.
    const auto knobs = Knobs(generic);
    // The separators take up numbers 1, 3, 5 and 7 and get no knob, so key 4 is parameter 2 and
    // key 8 is parameter 4. A -1 keeps the next knob in the same band, and a -2 ends the band.
    ASSERT_EQ(knobs.size(), 5u);
    const float g = 0.88f * parent.h, top = parent.y + 0.11f * parent.h;
    // Goes by the knob's centre. A quarter is 440 / 4 = 110 high, so a centre at y 270 gives (270
    // - 105) / 110 = 1.5, which is cut to band 1.
    const auto band = [&](const SpriteEntry& s) { return static_cast<int>((s.y + s.h / 2 - top) / (g / 4)); };
    EXPECT_EQ(band(knobs.at(0)), 0);
    EXPECT_EQ(band(knobs.at(2)), 0);
    EXPECT_EQ(band(knobs.at(4)), 1);
    EXPECT_EQ(band(knobs.at(6)), 1);
    EXPECT_EQ(band(knobs.at(8)), 3); // the third quarter stays empty
    EXPECT_LT(knobs.at(0).x, knobs.at(2).x);
    // The lone knob of the last band has the whole band's width to itself, centred.
    EXPECT_NEAR(knobs.at(8).x + knobs.at(8).w / 2, parent.x + parent.w / 2, 1.0f);
}

TEST_F(PluginViews, AnEmptyLayoutMakesAGridOfFourRowsInReadingOrder)
{
    auto p = Install(5, std::make_shared<KnobProcessor>(5));
    p->emptyLayout = true;
    p->discreteOnes = {3};
    const auto view = Make(5, false);
    auto& generic = static_cast<GenericPluginView&>(*view);
    Frame(generic);
    const auto knobs = Knobs(generic);
    ASSERT_EQ(knobs.size(), 4u); // the discrete parameter leaves its cell empty
    EXPECT_EQ(knobs.count(3), 0u);
    // Two columns, four rows: 0 1 / 2 (3) / 4.
    EXPECT_NEAR(knobs.at(0).y, knobs.at(1).y, 0.01f);
    EXPECT_LT(knobs.at(0).x, knobs.at(1).x);
    EXPECT_NEAR(knobs.at(2).x, knobs.at(0).x, 0.01f);
    // Knob 4 stands under knob 0 only because parameter 3 keeps its cell. If the cell were given
    // up, knob 4 would move into the second column of the row above.
    EXPECT_NEAR(knobs.at(4).x, knobs.at(0).x, 0.01f);
    // This is 110, so knob 2 lies 110 below knob 0 and knob 4 lies 220 below it.
    const float rowHeight = 0.88f * parent.h / 4;
    EXPECT_NEAR(knobs.at(2).y - knobs.at(0).y, rowHeight, 0.01f);
    EXPECT_NEAR(knobs.at(4).y - knobs.at(0).y, 2 * rowHeight, 0.01f);
}

TEST_F(PluginViews, KnobsRepaintOnlyWhenTheirSlotChangedAndTheHeaderLightsInTheTopTenth)
{
    auto p = Install(5, std::make_shared<KnobProcessor>(3));
    const auto view = Make(5, false);
    auto& generic = static_cast<GenericPluginView&>(*view);
    InputSnapshot away;
    // This point is outside the parent, which starts at 100, 50, so the cursor is over no knob
    // while repaints are counted.
    away.x = 0, away.y = 0;
    Frame(generic, away);
    // The count adds up over the view's life: three knobs on the first frame, none on the next
    // two, then one more for the single changed value, which makes 4.
    EXPECT_EQ(generic.GetRepaintCount(), 3);
    EXPECT_TRUE(generic.GetKnobTexture(0)->GetLayer(kColourLayer).FindText("KNOB 0"));
    Frame(generic, away);
    Frame(generic, away);
    EXPECT_EQ(generic.GetRepaintCount(), 3);
    // Written straight into the processor without telling the view, which has to notice the change
    // by reading the value again.
    p->values[1] = 0.75;
    Frame(generic, away);
    EXPECT_EQ(generic.GetRepaintCount(), 4);

    // Draws one frame with the cursor at the given height and returns the header sprite's param.
    // The -1 stands for a header that was not drawn and matches none of the expected values.
    const auto headerDepth = [&](int y) {
        InputSnapshot at;
        at.x = static_cast<int>(parent.x + 10);
        at.y = y;
        Frame(generic, at);
        for (const SpriteEntry& s : generic.GetSprites())
            if (s.texture == generic.GetHeaderTexture())
                return s.param;
        return -1.0f;
    };
    // The heights tried are 75, 300 and 49. The last is one pixel above the parent, so being above
    // the header's lower edge is not enough to light it.
    EXPECT_FLOAT_EQ(headerDepth(static_cast<int>(parent.y + 0.05f * parent.h)), 1.0f);
    EXPECT_FLOAT_EQ(headerDepth(static_cast<int>(parent.y + 0.5f * parent.h)), 0.0f);
    EXPECT_FLOAT_EQ(headerDepth(static_cast<int>(parent.y - 1)), 0.0f);
}

TEST_F(PluginViews, ADragSetsTheParameterClampedToItsRange)
{
    auto p = Install(5, std::make_shared<KnobProcessor>(1));
    p->emptyLayout = true;
    // A maximum other than 1 shows that the clamp uses the parameter's own range. The value starts
    // at 0.25, inside it.
    p->maximum = 0.5;
    const auto view = Make(5, false);
    auto& generic = static_cast<GenericPluginView&>(*view);
    Frame(generic);
    // Has to be a copy: the map that Knobs returns is gone at the end of this statement.
    const SpriteEntry knob = Knobs(generic).at(0);

    InputSnapshot press;
    press.x = static_cast<int>(knob.x + knob.w / 2), press.y = static_cast<int>(knob.y + knob.h / 2);
    press.down = press.pressed = 1;
    Frame(generic, press);
    // Pressing alone must not write a value; the write comes with the drag frame.
    EXPECT_TRUE(p->sets.empty());
    InputSnapshot drag = press;
    drag.pressed = 0;
    drag.dragging = 1;
    drag.dragY = -2000; // far up: the whole range and beyond
    Frame(generic, drag);
    // One drag frame gives one write, and the value is the bound itself, so it can be compared
    // exactly.
    ASSERT_EQ(p->sets.size(), 1u);
    EXPECT_EQ(p->sets[0].first, 0);
    EXPECT_DOUBLE_EQ(p->sets[0].second, 0.5);
}

TEST_F(PluginViews, AModulesPanelIsPaintedOnlyOncePreparedAndRefreshedOnce)
{
    auto module = Install(6, std::make_shared<RecordingModule>(&api));
    const auto view = Make(6, false);
    view->SetSpriteColour(0xFF00FF00);
    Frame(*view);
    EXPECT_EQ(module->paints, 0); // not prepared yet: nothing drawn
    EXPECT_TRUE(view->GetSprites().empty());

    module->prepared = true;
    Frame(*view);
    Frame(*view);
    // Refresh has run once over all the frames so far, while Paint runs on each prepared frame.
    EXPECT_EQ(module->refreshes, 1);
    EXPECT_EQ(module->paints, 2);
    EXPECT_EQ(module->inputs, 0);
    EXPECT_EQ(module->colourAtPaint, 0xFF00FF00u);
    // Paint clears the sprites before adding its two, so two frames leave two and not four. They
    // keep the module's colours instead of taking the view's green.
    ASSERT_EQ(view->GetSprites().size(), 2u);
    EXPECT_EQ(view->GetSprites()[0].colour, 0xFF112233u);
    EXPECT_EQ(view->GetSprites()[1].colour, 0xFF445566u);
    // Both frames added a region, so a single one shows that regions do not pile up from frame to
    // frame.
    ASSERT_EQ(view->GetAPI()->GetControlRegions().size(), 1u);
    EXPECT_EQ(view->GetAPI()->GetControlRegions()[0].slot, 3);

    // Constructed directly because Make(6, true) returns nothing for this module. The refresh is
    // counted per view: the second view brings the total to 2, and its frame goes to HandleInput
    // while paints stays at 2.
    OrvalisPluginView inputOnly(&api, nullptr, module, 6, true);
    Frame(inputOnly);
    EXPECT_EQ(module->inputs, 1);
    EXPECT_EQ(module->paints, 2);
    EXPECT_EQ(module->refreshes, 2);
}

} // namespace

} // namespace ambrin
