/*
 * Shows a recorded loop as a piano roll that scrolls past a fixed playing position, and plays the
 * imported audio into the right channel. RenderPanel first applies wheel and arrow keys to zoom
 * and anchor, then draws the roll, the shared controls and the header. DrawRoll places everything
 * through RollX for time and RollY for scale degree. ProcessAudio keeps its own place in the
 * import as a block number and a sample offset.
 */
#include "modules/control/LiveTrackModule.h"

#include "engine/core/LoadData.h"
#include "engine/core/SignalBlocks.h"
#include "engine/core/SignalValue.h"
#include "modules/control/PanelHelpers.h"
#include "render/SecretTexture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ambrin {

using LiveTracks::NoteTrack;
using LiveTracks::PitchClassColour;
using LiveTracks::RecordingSlot;
using LiveTracks::ScaleDegree;

TrackModule::TrackModule(ModuleAPI& api_, const LoadData& state)
    : LiveTracksModule(api_, kMaxSeconds, state), backgroundTexture(api_.NewTexture(SecretTexture::kDrawnTexture))
{
    knobLetter = true;
    if (backgroundTexture != nullptr)
    {
        // Dark rows of the roll, one band per octave of the scale, and the playing position.
        backgroundTexture->FillGrey(0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.05f);
        for (int octave = 0; octave < 6; ++octave)
        {
            // Octave 1 spans degrees 17 to 24, from 0.65 down to 0.825 of the height. Octave 5
            // spans 45 to 52 and would start at -0.05, which is why the top is limited to 0.
            const float top = RollY(10.0f + 7.0f * static_cast<float>(octave + 1));
            const float bottom = RollY(10.0f + 7.0f * static_cast<float>(octave));
            if (octave % 2 == 1)
                backgroundTexture->FillGrey(0.0f, std::max(top, 0.0f), 1.0f, bottom - std::max(top, 0.0f), 0.0f, 0.0f,
                                            0.08f);
        }
        // Starts half its width left of 0.33, so that it is centred on the place RollX gives the
        // current phase.
        backgroundTexture->FillGrey(0.3295f, 0.0f, 0.001f, 1.0f, 0.0f, 0.0f, 0.4f);
    }
}

float TrackModule::RollX(double fraction, float phase, double zoom) noexcept
{
    // Zoom stretches the roll around 0.33, so the playing position stays put at every zoom.
    // Fraction 0.5 at phase 0.25 lands on 0.58 at zoom 1 and on 0.83 at zoom 2.
    return static_cast<float>((fraction - phase) * zoom + 0.33);
}

float TrackModule::RollY(float degree) noexcept { return 1.0f - (degree - 10.0f) / 40.0f; }

double TrackModule::StepZoom(double z, float step) noexcept { return std::clamp(z + step, 1.0, 10.0); }

float TrackModule::MoveAnchor(float a, const KeyPressList& keys) noexcept
{
    for (const Keys::KeyPress& key : keys)
    {
        // Only the four lowest modifier bits rule a key out; higher bits may be set.
        if ((key.modifiers & 0xF) != 0)
            continue;
        if (key.keyCode == kLeftArrow)
            a -= 1.0f;
        else if (key.keyCode == kRightArrow)
            a += 1.0f;
    }
    return a;
}

std::vector<float> TrackModule::BeatLines(double beats)
{
    std::vector<float> lines;
    if (!(beats > 0.0))
        return lines;
    for (int i = 0; i < 40; ++i)
        lines.push_back(static_cast<float>(i / beats));
    return lines;
}

TidewellFrame* TrackModule::ProcessAudio(SignalValue* value, TidewellFrame* frame)
{
    if (value == nullptr)
        return frame;
    StereoBlock* stereo = value->ToStereo();
    if (stereo == nullptr)
        return frame;
    // Cleared before the checks, so the module outputs silence when stopped, while busy is set and
    // past the end of the import. The left channel stays silent throughout.
    std::fill(std::begin(stereo->left), std::end(stereo->left), 0.0f);
    std::fill(std::begin(stereo->right), std::end(stereo->right), 0.0f);
    if (playing != 0 && api.GetTransport().playing && busy.load(std::memory_order_acquire) == 0)
    {
        // Advance by the samples played, so short blocks skip nothing.
        const std::size_t from = static_cast<std::size_t>(audioBlock) * kFrameSamples + audioOffset;
        // Limits the writes to the size of the block. The copy also stops where the import ends,
        // while the position still moves on by the full count.
        const int count = std::clamp(value->count, 0, kSignalBlockSize);
        for (int i = 0; i < count && from + static_cast<std::size_t>(i) < importedAudio.size(); ++i)
            stereo->right[i] = importedAudio[from + static_cast<std::size_t>(i)];
        audioOffset += count;
        // Carries whole frames into the block number before the remainder is taken; the other
        // order would lose them. With frames of 256 samples, an offset of 200 and a count of 100
        // make 300: one block more and an offset of 44.
        audioBlock += static_cast<std::int32_t>(audioOffset / kFrameSamples);
        audioOffset %= kFrameSamples;
    }
    return frame;
}

void TrackModule::RenderPanel(const SpriteEntry& area, InputSnapshot& mouse, const KeyPressList& keys, RenderLoop*)
{
    // Zooms only when the wheel moves mainly vertically and nothing is being dragged.
    if (mouse.dragging == 0 && std::abs(mouse.wheelY) > std::abs(mouse.wheelX))
        zoom = StepZoom(zoom, mouse.wheelY);
    anchor.store(MoveAnchor(anchor.load(), keys));

    if (backgroundTexture != nullptr)
        api.AddTextureSpriteIn(0.0f, 0.0f, area, backgroundTexture);
    DrawRoll(area);
    static constexpr ControlPlaces kPlaces{{0.005f, 0.08f}, {0.005f, 0.3f}, {0.005f, 0.52f},
                                           {0.005f, 0.74f}, 0.2f,           {0.06f, 0.955f, 0.92f, 0.035f}};
    DrawSharedControls(area, mouse, kPlaces);
    DrawHeader(area);
}

