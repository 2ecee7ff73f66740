#include "trackers/RecogniserExchange.h"

#include "recognition/GuitarMonoRecognitionProcessor.h"
#include "recognition/GuitarRecognitionProcessor7.h"

#include <cmath>
#include <thread>

namespace ambrin {

namespace {

float ThresholdOfGate(float gate) noexcept { return std::isfinite(gate) ? gate * 0.5f : 0.0f; }

} // namespace

std::shared_ptr<RecogniserSet> RecogniserExchange::BuildSet(int wanted, int rate, float gate)
{
    auto set = std::make_shared<RecogniserSet>();
    set->kind = wanted;
    set->sampleRate = rate;
    const float threshold = ThresholdOfGate(gate);
    if (wanted == 1)
    {
        auto mono = std::make_shared<GuitarMonoRecognitionProcessor>(rate);
        mono->SetModes(2, 2);
        set->main = std::move(mono);
    }
    else
    {
        auto hint = std::make_shared<GuitarMonoRecognitionProcessor>(rate);
        hint->SetModes(2, 2);
        hint->SetThreshold(threshold);
        set->secondary = std::move(hint);
        auto poly = std::make_shared<GuitarRecognitionProcessor7>(rate);
        poly->SetModes(0, 0);
        set->main = std::move(poly);
    }
    set->main->SetThreshold(threshold);
    return set;
}

void RecogniserExchange::ReleaseOffAudio(std::shared_ptr<RecogniserSet> set) noexcept
{
    // The audio thread may still hold a copy for the rest of its swap: let it drop that
    // first, so the last reference ends here.
    while (swapping.load())
        std::this_thread::yield();
    set.reset();
}

void RecogniserExchange::Service(int rate, float gate)
{
    for (auto& slot : retired)
        if (std::shared_ptr<RecogniserSet> set = slot.exchange(nullptr))
            ReleaseOffAudio(std::move(set));
    for (int k = 0; k < kKinds; ++k)
    {
        std::shared_ptr<RecogniserSet> ready = spares[std::size_t(k)].load();
        if (ready != nullptr && ready->sampleRate == rate)
            continue;
        ready.reset();
        ReleaseOffAudio(spares[std::size_t(k)].exchange(BuildSet(k + 1, rate, gate)));
    }
}

void RecogniserExchange::EnsureSpare(int wanted, int rate, float gate)
{
    auto& spareSlot = spares[std::size_t(wanted - 1)];
    std::shared_ptr<RecogniserSet> ready = spareSlot.load();
    if (ready == nullptr || ready->sampleRate != rate)
        ReleaseOffAudio(spareSlot.exchange(BuildSet(wanted, rate, gate)));
}

void RecogniserExchange::ApplyThreshold(float threshold) noexcept
{
    if (auto running = main.load())
        running->SetThreshold(threshold);
    if (auto hint = secondary.load())
        hint->SetThreshold(threshold);
    for (auto& slot : spares)
        if (auto set = slot.load())
        {
            set->main->SetThreshold(threshold);
            if (set->secondary != nullptr)
                set->secondary->SetThreshold(threshold);
        }
}

bool RecogniserExchange::SwapIn(int wanted, int rate, float threshold) noexcept
{
    if (wanted < 1 || wanted > kKinds)
        return false;
    swapping.store(true);
    bool swapped = false;
    {
        auto& spareSlot = spares[std::size_t(wanted - 1)];
        std::shared_ptr<RecogniserSet> ready = spareSlot.load();
        if (ready != nullptr && ready->sampleRate == rate)
        {
            // The replaced set must end on the message thread: find it a retire slot first.
            std::shared_ptr<RecogniserSet> old = current.load();
            bool parked = old == nullptr;
            for (auto& slot : retired)
            {
                if (parked)
                    break;
                std::shared_ptr<RecogniserSet> empty;
                parked = slot.compare_exchange_strong(empty, old);
            }
            // Taken only if it is still the spare: the message thread may have replaced it.
            if (parked && spareSlot.compare_exchange_strong(ready, nullptr))
            {
                ready->main->SetThreshold(threshold);
                if (ready->secondary != nullptr)
                    ready->secondary->SetThreshold(threshold);
                // The retired set keeps the replaced recognisers alive: these stores free nothing.
                main.store(ready->main);
                secondary.store(ready->secondary);
                current.store(std::move(ready));
                swapped = true;
            }
        }
    }
    swapping.store(false); // every local copy has been dropped
    return swapped;
}

} // namespace ambrin
