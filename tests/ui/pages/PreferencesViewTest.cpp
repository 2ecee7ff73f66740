// The settings menu: its cells, which buttons show, and what a click on each does.
#include "ui/pages/PreferencesView.h"
#include "tests/ui/rack/RackTestSupport.h"
#include "ui/MainComponent.h"
#include "ui/core/InputSnapshot.h"

#include <gtest/gtest.h>

namespace ambrin {

namespace {

using racktest::ProbePages;
using racktest::RackAPI;

// A page that records its deletion.
class MarkerPage : public View
{
public:
    MarkerPage(ModuleAPI* api, int& deleted_) : View(api), deleted(deleted_) {}
    ~MarkerPage() override { ++deleted; }
    bool Draw(const SpriteEntry&, InputSnapshot&, const KeyPressList&) override { return true; }
    int& deleted;
};

// The fixture swaps the real pages for openers that note a name in opened and, apart from the data
// folder's, return a MarkerPage. Tests aim clicks with the menu's own Cell function, pass them to
// Frame, and then compare opened with the pushes and removals waiting in main. Those requests take
// effect in ApplyPendingViewChanges, so the pending counts must be read before it.
class PreferencesMenu : public ::testing::Test
{
protected:
    PreferencesMenu()
    {
        // This size gives whole numbers: the menu's area starts at (300, 180), is 600 wide, and
        // has rows 60 high.
        parent.w = 1200, parent.h = 720;
        opens.audioDevices = [this] { return Open("audio"); };
        opens.graphics = [this] { return Open("graphics"); };
        opens.directories = [this] { return Open("directories"); };
        opens.console = [this] { return Open("console"); };
        // Unlike the other openers this one returns no page, so the menu has nothing to push.
        opens.revealDataFolder = [this] { opened.push_back("reveal"); };
    }
    View* Open(const char* what)
    {
        opened.push_back(what);
        return new MarkerPage(&api, deletedPages);
    }
    // The conversion to int drops the fraction, so a point chosen close to an edge can move across
    // it.
    InputSnapshot ClickAt(float x, float y) const
    {
        InputSnapshot s;
        s.clicked = 1;
        s.x = static_cast<int>(x), s.y = static_cast<int>(y);
        return s;
    }
    // Aims at the middle of the row's cell; row 0 gives (600, 210). The row may be one without a
    // button, which is how dead places are tested.
    InputSnapshot ClickRow(int row) const
    {
        const SpriteEntry c = PreferencesView::Cell(parent, row);
        return ClickAt(c.x + c.w / 2, c.y + c.h / 2);
    }
    // Buttons are recognised by the identity of their textures, and other sprites are passed over.
    // The null check keeps a sprite without a texture from matching a button that has none.
    std::vector<SecretTexture*> DrawnButtons(PreferencesView& view)
    {
        std::vector<SecretTexture*> drawn;
        for (const SpriteEntry& s : view.GetSprites())
            for (int b = 0; b < PreferencesView::kButtonCount; ++b)
                if (s.texture != nullptr && s.texture == view.GetButton(b))
                    drawn.push_back(s.texture);
        return drawn;
    }

