#include "engine/grid/PatchGrid.h"
#include "engine/grid/SlotEvaluation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <set>
#include <thread>

namespace ambrin {

namespace {

// The user-interface side edits and publishes while the audio side runs blocks and takes the
// grid whenever it can. Each edit round writes one value into every linked cell and moves
// one cable, then publishes; an audio grid therefore always shows one round in full: any
// cell of another round, a torn cell, or a cable pointing outside the audio copy is a fault.
// Under ThreadSanitizer any unsynchronised access fails the run as well.
TEST(GridConcurrency, EditAndPublishAgainstBlocksAndTryCopies)
{
    constexpr int kRounds = 200;
    constexpr int kCableRow = 1, kCableSlot = 0, kSourceRow = 2;
    auto grid = std::make_unique<PatchGridCopies>();
    std::atomic<bool> done{false};
    int refusedCables = 0; // the editor's, read after it has joined
    const auto valueOf = [](int round) { return static_cast<float>(round % 100) / 100.0f; };

    std::thread editor([&] {
        for (int round = 1; round <= kRounds; ++round)
        {
            const float v = valueOf(round);
            for (int r = 0; r < PatchGrid::kLinkedRows; ++r)
            {
                ParameterSlot* row = grid->GetEditRow(r);
                for (int s = 0; s < PatchGrid::kLinkedSlots; ++s)
                {
                    if (r == kCableRow && s == kCableSlot)
                        continue;
                    row[s].a = row[s].b = row[s].c = row[s].d = v;
                    row[s].spareWord = static_cast<std::uint64_t>(round);
                }
            }
            if (!grid->ConnectSlot(kSourceRow, round % PatchGrid::kLinkedSlots, kCableRow, kCableSlot))
                ++refusedCables;
            grid->GetEditRow(kCableRow)[kCableSlot].spareWord = static_cast<std::uint64_t>(round);
            grid->PublishGrid();
        }
        done = true;
    });

    std::set<std::uint64_t> roundsSeen;
    int faults = 0;
    bool last = false;
    while (!last)
    {
        last = done.load();
        grid->blockCounter.fetch_add(1);
        if (!grid->CopyPendingGrid())
            continue;
        const PatchGrid& audio = grid->AudioGrid();
        const ParameterSlot& cable = audio.cells[kCableRow][kCableSlot];
        const std::uint64_t round = cable.spareWord;
        roundsSeen.insert(round);
        if (round == 0)
            continue; // nothing published yet
        const float v = valueOf(static_cast<int>(round));
        for (int r = 0; r < PatchGrid::kLinkedRows; ++r)
            for (int s = 0; s < PatchGrid::kLinkedSlots; ++s)
            {
                const ParameterSlot& cell = audio.cells[r][s];
                if (cell.spareWord != round)
                    ++faults;
                if (&cell != &cable && (cell.a != v || cell.b != v || cell.c != v || cell.d != v))
                    ++faults;
            }
        const int expectedSource = static_cast<int>(round % PatchGrid::kLinkedSlots);
        if (cable.type != SlotType::Cable || cable.sourceParameter != expectedSource ||
            cable.cableTarget != &audio.cells[kSourceRow][expectedSource])
            ++faults;
        float out[4];
        if (!EvaluateSlot(&cable, nullptr, out, 4, 0, 48000.0f, 0.0f) || out[3] != std::min(v, 1.0f))
            ++faults;
    }
    editor.join();
    EXPECT_EQ(refusedCables, 0);
    EXPECT_EQ(faults, 0);
    // The last block after the editor finished took the final round.
    EXPECT_EQ(*roundsSeen.rbegin(), static_cast<std::uint64_t>(kRounds));
}

} // namespace

} // namespace ambrin
