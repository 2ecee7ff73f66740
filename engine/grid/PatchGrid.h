#pragma once

#include "engine/core/RecursivePriorityMutex.h"
#include "engine/grid/ParameterSlot.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace ambrin {

// Every module parameter of the patch: one row per host index (the module's place in the
// player's processor table), 100 cells per row. Modules bind cells 0..23 of their row and
// sit at host indices 0..35; only those cells may hold cable targets or modulation
// children, because only those are rebased when a grid is copied.
struct PatchGrid
{
    static constexpr int kRows = 100;
    static constexpr int kSlots = 100;
    static constexpr int kLinkedRows = 36;
    static constexpr int kLinkedSlots = 24;
    static constexpr int kCells = kRows * kSlots;

    ParameterSlot cells[kRows][kSlots];

    // Position (row * kSlots + slot) of a cell of this grid; -1 for any other address.
    int IndexOf(const ParameterSlot* cell) const noexcept;
    ParameterSlot& At(int index) noexcept { return cells[index / kSlots][index % kSlots]; }
};

// Where a cable reads from; both negative when the cell is not a cable that can be named.
struct CableSource
{
    int host = -1;
    int parameter = -1;
};

// Copies the whole grid from over to and points every cable target and child of the
// pointer-holding cells of to at the cell of to in the position its old target had in from.
// Pointers of those cells that do not point into from become null (a cable without target).
void CopyGrid(const PatchGrid& from, PatchGrid& to) noexcept;

// Walks a cell and everything it reads (children, then a cable's source), appending each
// cell to list; false as soon as a cell is reached that is already in list, so two paths to
// one cell count as a loop too.
bool CollectLinkedSlots(const ParameterSlot* cell, std::vector<const ParameterSlot*>& list);

// The three copies of the grid and their hand-over between the user-interface side and the
// audio thread. The user-interface side (the interface thread, or patch loading while it
// holds the player lock) writes the edit copy and publishes it into the pending copy under
// the grid lock; the audio thread takes the pending copy into its own audio copy at the start
// of a block when it can take the lock without waiting. Modules read the audio copy on the
// audio thread and write the edit copy; row addresses never change.
//
// The audio side copies only when something was published since its last copy (a
// generation count kept under the lock): an unchanged pending copy equals the audio copy
// already, so skipping the copy changes nothing a reader sees.
class PatchGridCopies
{
public:
    PatchGridCopies();
    PatchGridCopies(const PatchGridCopies&) = delete;
    PatchGridCopies& operator=(const PatchGridCopies&) = delete;

    // Row host of the edit or audio copy (100 cells); null for a host outside 0..99.
    ParameterSlot* GetEditRow(int host) noexcept;
    ParameterSlot* GetAudioRow(int host) noexcept;
    PatchGrid& EditGrid() noexcept { return *edit; }
    const PatchGrid& AudioGrid() const noexcept { return *audio; }

    // User-interface side: copies the edit copy into the pending copy under the grid lock,
    // waiting for the lock if the audio thread holds it.
    void PublishGrid();

    // Audio thread, once per block before any module runs: when the grid lock is free, takes
    // the pending copy (if a new one was published) and records gridTakenAt = blockCounter.
    // False when the lock was busy; the audio copy of the previous block then stays.
    bool CopyPendingGrid() noexcept;

    // Publishes, then waits for the audio thread to take the grid: 10 ms, then up to ten
    // steps of 1 ms until gridTakenAt passes blockCounter + 1 as read after the first wait.
    // True when the audio thread took it in time.
    bool PublishAndWait();

    // Writes cell (row, slot) of the edit copy and keeps it only if the grid stays free of
    // loops. Refused as well, without writing: a position outside the grid; a cell holding a
    // cable target (type 111) or a child outside rows 0..35 and slots 0..23; a type-111 cell
    // without a target; a target or child that is not a cell of the edit copy. A refused
    // edit leaves the edit copy byte for byte as it was. Not published.
    bool TrySetCell(int row, int slot, const ParameterSlot& cell);

    // Whether every walk of CollectLinkedSlots over the edit copy succeeds, every row 0..99
    // and every slot 0..99 in order, stopping at the first failure.
    bool IsGridLoopFree();

    // Makes a cable: when c is 32 (the MIDI control module, whose cells are controller
    // sources) the destination is (a, b) and the source (32, d); otherwise the destination
    // is (c, d) and the source (a, b). False, changing nothing, when a number is negative or
    // beyond the grid, and when TrySetCell refuses the cable cell.
    bool ConnectSlot(int a, int b, int c, int d);

    // Replaces the cable at edit cell (host, index) by a fresh cell of type kind holding the
    // cable's current value at beat (clamped to 0..1, in kind's value field). Nothing for
    // host 0, a position outside the grid or a cell that is not a cable.
    void DisconnectSlot(int host, int index, int kind, float beat);

    // Where an edit-copy cable cell reads from: only cells 0..19 of rows 1..99 are named;
    // any other target, and any cell that is not a cable, gives (-1, -1).
    CableSource FindCableSource(const ParameterSlot* cell) const noexcept;

    // The lock under which PublishGrid writes the pending copy; the audio side only tries it.
    RecursivePriorityMutex& GridLock() noexcept { return gridLock; }

    // Written by the audio thread only: blocks of the player, and the block in which the
    // audio thread last took the pending grid. Read by the waiting publisher.
    std::atomic<std::int32_t> blockCounter{0};
    std::atomic<std::int32_t> gridTakenAt{0};

private:
    std::unique_ptr<PatchGrid> edit;
    std::unique_ptr<PatchGrid> pending;
    std::unique_ptr<PatchGrid> audio;
    RecursivePriorityMutex gridLock;
    std::uint64_t publishedGeneration = 0;  // under gridLock
    std::uint64_t audioGeneration = 0;      // audio thread only
    std::vector<const ParameterSlot*> walk; // scratch of the loop check (user-interface side)
};

} // namespace ambrin
