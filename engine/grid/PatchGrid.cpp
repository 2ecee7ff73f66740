/*
 * Moves patch cells from the edit copy through a pending copy to the audio copy, and guards cell
 * edits against loops. Links between cells are raw addresses inside one copy, so a hand-over
 * copies the bytes and then points the links at the same positions of the receiving copy.
 * TrySetCell writes first, has the links walked from each cell and puts the old bytes back on
 * failure; making and removing cables both end in it.
 */
#include "engine/grid/PatchGrid.h"

#include "engine/grid/SlotEvaluation.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

namespace ambrin {

namespace {

constexpr int kMidiControlHost = 32;
// Only these cells of a row can be named as a cable's source.
constexpr int kNamedSourceSlots = 20;

bool InGrid(int row, int slot) noexcept
{
    return row >= 0 && row < PatchGrid::kRows && slot >= 0 && slot < PatchGrid::kSlots;
}

bool MayHoldLinks(int row, int slot) noexcept { return row < PatchGrid::kLinkedRows && slot < PatchGrid::kLinkedSlots; }

ParameterSlot* Rebased(ParameterSlot* p, const PatchGrid& from, PatchGrid& to) noexcept
{
    const int index = from.IndexOf(p);
    return index < 0 ? nullptr : &to.At(index);
}

} // namespace

int PatchGrid::IndexOf(const ParameterSlot* cell) const noexcept
{
    // Compared as integers, since the pointer may belong to no grid at all. With 120-byte cells,
    // offset 24240 gives index 202 (row 2, slot 2), while 24300 falls inside a cell and gives -1.
    const auto base = reinterpret_cast<std::uintptr_t>(&cells[0][0]);
    const auto address = reinterpret_cast<std::uintptr_t>(cell);
    if (address < base)
        return -1;
    const std::uintptr_t offset = address - base;
    if (offset % sizeof(ParameterSlot) != 0 || offset / sizeof(ParameterSlot) >= kCells)
        return -1;
    return static_cast<int>(offset / sizeof(ParameterSlot));
}

void CopyGrid(const PatchGrid& from, PatchGrid& to) noexcept
{
    std::memcpy(static_cast<void*>(&to), &from, sizeof(PatchGrid));
    for (int r = 0; r < PatchGrid::kLinkedRows; ++r)
        for (int s = 0; s < PatchGrid::kLinkedSlots; ++s)
        {
            ParameterSlot& cell = to.cells[r][s];
            // A null target stays null: its address lies below the grid, so IndexOf answers -1.
            if (cell.type == SlotType::Cable)
                cell.cableTarget = Rebased(cell.cableTarget, from, to);
            for (ParameterSlot** child : {&cell.modA, &cell.modB, &cell.modC, &cell.modD})
                if (*child != nullptr)
                    *child = Rebased(*child, from, to);
        }
}

bool CollectLinkedSlots(const ParameterSlot* cell, std::vector<const ParameterSlot*>& list)
{
    // Nothing is taken off the list on return, so a walk enters each cell at most once and the
    // recursion ends even on a loop.
    if (std::find(list.begin(), list.end(), cell) != list.end())
        return false;
    list.push_back(cell);
    for (const ParameterSlot* child : {cell->modA, cell->modB, cell->modC, cell->modD})
        if (child != nullptr && !CollectLinkedSlots(child, list))
            return false;
    if (cell->type == SlotType::Cable && cell->cableTarget != nullptr)
        return CollectLinkedSlots(cell->cableTarget, list);
    return true;
}

PatchGridCopies::PatchGridCopies()
    // Value-initialised: zero bytes first (padding included), then the cell defaults.
    : edit(new PatchGrid()), pending(new PatchGrid()), audio(new PatchGrid())
{
    walk.reserve(64);
}

ParameterSlot* PatchGridCopies::GetEditRow(int host) noexcept
{
    return host >= 0 && host < PatchGrid::kRows ? edit->cells[host] : nullptr;
}

ParameterSlot* PatchGridCopies::GetAudioRow(int host) noexcept
{
    return host >= 0 && host < PatchGrid::kRows ? audio->cells[host] : nullptr;
}

void PatchGridCopies::PublishGrid()
{
    const std::lock_guard<RecursivePriorityMutex> hold(gridLock);
    CopyGrid(*edit, *pending);
    ++publishedGeneration;
}

bool PatchGridCopies::CopyPendingGrid() noexcept
{
    // A busy lock only delays a new grid: the generations still differ, so a later block copies
    // it.
    if (!gridLock.try_lock())
        return false;
    if (audioGeneration != publishedGeneration)
    {
        CopyGrid(*pending, *audio);
        audioGeneration = publishedGeneration;
    }
    gridTakenAt.store(blockCounter.load(std::memory_order_relaxed), std::memory_order_release);
    gridLock.unlock();
    return true;
}

bool PatchGridCopies::PublishAndWait()
{
    using std::chrono::milliseconds;
    PublishGrid();
    std::this_thread::sleep_for(milliseconds(10));
    // If the counter reads 100 here, target is 101 and the loop waits for a grid taken in block
    // 102 or later, which is certain to be after the publish.
    const std::int32_t target = blockCounter.load(std::memory_order_acquire) + 1;
    for (int step = 0; step < 10; ++step)
    {
        if (gridTakenAt.load(std::memory_order_acquire) > target)
            return true;
        std::this_thread::sleep_for(milliseconds(1));
    }
    return false;
}

bool PatchGridCopies::TrySetCell(int row, int slot, const ParameterSlot& cell)
{
    if (!InGrid(row, slot))
        return false;
    // HasLinks is false for a cable without a target, so the link checks below would let it
    // through.
    if (cell.type == SlotType::Cable && cell.cableTarget == nullptr)
        return false;
    if (cell.HasLinks())
    {
        if (!MayHoldLinks(row, slot))
            return false;
        if (cell.type == SlotType::Cable && edit->IndexOf(cell.cableTarget) < 0)
            return false;
        for (const ParameterSlot* child : {cell.modA, cell.modB, cell.modC, cell.modD})
            if (child != nullptr && edit->IndexOf(child) < 0)
                return false;
    }

    // Saved and restored as bytes, so that a refusal leaves even the padding as it was.
    ParameterSlot& target = edit->cells[row][slot];
    alignas(ParameterSlot) unsigned char saved[sizeof(ParameterSlot)];
    std::memcpy(saved, &target, sizeof saved);
    std::memcpy(static_cast<void*>(&target), &cell, sizeof(ParameterSlot));
    // The new cell may close a loop through cables written earlier, so the test runs with it in
    // place. If (1, 0) already reads (2, 0), making (2, 0) read (1, 0) fails: the walk comes back
    // to its first cell.
    if (IsGridLoopFree())
        return true;
    std::memcpy(static_cast<void*>(&target), saved, sizeof saved);
    return false;
}

bool PatchGridCopies::IsGridLoopFree()
{
    for (int r = 0; r < PatchGrid::kRows; ++r)
        for (int s = 0; s < PatchGrid::kSlots; ++s)
        {
            // Each start gets an empty list, so cables in different cells may share one source;
            // only a repeat within a single walk counts as a loop.
            walk.clear();
            if (!CollectLinkedSlots(&edit->cells[r][s], walk))
                return false;
        }
    return true;
}

bool PatchGridCopies::ConnectSlot(int a, int b, int c, int d)
{
    int destHost = c, destSlot = d, sourceHost = a, sourceSlot = b;
    // For example, (5, 3, 32, 7) makes cell (5, 3) read (32, 7), the same cable as (32, 7, 5, 3).
    if (c == kMidiControlHost)
    {
        destHost = a;
        destSlot = b;
        sourceHost = kMidiControlHost;
        sourceSlot = d;
    }
    if (!InGrid(destHost, destSlot) || !InGrid(sourceHost, sourceSlot))
        return false;
    ParameterSlot cable;
    cable.type = SlotType::Cable;
    cable.cableTarget = &edit->cells[sourceHost][sourceSlot];
    cable.sourceHost = sourceHost;
    cable.sourceParameter = sourceSlot;
    return TrySetCell(destHost, destSlot, cable);
}

void PatchGridCopies::DisconnectSlot(int host, int index, int kind, float beat)
{
    if (host == 0 || !InGrid(host, index))
        return;
    const ParameterSlot& old = edit->cells[host][index];
    if (old.type != SlotType::Cable)
        return;
    ParameterSlot plain;
    plain.type = kind;
    // The type is set first because StoreValue picks the field by it. The value is read before
    // TrySetCell overwrites the cable that old refers to; a cable to a note-dependent cell leaves
    // 0.
    plain.StoreValue(ParameterSlot::Evaluate(&old, beat));
    TrySetCell(host, index, plain);
}

CableSource PatchGridCopies::FindCableSource(const ParameterSlot* cell) const noexcept
{
    if (cell == nullptr || cell->type != SlotType::Cable)
        return {};
    // The position comes from the pointer, not from sourceHost and sourceParameter: index 3207 is
    // row 32, slot 7. A cable cell of another copy gives no source, as its target lies outside the
    // edit copy.
    const int index = edit->IndexOf(cell->cableTarget);
    if (index < 0)
        return {};
    const int host = index / PatchGrid::kSlots;
    const int parameter = index % PatchGrid::kSlots;
    if (host < 1 || parameter >= kNamedSourceSlots)
        return {};
    return {host, parameter};
}

} // namespace ambrin
