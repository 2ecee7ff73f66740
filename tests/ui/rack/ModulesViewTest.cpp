// The modules view: when it draws, its geometry per layout mode, the fixed panels, the news
// panel's keys and clicks, scrolling and jumps, drops into chains and cables.
#include "ui/rack/ModulesView.h"
#include "engine/grid/ParameterSlot.h"
#include "tests/ui/rack/RackTestSupport.h"
#include "ui/MainComponent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <memory>
#include <thread>

namespace ambrin {

namespace {

using racktest::Chain;
using racktest::PanelProbe;
using racktest::ProbePages;
using racktest::RackAPI;

// Fixture for the modules view on a display of 1000 x 700. Frame runs the view with an input, the
// probe panels made through pages record where they were placed, and the helpers turn their
// regions into pointer positions for presses, drags and drops.
class ModulesViewTest : public ::testing::Test
{
protected:
    static constexpr float kW = 1000, kH = 700;

    void SetUp() override
    {
        // The view compares the patch's path, rows and serial with those it started with and
        // closes when one differs, so a test that wants other values sets them before its first
        // frame.
        api.patch.path = "Test";
        api.patch.rows = 1;
        api.patch.serial = 4;
        // The three fixed panels need places of their own; the geometry test reads where the hosts
        // 32, 33 and 34 were framed.
        for (int host : {32, 33, 34})
            api.AddPlace({100 + host, host, "Fixed", 2});
        parent.w = kW, parent.h = kH;
    }

    void ChainsOfWidths(std::initializer_list<float> widths) { racktest::AddChainsOfWidths(api, widths); }

    // The view is made on the first call, and desk counts in that call only. A test for the desk
    // edition must therefore call View(true) before its first Frame.
    ModulesView& View(bool desk = false)
    {
        if (view == nullptr)
            view = std::make_unique<ModulesView>(&api, main, desk);
        return *view;
    }

    // The view gets a copy of the input and may change it. What it leaves is kept in last, where a
    // test can see whether the input was marked as handled.
    bool Frame(InputSnapshot input = {}, const KeyPressList& keys = {})
    {
        const bool open = View().Frame(parent, input, keys);
        last = input;
        return open;
    }

    PanelProbe* Panel(int host) { return pages.maker.Last(host); }

    // A press at (x, y) in a frame of its own; returns the input that then drags from there.
    InputSnapshot Press(float x, float y)
    {
        // The press lasts one frame with both down and pressed set. The returned input keeps down,
        // clears pressed and sets dragging, as a held pointer would look in the next frame.
        InputSnapshot s;
        s.x = static_cast<int>(x), s.y = static_cast<int>(y);
        s.down = s.pressed = 1;
        Frame(s);
        s.pressed = 0;
        s.dragging = 1;
        return s;
    }

    // A drag from (x, y) by (dx, dy), one frame each for the press, the drag and the drop.
    void DragAndDrop(float x, float y, float dx, float dy)
    {
        // The drop frame keeps the full drag distance, since the target is found from the start
        // point plus that distance, and has the button up. An idle frame follows, so the caller
        // sees the state after the drop.
        InputSnapshot s = Press(x, y);
        s.dragX = static_cast<int>(dx), s.dragY = static_cast<int>(dy);
        Frame(s);
        s.dropped = 1;
        s.down = 0;
        Frame(s);
        Frame();
    }

    // The centre of a probe's region, in pixels.
    static void Centre(PanelProbe& probe, const PanelProbe::Region& r, float& x, float& y)
    {
        // A region is given in shares of its panel, so the panel must have been framed before. A
        // region from 0.2 with a width of 0.2, on a panel at 100 that is 500 wide, has its centre
        // at 100 + 0.3 * 500 = 250.
        const SpriteEntry& p = probe.placements.back();
        x = p.x + (r.x + r.w / 2) * p.w;
        y = p.y + (r.y + r.h / 2) * p.h;
    }

