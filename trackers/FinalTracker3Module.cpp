/*
 * Runs the bowed-string analysis on spectra the front end has already computed and turns the raw
 * candidates into a steady note list. RunFrameStep updates `candidates` under the lock;
 * PublishOutput then reads them, writes `published` and derives `output` from that, so the frame
 * step has to come first.
 */
#include "trackers/FinalTracker3Module.h"

#include "render/SecretTexture.h"
#include "trackers/BowedFrameStep.h"
#include "trackers/DFTModule.h"
#include "trackers/FrameStepGuard.h"

#include <mutex>

namespace ambrin {

FinalTracker3Module::FinalTracker3Module(ModuleAPI& api_, const std::atomic<std::int32_t>* lowest,
                                         const std::atomic<std::int32_t>* highest, DFTModule* frontEnd)
    : TidewellModule(api_, 0), lowestNote(lowest), highestNote(highest), dft(frontEnd),
      plateTexture(api_.NewTexture(SecretTexture::kDrawnTexture))
{
    // Every tracker marks the frames it returns; the range stays the frame constructor's.
    published.sourceFlags = 2;
    output.sourceFlags = 2;
}

void FinalTracker3Module::DrawNamePlate(const std::string& title)
{
    TidewellModule::DrawNamePlate(title);
    if (plateTexture != nullptr)
        plateTexture->DrawGreyShape(0, 0, 1, 1, 0, 0, 0.8f);
}

void FinalTracker3Module::RenderPanel(const SpriteEntry&, InputSnapshot&, const KeyPressList&, RenderLoop*)
{
    std::lock_guard<RecursivePriorityMutex> wait(lock);
}

void FinalTracker3Module::Prepare(int code, int rate, int /*blockSize*/)
{
    preparedCode = code;
    sampleRate = double(rate);
    // A frame is 256 samples, about 5.8 ms at a rate of 44100; a rate of zero gives 0 instead of a
    // division by zero.
    output.frameMs = rate > 0 ? float(256.0 / sampleRate * 1000.0) : 0.0f;
    published.frameMs = output.frameMs;
}

bool FinalTracker3Module::RunFrameStep() noexcept
{
    // Checked before the lock is tried: the step dereferences the front end, and sampleRate stays
    // 0 until Prepare has run.
    if (dft == nullptr || dft->spectra.mediumSpectrum == nullptr || !(sampleRate > 0.0))
        return false;
    FrameStepGuard guard(lock);
    const float largestScore = RunBowedFrameStep(*dft, sampleRate, lowestNote->load(std::memory_order_relaxed),
                                                 highestNote->load(std::memory_order_relaxed), state, candidates);
    gateIndicator.store(0.5f * largestScore, std::memory_order_relaxed);
    return true;
}

void FinalTracker3Module::PublishOutput() noexcept
{
    const float* medium = dft != nullptr ? dft->spectra.mediumSpectrum : nullptr;
    // The order matters: PublishCandidates takes the followed pitches, and the steadying pass
    // reads the `published` list that it has just filled.
    const PublishedPitches pitches = FollowCandidates(candidates, sampleRate, medium);
    PublishCandidates(candidates, MeasureIsolation(candidates, sampleRate, medium), published, &pitches);
    PublishSteadyNotes(published, state.notes.chainLengthAverage.data(), output);
}

TidewellFrame* FinalTracker3Module::ProcessAudio(SignalValue* /*audio*/, TidewellFrame* /*frame*/)
{
    RunFrameStep();
    PublishOutput();
    return &output;
}

double FinalTracker3Module::IsolatedHarmonicStrength(float f, float g, const float* spectrum) const noexcept
{
    return ambrin::IsolatedHarmonicStrength(sampleRate, f, g, spectrum);
}

} // namespace ambrin
