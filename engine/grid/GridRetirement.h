#pragma once

#include <cstddef>
#include <memory>

namespace ambrin {

class PatchGridCopies;
struct ParameterSlot;

// Data that pair-table cells of a patch grid point into (an XY gesture) must outlive every
// copy of the grid that can name it. Its owner retires it once no cell of the edit copy names
// it and the edit copy has been published since, so that the pending copy no longer names it
// either; it is then freed, on the message thread, once the audio copy has let go of it too.
// Only cells of the owner's own row are checked: cables read cells, never tables.

// Keeps data, whose cells point into the size bytes from begin, for the grid row editRow (a
// row of a grid's edit copy). published: the edit copy was published since its row stopped
// naming the data; otherwise the release publishes it first. Without a row no grid can name
// it, and it goes at once. Any thread but the audio thread.
void RetireGridData(std::shared_ptr<const void> data, const void* begin, std::size_t size, const ParameterSlot* editRow,
                    bool published);

// Frees the retired data of this grid that no pair-table cell of the audio copy points into,
// under the grid lock (the audio thread only tries it, so it never waits here), publishing the
// edit copy first when data was retired without. Answers how much of this grid's data is
// still kept.
int ReleaseRetiredGridData(PatchGridCopies& grid);

} // namespace ambrin
