/*
 * Turns the parsed state tree into up to four modulator entries. Each "Modulator" child claims the
 * next place in order, and its two-character keys are then sorted into levels, cables and times.
 */
#include "modules/control/ModulatorsStateReader.h"

#include "formats/Notation.h"
#include "formats/NotationValues.h"

namespace ambrin {

void ReadModulatorsState(const NotationNode& state, std::array<ModulatorEntry, 4>& modulators)
{
    std::size_t next = 0;
    for (const auto& entry : state.children)
    {
        if (entry == nullptr || entry->typeWord != "Modulator")
            continue;
        // The place is claimed before "kind" is checked, so if the first of two entries has no
        // usable kind, the second still fills index 1 and not 0.
        const std::size_t b = next++;
        if (b >= modulators.size())
            continue;
        const NotationNode* kindEntry = FindChildNode(entry.get(), "kind");
        if (kindEntry == nullptr || kindEntry->count() != 1)
            continue;
        ModulatorEntry& m = modulators[b];
        // Resetting here, after the checks, clears old values just for a modulator that is really
        // read; the others keep what the caller passed in.
        m = ModulatorEntry{};
        m.present = true;
        m.kind = GetEntryValue(kindEntry);
        for (const auto& child : entry->children)
        {
            const std::string& key = child->text;
            if (key.size() != 2 || (key[0] != 'y' && key[0] != 'x'))
                continue;
            const int digit = key[1] - '0';
            if (key[0] == 'y' && digit >= 0 && digit < 4)
            {
                const auto level = static_cast<std::size_t>(digit);
                if (child->typeWord == "Cable")
                {
                    // The level becomes 0 even when host or parameter is missing or negative; in
                    // that case the cable itself is not stored.
                    m.levels[level] = 0.0f;
                    const int host = ReadIntChild(child.get(), "host", -1);
                    const int parameter = ReadIntChild(child.get(), "parameter", -1);
                    if (host >= 0 && parameter >= 0)
                        m.cables[level] = {host, parameter};
                }
                else
                    m.levels[level] = static_cast<float>(NotationTextToDouble(GetEntryValue(child.get())));
            }
            else if (key[0] == 'x' && digit >= 1 && digit <= 3)
                m.times[static_cast<std::size_t>(digit - 1)] =
                    static_cast<float>(NotationTextToDouble(GetEntryValue(child.get())));
        }
    }
}

} // namespace ambrin
