/*
 * Bends incoming notes onto an editable scale of n degrees spread evenly over a range in
 * semitones, where each degree can be shifted by up to one step or switched off. Retune holds the
 * mapping; ProcessFrame applies it to output notes of its own that it pairs with input notes, and
 * DrawDial edits the slots it reads. The selectors change the scale's size, centre and range
 * through atomics that the frame operation loads. While the microtonal part is active, it takes
 * over the frames, the saving and the lower part of the panel.
 */
#include "modules/notes/RetuningModule.h"

#include "engine/core/LoadData.h"
#include "engine/core/StateTextOutput.h"
#include "engine/core/TransportState.h"
#include "formats/ByteBuffer.h"
#include "formats/Notation.h"
#include "formats/NotationValues.h"
#include "modules/control/PanelHelpers.h"
#include "modules/notes/NoteCopies.h"
#include "modules/notes/NoteModuleSettings.h"
#include "modules/notes/NotePanels.h"
#include "render/SecretTexture.h"
#include "ui/core/InputSnapshot.h"
#include "ui/views/DisplayMetrics.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace ambrin {

namespace {

constexpr int kOnOffControl = 3;
constexpr int kBrowseResource = 8;
constexpr double kTwoPi = 6.283185307179586;
constexpr const char* kRangeNames[] = {"10/9", "8/5", "3/2", "5/3", "2/1", "3/1", "4/1"};
constexpr double kRangeRatios[] = {10.0 / 9.0, 8.0 / 5.0, 3.0 / 2.0, 5.0 / 3.0, 2.0, 3.0, 4.0};
constexpr const char* kPitchClassNames[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

int ValidCount(const TidewellFrame& f) noexcept { return std::clamp(f.noteCount, 0, TidewellFrame::kMaxNotes); }

bool InNewNoteRange(std::int32_t note) noexcept
{
    return note >= TidewellFrame::kLowestNewNote && note <= TidewellFrame::kHighestNewNote;
}

// floor(p + 0.5), with pitches that are not finite or far out of range refused by every range test.
std::int32_t NearestNote(double p) noexcept
{
    const double r = std::floor(p + 0.5);
    // The negated test also catches a NaN, so the cast below sees only values that fit.
    if (!(r > -1.0e6 && r < 1.0e6))
        return kNoWholeNote;
    return static_cast<std::int32_t>(r);
}

int Mod(std::int64_t a, int n) noexcept
{
    // The remainder takes the sign of a: -1 % 12 is -1, which the next line lifts to 11.
    const std::int64_t r = a % n;
    return static_cast<int>(r < 0 ? r + n : r);
}

float SlotOffset(const ParameterSlot* row, int slot) noexcept
{
    // 0.5 is the middle of a slot's travel and means no shift, so without a row the scale is even.
    if (row == nullptr)
        return 0.5f;
    return ParameterSlot::Evaluate(&row[slot], static_cast<float>(publishedTransport.BeatClock()));
}

// Level i of the module's skin (0 the panel, 1 the text).
float SkinLevel(TidewellModule& module, int i)
{
    const HostSettings* skin = module.GetSkin();
    return SkinOrDefaults(skin).styleLevels[i];
}

} // namespace

std::string RetuningModule::NumNotesInScaleSelector::GetItemName(int index)
{
    return std::to_string(index + kFewestNotes);
}

void RetuningModule::NumNotesInScaleSelector::Select(int index)
{
    module->notesInScale = std::clamp(index + kFewestNotes, kFewestNotes, kMostNotes);
    // A shift is measured in steps, and the step has just changed size, so every degree returns to
    // its even place and is switched on again.
    module->ResetSlots();
}

std::string RetuningModule::RootSelector::GetItemName(int index) { return MidiNoteName(index + kLowestCentre); }

void RetuningModule::RootSelector::Select(int index)
{
    module->keyCentre = std::clamp(index + kLowestCentre, kLowestCentre, kHighestCentre);
    // Slots are counted from the centre, so their values stay and only the names painted on them
    // change.
    module->RepaintSlots();
}

std::string RetuningModule::ScaleRangeSelector::GetItemName(int index)
{
    return index >= 0 && index < 7 ? kRangeNames[index] : "?";
}

void RetuningModule::ScaleRangeSelector::Select(int index)
{
    const double ratio = index >= 0 && index < 7 ? kRangeRatios[index] : 0.0;
    // Turns a frequency ratio into semitones: 3/2 gives about 7.02 and 2/1 gives 12. The index
    // test also keeps the logarithm from being taken of the 0.0 chosen above.
    module->range =
        index >= 0 && index <= 6 ? static_cast<float>(1200.0 * std::log(ratio) / std::log(2.0) / 100.0) : 1.0f;
    module->ResetSlots();
}

RetuningModule::RetuningModule(ModuleAPI& api_, const LoadData& data) : TidewellModule(api_, 2), microtonal(api_)
{
    importButton = api.NewButtonTexture("IMPORT .SCL/.KBM");
    for (SecretTexture*& texture : wheelTextures)
        texture = api.NewTexture(1);
    dialTexture = api.NewTexture(1);
    // The defaults must be in place before LoadState, which returns without touching the slots
    // when the state has no entries.
    ResetSlots();
    if (data.stateTree != nullptr)
        LoadState(data);
}

void RetuningModule::ResetSlots()
{
    for (int i = 0; i < kPreparedSlots; ++i)
    {
        if (editRow != nullptr)
        {
            // Every prepared slot is reset, not just the n in use, so that a later, larger scale
            // finds no old shifts.
            SetSlotValue(i, SlotType::Plain, 0.5f);
            editRow[i].b = 1.0f;
        }
        api.SetSlotControlKind(0, i, kOnOffControl);
    }
    RepaintSlots();
}

void RetuningModule::RepaintSlots()
{
    for (int i = 0; i < kPreparedSlots; ++i)
        DrawSlot(i, slotTextures[i], false);
}

float RetuningModule::Retune(const ParameterSlot* row, float x) const noexcept
{
    const int n = std::clamp(notesInScale.load(std::memory_order_relaxed), kFewestNotes, kMostNotes);
    const int m = keyCentre.load(std::memory_order_relaxed);
    const float r = range.load(std::memory_order_relaxed);
    const float step = r / static_cast<float>(n);
    auto retunedKey = [&](std::int64_t j) {
        const std::int64_t d = j - m;
        // Division that rounds down, so that keys below the centre get a degree from 0 to n - 1.
        // With n 12 the key just below the centre has d -1, which gives f -1 and degree 11.
        const std::int64_t f = d >= 0 ? d / n : -((-d + n - 1) / n);
        const int degree = static_cast<int>(d - f * n);
        const float u = SlotOffset(row, degree);
        const float base = static_cast<float>(f) * r + static_cast<float>(m);
        // The even place of the degree plus its shift. With centre 40, range 12 and n 12, key 41
        // stays at 41 for a slot value of 0.5 and moves to 41.5 for 0.75.
        return static_cast<float>(static_cast<double>(base) + static_cast<double>(r) * (double(degree) / n) +
                                  2.0 * (static_cast<double>(u) - 0.5) * static_cast<double>(step));
    };
    // Returns NaN, infinite and huge pitches unchanged, because converting them to an integer
    // would be undefined or meaningless.
    if (!(x > -1.0e6f && x < 1.0e6f))
        return x;
    const auto k = static_cast<std::int64_t>(x); // towards zero
    const float w = static_cast<float>(k) - x + 1.0f;
    return w * retunedKey(k) + (1.0f - w) * retunedKey(k + 1);
}

float RetuningModule::RetunePitch(float x) const noexcept
{
    // The same choice of row as in ProcessFrame, so that the pitch and the on/off test of a frame
    // agree.
    return Retune(audioRow != nullptr ? audioRow : editRow, x);
}

float RetuningModule::RetunePitchEdited(float x) const noexcept { return Retune(editRow, x); }

bool RetuningModule::DegreeOn(const ParameterSlot* row, float pitch) const noexcept
{
    if (row == nullptr)
        return true;
    const int n = std::clamp(notesInScale.load(std::memory_order_relaxed), kFewestNotes, kMostNotes);
    const int m = keyCentre.load(std::memory_order_relaxed);
    const std::int32_t key = NearestNote(static_cast<double>(pitch) - m);
    if (key == kNoWholeNote)
        return false;
    // Adding a multiple of n does not change the degree. Pitch 39 with centre 40 and n 12 gives -1
    // + 1188 = 1187, which is degree 11.
    return row[Mod(static_cast<std::int64_t>(key) + 99LL * n, n)].b != 0.0f;
}

bool RetuningModule::PitchClassActive(int c) const noexcept
{
    return c >= 0 && c < kPitchClasses && activePitchClasses[c].load(std::memory_order_relaxed);
}

// Works in three passes: it follows or ends the notes already sounding, restarts those whose
// target note has changed, and then lets unpaired input notes in. The output frame and the pairing
// persist between calls and have to change together.
TidewellFrame* RetuningModule::ProcessFrame(TidewellFrame* input)
{
    if (input == nullptr)
        return nullptr;
    if (microtonal.IsActive())
        return microtonal.ProcessFrame(input);
    const ParameterSlot* row = audioRow != nullptr ? audioRow : editRow;
    outputFrame.CarryOver(*input);
    auto update = [this](NoteRecord& out, const NoteRecord& in) {
        FollowRetuned(out, in, RetunePitch(in.pitchRing.Latest()));
    };
    NoteIdList ended;
    NoteIdList retrigger;
    for (int k = 0; k < ValidCount(outputFrame); ++k)
    {
        NoteRecord& out = outputFrame.notes[k];
        // The pairing runs from output id to input id here, the reverse of
        // FollowNotesWithBendLimit.
        const std::int32_t* paired = pairing.Find(out.id);
        const int i = paired != nullptr ? FindNoteWithId(*input, *paired) : -1;
        // The degree is judged by the input's current pitch, so bending onto a switched-off degree
        // ends the note, as does switching off the degree it is on.
        if (i < 0 || !DegreeOn(row, input->notes[i].pitchRing.Latest()))
        {
            ended.Add(out.id);
            continue;
        }
        const NoteRecord& in = input->notes[i];
        // Compares the note this input would start on now with the one its output did start on. It
        // uses the input's MIDI note, not its bent pitch, so a change to the scale can restart a
        // note but a bend cannot.
        if (NearestNote(RetunePitch(static_cast<float>(in.note))) == out.note)
            update(out, in);
        else
        {
            ended.Add(out.id);
            retrigger.Add(in.id);
        }
    }
    RemoveNotesWithIds(outputFrame, ended);
    // The pairs must go before the loops below, or the scan for paired inputs would pass over a
    // note that no longer has an output.
    for (int k = 0; k < ended.count; ++k)
        pairing.Erase(ended.ids[static_cast<std::size_t>(k)]);

    auto start = [&](const NoteRecord& q, float strike) {
        const std::int32_t d = NearestNote(RetunePitch(static_cast<float>(q.note)));
        if (!InNewNoteRange(d))
            return;
        // Taken after the range test but before the strike test, so a start without strike uses up
        // an id and one out of range does not.
        const std::int32_t id = TakeNoteId();
        if (!(strike > 0.0f))
            return;
        StartRetuned(outputFrame, pairing, id, d, q, strike, RetunePitch(q.pitchRing.Latest()));
    };
    // Restarts come before new notes, so they have first claim on the free places.
    for (int k = 0; k < retrigger.count && ValidCount(outputFrame) < kMaxOutputNotes; ++k)
    {
        const int i = FindNoteWithId(*input, retrigger.ids[static_cast<std::size_t>(k)]);
        // A restart is struck with the current pressure, which is at least 1.0 and so cannot fail
        // the strike test; a new note below keeps the strike it came with.
        if (i >= 0)
            start(input->notes[i], NewestPressure(input->notes[i]));
    }
    for (int i = 0; i < ValidCount(*input); ++i)
    {
        const NoteRecord& in = input->notes[i];
        // An input may join at any age up to 9, so a note that begins on a switched-off degree
        // still sounds if it bends onto a live one soon enough.
        if (in.age >= 10 || ValidCount(outputFrame) >= kMaxOutputNotes || !DegreeOn(row, in.pitchRing.Latest()))
            continue;
        bool paired = false;
        // Find searches by output id and cannot answer this, hence the walk over all entries.
        for (const NoteIdMap::Entry& e : pairing) // keyed by output id, valued by input id
            paired = paired || e.output == in.id;
        if (!paired)
            start(in, in.startLevel);
    }

    const int n = std::clamp(notesInScale.load(std::memory_order_relaxed), kFewestNotes, kMostNotes);
    const int m = keyCentre.load(std::memory_order_relaxed);
    // The flags are rebuilt in each frame from the input's MIDI notes, whether or not they got an
    // output note. Index 0 is the degree of the centre, not the pitch class C; DrawDial lights its
    // markers by them.
    for (auto& flag : activePitchClasses)
        flag.store(false, std::memory_order_relaxed);
    for (int i = 0; i < ValidCount(*input); ++i)
        activePitchClasses[Mod(static_cast<std::int64_t>(input->notes[i].note) - m + 99LL * n, n)].store(
            true, std::memory_order_relaxed);
    return &outputFrame;
}

bool RetuningModule::SaveState(StateTextOutput& output, FileTree* tree)
{
    if (microtonal.IsActive())
        return microtonal.SaveState(output, tree);
    if (output.buffer == nullptr)
        return true;
    const int n = std::clamp(notesInScale.load(), kFewestNotes, kMostNotes);
    output.buffer->AppendIntLine("notesInScale : ", n);
    output.buffer->AppendIntLine("keyCenter : ", keyCentre.load());
    // A switched-off degree is recorded only by its absence: with degree 3 off, pc2 is followed by
    // pc4, and LoadState reads the gap as off.
    for (int i = 0; i < n; ++i)
        if (editRow == nullptr || editRow[i].b != 0.0f)
            SaveSlotState(output, "pc" + std::to_string(i), i);
    return true;
}

bool RetuningModule::LoadState(const LoadData& data)
{
    const NotationNode* tree = data.stateTree;
    // State without entries counts as loaded and leaves the present scale alone.
    if (tree == nullptr || tree->children.empty())
        return true;
    // This entry marks a state that belongs to the microtonal part, so none of the scale's own
    // keys are read.
    if (FindChildNode(tree, "cents 1") != nullptr)
    {
        microtonal.LoadState(data);
        return true;
    }
    const int savedNotes = ReadIntChild(tree, "notesInScale", 12);
    const int savedCentre = ReadIntChild(tree, "keyCenter", 40);
    const int n = std::clamp(savedNotes, kFewestNotes, kMostNotes);
    const int m = std::clamp(savedCentre, kLowestCentre, kHighestCentre);
    // A value out of range is clamped and logged, and loading goes on with the clamped one.
    if (n != savedNotes)
        api.LogString("Retuning: notesInScale " + std::to_string(savedNotes) + " is out of range 6..18", true);
    if (m != savedCentre)
        api.LogString("Retuning: keyCenter " + std::to_string(savedCentre) + " is out of range 28..92", true);
    notesInScale = n;
    keyCentre = m;
    if (editRow != nullptr)
        for (int i = 0; i < n; ++i)
        {
            // Each degree starts out unshifted and off; only a pc entry that loads successfully
            // switches it on.
            SetSlotValue(i, SlotType::Plain, 0.5f);
            editRow[i].b = 0.0f;
            if (const NotationNode* entry = FindChildNode(tree, "pc" + std::to_string(i)))
                if (LoadSlotState(entry, i, editRow[i]))
                    editRow[i].b = 1.0f;
        }
    RepaintSlots();
    return true;
}

std::string RetuningModule::LoadResource(const std::string& path) { return microtonal.LoadResource(path); }

PanelStyle RetuningModule::GetPanelStyle() { return PanelStyle{3.0f, 0, 0xff000000u, 0}; }

void RetuningModule::DrawSlot(int index, SecretTexture* texture, bool)
{
    if (texture == nullptr || index < 0 || index >= kPreparedSlots)
        return;
    texture->ClearLayers();
    // The texture is already cleared at this point, so a slot that is not plain shows nothing
    // instead of its old text.
    if (editRow == nullptr || editRow[index].type != SlotType::Plain)
        return;
    const int n = std::clamp(notesInScale.load(), kFewestNotes, kMostNotes);
    const int m = keyCentre.load();
    const float r = range.load();
    std::string text;
    if (editRow[index].b == 0.0f)
        text = "x";
    else if (n == 12)
        text = kPitchClassNames[Mod(index + m, 12)];
    else
    {
        const double u = SlotOffset(editRow, index);
        const double step = static_cast<double>(r / static_cast<float>(n));
        // Other scale sizes show the distance from the centre in cents, rounded to the nearest.
        // With range 12 and n 6, degree 1 reads 200 at slot value 0.5 and 300 at 0.75.
        text = std::to_string(
            static_cast<long long>(std::floor((2.0 * (u - 0.5) * step + r * (double(index % n) / n)) * 100.0 + 0.5)));
    }
    texture->DrawGreyShape(0.1f, 0.1f, 0.8f, 0.8f, 0.0f, 0.0f, SkinLevel(*this, 0) - 0.05f);
    texture->PaintText(text.c_str(), 1, 0, {0.0f, 0.2f, 1.0f, 0.6f}, SkinLevel(*this, 1));
}

void RetuningModule::DrawNamePlate(const std::string& title)
{
    TidewellModule::DrawNamePlate(title);
    // Drops a drag in progress when the name plate is drawn anew.
    draggedMarker = -1;
    // The dial's background on the last texture: a ring and twelve spokes, whatever n is.
    SecretTexture* dial = dialTexture;
    if (dial == nullptr)
        return;
    const float panel = SkinLevel(*this, 0);
    dial->ClearLayers();
    dial->DrawGreyShape(0.07f, 0.08f, 0.86f, 0.8f, 0.0f, 0.02f, panel - 0.05f);
    for (int i = 0; i < 12; ++i)
    {
        const double a = kTwoPi * i / 12.0;
        dial->PaintLine(static_cast<float>(0.5 + 0.43 * std::cos(a)), static_cast<float>(0.48 + 0.40 * std::sin(a)),
                        0.5f, 0.48f, 0.01f, panel - 0.025f);
    }
}

void RetuningModule::DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input)
{
    TidewellModule::DrawPanel(area, mouse, input);
    const SpriteEntry button = control_panel::Place(area, 0.62f, 0.13f, 0.36f, 0.08f);
    const bool inside = control_panel::Hovers(mouse, button);
    api.AddTextureSpriteIn(0.0f, inside ? 1.0f : 0.0f, button, importButton);
    // Only a click that nothing else has handled opens the file choice.
    if (inside && mouse.handled == 0 && mouse.clicked != 0)
        api.RunCommand(api.GetHostIndex(), kBrowseResource, "*.scl,*.kbm");
    // Returning here also keeps the wheels and the dial from changing the scale while the
    // microtonal part is active.
    if (microtonal.IsActive())
    {
        microtonal.DrawBars(area);
        return;
    }
    DrawNoteWheel(*this, notesSelector, wheelTextures[0], area, 0.02f, 0.13f, 0.20f, 0.08f, mouse);
    DrawNoteWheel(*this, rootSelector, wheelTextures[1], area, 0.40f, 0.13f, 0.20f, 0.08f, mouse);
    DrawDial(area, mouse);
}

