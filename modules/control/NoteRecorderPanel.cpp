// The panel elements both note recorders share: toggles, knob, beat strip, header and bars.
#include "engine/api/ModuleAPI.h"
#include "engine/grid/ParameterSlot.h"
#include "engine/modules/Widgets.h"
#include "modules/control/NoteRecorder.h"
#include "modules/control/PanelHelpers.h"
#include "render/SecretTexture.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ambrin {

namespace LiveTracks {

namespace {

// Loops of up to this many beats get a segment each in PaintStrip; from 65 on they share one bar.
constexpr int kMostDrawnSegments = 64;
constexpr float kHeaderShare = 0.05f;

// Clamped before scaling, so the result stays within 0 to 255 and cannot spill into a neighbouring
// byte when PitchClassColour shifts it. 0.5 becomes 127.5 and rounds up to 128.
std::uint32_t Channel(double v) noexcept
{
    return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
}

} // namespace

BeatStrip BeatStripOf(bool recordingNow, double recordedBeats, double loopBeats, double beatsSinceAnchor) noexcept
{
    BeatStrip strip;
    if (recordingNow)
        strip.segments = static_cast<int>(std::max(0.0, std::floor(recordedBeats))) + 1;
    else if (std::isfinite(loopBeats) && loopBeats > 0.0 && loopBeats < 1.0e6)
        strip.segments = static_cast<int>(std::floor(loopBeats + 0.5));
    // Nothing to light without segments or before the anchor, and lit keeps its default. This also
    // keeps a zero divisor out of the fmod below.
    if (strip.segments <= 0 || !std::isfinite(beatsSinceAnchor) || beatsSinceAnchor < 0.0)
        return strip;
    // Whole beats wrapped round the loop: 9.7 beats on 8 segments light segment 1. The wrap is
    // done in double before the cast, so a long run since the anchor does not overflow int.
    strip.lit = static_cast<int>(std::fmod(std::floor(beatsSinceAnchor), static_cast<double>(strip.segments)));
    return strip;
}

// HSV to RGB at a fixed saturation of one half, with value as the brightness. The hue follows the
// circle of fifths, so classes a fifth apart get neighbouring colours and semitones lie far apart
// on the wheel.
std::uint32_t PitchClassColour(int pitchClass, float value) noexcept
{
    // The second modulo brings negative classes into 0 to 11, since % keeps the sign: -1 becomes
    // 11.
    const int c = ((pitchClass % 12) + 12) % 12;
    // Class 0 gives 28 % 12 = 4, a third of the wheel, which is green; class 7 gives 27 % 12 = 3,
    // one step of 30 degrees away; class 1 gives 21 % 12 = 9. Starting from 28 keeps the
    // difference positive, as at most 11 is taken off.
    const double hue = static_cast<double>((28 - (7 * c) % 12) % 12) / 12.0;
    constexpr double saturation = 0.5;
    const double v = value;
    const double h6 = hue * 6.0;
    // The wheel's six sectors each have one channel at full, one at the low level p and one moving
    // between them; f is the place within the sector. Class 0 at value 1 has green at full and the
    // others at half, packed as 0xff80ff80.
    const int sector = static_cast<int>(std::floor(h6)) % 6;
    const double f = h6 - std::floor(h6);
    const double p = v * (1.0 - saturation);
    const double q = v * (1.0 - saturation * f);
    const double t = v * (1.0 - saturation * (1.0 - f));
    double rgb[3];
    switch (sector)
    {
    case 0: rgb[0] = v, rgb[1] = t, rgb[2] = p; break;
    case 1: rgb[0] = q, rgb[1] = v, rgb[2] = p; break;
    case 2: rgb[0] = p, rgb[1] = v, rgb[2] = t; break;
    case 3: rgb[0] = p, rgb[1] = q, rgb[2] = v; break;
    case 4: rgb[0] = t, rgb[1] = p, rgb[2] = v; break;
    default: rgb[0] = v, rgb[1] = p, rgb[2] = q; break;
    }
    // Red in the low byte, as the sprite servers read a tint.
    return 0xff000000u | (Channel(rgb[2]) << 16) | (Channel(rgb[1]) << 8) | Channel(rgb[0]);
}

// Brings everything to beats counted from the anchor before BeatStripOf decides. The loop's length
// in frames is divided by the frames per beat at the tempo it was saved with, not at the present
// one; without a saved tempo a finished loop has no segments.
BeatStrip LiveTracksModule::CurrentBeatStrip() const noexcept
{
    const double a = anchor.load(std::memory_order_relaxed);
    const double since = static_cast<double>(currentBeat.load(std::memory_order_relaxed)) - a;
    const double perBeat = savedTempo > 0.0 ? FramesPerBeat(savedTempo, sampleRate) : 0.0;
    const double loopBeats = perBeat > 0.0 ? length / perBeat : 0.0;
    return BeatStripOf(recording != 0, lastRecordedBeat - a, loopBeats, since);
}

// A texture may come back null, so each is tested before it is painted here, and the drawing
// methods test again. The knob and strip textures stay unpainted until PaintKnob and PaintStrip
// first run.
void LiveTracksModule::MakePanelTextures()
{
    playTexture = api.NewTexture(SecretTexture::kDrawnTexture);
    recordTexture = api.NewTexture(SecretTexture::kDrawnTexture);
    clearTexture = api.NewTexture(SecretTexture::kDrawnTexture);
    knobTexture = api.NewTexture(SecretTexture::kDrawnTexture);
    stripTexture = api.NewTexture(SecretTexture::kDrawnTexture);
    headerTexture = api.NewTexture(SecretTexture::kDrawnTexture);
    barTexture = api.NewTexture(SecretTexture::kDrawnTexture);
    const SkinRecord skin = PainterSkin(GetSkin());
    // The first pair fixes the element type of the list, and the two braced ones convert to it.
    // The icons match those DrawSharedControls passes for the same textures.
    for (const auto& [texture, icon] : {std::pair{playTexture, '>'}, {recordTexture, 'O'}, {clearTexture, 'S'}})
        if (texture != nullptr)
            texture->PaintSocket(icon, false, 1, skin);
    if (headerTexture != nullptr)
    {
        // A dim band with a brighter rule at its foot.
        headerTexture->FillGrey(0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.16f);
        headerTexture->FillGrey(0.0f, 0.85f, 1.0f, 0.15f, 0.0f, 0.0f, 0.35f);
    }
    if (barTexture != nullptr)
    {
        // Dark in itself; the level layer lets the sprite's colour light all of it.
        barTexture->FillGrey(0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f);
        barTexture->PaintLevelRect({0.0f, 0.0f, 1.0f, 1.0f}, 1.0f);
        barTexture->Resize(8.0f, 8.0f);
    }
}

// Called on each draw, but repaints only when the segment count or the lit segment has changed.
// paintedStrip must therefore match what the texture shows: clearing the texture elsewhere would
// leave it blank until the strip next changes.
void LiveTracksModule::PaintStrip(const BeatStrip& strip)
{
    if (stripTexture == nullptr || (strip.segments == paintedStrip.segments && strip.lit == paintedStrip.lit))
        return;
    paintedStrip = strip;
    stripTexture->ClearLayers();
    // The dark ground is laid first and is all that shows when there are no segments.
    stripTexture->FillGrey(0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.06f);
    const int n = strip.segments;
    if (n <= 0)
        return;
    if (n > kMostDrawnSegments)
    {
        // Too many beats to tell apart: a bar filled up to the lit one.
        const float lit = static_cast<float>(strip.lit + 1) / static_cast<float>(n);
        stripTexture->FillGrey(0.0f, 0.1f, 1.0f, 0.8f, 0.0f, 0.0f, 0.22f);
        if (lit > 0.0f)
            stripTexture->FillGrey(0.0f, 0.1f, lit, 0.8f, 0.0f, 0.0f, 0.8f);
        return;
    }
    // Each segment fills the middle 80 percent of its share. With four, the first runs from 0.025
    // to 0.225 and the next starts at 0.275. All segments up to the lit one are bright, so the
    // strip fills as the loop runs.
    const float w = 1.0f / static_cast<float>(n);
    for (int i = 0; i < n; ++i)
        stripTexture->FillGrey((static_cast<float>(i) + 0.1f) * w, 0.1f, 0.8f * w, 0.8f, 0.0f, 0.0f,
                               i <= strip.lit ? 0.8f : 0.22f);
}

// Keeps the last painted value in paintedKnob, in the way PaintStrip keeps its strip, so a knob at
// rest costs no repainting.
void LiveTracksModule::PaintKnob(float value)
{
    if (knobTexture == nullptr || value == paintedKnob)
        return;
    paintedKnob = value;
    knobTexture->ClearLayers();
    knobTexture->PaintEllipse(0, {0.1f, 0.1f, 0.8f, 0.8f}, 0.0f, 0.3f);
    // The pointer sweeps from seven to five o'clock.
    const double angle = std::numbers::pi * (0.75 + 1.5 * std::clamp(static_cast<double>(value), 0.0, 1.0));
    const auto c = static_cast<float>(std::cos(angle));
    const auto s = static_cast<float>(std::sin(angle));
    knobTexture->PaintLine(0.5f + 0.1f * c, 0.5f + 0.1f * s, 0.5f + 0.38f * c, 0.5f + 0.38f * s, 0.08f, 0.85f);
}

void LiveTracksModule::DrawHeader(const SpriteEntry& area)
{
    if (headerTexture != nullptr)
        api.AddTextureSpriteIn(0.0f, 0.0f, control_panel::Place(area, 0.0f, 0.0f, 1.0f, kHeaderShare), headerTexture);
}

void LiveTracksModule::AddBar(const SpriteEntry& area, float x, float y, float w, float h)
{
    // Written as a negation so that a NaN size is turned away together with zero and negative
    // ones.
    if (barTexture == nullptr || !(w > 0.0f) || !(h > 0.0f))
        return;
    // Place sets only the rectangle; the other fields the bar needs are filled in afterwards.
    SpriteEntry bar = control_panel::Place(area, x, y, w, h);
    bar.kind = area.kind;
    bar.texture = barTexture;
    bar.param = 1.0f; // every texel above the threshold: the colour shows throughout
    api.AddColouredSprite(bar);
}

// The controls need the edit row and are left out without it, while the beat strip is drawn either
// way, since it depends on the recorder's state and not on the slots.
void LiveTracksModule::DrawSharedControls(const SpriteEntry& area, InputSnapshot& mouse, const ControlPlaces& at)
{
    using control_panel::Place;
    // Squares whose side is a share of the panel's height.
    const float across = area.w > 0.0f ? at.side * area.h / area.w : 0.0f;
    const auto square = [&](const float(&corner)[2]) { return Place(area, corner[0], corner[1], across, at.side); };
    if (editRow != nullptr)
    {
        DrawParameterToggle(*this, square(at.play), playTexture, kPlaybackSlot, '>', mouse,
                            editRow[kPlaybackSlot].a > 0.5f ? 1.0f : 0.0f);
        DrawParameterToggle(*this, square(at.record), recordTexture, kRecordSlot, 'O', mouse,
                            editRow[kRecordSlot].a > 0.5f ? 1.0f : 0.0f);
        const float beat = currentBeat.load(std::memory_order_relaxed);
        const SpriteEntry clear = square(at.clear);
        // The clear button blinks with the beat, lit for the first tenth of each: on at 4.05, off
        // at 4.2.
        DrawParameterToggle(*this, clear, clearTexture, kClearSlot, 'S', mouse,
                            beat - std::floor(beat) < 0.1f ? 1.0f : 0.0f);
        // A click only posts a request; the tracks are not touched while the panel is being drawn.
        if (mouse.dragging == 0 && mouse.clicked > 0 && control_panel::Hovers(mouse, clear))
            clearRequest.store(1);
        const SpriteEntry knob = square(at.knob);
        // The drag is handled before the knob is painted, so PaintKnob reads the row as the drag
        // has left it.
        HandleKnobDrag(api, knob, kKnobSlot, editRow[kKnobSlot], mouse);
        PaintKnob(editRow[kKnobSlot].a);
        if (knobTexture != nullptr)
            api.AddTextureSpriteIn(0.0f, 0.0f, knob, knobTexture);
    }
    PaintStrip(CurrentBeatStrip());
    if (stripTexture != nullptr)
        api.AddTextureSpriteIn(0.0f, 0.0f, Place(area, at.strip[0], at.strip[1], at.strip[2], at.strip[3]),
                               stripTexture);
}

} // namespace LiveTracks

} // namespace ambrin
