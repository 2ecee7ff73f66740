/*
 * Draws a recorded loop as a dial: time runs around the circle, one loop to a turn, and pitch runs
 * outwards from the centre. DrawPanel stacks the face, the note arcs, the hands, the shared
 * controls and the header in that order. The arcs turn with the loop's phase, while the hands
 * follow the current beat and the anchor and make a turn every four beats. The tracks and slots
 * come from the recorder base class.
 */
#include "modules/control/LooperModule.h"

#include "engine/api/ProductInfo.h"
#include "engine/core/LoadData.h"
#include "engine/modules/Widgets.h"
#include "modules/control/PanelHelpers.h"
#include "render/SecretTexture.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ambrin {

namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

} // namespace

LooperModule::LooperModule(ModuleAPI& api_, const LoadData& state)
    : LiveTracksModule(api_, kMaxSeconds, state), handTexture(api_.NewTexture(SecretTexture::kDrawnTexture)),
      dialTexture(api_.NewTexture(SecretTexture::kDrawnTexture))
{
    // Painted once, since the face does not change; only the hands are repainted for each draw.
    if (dialTexture != nullptr)
    {
        // The face the loop turns on: a dark disc with a ring at the top and bottom of the roll.
        dialTexture->PaintEllipse(0, {0.02f, 0.02f, 0.96f, 0.96f}, 0.0f, 0.1f);
        dialTexture->PaintEllipse(0, {0.47f, 0.47f, 0.06f, 0.06f}, 0.01f, 0.3f);
        dialTexture->PaintEllipse(0, {0.02f, 0.02f, 0.96f, 0.96f}, 0.005f, 0.3f);
    }
}

float LooperModule::HandAngle(double beat) noexcept
{
    // Four beats make a turn. Beat 0 gives -pi/2, the top when y grows downwards, beat 1 gives
    // -pi, the left, and beat 4 is back at the top.
    return static_cast<float>(-2.0 * std::numbers::pi * (beat / 4.0 + 0.25));
}

float LooperModule::PanelWidth(int rackRows) noexcept { return rackRows < 4 ? 4.0f : 100.0f; }

PanelStyle LooperModule::GetPanelStyle()
{
    PanelStyle style;
    const CurrentPatchInfo* patch = api.GetCurrentPatch();
    // Without a current patch two rows are assumed, which gives the narrow width of 4.
    style.width = PanelWidth(patch != nullptr ? patch->rows.load() : 2);
    style.colour = 0xff000000;
    style.extra = 1;
    style.panelKind = 1;
    return style;
}

void LooperModule::PaintHands()
{
    if (handTexture == nullptr)
        return;
    // Removes the hands of the previous draw, which would otherwise remain as a trail.
    handTexture->ClearLayers();
    const auto line = [this](float phi, float width) {
        handTexture->PaintLine(0.5f + 0.1f * std::cos(phi), 0.5f + 0.1f * std::sin(phi), 0.5f + 0.46f * std::cos(phi),
                               0.5f + 0.5f * std::sin(phi), width, 1.0f);
    };
    const float beat = currentBeat.load(std::memory_order_relaxed);
    const float fraction = beat - std::floor(beat);
    // The anchor hand swells at each beat: its width is 0.0375 on the beat, 0.03 at a twentieth
    // and nearly 0.025 at a tenth, then falls to 0.0075 until the next beat.
    const float anchorWidth = fraction < 0.1f ? 0.5f * 0.015f / (fraction + 0.2f) : 0.0075f;
    line(HandAngle(anchor.load()), anchorWidth);
    line(HandAngle(beat), 0.015f);
}