void RetuningModule::DrawDial(const SpriteEntry& area, InputSnapshot& mouse)
{
    if (editRow == nullptr)
        return;
    const SpriteEntry dial = control_panel::Place(area, 0.07f, 0.28f, 0.86f, 0.62f);
    api.AddTextureSpriteIn(0.0f, 0.0f, dial, dialTexture);
    const int n = std::clamp(notesInScale.load(), kFewestNotes, kMostNotes);
    const double r = range.load();
    const double step = r / n;
    auto markerAt = [&](int j, double radius) {
        const double p = r * (double(j) / n) + 2.0 * (SlotOffset(editRow, j) - 0.5) * step;
        // One full turn is the whole range, clockwise from the top. Of 12 unshifted degrees,
        // degree 3 lies a quarter turn on, so at radius 0.5 its marker is centred on the right
        // edge at (1.0, 0.5).
        const double theta = kTwoPi * p / r;
        const float cx = static_cast<float>(0.5 + radius * std::sin(theta));
        const float cy = static_cast<float>(0.5 - radius * std::cos(theta));
        return control_panel::Place(dial, cx - 0.075f, cy - 0.075f, 0.15f, 0.15f);
    };
    for (int j = 0; j < n; ++j)
    {
        // Live degrees sit on the rim and switched-off ones near the middle, matching the drag
        // rule below.
        double radius = editRow[j].b != 0.0f ? 0.5 : 0.1;
        SpriteEntry marker = markerAt(j, radius);
        // About a second of holding still: a cable on any degree gives way to its plain value.
        if (mouse.heldFrames >= std::max<std::int32_t>(2, GetDisplayFrameRate()))
            api.DisconnectSlot(0, j, SlotType::Plain);
        const bool inside = control_panel::Hovers(mouse, marker);
        // The drag begins on the marker but lasts until the button is up, so a quick pointer may
        // leave the marker without losing it.
        if (inside && mouse.pressed != 0)
            draggedMarker = j;
        else if (mouse.down == 0)
            draggedMarker = -1;
        if (draggedMarker == j && mouse.dragging != 0)
        {
            api.DisconnectSlot(0, j, 0);
            const double a = (static_cast<double>(mouse.x + mouse.dragX) - dial.x) / dial.w;
            const double b = (static_cast<double>(mouse.y + mouse.dragY) - dial.y) / dial.h;
            const double dx = a - 0.5, dy = b - 0.5;
            // atan2 measures from the right with y pointing down; the quarter turn moves zero to
            // the top, where degree 0 lies.
            const double phi = std::atan2(dy, dx) + kTwoPi / 4.0;
            const double q0 = r * phi / kTwoPi;
            const double home = r * (double(j) / n);
            // The same direction also stands for one range more or less, and the candidate nearest
            // to the degree's even place wins. With range 12, degree 11 dragged to the top has q0
            // 0 and home 11; 12 is closer than 0, so the marker moves up by one step and does not
            // jump down by eleven.
            double q = std::fabs(q0 + r - home) < std::fabs(q0 - home) ? q0 + r : q0;
            if (std::fabs(q0 - r - home) < std::fabs(q - home))
                q = q0 - r;
            const double o = (q - home) / step;
            // Squared distance from the middle, so the limit is a radius of about 0.32 where the
            // rim is 0.5.
            const bool off = dx * dx + dy * dy < 0.1;
            // The inverse of the shift in Retune, held to one step either way: o of -1, 0 and 1
            // gives 0, 0.5 and 1.
            SetSlotValue(j, SlotType::Plain, o < -1.0 ? 0.0f : static_cast<float>(0.5 + 0.5 * std::min(o, 1.0)));
            editRow[j].b = off ? 0.0f : 1.0f;
            if (off)
                radius = 0.1;
            // Placed again from the value just stored, so the marker follows the pointer in the
            // same frame.
            marker = markerAt(j, radius);
            DrawSlot(j, slotTextures[j], false);
        }
        const bool lit = draggedMarker == j || PitchClassActive(j) || inside;
        api.AddTextureSpriteIn(0.0f, lit ? 1.0f : 0.0f, marker, slotTextures[j]);
        api.RegisterSlotControl(0, j, marker);
    }
}

TemperamentProcessor::TemperamentProcessor(ModuleAPI& parent, int hostIndex, const LoadData& state)
    : ModuleHostProcessor(&parent, "Temperament", "Temperament", hostIndex)
{
    // Builds the same module as RetuningProcessor; the two differ only in the names they give the
    // base class.
    module = std::make_unique<RetuningModule>(api, state).release();
}

RetuningProcessor::RetuningProcessor(ModuleAPI& parent, int hostIndex, const LoadData& state)
    : ModuleHostProcessor(&parent, "Retuning", "Retuning", hostIndex)
{
    module = std::make_unique<RetuningModule>(api, state).release();
}

} // namespace ambrin
