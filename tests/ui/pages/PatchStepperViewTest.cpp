// The patch stepper: where a step request points, what closes the page, what a click loads,
// and the rack pushing it while a MIDI controller steps.
#include "ui/pages/PatchStepperView.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/rack/RackTestSupport.h"
#include "ui/MainComponent.h"
#include "ui/rack/RackPage.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>

namespace ambrin {

namespace {

// The fixture lays out five patches with the middle one current and stands in for the MIDI
// controller: a test changes step between frames, and the views read it through the function from
// Steps. Views can be driven directly through Frame, or through a RackPage on main, where pushes
// wait until ApplyPendingViewChanges.
class PatchStepper : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = home.path() / "Virelo" / "Patches" / "Ambrin";
        for (const char* name : {"a.patch", "b.patch", "c.patch", "d.patch", "e.patch"})
            ambrin::test::writeFile(folder / name, "x");
        // "c.patch" is row 2 of 5, so there are rows on both sides to step to.
        api.patch.path = (folder / "c.patch").string();
        parent.w = 1000, parent.h = 700;
    }

    // The function reads step anew at each call, so a view built earlier sees later changes. It
    // holds a pointer to the fixture and must not outlive it.
    PatchStepSource Steps()
    {
        return [this] { return step; };
    }

    ambrin::test::TemporaryFolder home;
    ambrin::test::ScopedEnvironment environment{"XDG_DATA_HOME", home.path().string()};
    std::filesystem::path folder;
    // Declared before pages and main, which are both constructed from it.
    racktest::PatchesFolderAPI api;
    racktest::ProbePages pages{api};
    MainComponent main{api, nullptr, &pages};
    SpriteEntry parent;
    std::int32_t step = 0;
};

TEST_F(PatchStepper, TheRequestCountsFromTheCurrentPatchWrappingAround)
{
    struct Case
    {
        // The patch count, the current row, the requested step and the expected row.
        std::int64_t n, c, r, i;
    };
    // With 5 patches and row 2 current, a step of 4 gives 6, which wraps to 1, and a step of -3
    // gives -1, which wraps to 4. An empty list has no target, hence -1.
    for (const Case& k : {Case{5, 2, 4, 1}, Case{5, 2, -3, 4}, Case{5, 2, 0, 2}, Case{5, 0, INT_MAX, 2},
                          Case{5, 0, INT_MIN, 0}, Case{1, 0, 7, 0}, Case{0, 0, 3, -1}})
        EXPECT_EQ(PatchStepperView::TargetIndex(k.n, k.c, k.r), k.i) << k.n << " " << k.c << " " << k.r;

    // Set before the view is built: 2 + 4 wraps to row 1, "b.patch".
    step = 4;
    PatchStepperView view(&api, Steps());
    ASSERT_EQ(view.Names().size(), 5u);
    EXPECT_EQ(view.CurrentIndex(), 2);
    EXPECT_EQ(view.Target(), "b.patch");
    EXPECT_EQ(view.selectedIndex, 2); // Enter loads the current patch until the arrows move

    // The target row is lit and its text black.
    SecretTexture lit, plain;
    // Row 1 is the target; row 3 is neither the target nor the current patch, so it serves as the
    // plain one. The lit row needs more drawing commands.
    view.DrawItem(&lit, 1, 1);
    view.DrawItem(&plain, 3, 1);
    EXPECT_TRUE(lit.GetLayer(kColourLayer).FindText("b.patch"));
    EXPECT_GT(lit.GetLayer(kColourLayer).length(), plain.GetLayer(kColourLayer).length());

    // A click loads the clicked row, not the target, and closes the page.
    EXPECT_FALSE(view.ItemClicked(3, 1));
    EXPECT_EQ(api.commands.back(), std::make_tuple(0, 3, std::string("d.patch")));

    // A current patch that is not in the list counts as row 0, so the same step of 4 now lands on
    // row 4.
    api.patch.path = "elsewhere.patch";
    PatchStepperView unlisted(&api, Steps());
    EXPECT_EQ(unlisted.CurrentIndex(), 0);
    EXPECT_EQ(unlisted.Target(), "e.patch");
}

TEST_F(PatchStepper, ThePageFollowsStepsAndClosesWhenTheyEndOrAnotherPatchLoads)
{
    step = 1;
    PatchStepperView view(&api, Steps());
    InputSnapshot none;
    EXPECT_TRUE(view.Frame(parent, none, {}));
    // The target is counted from the current patch, not from the previous target: 2 - 1 is row 1,
    // whereas going on from row 3 would give "c.patch".
    step = -1;
    EXPECT_TRUE(view.Frame(parent, none, {}));
    EXPECT_EQ(view.Target(), "b.patch");
    step = 0;
    EXPECT_FALSE(view.Frame(parent, none, {}));

    // The step stays at 2 from here on, so the change of patch alone must close this page.
    step = 2;
    PatchStepperView other(&api, Steps());
    EXPECT_TRUE(other.Frame(parent, none, {}));
    api.patch.path = (folder / "a.patch").string();
    EXPECT_FALSE(other.Frame(parent, none, {}));
}

TEST_F(PatchStepper, TheRackPushesItWhileAControllerStepsUnlessOneShows)
{
    auto* rack = new RackPage(&api, main, Steps());
    main.RequestPush(rack);
    main.ApplyPendingViewChanges();
    InputSnapshot none;
    rack->Frame(parent, none, {});
    // Pushes are merely queued during a frame, so they have to be applied before the stack is
    // looked at. With step at 0 the rack stays alone.
    main.ApplyPendingViewChanges();
    EXPECT_EQ(main.GetStackSize(), 1);
    step = 2;
    rack->Frame(parent, none, {});
    main.ApplyPendingViewChanges();
    ASSERT_EQ(main.GetStackSize(), 2);
    View* stepper = main.GetView(1);
    EXPECT_NE(dynamic_cast<PatchStepperView*>(stepper), nullptr);
    // The step is still 2, but a stepper is already showing; finding the same pointer at place 1
    // shows it was not replaced.
    rack->Frame(parent, none, {});
    main.ApplyPendingViewChanges();
    EXPECT_EQ(main.GetView(1), stepper);
}

} // namespace

} // namespace ambrin
