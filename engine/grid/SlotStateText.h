#pragma once

#include "engine/grid/ParameterSlot.h"
#include "engine/grid/PatchGrid.h"

#include <functional>
#include <string_view>

namespace ambrin {

class ByteBuffer;
struct NotationNode;

// The entry one parameter slot writes into a module's state text, and how such an entry
// becomes a grid cell again. A slot entry holds a number or a cable from another module's
// slot:
//
//     gain : 0.50
//     gain : Cable
//     {
//        host : 3
//        parameter : 5
//     }
//
// A reader also accepts the cable as a child entry "source" holding "host" and "parameter".
// The module base's SaveSlotState and LoadSlotState apply these to its edit-row cell, with
// the cable source and the connect operation of its module API.

// Writes the entry of cell under name: the cable block when source names a cable (both
// numbers 0 or more), else the cell's value field with two decimals. False when the buffer
// refused the text.
bool SaveSlotEntry(ByteBuffer& buffer, std::string_view name, const ParameterSlot& cell, CableSource source);

// Receives a cable found in an entry: connect (host, parameter) into the slot being read.
using SlotCableConnector = std::function<void(int host, int parameter)>;

// Reads a parsed entry into cell:
//  - a "source" child, or the type word "Cable" with the entry's own children: reads
//    "host" and "parameter"; when both are 0 or more, hands them to connect and answers
//    true whether or not the connection is accepted; otherwise false;
//  - any other type word: false;
//  - no type word and exactly one child: cell = defaultCell, then the child's number
//    (0 when it is not one) clamped to 0..1 into the value field of the default cell's
//    type; true;
//  - anything else: false.
// The cell changes only in the number case.
bool LoadSlotEntry(const NotationNode* entry, ParameterSlot& cell, const ParameterSlot& defaultCell,
                   const SlotCableConnector& connect);

} // namespace ambrin