void LooperModule::DrawArcs(const SpriteEntry& area)
{
    // A negative length counts as no loop, and zero skips every division by g below.
    const std::int32_t g = length > 0 ? length : 0;
    const int count = TrackCount();
    // One offset in turns for all arcs: the anchor rounded to a whole beat, as quarter turns, plus
    // the phase and a quarter turn. Anchor 2.6 and phase 0.5 give 0.75 + 0.5 + 0.25 = 1.5.
    const double turnOffset = std::floor(anchor.load() + 0.5f) / 4.0 + phase.load() + 0.25;
    const float u = phase.load();
    const std::uint32_t rackColour = api.GetDrawColour();
    constexpr float kDot = 0.014f;
    const auto dot = [&](double turn, float radius) {
        const auto phi = static_cast<float>(-kTwoPi * turn);
        AddBar(area, 0.5f + radius * std::cos(phi) - 0.5f * kDot, 0.5f + radius * std::sin(phi) - 0.5f * kDot, kDot,
               kDot);
    };
    const auto radiusOf = [this](float pitch) {
        // Degree 10 lies at the centre, degree 30 half way out at 0.25 and degree 50 on the edge
        // at 0.5.
        return 0.5f * (LiveTracks::ScaleDegree(scale, pitch) - 10.0f) / 40.0f;
    };
    // An arc from turn a over d turns in steps of at most `step`, counting its dots up to `most`.
    const auto arc = [&](double a, double d, float pitch, double step, int& used, int most) {
        const float radius = radiusOf(pitch);
        // Both ends get a dot, so an arc has one more dot than pieces: 0.025 turns at a step of
        // 0.01 give 3 pieces and 4 dots. The caller's count goes on from arc to arc, and reaching
        // the limit cuts an arc short.
        const int pieces = std::max(1, static_cast<int>(std::ceil(d / step)));
        for (int i = 0; i <= pieces && used < most; ++i, ++used)
            dot(a - turnOffset + d * i / pieces, radius);
    };

    // Each pitch class in its colour, at most 128 steps a class.
    if (g > 0)
        for (int pc = 0; pc < 12; ++pc)
        {
            api.SetDrawColour(LiveTracks::PitchClassColour(pc, 0.75f));
            int steps = 0;
            for (int t = 0; t < count && steps < 128; ++t)
            {
                const LiveTracks::NoteTrack& track = Track(t);
                // A track belongs to the class of its first pitch, so each track is coloured in
                // one pass only.
                if (track.count <= 0 || LiveTracks::PitchClassOf(track.pitch[0]) != pc)
                    continue;
                arc(static_cast<double>(track.start) / g, static_cast<double>(track.count) / g,
                    track.pitch[track.count / 2], 0.01, steps, 128);
            }
        }

    // White: what sounds, up to the playing position, and the notes being recorded.
    api.SetDrawColour(0xffffffffu);
    // One budget of 256 dots for both the sounding tracks and the slots being recorded.
    int white = 0;
    if (g > 0)
        for (int t = 0; t < count && white < 256; ++t)
        {
            const LiveTracks::NoteTrack& track = Track(t);
            const LiveTracks::Coverage c = Cover(track, g, u);
            if (track.count <= 0 || !c.covered)
                continue;
            // Runs for the covered frames instead of the whole track, so the white arc grows over
            // the coloured one. With a loop of 400, a start of 100 and 30 covered frames it begins
            // at 0.25 and spans 0.075 turns.
            arc(static_cast<double>(track.start) / g, static_cast<double>(c.frame) / g, track.pitch[track.count / 2],
                0.01, white, 256);
        }
    const double perBeat = FramesPerBeat(std::max(savedTempo, 1.0), sampleRate);
    const double loopFrames = g > 0 ? g : 4.0 * perBeat; // while recording a first loop, a bar a turn
    for (int s = 0; s < kSlots && white < 256; ++s)
    {
        const LiveTracks::RecordingSlot& slot = Slot(s);
        const int n = slot.count;
        // A slot with start 0 is skipped like an empty one.
        if (n <= 0 || slot.start == 0)
            continue;
        arc((slot.start - 4) / loopFrames, n / loopFrames, slot.pitch[static_cast<std::size_t>(n / 2)], 0.02, white,
            256);
    }
    // Restores the colour the rack had set before the arcs.
    api.SetDrawColour(rackColour);
}

void LooperModule::DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* views)
{
    TidewellModule::DrawPanel(area, mouse, views);
    // The circle stands in the largest square of the panel.
    const SpriteEntry face = api.MakeSprite(0.0f, 0.0f, 1.0f, 1.0f, 1.0f, area);
    if (dialTexture != nullptr)
        api.AddTextureSpriteIn(0.0f, 0.0f, face, dialTexture);
    DrawArcs(face);
    // The hand texture must be repainted before its sprite is added below, and it is added after
    // the arcs so that the hands lie over them.
    PaintHands();
    if (handTexture != nullptr)
        api.AddTextureSpriteIn(0.0f, 0.0f, face, handTexture);
    static constexpr ControlPlaces kPlaces{{0.02f, 0.06f}, {0.16f, 0.06f}, {0.86f, 0.06f},
                                           {0.86f, 0.86f}, 0.12f,          {0.02f, 0.955f, 0.6f, 0.035f}};
    // Placed in the whole panel, not in the square face, so the controls keep to the panel's edges
    // when it is wide.
    DrawSharedControls(area, mouse, kPlaces);
    DrawHeader(area);
}

LooperProcessor::LooperProcessor(ModuleAPI& parent, int hostIndex, const LoadData& state)
    : ModuleHostProcessor(&parent, "Looper", "Looper", hostIndex)
{
    auto* looper = std::make_unique<LooperModule>(api, state).release();
    // The lock belongs to the processor; the looper only points to it. It is set before module
    // takes the looper.
    looper->panelLock = &lock;
    module = looper;
}

} // namespace ambrin