    RackAPI api;
    ProbePages pages{api};
    MainComponent main{api, nullptr, &pages};
    SpriteEntry parent;
    PreferencePages opens;
    std::vector<std::string> opened;
    int deletedPages = 0;
};

TEST_F(PreferencesMenu, CellsStandInACentredColumnWithOnePercentMargins)
{
    // Row 2 starts 120 below the top of the area at 180, and one percent of 60 is added as margin,
    // giving y = 300.6; likewise x = 306. The remaining size is 588 by 58.8.
    const SpriteEntry c = PreferencesView::Cell(parent, 2);
    EXPECT_FLOAT_EQ(c.x, 300 + 0.01f * 600);
    EXPECT_FLOAT_EQ(c.y, 180 + 2 * 60 + 0.01f * 60);
    EXPECT_FLOAT_EQ(c.w, 0.98f * 600);
    EXPECT_FLOAT_EQ(c.h, 0.98f * 60);
    // BACK continues below the area at the same pitch.
    EXPECT_FLOAT_EQ(PreferencesView::Cell(parent, 6).y, 180 + 6 * 60 + 0.6f);
    // The plugins button has no row, which RowOf reports as -1.
    EXPECT_EQ(PreferencesView::RowOf(PreferencesView::kPlugins), -1);
}

TEST_F(PreferencesMenu, EachButtonOpensItsPageInTheMenusPlace)
{
    struct Case
    {
        int row;
        const char* opens;
    } cases[] = {{0, "audio"}, {1, "graphics"}, {2, "directories"}, {3, "console"}};
    for (const Case& c : cases)
    {
        // The fixture's log lasts through the whole loop, so it is emptied to let each case expect
        // exactly one entry.
        opened.clear();
        PreferencesView view(&api, &main, opens);
        InputSnapshot click = ClickRow(c.row);
        EXPECT_TRUE(view.Frame(parent, click, {}));
        ASSERT_EQ(opened.size(), 1u) << c.opens;
        EXPECT_EQ(opened[0], c.opens);
        // Every button is still drawn in the frame of the click.
        EXPECT_EQ(DrawnButtons(view).size(), 6u);
        // The page is queued at this point; applying the change empties the queue, so the next
        // case counts from zero again.
        EXPECT_EQ(main.GetPendingPushCount(), 1);
        main.ApplyPendingViewChanges();
    }
}

TEST_F(PreferencesMenu, APluginHostShowsFiveButtonsAndRowZeroIsDead)
{
    // Set before the menu is built, as it decides which buttons there are.
    api.product.hostFormat = 2;
    PreferencesView view(&api, &main, opens);
    // Row 0 is where the audio button stands in the standalone program. The row is left empty
    // rather than closed up, so a click there must do nothing.
    InputSnapshot click = ClickRow(0);
    EXPECT_TRUE(view.Frame(parent, click, {}));
    EXPECT_TRUE(opened.empty());
    const auto drawn = DrawnButtons(view);
    EXPECT_EQ(drawn.size(), 5u);
    for (SecretTexture* t : drawn)
    {
        EXPECT_NE(t, view.GetButton(PreferencesView::kAudioDevices));
        EXPECT_NE(t, view.GetButton(PreferencesView::kPlugins));
    }
}

TEST_F(PreferencesMenu, DeadPlacesAndHandledClicksDoNothing)
{
    PreferencesView view(&api, &main, opens);
    // Row 1 ends at 240.6 + 58.8 = 299.4 and row 2 starts at 300.6, so the second click, at y =
    // 300, falls between them.
    const SpriteEntry c1 = PreferencesView::Cell(parent, 1), c2 = PreferencesView::Cell(parent, 2);
    InputSnapshot clicks[] = {
        ClickRow(5),                                  // the empty row
        ClickAt(c1.x + 10, (c1.y + c1.h + c2.y) / 2), // the margin between two buttons
        ClickAt(c1.x - 3, c1.y + 5),                  // left of the column
    };
    for (InputSnapshot& click : clicks)
        EXPECT_TRUE(view.Frame(parent, click, {}));
    // Row 2 would open the directories page, so the handled flag alone is what holds this click
    // back.
    InputSnapshot handled = ClickRow(2);
    handled.handled = 1;
    EXPECT_TRUE(view.Frame(parent, handled, {}));
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(main.GetPendingPushCount() + main.GetPendingRemovalCount(), 0);
}

TEST_F(PreferencesMenu, DataFolderKeepsTheMenuAndBackOrEscapeClose)
{
    // Allocated with new because it is pushed onto main's stack, and BACK later has main remove
    // it.
    auto* view = new PreferencesView(&api, &main, opens);
    main.RequestPush(view);
    main.ApplyPendingViewChanges();
    InputSnapshot reveal = ClickRow(4);
    EXPECT_TRUE(view->Frame(parent, reveal, {}));
    EXPECT_EQ(opened, std::vector<std::string>{"reveal"});
    EXPECT_EQ(main.GetPendingPushCount() + main.GetPendingRemovalCount(), 0);

    InputSnapshot back = ClickRow(6);
    // BACK leaves Frame's result true and asks main for the removal instead, while Escape below
    // closes the page by returning false.
    EXPECT_TRUE(view->Frame(parent, back, {}));
    EXPECT_EQ(main.GetPendingRemovalCount(), 1);
    // The menu has been removed after this, so view must not be used any more.
    main.ApplyPendingViewChanges();

    PreferencesView other(&api, &main, opens);
    InputSnapshot none;
    const KeyPressList escape{{Keys::kEscape, 0, 27}};
    EXPECT_FALSE(other.Frame(parent, none, escape));
}

TEST_F(PreferencesMenu, HoveredButtonIsLitInThePageColour)
{
    PreferencesView view(&api, &main, opens);
    const SpriteEntry c = PreferencesView::Cell(parent, 3);
    InputSnapshot hover;
    // Four pixels in is well inside the cell even after the fraction is dropped. No click is set,
    // so this tests the pointer's position alone.
    hover.x = static_cast<int>(c.x + 4), hover.y = static_cast<int>(c.y + 4);
    view.Frame(parent, hover, {});
    // Counts the sprites checked; without it the loop would pass even if the hovered button were
    // not drawn at all.
    int lit = 0;
    for (const SpriteEntry& s : view.GetSprites())
        if (s.texture == view.GetButton(PreferencesView::kLog))
        {
            EXPECT_FLOAT_EQ(s.param, 1.0f);
            EXPECT_EQ(s.colour, 0xFF208850u);
            ++lit;
        }
        else if (s.texture != nullptr && s.texture == view.GetButton(PreferencesView::kBack))
        {
            EXPECT_FLOAT_EQ(s.param, 0.0f);
        }
    EXPECT_EQ(lit, 1);
}

} // namespace

} // namespace ambrin
