/*
 * Splits the left input channel into a transient signal, returned on the left, and a tonal one,
 * returned on the right. For each block ProcessAudio first pairs the frame's notes with pooled
 * voices, then updates those voices from their stored records, and last runs them one after
 * another over a shared chain buffer. Prepare fills the settings that the voices read through a
 * pointer, so it belongs before the first block. The drawing code adds one label to the base
 * class's panel.
 */
#include "modules/umber/UmberAmpModule.h"

#include "engine/api/ModuleAPI.h"
#include "engine/core/SignalValue.h"
#include "render/SecretTexture.h"
#include "render/SpriteEntry.h"

#include <algorithm>

namespace ambrin {

// The pool's voices keep the address of settings, so this object must not move while they exist.
UmberAmp2Module::UmberAmp2Module(ModuleAPI& api_)
    : TidewellModule(api_, 0), analyser(std::make_shared<DFTAnalyzer>(11025.0)),
      pool([this] { return std::make_unique<SplitterVoiceRenderer>(&settings); })
{
    labelTexture = api.NewTexture(1);
}

void UmberAmp2Module::DrawNamePlate(const std::string& title)
{
    TidewellModule::DrawNamePlate(title);
    if (labelTexture != nullptr)
    {
        labelTexture->ClearLayers();
        labelTexture->PaintNoteBox("NOT WORKING YET!");
    }
}

void UmberAmp2Module::DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* loop)
{
    TidewellModule::DrawPanel(area, mouse, loop);
    api.SetDrawColour(0xff3290a0);
    SpriteEntry strip = area;
    strip.x = area.x + 0.03f * area.w;
    strip.y = area.y + 0.83f * area.h;
    strip.w = 0.94f * area.w;
    strip.h = 0.11f * area.h;
    if (labelTexture != nullptr)
        api.AddTextureSpriteIn(0.0f, 0.0f, strip, labelTexture);
}

void UmberAmp2Module::Prepare(int, int rate, int blockLength)
{
    sampleRate = rate;
    // The duration is rounded to single precision before it is stored as a double: 256 samples at
    // 48000 Hz give about 5.333 ms, and a rate of 0 or less gives 6.
    blockMs =
        rate > 0 ? static_cast<double>(static_cast<float>(static_cast<double>(blockLength) / rate * 1000.0)) : 6.0;
    analyser->SetSampleRate(rate, blockLength);
    settings.sampleRate = rate;
    settings.fadeInMs = 7;
    settings.releaseMs = 100;
    settings.resonanceBase = 10.0;
    settings.blockMs = blockMs;
}

void UmberAmp2Module::MatchVoices(const TidewellFrame& frame) noexcept
{
    for (SplitterVoiceRenderer* v : pool.Active())
        v->matched = false;
    const int notes = std::clamp(frame.noteCount, 0, TidewellFrame::kMaxNotes);
    for (int n = 0; n < notes; ++n)
    {
        const NoteRecord& r = frame.notes[n];
        // The list is searched anew for each record, so a voice acquired earlier in this loop is
        // found too: two records with the same note number share one voice, which keeps the later
        // record.
        const auto& voices = pool.Active();
        const auto same = std::find_if(voices.begin(), voices.end(),
                                       [&](SplitterVoiceRenderer* v) { return v->record.note == r.note; });
        if (same != voices.end())
        {
            // A start seen again in the next short block is the same start, not a new one.
            const bool restart = r.age == 1 && !((*same)->record.age == 1 && (*same)->record.id == r.id);
            (*same)->matched = true;
            (*same)->record = r;
            if (restart)
                (*same)->Restart();
            continue;
        }
        const auto released =
            std::find_if(voices.begin(), voices.end(), [](SplitterVoiceRenderer* v) { return v->ReleasePoint() > 0; });
        // A note at age 1 takes over a released voice before the pool is asked; an older note
        // without a voice, say at age 5, tries the pool first.
        if (r.age == 1 && released != voices.end())
        {
            (*released)->matched = true;
            (*released)->record = r;
            (*released)->Restart();
            continue;
        }
        if (SplitterVoiceRenderer* fresh = pool.Acquire())
        {
            // Not marked: its Release below records sample count 0, which leaves it playing.
            fresh->record = r;
            continue;
        }
        // Every voice is in use: the first released voice takes the note, or it stays unvoiced.
        if (released != voices.end())
        {
            (*released)->matched = true;
            (*released)->record = r;
            (*released)->Restart();
        }
    }
    // Release keeps the first release point above 0, so calling it again in each block that lacks
    // the note does not move that point.
    for (SplitterVoiceRenderer* v : pool.Active())
        if (!v->matched)
            v->Release();
    // A voice that becomes finished after this line stays in the list until the next block's
    // matching.
    pool.ReturnIf([](SplitterVoiceRenderer& v) { return v.IsFinished(); });
}

TidewellFrame* UmberAmp2Module::ProcessAudio(SignalValue* value, TidewellFrame* frame)
{
    StereoBlock* stereo = value != nullptr ? value->AsStereo() : nullptr;
    if (stereo == nullptr || frame == nullptr || value->count < 1 || value->count > kSignalBlockSize)
        return frame;
    const int count = value->count;
    std::copy_n(stereo->left, count, input.begin());

    MatchVoices(*frame);
    settings.blockLength = count;
    const auto& voices = pool.Active();
    for (SplitterVoiceRenderer* v : voices)
        v->Update(v->record, &frame->engineParameters);

    if (voices.empty())
    {
        std::copy_n(input.begin(), count, stereo->left);
        std::fill_n(stereo->right, count, 0.0f);
        return frame;
    }
    // Each voice runs the whole block before the next one: what a voice hands on at a sample
    // depends only on that sample of the voice before it, so the chain of voices gives the
    // same samples as running every voice sample by sample.
    std::copy_n(input.begin(), count, chain.begin());
    // RenderBlock replaces the chain but adds to tonal, so the sum has to start from zero in each
    // block; it stays in double until the output is written.
    std::fill_n(tonal.begin(), count, 0.0);
    for (SplitterVoiceRenderer* v : voices)
        v->RenderBlock(input.data(), chain.data(), tonal.data(), count);
    for (int t = 0; t < count; ++t)
    {
        stereo->left[t] = chain[static_cast<std::size_t>(t)];
        stereo->right[t] = static_cast<float>(tonal[static_cast<std::size_t>(t)]);
    }
    return frame;
}

UmberAmpProcessor::UmberAmpProcessor(ModuleAPI& parent, int hostIndex)
    : ModuleHostProcessor(&parent, "Umber AMP", "Umber AMP", hostIndex)
{
    module = std::make_unique<UmberAmp2Module>(api).release();
}

} // namespace ambrin