    RackAPI api;
    ProbePages pages{api};
    MainComponent main{api, nullptr, &pages};
    std::unique_ptr<ModulesView> view;
    SpriteEntry parent;
    InputSnapshot last;
};

TEST_F(ModulesViewTest, AHeldPlayerLockDrawsNothingAndAChangedPatchCloses)
{
    ChainsOfWidths({3});
    ASSERT_TRUE(Frame());
    EXPECT_FALSE(View().GetSprites().empty());

    // One promise reports that the lock is taken, the other lets the thread give it back, so the
    // frame below surely runs while the lock is held.
    std::promise<void> locked, release;
    // The lock is held by another thread because the mutex is recursive: held by this one, it
    // would let the view straight in.
    std::thread loader([&] {
        std::lock_guard<RecursivePriorityMutex> hold(api.playerLock);
        locked.set_value();
        release.get_future().wait();
    });
    locked.get_future().wait();
    const int publishes = api.publishes;
    // The frame must come back without waiting for the lock, or the test would hang, as the
    // release comes after it. The page stays open, but it draws nothing and publishes no grid.
    EXPECT_TRUE(Frame());
    EXPECT_TRUE(View().GetSprites().empty());
    EXPECT_EQ(api.publishes, publishes);
    release.set_value();
    loader.join();

    struct Case
    {
        std::string path;
        int mode, id;
        bool open;
    };
    // The view was made for "Test", 1 and 4. The first case changes nothing and stays open; the
    // others change one of the three values each, and any one of them is enough to close.
    for (const Case& c :
         {Case{"Test", 1, 4, true}, Case{"Other", 1, 4, false}, Case{"Test", 2, 4, false}, Case{"Test", 1, 5, false}})
    {
        api.patch.path = c.path, api.patch.rows = c.mode, api.patch.serial = c.id;
        EXPECT_EQ(Frame(), c.open) << c.path << " " << c.mode << " " << c.id;
    }
}

TEST_F(ModulesViewTest, LayoutModeAndPlaceholderFollowThePatch)
{
    struct Case
    {
        std::string path;
        int mode;
        int used;
        bool placeholder;
    };
    // Two paths have a fixed mode and no placeholder, whatever rows the patch asks for. Other
    // patches use their own number, raised to 1 when it is lower (0 and -7) and not cut at 9.
    for (const Case& c : {Case{"AMBRIN MINI", 3, 1, false}, Case{"INTRODUCTION", 2, 2, false}, Case{"Song", 3, 3, true},
                          Case{"Song", 0, 1, true}, Case{"Song", -7, 1, true}, Case{"Song", 9, 9, true}})
    {
        EXPECT_EQ(ModulesView::LayoutMode(c.path, c.mode), c.used) << c.path << " " << c.mode;
        EXPECT_EQ(ModulesView::UsesPlaceholder(c.path), c.placeholder) << c.path;
    }
}

TEST_F(ModulesViewTest, GeometryPerModeAndWhileTheNewsPanelSlides)
{
    ChainsOfWidths({3, 2});
    struct Case
    {
        int mode;
        // Row height, header and foot as shares of the display's height. With the rows they fill
        // it: mode 2 has 2 + 0.2 + 0.3 = 2.5 parts, mode 4 has 4 + 1 + 1 = 6 equal ones.
        float k, e, g;
    };
    for (const Case& c : {Case{1, 1 / 1.5f, 0.2f / 1.5f, 0.3f / 1.5f}, Case{2, 1 / 2.5f, 0.2f / 2.5f, 0.3f / 2.5f},
                          Case{3, 1 / 3.5f, 0.2f / 3.5f, 0.3f / 3.5f}, Case{4, 1 / 6.0f, 1 / 6.0f, 1 / 6.0f}})
    {
        for (const double p : {0.0, 0.4})
        {
            api.patch.rows = c.mode;
            // A new view for each case, since the old one would close on the changed number of
            // rows.
            view.reset();
            main.slideInScroll.offset = p;
            ASSERT_TRUE(Frame());
            const ModulesView::Geometry& g = View().LastGeometry();
            EXPECT_EQ(g.mode, c.mode);
            EXPECT_NEAR(g.rowHeight, c.k * kH, 0.01f) << c.mode;
            EXPECT_NEAR(g.header, c.e, 1e-5f) << c.mode;
            EXPECT_NEAR(g.foot, c.g, 1e-5f) << c.mode;
            // In mode 1 the strip starts at 700 * 0.1333 = 93.3; with the news panel at 0.4 it
            // moves down by 0.8 * 0.4 of the height, to 317.3.
            EXPECT_NEAR(g.stripTop, kH * (c.e + (1 - c.g) * static_cast<float>(p)), 0.01f) << c.mode << " " << p;
            // The fixed panels where they belong.
            const float foot = g.stripTop + c.mode * g.rowHeight;
            const SpriteEntry midi = Panel(32)->placements.back();
            EXPECT_FLOAT_EQ(midi.x, 0);
            EXPECT_NEAR(midi.y, foot, 0.01f);
            EXPECT_NEAR(midi.w, 0.31f * kW, 0.01f);
            EXPECT_NEAR(midi.h, 0.3f * g.rowHeight, 0.01f);
            const SpriteEntry keyboard = Panel(33)->placements.back();
            EXPECT_NEAR(keyboard.x, 0.33f * kW, 0.01f);
            EXPECT_NEAR(keyboard.y, foot, 0.01f);
            EXPECT_NEAR(keyboard.w, 0.66f * kW, 0.01f);
            const SpriteEntry settings = Panel(34)->placements.back();
            // The settings panel stays at the top of the display at both offsets, while the two
            // foot panels move along with the strip.
            EXPECT_FLOAT_EQ(settings.y, 0);
            EXPECT_FLOAT_EQ(settings.w, kW);
            EXPECT_NEAR(settings.h, c.e * kH, 0.01f);
        }
    }
    main.slideInScroll.offset = 0;
}

TEST_F(ModulesViewTest, ANarrowStripStandsCentredAndDoesNotScroll)
{
    ChainsOfWidths({3});
    api.patch.path = "AMBRIN MINI"; // no placeholder
    Frame();
    const ModulesView::Geometry& g = View().LastGeometry();
    // A row is 700 / 1.5 = 466.7 high, which makes the strip 466.7 / 1.167 * 0.85 = 339.9 wide.
    // That is less than the display, so it is centred, at 330.
    const float ws = g.rowHeight / 1.167f * (3 / 3.0f * 0.85f);
    EXPECT_NEAR(g.stripWidth, ws, 0.01f);
    EXPECT_NEAR(g.stripX, (kW - ws) / 2, 0.01f);
    const SpriteEntry module = Panel(6)->placements.back();
    EXPECT_NEAR(module.x + module.w / 2, kW / 2, 0.5f);

    InputSnapshot s = Press(kW / 2, g.stripTop + g.rowHeight / 2);
    for (int i = 1; i <= 5; ++i)
    {
        // dragX is the whole way since the press and dragStepX the part of this frame. Even 1000
        // pixels to the left must not move a strip that fits.
        s.dragX = -200 * i, s.dragStepX = -200;
        Frame(s);
    }
    EXPECT_NEAR(View().LastGeometry().stripX, (kW - ws) / 2, 0.01f);
}

TEST_F(ModulesViewTest, AWideStripScrollsSidewaysAndTheFootJumpsToItsEnds)
{
    // Eight chains of 4 units make a strip of about 3600 pixels, more than three displays wide, so
    // there is room to scroll.
    ChainsOfWidths({4, 4, 4, 4, 4, 4, 4, 4});
    Frame();
    // A reference to the view's live state. Its limits are worked out in a frame, which is why one
    // has to run before they are read.
    ScrollState& strip = View().StripScroll();
    ASSERT_LT(strip.minimum, -1.0);
    EXPECT_EQ(strip.maximum, 0.0);

    const ModulesView::Geometry g = View().LastGeometry();
    InputSnapshot s = Press(500, g.stripTop + g.rowHeight / 2);
    for (int i = 1; i <= 4; ++i)
    {
        s.dragX = -150 * i, s.dragStepX = -150;
        Frame(s);
    }
    EXPECT_LT(strip.offset, -0.1);

    InputSnapshot click;
    click.clicked = 1;
    // The middle of the foot: 700 * (1 - 0.1) = 630. A click near its right end jumps to the
    // strip's end, one near its left end back to the start.
    click.y = static_cast<int>(kH * (1 - g.foot / 2));
    click.x = static_cast<int>(0.95f * kW);
    Frame(click);
    EXPECT_DOUBLE_EQ(strip.offset, strip.minimum);
    click.x = static_cast<int>(0.05f * kW);
    Frame(click);
    EXPECT_DOUBLE_EQ(strip.offset, 0.0);
    // The jump must also stop the coasting left over from the drag, or the strip would drift away
    // from its end.
    EXPECT_DOUBLE_EQ(strip.velocity, 0.0);
}

TEST_F(ModulesViewTest, ASlowSidewaysDragMovesTheStripWithThePointer)
{
    ChainsOfWidths({4, 4, 4, 4, 4, 4, 4, 4});
    Frame();
    ScrollState& strip = View().StripScroll();
    ASSERT_LT(strip.minimum, -1.0);
    const ModulesView::Geometry g = View().LastGeometry();
    const float before = g.stripX;
    InputSnapshot s = Press(500, g.stripTop + g.rowHeight / 2);
    // Four pixels a frame, far below what the coasting needs to move the strip at all; the
    // strip drawn a frame later has moved as far as the pointer.
    for (int i = 1; i <= 10; ++i)
    {
        s.dragX = -4 * i, s.dragStepX = -4;
        Frame(s);
    }
    // The strip is drawn one frame behind the pointer, so a frame without a step is needed before
    // the full 10 * 4 = 40 pixels can be seen.
    s.dragStepX = 0;
    Frame(s);
    EXPECT_NEAR(View().LastGeometry().stripX, before - 40.0f, 0.5f);
    // And back to the right with it.
    for (int i = 1; i <= 5; ++i)
    {
        // Back from -40 to -20 in steps of 4: the strip must end 20 pixels left of where it began.
        s.dragX = -40 + 4 * i, s.dragStepX = 4;
        Frame(s);
    }
    s.dragStepX = 0;
    Frame(s);
    EXPECT_NEAR(View().LastGeometry().stripX, before - 20.0f, 0.5f);
}

TEST_F(ModulesViewTest, TheDeskEditionScrubsWithTheWheelInsteadOfScrolling)
{
    ChainsOfWidths({4, 4, 4, 4, 4, 4, 4, 4});
    View(true);
    Frame();
    const ModulesView::Geometry g = View().LastGeometry();
    InputSnapshot s;
    s.x = 500, s.y = static_cast<int>(g.stripTop + g.rowHeight / 2);
    // The sideways part is the larger one, so it is passed on as a seek of 0.3. Below, the
    // vertical part is larger and the seek is 0; in neither case does the strip scroll.
    s.wheelX = 0.3f, s.wheelY = 0.1f;
    Frame(s);
    ASSERT_FALSE(api.seeks.empty());
    EXPECT_TRUE(api.seeks.back().first);
    EXPECT_NEAR(api.seeks.back().second, 0.3, 1e-6);
    s.wheelX = 0.1f, s.wheelY = 0.3f;
    Frame(s);
    EXPECT_EQ(api.seeks.back().second, 0.0);
    EXPECT_DOUBLE_EQ(View().StripScroll().offset, 0.0);
}

TEST_F(ModulesViewTest, TheNewsPanelKeyAndTheClickThatClosesIt)
{
    ChainsOfWidths({3});
    // The panel's state belongs to main and the view changes it there, so the tests set and read
    // it directly.
    ScrollState& panel = main.slideInScroll;
    // The key sets the panel moving at a quarter of the display's height per frame, which the
    // panel's own update of the same frame then lets decay.
    Frame({}, {Keys::KeyPress{'T', 0, 't'}});
    EXPECT_TRUE(panel.active);
    // 0.25 * 700 = 175, of which 0.9 is left after the panel's update in the same frame: 157.5.
    EXPECT_NEAR(panel.velocity, 0.9 * 0.25 * 700, 1e-6);

    // A fresh state drops the speed of the first key. From an offset of 0.8, the key with the
    // modifier value 8 drives the panel the other way.
    panel = ScrollState{};
    panel.offset = 0.8;
    Frame({}, {Keys::KeyPress{'T', 8, 't'}});
    EXPECT_NEAR(panel.velocity, -0.9 * 0.25 * 700, 1e-6);

    panel = ScrollState{};
    panel.offset = 0.8;
    InputSnapshot click;
    click.clicked = 1, click.x = 400, click.y = static_cast<int>(kH * 0.95f);
    Frame(click);
    EXPECT_TRUE(panel.active);
    // The full 175 this time: the click ends the frame before the panel's own update could slow it
    // down.
    EXPECT_NEAR(panel.velocity, -0.25 * 700, 1e-6);
    EXPECT_TRUE(View().GetSprites().empty()); // the frame ends there
    main.slideInScroll = ScrollState{};
}

TEST_F(ModulesViewTest, DropsIntoChainsMoveTheDraggedModule)
{
    ChainsOfWidths({3, 2});
    // Set before the first frame, so the panel has its region when it is made. The region's first
    // number, 2, is the place in the chain that a drop has to report.
    pages.maker.regions[7] = {{2, ModulesView::kDropPlaceKind, 0.1f, 0.4f, 0.3f, 0.2f}};
    Frame();
    float px, py;
    Centre(*Panel(7), Panel(7)->regions[0], px, py);

    // A module is being dragged while dragTag holds its id. The pointer is the start point plus
    // the distance, here 5 + (x - 5) = x; release sets the tag back to 0, and the view takes that
    // for the drop.
    const auto dragTo = [&](float x, float y) {
        api.dragTag = 9;
        InputSnapshot s;
        s.x = 5, s.y = 5, s.down = 1, s.dragging = 1;
        s.dragX = static_cast<int>(x - 5), s.dragY = static_cast<int>(y - 5);
        Frame(s);
    };
    const auto release = [&] {
        api.dragTag = 0;
        Frame();
    };

    // Released without ever being over a place: nothing.
    dragTo(900, 650);
    release();
    EXPECT_TRUE(api.moves.empty());

    // Over a place, then released away from every place: out of its chain.
    dragTo(px, py);
    dragTo(900, 650);
    release();
    ASSERT_EQ(api.moves.size(), 1u);
    EXPECT_EQ(api.moves[0].id, 9);
    // The index -1 stands for no place, so the module leaves its chain. It takes an earlier visit
    // to a place: the first release above had none and moved nothing.
    EXPECT_EQ(api.moves[0].position.index, -1);
    EXPECT_EQ(api.moves[0].type, 7);

    // Released over a place: into that place of the chain, named by its head and index (the
    // command finds the node when it runs; the view keeps none).
    dragTo(px, py);
    release();
    ASSERT_EQ(api.moves.size(), 2u);
    const ModuleTreeNode& chain = api.tree.children[1];
    ASSERT_FALSE(chain.children.empty());
    EXPECT_EQ(api.moves[1].position.chainHeadId, chain.children[0].moduleId);
    EXPECT_EQ(api.moves[1].position.index, 2);

    // The target left the patch: nothing moves.
    dragTo(px, py);
    // The chain loses its head between the last drag frame and the release, so the target the view
    // remembers can't be found any more and the drop must be given up.
    api.tree.children[1].children[0].moduleId = 0;
    api.dragTag = 0;
    InputSnapshot none;
    View().Frame(parent, none, {});
    EXPECT_EQ(api.moves.size(), 2u);
}

TEST_F(ModulesViewTest, CablesReachOnlyFittingSlotsAndHangAsRopes)
{
    ChainsOfWidths({3, 3});
    Frame();
    PanelProbe* a = Panel(6);
    PanelProbe* b = Panel(7);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);

