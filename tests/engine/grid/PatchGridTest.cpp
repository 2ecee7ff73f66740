/*
 * Exercises the hand-over of a parameter grid from an edit copy to an audio copy, and the rules
 * for linking cells inside it. Edits go to the edit copy, PublishGrid offers them, and the next
 * audio block that gets the lock takes them, with pointers moved to the audio copy's own cells.
 * The other tests cover refused links, cable connection and disconnection, source lookup and
 * waiting for the audio side. Most use a fixture with a fresh pair of copies and play both sides
 * on one thread; two start a second thread, to hold the lock or to run blocks.
 */
#include "engine/grid/PatchGrid.h"
#include "engine/grid/SlotEvaluation.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ambrin {

namespace {

// Takes a label because it is called in a loop over many cells, and a failure would otherwise not
// tell which cell was wrong.
void ExpectDefaults(const ParameterSlot& s, const std::string& where)
{
    EXPECT_EQ(s.type, 0) << where;
    EXPECT_EQ(s.cableTarget, nullptr) << where;
    EXPECT_EQ(s.sourceHost, 0) << where;
    EXPECT_EQ(s.sourceParameter, 0) << where;
    // Both arrays follow the order a, t1, b, t2, c, t3, d, so the input number in a failure
    // message is an index into that order.
    const float values[] = {s.a, s.t1, s.b, s.t2, s.c, s.t3, s.d};
    const float defaults[] = {1.0f, 0.25f, 0.5f, 0.5f, 1.0f, 1.0f, 0.15f};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(values[i], defaults[i]) << where << " input " << i;
    for (const ParameterSlot* child : {s.modA, s.modB, s.modC, s.modD})
        EXPECT_EQ(child, nullptr) << where;
    EXPECT_EQ(s.wobbleTable, nullptr) << where;
    EXPECT_EQ(s.sourceObject, nullptr) << where;
    EXPECT_EQ(s.sourceNumber, 0) << where;
    EXPECT_EQ(s.sourceMode, 0) << where;
    EXPECT_EQ(s.spareWord, 0u) << where;
}

// Relies on the default type being the plain one, so only the value a differs from a default cell.
ParameterSlot Plain(float a)
{
    ParameterSlot s;
    s.a = a;
    return s;
}

class PatchGridTest : public ::testing::Test
{
protected:
    std::unique_ptr<PatchGridCopies> grid = std::make_unique<PatchGridCopies>();

    // The row is indexed without a check, and GetEditRow gives null for a row outside the grid, so
    // row and slot must both be in range here.
    ParameterSlot& Edit(int row, int slot) { return grid->GetEditRow(row)[slot]; }
    ParameterSlot& Audio(int row, int slot) { return grid->GetAudioRow(row)[slot]; }