void TrackModule::DrawRoll(const SpriteEntry& area)
{
    const float u = phase.load(std::memory_order_relaxed);
    // The floor of 1 keeps a tempo of zero from giving an endless beat.
    const double perBeat = FramesPerBeat(std::max(savedTempo, 1.0), sampleRate);
    // While recording, the loop so far; the phase stays 0 then.
    const std::int32_t g = recording != 0
                               ? static_cast<std::int32_t>(std::max(0.0, (lastRecordedBeat - anchor.load()) * perBeat))
                               : length;
    const std::uint32_t rackColour = api.GetDrawColour();
    constexpr float kBarHeight = 0.012f;

    // Very short loops get no beat lines.
    if (g >= 11)
    {
        api.SetDrawColour(0xff505050u);
        const float width = static_cast<float>(0.001 * zoom);
        for (const float line : BeatLines(g / perBeat))
            if (const float x = RollX(line, u, zoom); x > 0.0f && x < 1.0f)
                AddBar(area, x - 0.5f * width, 0.05f, width, 0.9f);
    }

    // Draws the visible part of a note and tells whether there was any, so that the callers'
    // limits count only bars on the panel. A note from -0.1 to 0.2 becomes a bar from 0 with width
    // 0.2.
    const auto bar = [&](double a, double d, float pitch) {
        const float x0 = RollX(a, u, zoom);
        const float x1 = RollX(a + d, u, zoom);
        if (x1 < 0.0f || x0 > 1.0f)
            return false;
        const float from = std::max(x0, 0.0f);
        const float y = RollY(ScaleDegree(scale, pitch));
        AddBar(area, from, y - 0.5f * kBarHeight, std::min(x1, 1.0f) - from, kBarHeight);
        return true;
    };
    const int count = TrackCount();
    if (g > 0)
        for (int pc = 0; pc < 12; ++pc)
        {
            // Brightened: the class colours stand out of the dark roll.
            const std::uint32_t c = PitchClassColour(pc, 0.5f);
            // Moves each colour channel a quarter of the way to white: 0x40 gains 0xbf / 4 = 0x2f
            // and becomes 0x6f. Dividing the packed value spills bits into the channel below, and
            // the mask removes them. Alpha is unchanged.
            api.SetDrawColour(c + ((0x00ffffffu - (c & 0x00ffffffu)) / 4 & 0x003f3f3fu));
            int bars = 0;
            for (int t = 0; t < count && bars < 128; ++t)
            {
                const NoteTrack& track = Track(t);
                // The first pitch decides the colour, while the pitch of the middle frame sets the
                // height. An empty track is skipped before either is read.
                if (track.count <= 0 || LiveTracks::PitchClassOf(track.pitch[0]) != pc)
                    continue;
                bars += bar(static_cast<double>(track.start) / g, static_cast<double>(track.count) / g,
                            track.pitch[track.count / 2])
                            ? 1
                            : 0;
            }
        }

    api.SetDrawColour(0xffffffffu);
    // Shared by the sounding tracks and the recording slots, which together draw at most about 256
    // white bars.
    int white = 0;
    if (g > 0)
        for (int t = 0; t < count && white < 256; ++t)
        {
            const NoteTrack& track = Track(t);
            // Repeats the covered tracks in white over their coloured bars, so this must follow
            // the coloured pass.
            if (track.count > 0 && Cover(track, g, u).covered)
                white += bar(static_cast<double>(track.start) / g, static_cast<double>(track.count) / g,
                             track.pitch[track.count / 2])
                             ? 1
                             : 0;
        }
    // Without a loop yet, four beats stand for the full length.
    const double loop = g > 0 ? g : 4.0 * perBeat;
    for (int s = 0; s < kSlots && white < 256; ++s)
    {
        const RecordingSlot& slot = Slot(s);
        if (slot.count <= 0 || slot.start == 0)
            continue;
        const double a = (slot.start - 4) / loop;
        const double d = slot.count / loop;
        // Splits a note into pieces of at most 0.02 of the loop, each clipped and counted on its
        // own: 0.05 gives 3 pieces.
        const int pieces = std::max(1, static_cast<int>(std::ceil(d / 0.02)));
        for (int i = 0; i < pieces && white < 256; ++i)
            white += bar(a + d * i / pieces, d / pieces, slot.pitch[static_cast<std::size_t>(slot.count / 2)]) ? 1 : 0;
    }
    // Gives the rack back the colour saved at the start, for whatever is drawn next.
    api.SetDrawColour(rackColour);
}

PanelStyle TrackModule::GetPanelStyle()
{
    PanelStyle style;
    style.width = 20.0f;
    style.colour = 0xff000000;
    style.extra = 1;
    style.panelKind = 1;
    return style;
}

LiveTrackProcessor::LiveTrackProcessor(ModuleAPI& parent, int hostIndex, const LoadData& state)
    : ModuleHostProcessor(&parent, "LiveTrack", "LiveTrack", hostIndex)
{
    auto* track = std::make_unique<TrackModule>(api, state).release();
    // Set through the derived pointer before module takes the track. The track refers to the
    // processor's lock and does not own it.
    track->panelLock = &lock;
    module = track;
}

} // namespace ambrin
