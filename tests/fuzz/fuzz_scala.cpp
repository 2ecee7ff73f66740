// Feeds arbitrary text to the Scala scale and keyboard-mapping readers and builds a tuning.
#include "kits/tunings/ScalaTuning.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace ambrin;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    Tunings::Scale scale;
    Tunings::KeyboardMapping mapping;
    // Both parsers get the same text and return an empty string on success. A half that parses is
    // paired with a built-in counterpart, so one is enough to build a tuning.
    bool scaleRead = Tunings::ParseScaleText(text, scale).empty();
    bool mappingRead = Tunings::ParseMappingText(text, mapping).empty();
    Tunings::Tuning tuning;
    if (scaleRead)
        Tunings::Tuning::Build(scale, Tunings::DefaultMapping(), tuning);
    if (mappingRead)
        Tunings::Tuning::Build(Tunings::BuiltInScale(), mapping, tuning);
    // k runs from -300 to 295, reaching keys far outside 0 to 127.
    for (int k = -300; k < 300; k += 7)
        (void)tuning.FrequencyOf(k);
    return 0;
}
