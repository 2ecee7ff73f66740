/*
 * Keeps shared data alive after its grid cells have dropped it, until the audio copy no longer
 * points into it. Owners queue entries; a release pass over one grid publishes where needed, scans
 * the audio row of each entry of that grid and lets go of what is unnamed. The list serves all
 * grids, and a pass takes its lock first and the grid lock inside it.
 */
#include "engine/grid/GridRetirement.h"

#include "engine/grid/PatchGrid.h"

#include <mutex>
#include <vector>

namespace ambrin {

namespace {

struct Retired
{
    std::shared_ptr<const void> data;
    const char* begin;
    std::size_t size;
    const ParameterSlot* editRow;
    bool published;
};

std::mutex retiredLock;
std::vector<Retired> retired; // under retiredLock

// The row of the edit copy that row lies in, or -1.
int RowOf(PatchGridCopies& grid, const ParameterSlot* row) noexcept
{
    const int index = grid.EditGrid().IndexOf(row);
    return index >= 0 ? index / PatchGrid::kSlots : -1;
}

bool Names(const ParameterSlot& cell, const Retired& r) noexcept
{
    // pairTable shares storage with sourceNumber and sourceMode, so the type has to be checked
    // before the pointer is read.
    if (cell.type != SlotType::PairFirst && cell.type != SlotType::PairSecond)
        return false;
    const char* p = reinterpret_cast<const char*>(cell.pairTable);
    return p >= r.begin && p < r.begin + r.size;
}

} // namespace

void RetireGridData(std::shared_ptr<const void> data, const void* begin, std::size_t size, const ParameterSlot* editRow,
                    bool published)
{
    if (data == nullptr || editRow == nullptr)
        return;
    const std::lock_guard<std::mutex> hold(retiredLock);
    retired.push_back({std::move(data), static_cast<const char*>(begin), size, editRow, published});
}

int ReleaseRetiredGridData(PatchGridCopies& grid)
{
    std::vector<std::shared_ptr<const void>> released; // freed after both locks are left
    int kept = 0;
    const std::lock_guard<std::mutex> hold(retiredLock);
    {
        const std::lock_guard<RecursivePriorityMutex> gridHold(grid.GridLock());
        // Data retired without a publish may still be named by the pending copy.
        bool publish = false;
        // One publish serves all entries marked here, and the mark keeps later passes from
        // publishing for them again.
        for (Retired& r : retired)
            if (!r.published && RowOf(grid, r.editRow) >= 0)
                publish = r.published = true;
        if (publish)
            grid.PublishGrid();
        for (auto r = retired.begin(); r != retired.end();)
        {
            const int row = RowOf(grid, r->editRow);
            if (row < 0)
            {
                // The row belongs to another grid: the entry stays for that grid's pass and is not
                // counted.
                ++r;
                continue;
            }
            const ParameterSlot* cells = grid.AudioGrid().cells[row];
            bool named = false;
            for (int k = 0; k < PatchGrid::kSlots && !named; ++k)
                named = Names(cells[k], *r);
            if (named)
            {
                ++kept;
                ++r;
                continue;
            }
            // Moved out before the erase, so that erasing cannot drop the last reference while the
            // locks are held.
            released.push_back(std::move(r->data));
            r = retired.erase(r);
        }
    }
    return kept;
}

} // namespace ambrin
