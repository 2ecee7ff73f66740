/*
 * Hands the pitches and levels of a frame's first notes from the audio side to the panel and draws
 * a line for each. ProcessAudio is the writer: it makes the sequence counter odd, stores the notes
 * in relaxed atomics and makes the counter even again. DrawPanel copies them through ReadNotes
 * into shown and draws from that copy, so a failed read repeats the last picture. The order of
 * counter, fences and data on both sides is what keeps a snapshot whole.
 */
#include "modules/effects/PolyTunerModule.h"

#include "engine/core/NoteFrame.h"
#include "engine/core/SignalValue.h"
#include "engine/core/TransportState.h"
#include "render/PixelRoutines.h"
#include "render/SecretTexture.h"

#include <algorithm>
#include <cmath>

namespace ambrin {

namespace {

constexpr int kReadTries = 8;
// Indexed by pitch class, the entry is its number of fifths from class 0: class 7 is 1 step away,
// class 2 is 2 steps (14 mod 12).
constexpr int kCircleOfFifths[12] = {0, 7, 2, 9, 4, 11, 6, 1, 8, 3, 10, 5};
constexpr std::uint32_t kCaptionColour = 0x80226080;
constexpr char kPlateGlyph = 80; // 'P'

} // namespace

PolyTunerModule::PolyTunerModule(ModuleAPI& api_) : TidewellModule(api_, 8)
{
    captionTexture = api.NewTexture(1);
    if (captionTexture != nullptr)
        captionTexture->PaintNoteBox("UNDER CONSTRUCTION!");
}

void PolyTunerModule::Prepare(int, int rate, int) { sampleRate = rate; }

TidewellFrame* PolyTunerModule::ProcessAudio(SignalValue* value, TidewellFrame* frame)
{
    if (value == nullptr || frame == nullptr || value->count > kSignalBlockSize)
        return frame;
    const std::uint32_t s = sequence.load(std::memory_order_relaxed);
    sequence.store(s + 1, std::memory_order_relaxed);
    // Orders the odd counter before the note stores. A reader that picks up one of the new values
    // then also finds the counter changed on its second look and throws the copy away.
    std::atomic_thread_fence(std::memory_order_release);
    float sum = 0.0f;
    const int n = std::clamp(frame->noteCount, 0, kShownNotes);
    for (int k = 0; k < n; ++k)
    {
        const NoteRecord& note = frame->notes[k];
        // Levels count as at least 1, so notes at 0.2 and 3 add 1 + 3 = 4 to the sum.
        const float level = std::max(note.levelRing.Latest(), 1.0f);
        publishedPitch[static_cast<std::size_t>(k)].store(note.pitchRing.Latest(), std::memory_order_relaxed);
        publishedLevel[static_cast<std::size_t>(k)].store(level, std::memory_order_relaxed);
        sum += level;
    }
    publishedSum.store(sum, std::memory_order_relaxed);
    // The count goes out uncapped, and entries from n upward keep values of earlier blocks, so a
    // reader must clamp the count and stop there.
    publishedCount.store(frame->noteCount, std::memory_order_relaxed);
    sequence.store(s + 2, std::memory_order_release);
    return frame;
}

bool PolyTunerModule::ReadNotes(Notes& out) const noexcept
{
    for (int attempt = 0; attempt < kReadTries; ++attempt)
    {
        const std::uint32_t before = sequence.load(std::memory_order_acquire);
        if ((before & 1u) != 0)
            continue;
        Notes n;
        n.count = publishedCount.load(std::memory_order_relaxed);
        for (int k = 0; k < kShownNotes; ++k)
        {
            n.pitch[static_cast<std::size_t>(k)] =
                publishedPitch[static_cast<std::size_t>(k)].load(std::memory_order_relaxed);
            n.level[static_cast<std::size_t>(k)] =
                publishedLevel[static_cast<std::size_t>(k)].load(std::memory_order_relaxed);
        }
        n.levelSum = publishedSum.load(std::memory_order_relaxed);
        // Keeps the relaxed loads above from sliding past the second look at the counter, which
        // would let a torn copy pass as whole.
        std::atomic_thread_fence(std::memory_order_acquire);
        if (sequence.load(std::memory_order_relaxed) == before)
        {
            out = n;
            return true;
        }
    }
    return false;
}

float PolyTunerModule::HueOf(float pitch) noexcept
{
    if (!std::isfinite(pitch))
        return 0.0f;
    // Pitch 69.3 rounds to 69, class 9, 3 fifths along: (28 - 3) mod 12 = 1, a hue of 1/12. The
    // added 12 keeps negative pitches in range: -1 becomes class 11.
    const long p = std::lround(pitch);
    const int pitchClass = static_cast<int>(((p % 12) + 12) % 12);
    return static_cast<float>(((28 - kCircleOfFifths[pitchClass]) % 12 + 12) % 12) / 12.0f;
}

float PolyTunerModule::ThicknessOf(float pitch) noexcept
{
    // Pitch 60.25 gives 0.25 / 3 + 0.005, about 0.088; a note exactly on a semitone still gets
    // 0.005 and stays visible.
    return std::fabs(pitch - std::floor(pitch + 0.5f)) / 3.0f + 0.005f;
}

void PolyTunerModule::DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input)
{
    TidewellModule::DrawPanel(area, mouse, input);
    const float low = static_cast<float>(api.GetNoteRange().low);
    ReadNotes(shown); // a failed read keeps the previous frame's notes
    const int count = std::clamp(shown.count, 0, kShownNotes);
    for (int k = 0; k < count; ++k)
    {
        const float pitch = shown.pitch[static_cast<std::size_t>(k)];
        // 0.015625 is 1/64, so a note 32 semitones above low lands at 0.35. Notes below low or
        // more than 64 above it fall outside 0..0.7.
        const float y = (pitch - low) * 0.015625f * -0.7f + 0.7f;
        std::array<float, 4>& line = lines[static_cast<std::size_t>(k)];
        line = {0.0f, y, 1.0f, y};
        api.SetDrawColour(HSVToARGB(HueOf(pitch), 0.5f, 1.0f, 1.0f));
        api.AddCurveOfKind(ThicknessOf(pitch), 0.0f, 1.0f, area, line.data(), 2, 0);
    }
    api.SetDrawColour(kCaptionColour);
    SpriteEntry caption = area;
    caption.x = area.x + 0.05f * area.w;
    caption.y = area.y + 0.83f * area.h;
    caption.w = 0.9f * area.w;
    caption.h = 0.11f * area.h;
    api.AddTextureSpriteIn(0.0f, 0.5f, caption, captionTexture);
}

void PolyTunerModule::DrawSlot(int index, SecretTexture* texture, bool highlighted)
{
    if (texture == nullptr)
        return;
    const SkinRecord record = PainterSkin(GetSkin());
    if (index == 0)
    {
        const float v = editRow != nullptr
                            ? ParameterSlot::Evaluate(&editRow[0], static_cast<float>(publishedTransport.BeatClock()))
                            : 0.0f;
        texture->PaintKnob(false, record, "...", nullptr, 0, v);
    }
    else if (index == 1)
        texture->PaintSocket(kPlateGlyph, false, highlighted ? 1 : 0, record);
}

PanelStyle PolyTunerModule::GetPanelStyle()
{
    PanelStyle style;
    style.width = 2.0f;
    return style;
}

// The load data goes unnamed, as this module keeps no state of its own to restore.
PolyTunerProcessor::PolyTunerProcessor(ModuleAPI& parent, int hostIndex, const LoadData&)
    : ModuleHostProcessor(&parent, "Poly Tuner", "Poly Tuner", hostIndex)
{
    module = std::make_unique<PolyTunerModule>(api).release();
}

} // namespace ambrin
