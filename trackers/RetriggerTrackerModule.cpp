/*
 * Shadows the notes of another tracker with companion notes of its own, and restarts a companion
 * when its followed note seems to be struck again. Each ProcessAudio call first records the
 * followed harmonics, then ends companions whose note has gone, then creates, restarts or updates
 * one companion per followed note, and last refreshes the strike memory. The order matters: the
 * attack test reads this frame's harmonics as the newest history entry, and the restart test must
 * compare with strikes remembered from earlier frames. Two maps link followed and own ids in both
 * directions and have to change together.
 */
#include "trackers/RetriggerTrackerModule.h"

#include "engine/core/SignalValue.h"
#include "engine/core/TransportState.h"
#include "render/SecretTexture.h"
#include "trackers/DFTModule.h"
#include "trackers/InputPanelParts.h"
#include "trackers/OverlayFill.h"
#include "trackers/Pitch.h"
#include "trackers/TrackerNotes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace ambrin {

namespace {

constexpr int kAttackLag = 5;                           // frames between the two harmonic readings of the attack test
constexpr float kAttackSpread = 1.575f;                 // growth times pitch ratio above which a note attacks
constexpr float kAttackWeighted = 1.01f;                // weighted harmonic growth above which a note attacks
constexpr float kRestartMargin = 1.1f;                  // strike over the remembered strike needed for a restart
constexpr int kRestartAge = 11;                         // a companion this old may restart on any trigger
constexpr int kYoungAge = 9;                            // up to this age a pitch change counts as a trigger
constexpr float kStrikeDecay = 0.95f;                   // strike memory decay per frame
constexpr double kFixedBinsPerHz = 0.09287981859410431; // 4096 / 44100: the restart test's scale
constexpr int kMaxCompanions = TidewellFrame::kNewNoteLimit - 1; // admission while the frame holds at most 31

// Nearest integer, halves away from zero; false for anything outside int range or not a number.
bool RoundAway(float v, int& out) noexcept
{
    // Written as a negation so that NaN, which fails every comparison, is refused as well.
    if (!(std::fabs(v) < 1.0e9f))
        return false;
    out = int(std::lround(v));
    return true;
}

// The level of x on 0..1 above the front end's noise floor F (dB, negative).
double NormalisedLevel(double x, double floorDb) noexcept
{
    if (!(floorDb < 0.0) || !(x > std::pow(10.0, floorDb / 20.0)))
        return 0.0;
    // Linear in dB from 0 at the floor to 1 at amplitude 1. With a floor of -80, an amplitude of
    // 0.01 is -40 dB and gives 0.5. There is no upper clamp, so amplitudes above 1 give more than
    // 1.
    return (20.0 * std::log10(x) - floorDb) / -floorDb;
}

} // namespace

void HarmonicHistory::Push(const float (&values)[kRings]) noexcept
{
    // Advances before writing, so index rests on the newest entry, which is what Back counts from.
    index = (index + 1) % kFrames;
    for (int r = 0; r < kRings; ++r)
        rings[r][index] = values[r];
}

float HarmonicHistory::Back(int ring, int framesAgo) const noexcept
{
    // The remainder of a negative number is negative in C++, so kFrames is added before the second
    // remainder. Index 2 and 5 frames ago, for example, start from -3.
    return rings[ring][((index - framesAgo) % kFrames + kFrames) % kFrames];
}

// The front end is borrowed, not owned: it is not freed here and has to outlive this module's use
// of it.
RetriggerTrackerModule2::RetriggerTrackerModule2(ModuleAPI& api_, DFTModule* frontEnd_)
    : TidewellModule(api_, 0), frontEnd(frontEnd_), plateTexture(api_.NewTexture(SecretTexture::kDrawnTexture)),
      histories(std::make_unique<HistorySlot[]>(kFollowedCapacity))
{
    // Not bound to a grid row: the owner's slots stay the owner's.
    editRow = localEditRow;
    audioRow = localAudioRow;
}

RetriggerTrackerModule2::~RetriggerTrackerModule2() = default;

