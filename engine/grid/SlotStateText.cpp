/*
 * Turns one parameter slot into state text and back. Saving chooses between cable block and number
 * line by the cable source alone; loading goes by the entry's shape, and hands a cable to the
 * caller's connector instead of writing the cell itself.
 */
#include "engine/grid/SlotStateText.h"

#include "formats/ByteBuffer.h"
#include "formats/Notation.h"
#include "formats/NotationValues.h"

#include <algorithm>
#include <string>

namespace ambrin {

namespace {

// The cable named by an entry's "host" and "parameter" children.
bool ConnectNamedCable(const NotationNode* holder, const SlotCableConnector& connect)
{
    // The default of -1 makes a missing child fail the same test as a negative number.
    const int host = ReadIntChild(holder, "host", -1);
    const int parameter = ReadIntChild(holder, "parameter", -1);
    if (host < 0 || parameter < 0)
        return false;
    connect(host, parameter);
    return true;
}

} // namespace

bool SaveSlotEntry(ByteBuffer& buffer, std::string_view name, const ParameterSlot& cell, CableSource source)
{
    const std::string key(name);
    if (source.host < 0 || source.parameter < 0)
        return buffer.AppendFloatLine((key + " : ").c_str(), cell.GetValueField());

    if (!buffer.AppendString(key.c_str()))
        return false;
    buffer.DropLastByte();
    return buffer.AppendString(" : Cable") && buffer.AppendString("\n") && buffer.AppendString("{\n") &&
           buffer.AppendIntLine("host : ", source.host) && buffer.AppendIntLine("parameter : ", source.parameter) &&
           buffer.AppendString("}\n");
}

bool LoadSlotEntry(const NotationNode* entry, ParameterSlot& cell, const ParameterSlot& defaultCell,
                   const SlotCableConnector& connect)
{
    if (entry == nullptr)
        return false;
    // Looked for before the type word, and final: a "source" child lacking a number fails the
    // entry.
    if (const NotationNode* source = FindChildNode(entry, "source"))
        return ConnectNamedCable(source, connect);
    if (entry->typeWord == "Cable")
        return ConnectNamedCable(entry, connect);
    if (!entry->typeWord.empty() || entry->count() != 1)
        return false;

    const double x = std::clamp(NotationTextToDouble(entry->child(0)->text), 0.0, 1.0);
    // The copy must come first, as it sets the type that decides where StoreValue writes and would
    // overwrite a value stored earlier.
    cell = defaultCell;
    cell.StoreValue(static_cast<float>(x));
    return true;
}

} // namespace ambrin
