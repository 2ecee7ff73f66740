// Feeds arbitrary description texts to the Quenpler's reader. Every source reads as a bank of
// two groups named "a" and "b" (an EXS source whose path holds "x" fails), so layers find
// programs without touching the disk.
#include "modules/instruments/sampler/QuenplerDescription.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace ambrin;
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto groups = [](const std::string& path, SampleGroupList& out) {
        for (const char* name : {"a", "b"})
        {
            SampleRegion r;
            r.path = path;
            r.keyCenter = 60;
            out.push_back(SampleGroup{name, {r, r}});
        }
    };
    QuenplerBankReaders readers;
    readers.readSfz = groups;
    readers.readExs = [groups](const std::string& path, SampleGroupList& out) {
        if (path.find('x') != std::string::npos)
            return false;
        groups(path, out);
        return true;
    };
    const std::vector<QuenplerLayer> layers =
        ReadQuenplerDescription(std::string_view(text.data(), text.size()), "/nonexistent/fuzz/inst.txt", readers);
    std::size_t regions = 0;
    for (const QuenplerLayer& layer : layers)
        regions += layer.regions.size();
    return regions > 1000000 ? 1 : 0;
}