    // One audio block's hand-over, as the player runs it.
    bool AudioBlock()
    {
        // The counter has to advance before the copy, because a successful copy records its value
        // in gridTakenAt: the second block records 2.
        grid->blockCounter.fetch_add(1);
        return grid->CopyPendingGrid();
    }
};

TEST_F(PatchGridTest, EveryCellOfEveryCopyStartsAtTheDefaults)
{
    // Pins the cell's size, so adding or reordering fields fails here first.
    EXPECT_EQ(sizeof(ParameterSlot), 120u);
    for (int row : {0, 35, 99})
        for (int slot : {0, 23, 99})
        {
            ExpectDefaults(Edit(row, slot), "edit " + std::to_string(row) + "/" + std::to_string(slot));
            ExpectDefaults(Audio(row, slot), "audio " + std::to_string(row) + "/" + std::to_string(slot));
        }
    EXPECT_EQ(grid->blockCounter.load(), 0);
    EXPECT_EQ(grid->gridTakenAt.load(), 0);
    EXPECT_TRUE(grid->IsGridLoopFree());
    EXPECT_EQ(grid->GetEditRow(100), nullptr);
    EXPECT_EQ(grid->GetAudioRow(-1), nullptr);
}

TEST_F(PatchGridTest, PublishedPointersAreRebasedIntoTheAudioCopy)
{
    ParameterSlot child = Plain(0.25f);
    child.modA = &Edit(2, 5);
    ASSERT_TRUE(grid->TrySetCell(2, 0, child));
    ASSERT_TRUE(grid->ConnectSlot(7, 19, 35, 23)); // (35, 23) reads (7, 19)
    // Written after the links were made: a link stores the address of its source, so later values
    // of the source are still seen.
    Edit(7, 19).a = 0.6f;
    Edit(2, 5).a = 0.4f;

    // Nothing reaches the audio copy before publishing.
    EXPECT_TRUE(AudioBlock());
    // The block succeeded because it got the lock, not because it had anything to copy.
    EXPECT_EQ(Audio(2, 0).modA, nullptr);

    grid->PublishGrid();
    EXPECT_TRUE(AudioBlock());
    EXPECT_EQ(grid->gridTakenAt.load(), 2);
    EXPECT_EQ(Audio(2, 0).modA, &Audio(2, 5));
    EXPECT_EQ(Audio(35, 23).cableTarget, &Audio(7, 19));
    EXPECT_FLOAT_EQ(ParameterSlot::Evaluate(&Audio(35, 23), 0.0f), 0.6f);
    // The cell's own a is 0.25; the result 0.4 comes from (2, 5) through modA, which takes the
    // place of a.
    EXPECT_FLOAT_EQ(ParameterSlot::Evaluate(&Audio(2, 0), 0.0f), 0.4f);
    // The edit copy keeps its own addresses.
    EXPECT_EQ(Edit(2, 0).modA, &Edit(2, 5));
}

TEST(PatchGridCopy, RebasesOnlyTheLinkedCells)
{
    auto from = std::make_unique<PatchGrid>();
    auto to = std::make_unique<PatchGrid>();
    ParameterSlot foreign;
    // The holder lies in the linked range but its target does not. Any cell of the grid is a valid
    // target for rebasing.
    from->cells[3][4].modD = &from->cells[90][90];
    from->cells[3][5].type = SlotType::Cable;
    from->cells[3][5].cableTarget = &from->cells[0][0];
    from->cells[3][6].cableTarget = &from->cells[1][1]; // not a cable: left as it is
    from->cells[3][7].modB = &foreign;                  // not a cell of the grid
    from->cells[40][0].modA = &from->cells[1][1];       // outside the rebased cells

    CopyGrid(*from, *to);
    EXPECT_EQ(to->cells[3][4].modD, &to->cells[90][90]);
    EXPECT_EQ(to->cells[3][5].cableTarget, &to->cells[0][0]);
    EXPECT_EQ(to->cells[3][6].cableTarget, &from->cells[1][1]);
    // A pointer that has no counterpart in the new grid is cleared rather than copied.
    EXPECT_EQ(to->cells[3][7].modB, nullptr);
    EXPECT_EQ(to->cells[40][0].modA, &from->cells[1][1]);
    EXPECT_EQ(from->IndexOf(&from->cells[99][99]), PatchGrid::kCells - 1);
    EXPECT_EQ(from->IndexOf(&to->cells[0][0]), -1);
    // An address 8 bytes into a cell is inside the grid but not at the start of a cell, so it has
    // no index.
    EXPECT_EQ(
        from->IndexOf(reinterpret_cast<const ParameterSlot*>(reinterpret_cast<const char*>(&from->cells[1][1]) + 8)),
        -1);
}

TEST_F(PatchGridTest, ABusyLockKeepsThePreviousAudioGrid)
{
    Edit(4, 4).a = 0.3f;
    grid->PublishGrid();
    // Starts as true, so the false expected below can only come from the refused block.
    std::atomic<bool> taken{true};
    {
        // Held by another thread (as by a publisher): the audio side must not wait.
        std::atomic<bool> holding{false}, release{false};
        // The two flags order the threads: the block runs only after the lock is held, and the
        // lock is released only after the block has returned.
        std::thread publisher([&] {
            grid->GridLock().lock();
            holding = true;
            while (!release)
                std::this_thread::yield();
            grid->GridLock().unlock();
        });
        while (!holding)
            std::this_thread::yield();
        taken = AudioBlock();
        release = true;
        publisher.join();
    }
    EXPECT_FALSE(taken);
    EXPECT_EQ(Audio(4, 4).a, 1.0f);
    // The refused block still counted, so blockCounter is 1 while gridTakenAt stays 0. The
    // publication stays pending, and block 2 takes it without another PublishGrid.
    EXPECT_EQ(grid->gridTakenAt.load(), 0);

    EXPECT_TRUE(AudioBlock());
    EXPECT_EQ(Audio(4, 4).a, 0.3f);
    EXPECT_EQ(grid->gridTakenAt.load(), 2);
}

TEST_F(PatchGridTest, TheAudioSideCopiesOnlyWhatWasPublished)
{
    grid->PublishGrid();
    ASSERT_TRUE(AudioBlock());
    // A mark only the audio side can see: it survives blocks without a new publication and
    // is replaced by the next one; gridTakenAt follows every block that got the lock.
    Audio(9, 9).a = 0.77f;
    ASSERT_TRUE(AudioBlock());
    EXPECT_EQ(Audio(9, 9).a, 0.77f);
    EXPECT_EQ(grid->gridTakenAt.load(), 2);
    grid->PublishGrid();
    ASSERT_TRUE(AudioBlock());
    // The edit copy still holds the default 1.0, and the whole grid is copied, so the mark of 0.77
    // is gone.
    EXPECT_EQ(Audio(9, 9).a, 1.0f);
    EXPECT_EQ(grid->gridTakenAt.load(), 3);
}

TEST_F(PatchGridTest, RefusedEditsLeaveTheEditCopyByteForByte)
{
    // A valid cell that belongs to neither copy, used as a foreign child pointer.
    ParameterSlot outside;
    struct Case
    {
        std::string name;
        std::function<void()> prepare; // accepted edits the refused one builds on
        int row, slot;
        // Built on demand, because the cells hold addresses inside the grid, and each case gets a
        // new grid.
        std::function<ParameterSlot()> cell;
    };
    const std::vector<Case> cases = {
        {"child is the cell itself", [] {}, 2, 3,
         [&] {
             ParameterSlot s;
             s.modB = &Edit(2, 3);
             return s;
         }},
        {"two children cabled to one source",
         [&] {
             // Both cables are fine by themselves; the refusal comes when one cell takes both as
             // children and so reaches (5, 1) by two paths.
             ASSERT_TRUE(grid->ConnectSlot(5, 1, 4, 1));
             ASSERT_TRUE(grid->ConnectSlot(5, 1, 4, 2));
         },
         4, 0,
         [&] {
             ParameterSlot s;
             s.modA = &Edit(4, 1);
             s.modB = &Edit(4, 2);
             return s;
         }},
        {"child twice", [] {}, 4, 0,
         [&] {
             ParameterSlot s;
             s.modA = &Edit(6, 6);
             s.modC = &Edit(6, 6);
             return s;
         }},
        {"cable closing a cycle", [&] { ASSERT_TRUE(grid->ConnectSlot(3, 3, 2, 2)); }, 3, 3,
         [&] {
             // (2, 2) already reads (3, 3), so this cable would make each cell depend on the
             // other.
             ParameterSlot s;
             s.type = SlotType::Cable;
             s.cableTarget = &Edit(2, 2);
             return s;
         }},
        {"child in row 36", [] {}, 36, 0,
         [&] {
             // Row 36 is the first beyond the linked rows, as slot 24 is the first beyond the
             // linked slots in the next case; (35, 23) is the last cell that may hold a link.
             ParameterSlot s;
             s.modA = &Edit(1, 1);
             return s;
         }},
        {"cable in slot 24", [] {}, 1, 24,
         [&] {
             ParameterSlot s;
             s.type = SlotType::Cable;
             s.cableTarget = &Edit(1, 1);
             return s;
         }},
        {"child outside the edit copy", [] {}, 1, 1,
         [&] {
             ParameterSlot s;
             s.modA = &outside;
             return s;
         }},
        {"cable into the audio copy", [] {}, 1, 1,
         [&] {
             ParameterSlot s;
             s.type = SlotType::Cable;
             s.cableTarget = &Audio(1, 2);
             return s;
         }},
        {"cable without a target", [] {}, 1, 1,
         [] {
             ParameterSlot s;
             s.type = SlotType::Cable;
             return s;
         }},
        {"row beyond the grid", [] {}, 100, 0, [] { return Plain(0.5f); }},
        {"negative slot", [] {}, 0, -1, [] { return Plain(0.5f); }},
    };
    for (const auto& tc : cases)
    {
        grid = std::make_unique<PatchGridCopies>();
        // A failed ASSERT_TRUE inside prepare leaves only that lambda, so the case would still go
        // on to the checks below.
        tc.prepare();
        auto before = std::make_unique<PatchGrid>();
        // Taken after the preparation, so the comparison covers the refused edit alone. Copying
        // raw bytes keeps padding and pointer values, which memcmp then compares too.
        std::memcpy(static_cast<void*>(before.get()), &grid->EditGrid(), sizeof(PatchGrid));
        EXPECT_FALSE(grid->TrySetCell(tc.row, tc.slot, tc.cell())) << tc.name;
        EXPECT_EQ(std::memcmp(before.get(), &grid->EditGrid(), sizeof(PatchGrid)), 0) << tc.name;
        EXPECT_TRUE(grid->IsGridLoopFree()) << tc.name;
    }
}

TEST_F(PatchGridTest, ChainsWithoutLoopsAreKept)
{
    // (1, 0) reads (2, 0) by cable, whose modA reads (3, 0) through a cable of its own.
    ASSERT_TRUE(grid->ConnectSlot(3, 0, 2, 1));
    ParameterSlot mid = Plain(0.5f);
    mid.modA = &Edit(2, 1);
    ASSERT_TRUE(grid->TrySetCell(2, 0, mid));
    ASSERT_TRUE(grid->ConnectSlot(2, 0, 1, 0));
    Edit(3, 0).a = 0.35f;
    EXPECT_TRUE(grid->IsGridLoopFree());
    // Evaluation goes from (1, 0) to (2, 0), through its modA to (2, 1), and on to (3, 0). The 0.5
    // stored in (2, 0) is not used.
    EXPECT_FLOAT_EQ(ParameterSlot::Evaluate(&Edit(1, 0), 0.0f), 0.35f);

    // A cell outside the linked range may still be written when it holds no pointer.
    EXPECT_TRUE(grid->TrySetCell(99, 99, Plain(0.1f)));
    EXPECT_EQ(Edit(99, 99).a, 0.1f);
}

TEST_F(PatchGridTest, ConnectSlotSwapsTheEndsForTheMidiControlHost)
{
    // With row 32 as the destination the cable is stored in (5, 3) and reads (32, 2), so the cell
    // named as the source is the one that changes.
    ASSERT_TRUE(grid->ConnectSlot(5, 3, 32, 2));
    const ParameterSlot& swapped = Edit(5, 3);
    EXPECT_EQ(swapped.type, SlotType::Cable);
    EXPECT_EQ(swapped.cableTarget, &Edit(32, 2));
    EXPECT_EQ(swapped.sourceHost, 32);
    EXPECT_EQ(swapped.sourceParameter, 2);
    EXPECT_EQ(swapped.a, 1.0f);
    EXPECT_EQ(swapped.d, 0.15f);
    EXPECT_EQ(Edit(32, 2).type, SlotType::Plain);

    // For another destination row the ends stay as given. (5, 3) is itself a cable by now, which
    // does not stop it from being a source.
    ASSERT_TRUE(grid->ConnectSlot(5, 3, 12, 7));
    EXPECT_EQ(Edit(12, 7).cableTarget, &Edit(5, 3));
    EXPECT_EQ(Edit(12, 7).sourceHost, 5);
    EXPECT_EQ(Edit(12, 7).sourceParameter, 3);

    // Each list is source row, source slot, destination row, destination slot. A source may lie
    // anywhere in the grid, but the cell that holds the cable must be in the linked range, so rows
    // 40 and slot 30 fail as destinations.
    for (auto args : {std::vector<int>{-1, 0, 2, 2},
                      {0, -1, 2, 2},
                      {1, 0, 2, -4},
                      {1, 0, -2, 2},
                      {1, 0, 32, -1},
                      {100, 0, 2, 2},
                      {1, 0, 2, 100},
                      {1, 0, 40, 0},
                      {1, 0, 2, 30}})
    {
        // The snapshot includes the cables made above, so a refused call may not disturb those
        // either.
        auto before = std::make_unique<PatchGrid>();
        std::memcpy(static_cast<void*>(before.get()), &grid->EditGrid(), sizeof(PatchGrid));
        EXPECT_FALSE(grid->ConnectSlot(args[0], args[1], args[2], args[3]))
            << args[0] << "," << args[1] << "," << args[2] << "," << args[3];
        EXPECT_EQ(std::memcmp(before.get(), &grid->EditGrid(), sizeof(PatchGrid)), 0);
    }
    EXPECT_FALSE(grid->ConnectSlot(6, 6, 6, 6)); // a cable reading itself
}

TEST_F(PatchGridTest, DisconnectKeepsTheCurrentValueInTheNewTypesField)
{
    // Static because the cell keeps a bare pointer to the table, and the fixture's grid outlives
    // the locals of this test.
    static std::vector<double> twos(kWobbleTableSize, 2.0);
    ParameterSlot loud;
    loud.type = SlotType::Wobble; // a * 2 + c = 3
    loud.wobbleTable = twos.data();
    ASSERT_TRUE(grid->TrySetCell(1, 0, loud));
    ASSERT_TRUE(grid->TrySetCell(1, 1, Plain(-0.5f)));
    ASSERT_TRUE(grid->TrySetCell(1, 2, Plain(0.4f)));

    struct Case
    {
        int source;
        int kind;
        float a, c, t1, b;
    };
    // The value read through the cable is limited to 0..1, so 3 becomes 1 and -0.5 becomes 0. It
    // then goes to a and c for Plain and Ramp, to t1 for EnvelopeByTime and to b for Held; with
    // Source the fields show their defaults.
    const Case cases[] = {
        {0, SlotType::Plain, 1.0f, 1.0f, 0.25f, 0.5f},         {1, SlotType::Plain, 0.0f, 0.0f, 0.25f, 0.5f},
        {2, SlotType::EnvelopeByTime, 1.0f, 1.0f, 0.4f, 0.5f}, {2, SlotType::Held, 1.0f, 1.0f, 0.25f, 0.4f},
        {2, SlotType::Source, 1.0f, 1.0f, 0.25f, 0.5f},        {2, SlotType::Ramp, 0.4f, 0.4f, 0.25f, 0.5f},
    };
    for (const Case& tc : cases)
    {
        // One cell is reused for all cases, so leftovers would show: the second case leaves a and
        // c at 0, and the third expects both at 1 again.
        ASSERT_TRUE(grid->ConnectSlot(1, tc.source, 3, 0));
        grid->DisconnectSlot(3, 0, tc.kind, 0.0f);
        const ParameterSlot& s = Edit(3, 0);
        EXPECT_EQ(s.type, tc.kind);
        EXPECT_EQ(s.cableTarget, nullptr);
        EXPECT_EQ(s.sourceHost, 0);
        EXPECT_FLOAT_EQ(s.a, tc.a) << tc.source << " kind " << tc.kind;
        EXPECT_FLOAT_EQ(s.c, tc.c) << tc.source << " kind " << tc.kind;
        EXPECT_FLOAT_EQ(s.t1, tc.t1) << tc.source << " kind " << tc.kind;
        EXPECT_FLOAT_EQ(s.b, tc.b) << tc.source << " kind " << tc.kind;
    }

    // Host 0, a plain cell and positions outside the grid are left alone.
    ASSERT_TRUE(grid->ConnectSlot(1, 2, 0, 4));
    grid->DisconnectSlot(0, 4, SlotType::Plain, 0.0f);
    EXPECT_EQ(Edit(0, 4).type, SlotType::Cable);
    Edit(3, 1).a = 0.9f;
    // The cell holds no cable, so neither its type nor its value may change, although a different
    // kind is asked for.
    grid->DisconnectSlot(3, 1, SlotType::Held, 0.0f);
    EXPECT_EQ(Edit(3, 1).type, SlotType::Plain);
    EXPECT_EQ(Edit(3, 1).a, 0.9f);
    grid->DisconnectSlot(3, 100, SlotType::Plain, 0.0f);
    grid->DisconnectSlot(-3, 1, SlotType::Plain, 0.0f);
}

TEST_F(PatchGridTest, FindCableSourceNamesOnlyTheFirstTwentyCellsOfRowsFromOne)
{
    ASSERT_TRUE(grid->ConnectSlot(3, 5, 10, 0));
    ASSERT_TRUE(grid->ConnectSlot(99, 19, 10, 1));
    ASSERT_TRUE(grid->ConnectSlot(0, 2, 10, 2));
    ASSERT_TRUE(grid->ConnectSlot(4, 20, 10, 3));
    struct Case
    {
        int slot, host, parameter;
    };
    // (99, 19) is the last cell that can be named. Row 0 and slot 20 are real sources but give -1,
    // the same answer as slot 4, which has no cable.
    for (const Case& tc : {Case{0, 3, 5}, Case{1, 99, 19}, Case{2, -1, -1}, Case{3, -1, -1}, Case{4, -1, -1}})
    {
        const CableSource source = grid->FindCableSource(&Edit(10, tc.slot));
        EXPECT_EQ(source.host, tc.host) << tc.slot;
        EXPECT_EQ(source.parameter, tc.parameter) << tc.slot;
    }
    EXPECT_EQ(grid->FindCableSource(nullptr).host, -1);
}

TEST_F(PatchGridTest, WaitingForTheAudioThread)
{
    // Nobody takes the grid: the wait gives up after its eleven steps.
    Edit(1, 1).a = 0.2f;
    EXPECT_FALSE(grid->PublishAndWait());

    std::atomic<bool> stop{false};
    std::thread audio([&] {
        while (!stop)
        {
            AudioBlock();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    Edit(1, 1).a = 0.6f;
    // A loaded machine (the whole suite in parallel, under ThreadSanitizer) may hold the audio
    // thread back past many waits: it must take the grid within seconds.
    bool taken = false;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Each try publishes again, so a wait that gave up early does no harm; the deadline only keeps
    // a stuck audio thread from hanging the test.
    while (!taken && std::chrono::steady_clock::now() < giveUp)
        taken = grid->PublishAndWait();
    // The thread loops until stop is set, so this must precede the join. Both come before the
    // checks, because the audio copy may be read here only once its writer has ended.
    stop = true;
    audio.join();
    EXPECT_TRUE(taken);
    EXPECT_EQ(Audio(1, 1).a, 0.6f);
}

TEST_F(PatchGridTest, TheAudioSideAllocatesNothing)
{
    ASSERT_TRUE(grid->ConnectSlot(3, 5, 10, 0));
    grid->PublishGrid();
    // Created after connecting and publishing, so allocations by the edit side are not counted.
    // The first block copies the grid, the second finds nothing new, and the evaluation follows a
    // cable.
    ambrin::test::AllocationCounter counter;
    const bool first = AudioBlock();
    const bool second = AudioBlock();
    const float v = ParameterSlot::Evaluate(&Audio(10, 0), 0.0f);
    EXPECT_EQ(counter.count(), 0);
    EXPECT_TRUE(first && second);
    EXPECT_FLOAT_EQ(v, 1.0f);
}

} // namespace

} // namespace ambrin
