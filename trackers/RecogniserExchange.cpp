/*
 * Builds recogniser sets away from the audio thread and lets that thread exchange its running set
 * for a prepared spare. Service frees retired sets and refills missing spares, SwapIn adopts one,
 * and the accessors read whichever set is running. Everything shared between the threads passes
 * through the hand-over object, in which kind k has slot k - 1.
 */
#include "trackers/RecogniserExchange.h"

#include "recognition/GuitarMonoRecognitionProcessor.h"
#include "recognition/GuitarRecognitionProcessor7.h"

#include <cmath>

namespace ambrin {

namespace {

// Half the gate value, so 0.02 gives 0.01; a gate that is not finite gives 0.
float ThresholdOfGate(float gate) noexcept { return std::isfinite(gate) ? gate * 0.5f : 0.0f; }

} // namespace

void RecogniserSet::SetThreshold(float threshold) const noexcept
{
    if (main != nullptr)
        main->SetThreshold(threshold);
    if (secondary != nullptr)
        secondary->SetThreshold(threshold);
}

std::unique_ptr<RecogniserSet> RecogniserExchange::BuildSet(int wanted, int rate, float gate)
{
    auto set = std::make_unique<RecogniserSet>();
    set->kind = wanted;
    set->sampleRate = rate;
    const float threshold = ThresholdOfGate(gate);
    // Kind 1 uses the mono recogniser as its main one and has no secondary. Kinds 2 and 3 are
    // built alike here, with the mono recogniser as the hint beside the polyphonic one; only the
    // stored kind tells them apart.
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

void RecogniserExchange::Service(int rate, float gate)
{
    sets.Collect();
    for (int k = 1; k <= kKinds; ++k)
        EnsureSpare(k, rate, gate);
}

void RecogniserExchange::EnsureSpare(int wanted, int rate, float gate)
{
    if (wanted < 1 || wanted > kKinds || rate <= 0)
        return;
    const bool ready = sets.Inspect(
        [&](RecogniserSet*, RecogniserSet* spare) { return spare != nullptr && spare->sampleRate == rate; },
        wanted - 1);
    // Built outside the builder lock; a spare for another rate is replaced (and freed) here.
    if (!ready)
        sets.Publish(BuildSet(wanted, rate, gate), wanted - 1);
}

void RecogniserExchange::ApplyThreshold(float threshold)
{
    for (int k = 0; k < kKinds; ++k)
        sets.Inspect(
            [&](RecogniserSet* running, RecogniserSet* spare) {
                // Each slot's inspection also shows the running set, so it is handled at the first
                // slot only.
                if (running != nullptr && k == 0)
                    running->SetThreshold(threshold);
                if (spare != nullptr)
                    spare->SetThreshold(threshold);
            },
            k);
}

// The shared pointer is copied during the inspection, so the recogniser stays alive for the caller
// even if its set is retired afterwards.
std::shared_ptr<RecognitionProcessor> RecogniserExchange::Main() const
{
    return sets.Inspect([](RecogniserSet* running, RecogniserSet*) {
        return running != nullptr ? running->main : std::shared_ptr<RecognitionProcessor>();
    });
}

int RecogniserExchange::SampleRate() const
{
    return sets.Inspect(
        [](RecogniserSet* running, RecogniserSet*) { return running != nullptr ? running->sampleRate : 0; });
}

std::shared_ptr<RecognitionProcessor> RecogniserExchange::Secondary() const
{
    return sets.Inspect([](RecogniserSet* running, RecogniserSet*) {
        return running != nullptr ? running->secondary : std::shared_ptr<RecognitionProcessor>();
    });
}

// The raw pointer holds no ownership. Fetch it again after SwapIn, because the replaced set may
// then be freed by Service.
RecognitionProcessor* RecogniserExchange::MainOnAudio() const noexcept
{
    const RecogniserSet* running = sets.Current();
    return running != nullptr ? running->main.get() : nullptr;
}

RecognitionProcessor* RecogniserExchange::SecondaryOnAudio() const noexcept
{
    const RecogniserSet* running = sets.Current();
    return running != nullptr ? running->secondary.get() : nullptr;
}

bool RecogniserExchange::SwapIn(int wanted, int rate, float threshold) noexcept
{
    if (wanted < 1 || wanted > kKinds)
        return false;
    const RecogniserSet* before = sets.Current();
    const RecogniserSet* after =
        sets.AdoptIf(wanted - 1, [rate](const RecogniserSet& spare) { return spare.sampleRate == rate; });
    // An unchanged running set means that no spare of this kind and rate was adopted, so its
    // threshold is left alone. An adopted spare may have been built under an older gate, hence the
    // new threshold below.
    if (after == before || after == nullptr)
        return false;
    after->SetThreshold(threshold);
    return true;
}

} // namespace ambrin