void RetriggerTrackerModule2::DrawNamePlate(const std::string&)
{
    if (plateTexture == nullptr)
        return;
    plateTexture->DrawGreyShape(0, 0, 1, 1, 0, 0, 0.5f);
    FillOverlayRect(*plateTexture, 0, 0, 1, 1, 0.01f);
}

void RetriggerTrackerModule2::DrawPanel(const SpriteEntry&, InputSnapshot&, RenderLoop*) {}

// Until a positive rate is set here, ProcessAudio hands back the followed frame.
void RetriggerTrackerModule2::Prepare(int, int sampleRate, int) { rate = double(sampleRate); }

TidewellFrame* RetriggerTrackerModule2::ProcessFrame(TidewellFrame* f) { return f; }

PanelStyle RetriggerTrackerModule2::GetPanelStyle()
{
    PanelStyle style;
    style.width = 2.0f;
    style.colour = 0xff000000;
    return style;
}

const HarmonicHistory* RetriggerTrackerModule2::HistoryOf(std::int32_t followedId) const noexcept
{
    for (int i = 0; i < kFollowedCapacity; ++i)
        if (histories[i].used && histories[i].id == followedId)
            return &histories[i].history;
    return nullptr;
}

int RetriggerTrackerModule2::HistoryCount() const noexcept
{
    int n = 0;
    for (int i = 0; i < kFollowedCapacity; ++i)
        n += histories[i].used ? 1 : 0;
    return n;
}

// Finds or creates the history of a followed note. A new one takes a free slot, or else the slot
// of a note missing from the followed frame. That second case also reclaims histories of notes
// that never got a companion, since the clean-up in ProcessAudio starts from companions.
HarmonicHistory* RetriggerTrackerModule2::HistoryFor(std::int32_t followedId, const TidewellFrame& followed) noexcept
{
    HistorySlot* freeSlot = nullptr;
    for (int i = 0; i < kFollowedCapacity; ++i)
    {
        if (histories[i].used && histories[i].id == followedId)
            return &histories[i].history;
        // The search goes on past a free slot, because erasing leaves gaps and the note's own
        // entry may lie further along. Stopping here could give one note two histories.
        if (!histories[i].used && freeSlot == nullptr)
            freeSlot = &histories[i];
    }
    if (freeSlot == nullptr)
    {
        // Full: drop the entry of a note that is no longer followed (one always exists, as a
        // frame holds at most as many notes as there are slots).
        const int count = std::clamp(followed.noteCount, 0, TidewellFrame::kMaxNotes);
        for (int i = 0; i < kFollowedCapacity && freeSlot == nullptr; ++i)
        {
            bool stillFollowed = false;
            for (int n = 0; n < count && !stillFollowed; ++n)
                stillFollowed = followed.notes[n].id == histories[i].id;
            if (!stillFollowed)
                freeSlot = &histories[i];
        }
        if (freeSlot == nullptr)
            return nullptr;
    }
    freeSlot->used = true;
    freeSlot->id = followedId;
    // A reused slot still holds the former note's readings, which the attack test would otherwise
    // compare with the new note's.
    freeSlot->history = HarmonicHistory{};
    return &freeSlot->history;
}

// Only marks the slot free; its readings are cleared when HistoryFor hands it out again.
void RetriggerTrackerModule2::EraseHistory(std::int32_t followedId) noexcept
{
    for (int i = 0; i < kFollowedCapacity; ++i)
        if (histories[i].used && histories[i].id == followedId)
            histories[i].used = false;
}