    struct Case
    {
        // The kinds of the two regions. Of the pairs tried, 0 fits 1; 2 fits 3, 4, 6 and 7; 4 fits
        // 7; 5 fits 6 and 7; and 7 fits 6. The order matters: 7 to 6 connects, 6 to 7 does not.
        int source, target;
        bool connects;
    };
    const Case cases[] = {{0, 1, true},  {0, 3, false}, {2, 3, true},  {2, 4, true}, {2, 6, true},  {2, 7, true},
                          {2, 1, false}, {4, 7, true},  {5, 6, true},  {5, 7, true}, {5, 3, false}, {7, 6, true},
                          {7, 4, false}, {1, 1, false}, {3, 3, false}, {6, 7, false}};
    for (const Case& c : cases)
    {
        a->regions = {{0, c.source, 0.2f, 0.2f, 0.2f, 0.2f}};
        b->regions = {{1, c.target, 0.2f, 0.2f, 0.2f, 0.2f}};
        // The slot is emptied, so a cable from the case before can't pass for one of this case.
        // The frame after it lets the view see the new regions.
        api.GetEditRow(7)[1] = ParameterSlot{};
        Frame();
        float sx, sy, tx, ty;
        Centre(*a, a->regions[0], sx, sy);
        Centre(*b, b->regions[0], tx, ty);
        DragAndDrop(sx, sy, tx - sx, ty - sy);
        const ParameterSlot& slot = api.GetEditRow(7)[1];
        EXPECT_EQ(slot.type == SlotType::Cable, c.connects) << c.source << " -> " << c.target;
        if (c.connects)
        {
            EXPECT_EQ(slot.sourceHost, 6);
            EXPECT_EQ(slot.sourceParameter, 0);
        }
    }
}

TEST_F(ModulesViewTest, TheSmallestRegionWinsAndNothingConnectsToItselfOrBeforeTheDrop)
{
    ChainsOfWidths({3, 3});
    pages.maker.regions[6] = {{0, 4, 0.1f, 0.1f, 0.3f, 0.3f}};
    // The second region lies inside the first, and its centre (0.3, 0.3) is in both. The smaller
    // one, with an area of 0.04 against 0.36, must get the cable, so slot 2 changes and slot 1
    // stays plain.
    pages.maker.regions[7] = {{1, 7, 0.1f, 0.1f, 0.6f, 0.6f}, {2, 7, 0.2f, 0.2f, 0.2f, 0.2f}};
    Frame();
    float sx, sy, tx, ty;
    Centre(*Panel(6), Panel(6)->regions[0], sx, sy);
    Centre(*Panel(7), Panel(7)->regions[1], tx, ty);

    // Dragging over the target without dropping connects nothing, and takes the input.
    InputSnapshot s = Press(sx, sy);
    s.dragX = static_cast<int>(tx - sx), s.dragY = static_cast<int>(ty - sy);
    Frame(s);
    EXPECT_EQ(api.GetEditRow(7)[2].type, SlotType::Plain);
    // The drag counts as handled although nothing is connected yet, so others can tell that the
    // input is taken.
    EXPECT_EQ(last.handled, 1);
    s.dropped = 1, s.down = 0;
    Frame(s);
    EXPECT_EQ(api.GetEditRow(7)[2].type, SlotType::Cable);
    EXPECT_EQ(api.GetEditRow(7)[1].type, SlotType::Plain);

    // A kind-4 output dropped onto itself.
    DragAndDrop(sx, sy, 1, 1);
    EXPECT_EQ(api.GetEditRow(6)[0].type, SlotType::Plain);
}

TEST_F(ModulesViewTest, RopesLiveWhileTheirSlotIsACableAndTheGridIsPublishedEveryFrame)
{
    ChainsOfWidths({3, 3});
    pages.maker.regions[6] = {{0, 2, 0.1f, 0.2f, 0.2f, 0.2f}};
    pages.maker.regions[7] = {{1, 3, 0.6f, 0.2f, 0.2f, 0.2f}};
    Frame();
    // The cable is written to the grid without a drag: the view must make the rope from the slot
    // alone. A rope is looked up by its target's host and parameter, here 7 and 1.
    api.ConnectSlot(6, 0, 7, 1);
    const int before = api.publishes;
    Frame();
    EXPECT_EQ(api.publishes, before + 1);
    const CableRope* rope = View().Rope(7, 1);
    ASSERT_NE(rope, nullptr);

    const ModulesView::Geometry& g = View().LastGeometry();
    float sx, sy, tx, ty;
    Centre(*Panel(6), Panel(6)->regions[0], sx, sy);
    Centre(*Panel(7), Panel(7)->regions[0], tx, ty);
    // Rope points are kept in shares of the strip, x of its width and y of a row's height, so the
    // pixel positions are converted before comparing. Point 0 is at the source and point 29 at the
    // target.
    const float fsx = (sx - g.stripX) / g.stripWidth, fsy = (sy - g.stripTop) / g.rowHeight;
    const float ftx = (tx - g.stripX) / g.stripWidth, fty = (ty - g.stripTop) / g.rowHeight;
    EXPECT_NEAR(rope->points[0][0], fsx, 1e-5f);
    EXPECT_NEAR(rope->points[0][1], fsy, 1e-5f);
    EXPECT_NEAR(rope->points[29][0], ftx, 1e-5f);
    EXPECT_NEAR(rope->points[29][1], fty, 1e-5f);
    // The rest length is the distance between the ends divided by 30 and by 20000: ends 0.6 apart
    // give 0.000001. The tolerance has to be that much finer to mean anything.
    EXPECT_NEAR(rope->restLength, std::hypot(ftx - fsx, fty - fsy) / 30 / 20000, 1e-9f);

    // Thirty frames give the rope time to sag. The values must stay finite, and since y grows
    // downwards, a middle point below both ends has the larger y.
    for (int i = 0; i < 30; ++i)
        Frame();
    rope = View().Rope(7, 1);
    for (const auto& p : rope->points)
        EXPECT_TRUE(std::isfinite(p[0]) && std::isfinite(p[1]));
    EXPECT_GT(rope->points[15][1], std::max(fsy, fty)); // it hangs below its ends

    // The rope and its line reach the sprite list: the strip's frame, then 30 points.
    int lines = 0;
    for (const SpriteEntry& e : View().GetSprites())
        lines += e.kind == static_cast<int>(SpriteKind::PointLine) ? 1 : 0;
    EXPECT_EQ(lines, 1);

    // Once the slot is no longer a cable, the next frame must drop the rope as well.
    api.GetEditRow(7)[1] = ParameterSlot{};
    Frame();
    EXPECT_EQ(View().Rope(7, 1), nullptr);
}

TEST_F(ModulesViewTest, OddRegionsAndEmptyChainsLayOutSafely)
{
    ChainsOfWidths({3});
    api.tree.children.push_back(ModuleTreeNode{}); // an empty nested chain
    api.tree.children.push_back(Chain({55}));      // an id without a place
    // A region without any size and one whose x is not a number; neither may break the layout or
    // close the page.
    pages.maker.regions[6] = {{0, 2, 0.1f, 0.1f, 0.0f, 0.0f}, {150, 3, NAN, 0.1f, 0.2f, 0.2f}};
    Frame();
    api.GetEditRow(6)[1].type = SlotType::Cable;
    api.GetEditRow(6)[1].sourceHost = 6;
    api.GetEditRow(6)[1].sourceParameter = 150; // reads as a region, never as a table index
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(Frame());
    // Parameter 1 of the host 6 has no region, so the cable has no end to hang from and gets no
    // rope.
    EXPECT_EQ(View().Rope(6, 1), nullptr);
}

} // namespace

} // namespace ambrin
