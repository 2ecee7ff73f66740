#include "kits/atk/BaseFilter.h"

#include <algorithm>

namespace ambrin {

namespace atk {

namespace {

// Pass numbers tell a filter reached twice in one pull (through two of its outputs) that it
// has computed the chunk already. One counter for all graphs keeps them unique.
std::atomic<std::uint64_t> passCounter{0};

} // namespace

BaseFilter::BaseFilter(int inputPorts, int outputs)
    : inputs(static_cast<std::size_t>(std::max(inputPorts, 0))), outputPorts(std::max(outputs, 0))
{
}

BaseFilter::~BaseFilter() = default;

void BaseFilter::SetInputSamplingRate(int rate)
{
    inputRate = rate;
    SetupRates();
}

void BaseFilter::SetOutputSamplingRate(int rate)
{
    outputRate = rate;
    SetupRates();
}

void BaseFilter::Process(int n) noexcept
{
    for (int done = 0; done < n; done += kMaxChunk)
        Pull(std::min(kMaxChunk, n - done), passCounter.fetch_add(1, std::memory_order_relaxed) + 1);
}

void BaseFilter::Pull(int n, std::uint64_t pass) noexcept
{
    if (lastPass == pass)
        return;
    lastPass = pass;
    const int needed = InputCount(n);
    for (const Connection& c : inputs)
        if (c.filter != nullptr)
            c.filter->Pull(needed, pass);
    ProcessChunk(n);
}

} // namespace atk

} // namespace ambrin
