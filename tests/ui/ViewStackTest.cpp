/*
 * Checks how a view stack queues pushes and removals and carries them out in
 * ApplyPendingViewChanges, and how a single view runs a frame. Probe views write their closing,
 * deletion and drawing into a shared journal, and the tests read order and ownership from it. A
 * removal closes the view when it is requested but deletes it only when the changes are applied.
 * Pushed views belong to the stack, so the tests hold plain pointers and must not use them after a
 * deletion.
 */
#include "tests/engine/ModuleTestSupport.h"
#include "tests/ui/ViewTestSupport.h"
#include "ui/RenderComponent.h"

#include <gtest/gtest.h>

namespace ambrin {

using ambrin::test::FakeMainAPI;
using ambrin::test::ProbeView;
using ambrin::test::ViewJournal;

namespace {

// The stack is declared last so that it is destroyed first: the views it deletes still write to
// the journal and were built on the main API.
struct ViewStack : ::testing::Test
{
    FakeMainAPI main;
    ViewJournal journal;
    RenderComponent stack{&main};

    // The caller must push the result, since nothing else deletes it.
    ProbeView* Make(const std::string& name) { return new ProbeView(&main, journal, name); }

    // A stack holding a root and a page.
    std::pair<ProbeView*, ProbeView*> RootAndPage()
    {
        // Both arrive in one apply, root at index 0 and page at 1. The journal is still empty
        // afterwards, which lets tests compare its whole contents.
        ProbeView* root = Make("root");
        ProbeView* page = Make("page");
        stack.RequestPush(root);
        stack.RequestPush(page);
        stack.ApplyPendingViewChanges();
        return {root, page};
    }
};

TEST_F(ViewStack, PushesAreQueuedOnceAndArriveAfterTheFrameInOrder)
{
    ProbeView* a = Make("a");
    ProbeView* b = Make("b");
    stack.RequestPush(a);
    stack.RequestPush(a);
    stack.RequestPush(nullptr);
    stack.RequestPush(b);
    // Four requests leave two entries: the repeated a and the null are dropped.
    EXPECT_EQ(stack.GetPendingPushCount(), 2);
    EXPECT_EQ(stack.GetStackSize(), 0);

    stack.ApplyPendingViewChanges();
    EXPECT_EQ(stack.GetPendingPushCount(), 0);
    ASSERT_EQ(stack.GetStackSize(), 2);
    EXPECT_EQ(stack.GetView(0), a);
    EXPECT_EQ(stack.GetView(1), b);
    // Index 2 is the first past the end of a stack of two; a bad index must give null rather than
    // fail.
    for (int bad : {-1, 2, 1 << 30})
        EXPECT_EQ(stack.GetView(bad), nullptr) << bad;

    // A view already on the stack is not queued again, so it can never be on it twice.
    stack.RequestPush(b);
    EXPECT_EQ(stack.GetPendingPushCount(), 0);
}

TEST_F(ViewStack, RemovingTheTopNeedsTwoViews)
{
    ProbeView* root = Make("root");
    stack.RequestPush(root);
    stack.ApplyPendingViewChanges();
    // A null view stands for the top one. With the root alone nothing is queued, so the last view
    // cannot be removed this way.
    stack.RequestRemove(nullptr);
    EXPECT_EQ(stack.GetPendingRemovalCount(), 0);
    stack.ApplyPendingViewChanges();
    EXPECT_EQ(stack.GetStackSize(), 1);

    ProbeView* page = Make("page");
    stack.RequestPush(page);
    stack.ApplyPendingViewChanges();
    stack.RequestRemove(nullptr);
    // Closing is reported at the request, before the changes are applied; deletion follows only
    // with the apply.
    EXPECT_EQ(journal.events.back(), "close page");
    stack.ApplyPendingViewChanges();
    ASSERT_EQ(stack.GetStackSize(), 1);
    EXPECT_EQ(stack.GetView(0), root);
    EXPECT_EQ(journal.Count("delete page"), 1);
}

TEST_F(ViewStack, AViewRemovedTwiceIsClosedAndDeletedOnce)
{
    auto [root, page] = RootAndPage();
    stack.RequestRemove(page);
    stack.RequestRemove(page);
    // The top is already waiting for removal, and the root must not be taken in its place, so the
    // count stays at one.
    stack.RequestRemove(nullptr);
    EXPECT_EQ(stack.GetPendingRemovalCount(), 1);
    EXPECT_EQ(journal.Count("close page"), 1);
    EXPECT_EQ(journal.Count("delete page"), 0); // still framed for the rest of the frame
    stack.ApplyPendingViewChanges();
    EXPECT_EQ(journal.Count("delete page"), 1);
    EXPECT_EQ(stack.GetStackSize(), 1);
}

TEST_F(ViewStack, ANewPageReplacesTheOldOneWithoutClosingIt)
{
    auto [root, page] = RootAndPage();
    ProbeView* next = Make("next");
    stack.RequestPush(next);
    stack.ApplyPendingViewChanges();
    // Comparing the whole journal proves that no "close page" was written: a replaced page is
    // deleted without its OnClose.
    EXPECT_EQ(journal.events, (std::vector<std::string>{"delete page"}));
    ASSERT_EQ(stack.GetStackSize(), 2);
    EXPECT_EQ(stack.GetView(0), root);
    EXPECT_EQ(stack.GetView(1), next);
}

// Pushes that arrive together are not treated like separate ones. Applied one at a time, c would
// replace b and leave a and c, as in the test above; queued together, the last two survive and a
// is deleted.
TEST_F(ViewStack, ThreePushesOntoAnEmptyStackKeepTheLastTwo)
{
    stack.RequestPush(Make("a"));
    ProbeView* b = Make("b");
    ProbeView* c = Make("c");
    stack.RequestPush(b);
    stack.RequestPush(c);
    stack.ApplyPendingViewChanges();
    EXPECT_EQ(journal.events, (std::vector<std::string>{"delete a"}));
    EXPECT_EQ(stack.GetView(0), b);
    EXPECT_EQ(stack.GetView(1), c);
}

TEST_F(ViewStack, RemoveAllClosesEachViewOnce)
{
    auto [root, page] = RootAndPage();
    stack.RequestRemove(page);
    stack.RequestRemoveAll();
    stack.RequestRemoveAll();
    // The page was closed by its own request, so the first RemoveAll adds only the root and the
    // second adds nothing. No deletion is listed because nothing has been applied yet.
    EXPECT_EQ(journal.events, (std::vector<std::string>{"close page", "close root"}));
    stack.ApplyPendingViewChanges();
    EXPECT_EQ(stack.GetStackSize(), 0);
    EXPECT_EQ(journal.Count("delete root"), 1);
    EXPECT_EQ(journal.Count("delete page"), 1);
}

// The view is in the push queue and also asked to be removed; it must be deleted by one of the two
// paths only, and never reach the stack.
TEST_F(ViewStack, AQueuedPushRemovedBeforeItArrivesIsDeletedOnce)
{
    ProbeView* a = Make("a");
    stack.RequestPush(a);
    stack.RequestRemove(a);
    stack.ApplyPendingViewChanges();
    EXPECT_EQ(journal.Count("delete a"), 1);
    EXPECT_EQ(stack.GetStackSize(), 0);
    EXPECT_EQ(stack.GetPendingPushCount(), 0);
}

TEST(ViewStackLifetime, StackedAndPendingViewsGoWithTheStack)
{
    FakeMainAPI main;
    ViewJournal journal;
    {
        // The inner scope ends the stack while the journal and the main API still exist, so the
        // deletions can be read afterwards. Stacked views go before pending ones, and neither is
        // closed first.
        RenderComponent stack(&main);
        stack.RequestPush(new ProbeView(&main, journal, "root"));
        stack.ApplyPendingViewChanges();
        stack.RequestPush(new ProbeView(&main, journal, "pending"));
    }
    EXPECT_EQ(journal.events, (std::vector<std::string>{"delete root", "delete pending"}));
    EXPECT_EQ(main.childrenAlive, 0); // every drawing context went with its view
}

TEST(ViewStackLifetime, ARenderLoopWithoutAStackDeletesWhatIsPushed)
{
    FakeMainAPI main;
    ViewJournal journal;
    RenderLoop loop;
    // With no stack to take it, the loop deletes the view at once; otherwise it would leak, as the
    // caller keeps no pointer.
    loop.RequestPush(new ProbeView(&main, journal, "v"));
    loop.RequestPush(nullptr);
    EXPECT_EQ(journal.events, (std::vector<std::string>{"delete v"}));
    EXPECT_EQ(loop.CreateView(1, 0), nullptr);
}

TEST(ViewFrame, EscapeWithoutModifiersClosesWithoutDrawing)
{
    FakeMainAPI main;
    ViewJournal journal;
    ProbeView view(&main, journal, "v");
    SpriteEntry parent;
    parent.w = 400, parent.h = 300;
    InputSnapshot input;

    ASSERT_TRUE(view.Frame(parent, input, {}));
    ASSERT_TRUE(view.Frame(parent, input, {}));
    // The probe adds one sprite per draw at half the parent's width, so two frames without
    // clearing would give two sprites; 400 becomes 200.
    EXPECT_EQ(view.GetSprites().size(), 1u); // each frame starts with no sprites
    EXPECT_FLOAT_EQ(view.GetSprites()[0].w, 200);

    // Escape counts wherever it stands in the key list, here also after an 'A', but only with no
    // modifier held. Other keys leave the view open and drawn.
    const struct
    {
        KeyPressList keys;
        bool open;
    } cases[] = {
        {{{Keys::kEscape, 0, 27}}, false},
        {{{'A', 0, 'a'}, {Keys::kEscape, 0, 27}}, false},
        {{{Keys::kEscape, Keys::kShiftModifier, 27}}, true},
        {{{Keys::kEscape, Keys::kCommandModifier, 27}}, true},
        {{{Keys::kEnter, 0, 13}}, true},
    };
    for (const auto& c : cases)
    {
        journal.events.clear();
        EXPECT_EQ(view.Frame(parent, input, c.keys), c.open);
        EXPECT_EQ(journal.Count("draw v"), c.open ? 1 : 0);
        // A closing frame still clears the sprites of the frame before, so the count falls to
        // zero.
        EXPECT_EQ(view.GetSprites().size(), c.open ? 1u : 0u);
    }
}

TEST(ViewFrame, RepackFlagIsTakenOnceAndColourReachesTheSprites)
{
    FakeMainAPI main;
    ViewJournal journal;
    ProbeView view(&main, journal, "v");
    // The flag starts set, and reading it clears it.
    EXPECT_TRUE(view.TakeRepackFlag());
    EXPECT_FALSE(view.TakeRepackFlag());
    EXPECT_EQ(view.GetProcessor(), nullptr);
    EXPECT_TRUE(view.CapturesInput());

    view.SetSpriteColour(0xff808080);
    view.GetAPI()->AddColouredSprite(SpriteEntry{});
    EXPECT_EQ(view.GetSprites().back().colour, 0xff808080u);
    // Null must be accepted; the test passes this line simply by surviving it.
    View::Destroy(nullptr);
}

} // namespace

} // namespace ambrin
