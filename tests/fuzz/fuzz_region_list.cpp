// Feeds arbitrary region-list texts of consolidated banks to the list reader and builds their
// groups, with a stored scan position for every map line.
#include "modules/instruments/sampler/ConsolidatedBankList.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace ambrin;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<RegionListLine> lines = ReadRegionList(std::string_view(text.data(), text.size()));
    const RegionListIndex index(lines);
    std::map<std::int64_t, int> positions;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (!lines[i].startsGroup)
        {
            positions[static_cast<std::int64_t>(i) * 256] = static_cast<int>(i);
            const int found = index.Find(LevelsOf(lines[i].record));
            // The full pass over the list for the first lines only: the index must agree.
            if (found < 0 || (i < 16 && found != ExactRecord(LevelsOf(lines[i].record), lines)))
                __builtin_trap();
        }
    positions[-1] = -5; // an index outside the list is skipped
    SampleGroupList groups;
    BuildConsolidatedGroups(lines, positions, "/banks/Studio Violas.caf", groups);
    return 0;
}