// False when the note seems to be attacking. Two measures must agree: the geometric mean of the
// harmonics' growth over kAttackLag frames times the pitch ratio, and the mean growth weighted by
// level. If the harmonics all grow by 1.5, a constant pitch stays below 1.575, but a semitone's
// change gives about 1.5 * 1.06 = 1.59 and, with harmonics above the noise floor, counts as an
// attack.
bool RetriggerTrackerModule2::IsSteady(const NoteRecord& g) const noexcept
{
    const HarmonicHistory* h = HistoryOf(g.id);
    if (h == nullptr)
        return true;
    const double floorDb = frontEnd->noiseFloorDb;
    int count = 0;
    double weightSum = 0.0, weightedRatio = 0.0;
    float product = 1.0f;
    for (int ring = 1; ring < HarmonicHistory::kRings; ++ring)
    {
        const float c = h->Back(ring, 0);
        const float b = h->Back(ring, kAttackLag);
        // A zero at either end gives no usable ratio, so the harmonic is left out. A note with
        // none left counts as steady.
        if (c == 0.0f || b == 0.0f)
            continue;
        const float r = c / b;
        const double w = NormalisedLevel(double(c), floorDb);
        ++count;
        weightSum += w;
        weightedRatio += w * double(r);
        product *= r;
    }
    if (count == 0)
        return true;
    const float fNow = PitchToFrequency(g.pitchRing.Latest());
    const float fThen = PitchToFrequency(g.pitchRing.Back(kAttackLag));
    // Taking the larger of the ratio and its inverse makes a fall in pitch count as much as a
    // rise; the result is at least 1 for valid frequencies.
    const float spread = std::max(fNow / fThen, fThen / fNow);
    const bool grows = std::pow(product, 1.0f / float(count)) * spread > kAttackSpread;
    // With every counted harmonic at or below the noise floor the weights sum to zero and no
    // attack is reported.
    const bool weightedGrows = weightSum > 0.0 && weightedRatio / weightSum > double(kAttackWeighted);
    return !(grows && weightedGrows);
}

// Brings one followed note's companion up to date: admits it if there is none, then either
// restarts it or updates its harmonics. Needs a non-null front end, which ProcessAudio checks
// before calling.
void RetriggerTrackerModule2::FollowNote(const NoteRecord& g, const float* shortSpectrum, double binsPerHz)
{
    const bool attacking = !IsSteady(g);
    HarmonicMeasurement measurement{};
    const float strike = MeasureNoteHarmonics(g, shortSpectrum, &measurement, binsPerHz);

    if (followedToOwn.Find(g.id) == nullptr)
    {
        const std::int32_t id = TakeNoteId();
        if (strike > 0.0f && g.note >= TidewellFrame::kLowestNewNote && g.note <= TidewellFrame::kHighestNewNote &&
            frame.noteCount <= kMaxCompanions && frame.noteCount < TidewellFrame::kMaxNotes)
        {
            NoteRecord& c = frame.notes[frame.noteCount++];
            c = NoteRecord::Prefilled(id, float(g.note), strike);
            c.age -= 1; // the companion step below brings it to 1
            // Both directions are needed: followedToOwn finds the companion here, and
            // ownToFollowed tells ProcessAudio when to end it.
            ownToFollowed.Assign(id, g.id);
            followedToOwn.Assign(g.id, id);
        }
    }

    const std::int32_t* own = followedToOwn.Find(g.id);
    // Admission was refused, for want of a strike, range or room. The note is tried again on the
    // next frame while it is still followed.
    if (own == nullptr)
        return;
    NoteRecord* c = nullptr;
    for (int i = 0; i < frame.noteCount && c == nullptr; ++i)
        if (frame.notes[i].id == *own)
            c = &frame.notes[i];
    if (c == nullptr)
        return;

    const float latestPitch = g.pitchRing.Latest();
    int rounded = 0;
    // Beyond kYoungAge a change of pitch no longer triggers a restart by itself; the companion
    // just follows it through the update below.
    const bool pitchChanged = c->age <= kYoungAge && (!RoundAway(latestPitch, rounded) || c->note != rounded);
    const bool trigger = g.age == 1 || attacking || pitchChanged;
    const float f = PitchToFrequency(latestPitch);

    if (spectralChange && trigger)
    {
        HarmonicMeasurement m{};
        const float s = MeasureHarmonics(shortSpectrum, &m, f, kFixedBinsPerHz);
        const double floorDb = frontEnd->noiseFloorDb;
        // The gate is 6 dB above the noise floor, as an amplitude: a floor of -66 dB gives
        // 10^(-60/20) = 0.001. If that level is -100 dB or lower, the gate is 0. One of the first
        // three harmonics reaching it is enough.
        const float gate = floorDb + 6.0 > -100.0 ? float(std::pow(10.0, (floorDb + 6.0) * 0.05)) : 0.0f;
        const bool loud = gate <= m[0].heldLevel || gate <= m[1].heldLevel || gate <= m[2].heldLevel;
        const float k = std::floor(PitchOfFrequency(double(f)) + 0.5f);
        // A pitch outside the memory's notes never restarts.
        const bool inRange = k >= 0.0f && k <= 127.0f;
        // With 0.5 remembered for this note, the strike must exceed 0.55. A companion younger than
        // kRestartAge restarts only on a pitch change, so one attack lasting several frames does
        // not restart it repeatedly.
        if (loud && inRange && s > kRestartMargin * strikeMemory[int(k)] && (c->age >= kRestartAge || pitchChanged))
        {
            // The link is removed under the id held before Start and entered under the id held
            // after it, so both maps stay right if the id changes.
            ownToFollowed.Erase(c->id);
            c->Start(latestPitch, strike, &measurement);
            ownToFollowed.Assign(c->id, g.id);
            followedToOwn.Assign(g.id, c->id);
            return;
        }
    }
    // Measured at the followed note's newest pitch rather than the companion's last one, so the
    // companion moves with the note it follows.
    HarmonicMeasurement m2{};
    const float s2 = MeasureHarmonics(shortSpectrum, &m2, f, double(float(binsPerHz)));
    c->UpdateHarmonics(m2, latestPitch, s2);
    c->stringIndex = g.stringIndex;
}

