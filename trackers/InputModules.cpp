/*
 * Makes each input module prepare its tracker with its own fixed code, ignoring the caller's, and
 * gives each processor the module it hosts; the Ambrin and Halvard processors differ in title
 * only, since both create a Sorrel1Module.
 */
#include "trackers/InputModules.h"

namespace ambrin {

void Dunmere2Module::Prepare(int /*code*/, int rate, int blockSize)
{
    PrepareWithTrackerCode(kTrackerCode, rate, blockSize);
}

void Sorrel1Module::Prepare(int /*code*/, int rate, int blockSize)
{
    PrepareWithTrackerCode(kTrackerCode, rate, blockSize);
}

Dunmere2Processor::Dunmere2Processor(ModuleAPI& parent, int hostIndex)
    : ModuleHostProcessor(&parent, "Dunmere 2", "", hostIndex)
{
    module = new Dunmere2Module(api);
}

Sorrel1Processor::Sorrel1Processor(ModuleAPI& parent, int hostIndex)
    : ModuleHostProcessor(&parent, "Ambrin", "", hostIndex)
{
    module = new Sorrel1Module(api);
}

HalvardProcessor::HalvardProcessor(ModuleAPI& parent, int hostIndex)
    : ModuleHostProcessor(&parent, "Halvard", "", hostIndex)
{
    module = new Sorrel1Module(api);
}

} // namespace ambrin