// Decays the remembered strikes and folds in the current companions. A companion of age 1 or less
// can only raise its entries and an older one only lower them, so a sustained note's memory keeps
// fading and a later strike can pass the restart margin. A strike of 0.8 from a new companion
// leaves at least 0.8 there; a frame later it has decayed to 0.76 at most, unless another new
// companion raises it.
void RetriggerTrackerModule2::UpdateStrikeMemory(const float* shortSpectrum, double binsPerHz) noexcept
{
    float next[128];
    for (int i = 0; i < 128; ++i)
        next[i] = strikeMemory[i] * kStrikeDecay;
    for (int i = 0; i < frame.noteCount; ++i)
    {
        const NoteRecord& c = frame.notes[i];
        const float pitch = c.pitchRing.Latest();
        int k = 0;
        // Keeps k - 1 and k + 1 inside the 128 entries, as each companion also writes to the notes
        // a semitone either side.
        if (!RoundAway(pitch, k) || k < 1 || k > 126)
            continue;
        const float s = MeasureHarmonics(shortSpectrum, nullptr, PitchToFrequency(pitch), binsPerHz);
        for (int j = k - 1; j <= k + 1; ++j)
            next[j] = c.age > 1 ? std::min(next[j], s) : std::max(next[j], s);
    }
    std::memcpy(strikeMemory, next, sizeof next);
}

TidewellFrame* RetriggerTrackerModule2::ProcessAudio(SignalValue* audio, TidewellFrame* followed)
{
    const int n = audio != nullptr ? audio->count : 0;
    frame.frameMs = rate > 0.0 ? float(double(n) / rate * 1000.0) : 0.0f;
    frame.sourceFlags = 2; // as every tracker marks the frames it returns
    // Handled before the early return below, so a reset takes effect even on a frame without a
    // spectrum.
    if (resetPending)
    {
        resetPending = false;
        frame.noteCount = 0;
        followedToOwn.Clear();
        ownToFollowed.Clear();
        for (int i = 0; i < kFollowedCapacity; ++i)
            histories[i].used = false;
    }
    // Without a spectrum, a followed frame or a rate there is nothing to measure, so the input
    // frame passes through and the companions stay as they were.
    if (frontEnd == nullptr || frontEnd->spectra.shortSpectrum == nullptr || followed == nullptr || !(rate > 0.0))
        return followed;
    const float* shortSpectrum = frontEnd->spectra.shortSpectrum;
    const double binsPerHz = 4096.0 / rate;
    const int followedCount = std::clamp(followed->noteCount, 0, TidewellFrame::kMaxNotes);

    for (int i = 0; i < followedCount; ++i)
    {
        const NoteRecord& g = followed->notes[i];
        if (HarmonicHistory* h = HistoryFor(g.id, *followed))
        {
            float values[HarmonicHistory::kRings] = {};
            // Ring r holds harmonic entry r - 1; ring 0 stays zero and the attack test skips it.
            for (int r = 1; r < HarmonicHistory::kRings; ++r)
                values[r] = g.harmonics[r - 1].heldLevel;
            h->Push(values);
        }
    }

    // Companions whose followed note has gone end with it.
    std::int32_t ended[TidewellFrame::kMaxNotes];
    // Ids are collected first and removed afterwards, because removing a note changes the list
    // being scanned. A companion without a link counts as gone.
    int endedCount = 0;
    for (int i = 0; i < frame.noteCount; ++i)
    {
        const std::int32_t* link = ownToFollowed.Find(frame.notes[i].id);
        bool present = false;
        for (int j = 0; j < followedCount && link != nullptr && !present; ++j)
            present = followed->notes[j].id == *link;
        if (!present)
            ended[endedCount++] = frame.notes[i].id;
    }
    for (int e = 0; e < endedCount; ++e)
    {
        // Read before the link is erased, as it is the only way from the companion to its followed
        // note's history and map entry.
        if (const std::int32_t* link = ownToFollowed.Find(ended[e]))
        {
            const std::int32_t followedId = *link;
            EraseHistory(followedId);
            followedToOwn.Erase(followedId);
        }
        ownToFollowed.Erase(ended[e]);
        for (int i = 0; i < frame.noteCount; ++i)
            if (frame.notes[i].id == ended[e])
            {
                frame.RemoveNote(i);
                break;
            }
    }

    // Followed notes are served in list order, so the earlier ones get companions first when room
    // runs short.
    for (int i = 0; i < followedCount; ++i)
        FollowNote(followed->notes[i], shortSpectrum, binsPerHz);

    UpdateStrikeMemory(shortSpectrum, binsPerHz);
    return &frame;
}

// Slot 0 is a blank face, slots 1 to 9 are knobs without a number, and later slots show their
// value as a percentage. Values come from the edit row at the published beat, so moving slots are
// drawn in motion.
void RetriggerTrackerModule2::DrawSlot(int index, SecretTexture* texture, bool)
{
    if (texture == nullptr || index < 0 || index >= kRowSlots)
        return;
    const SkinRecord skin = ToSkinRecord(SkinOrDefaults(GetSkin()));
    if (index == 0)
    {
        texture->DrawSlotFace(' ', false, false, skin);
        return;
    }
    const ParameterSlot& slot = editRow[index];
    const float v = ParameterSlot::Evaluate(&slot, float(publishedTransport.BeatClock()));
    if (index <= 9)
    {
        // The knob's range follows the slot type: the largest of the three levels for ramps and
        // envelopes, 1 for a held slot, otherwise the value field itself.
        float reach = slot.GetValueField();
        if (slot.type == SlotType::Ramp || slot.type == SlotType::Envelope || slot.type == SlotType::EnvelopeByTime)
            reach = std::max({slot.a, slot.b, slot.c});
        else if (slot.type == SlotType::Held)
            reach = 1.0f;
        texture->DrawKnob(false, skin, "...", nullptr, 0, v, 0.0f, reach);
        return;
    }
    char text[16];
    // Rounds to the nearest whole percent: 0.254 becomes floor(25.9), shown as 25.
    std::snprintf(text, sizeof text, "%d", int(std::floor(double(v) * 100.0 + 0.5)));
    texture->DrawKnob(false, skin, "...", text, 0, v, 0.0f, 1.0f);
}

} // namespace ambrin
