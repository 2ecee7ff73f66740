/*
 * Plays the notes of a frame on a fixed pool of voices and mixes them into one stereo block. The
 * list of entries, sorted by note id, ties each sounding note to a voice borrowed from the pool.
 * ProcessAudio drops faded entries, marks vanished notes as released, gives voices to new notes,
 * runs each entry through RunVoice and stores the meters that the panel draws. The constructor
 * leaves the pool empty, so no note can sound until FillVoicePool has run.
 */
#include "modules/instruments/MPEInstrument.h"
#include "engine/api/ModuleAPI.h"

#include "engine/core/SignalValue.h"
#include "engine/core/TransportState.h"
#include "engine/grid/SlotEvaluation.h"
#include "engine/modules/Widgets.h"
#include "render/SecretTexture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ambrin {

namespace {

// Cycles per sample of a fractional MIDI note.
double NoteCycles(double pitch, double rate) noexcept { return 6.875 * std::exp2((pitch + 3.0) / 12.0) / rate; }

constexpr double kOnePercent = 4.605170185988091; // -ln 0.01

} // namespace

BaseMOD::BaseMOD(ModuleAPI& api_) : TidewellModule(api_, 1)
{
    // Reserved for a full frame, so collecting the ended notes does not allocate during
    // ProcessAudio.
    endedIds.reserve(TidewellFrame::kMaxNotes);
    pool.reserve(kPoolSize);
}

void BaseMOD::FillVoicePool()
{
    // The pool owns the voices, while freeVoices and the entries hold plain pointers to them.
    // Clearing destroys the voices and leaves the entries as they are, so this may only run while
    // no entry holds one.
    pool.clear();
    freeCount = 0;
    for (int i = 0; i < kPoolSize; ++i)
    {
        pool.push_back(CreateVoice());
        // A voice that could not be created keeps its place in the pool but never becomes
        // available.
        if (pool.back() != nullptr)
            freeVoices[static_cast<std::size_t>(freeCount++)] = pool.back().get();
    }
}

void BaseMOD::Prepare(int, int rate, int)
{
    if (rate > 0)
        sampleRate = rate;
}

TidewellFrame* BaseMOD::ProcessFrame(TidewellFrame* frame) { return frame; }

float BaseMOD::SlotForNote(int slot, const NoteRecord& note, int offset, float beat) const noexcept
{
    float v = 0.0f;
    // A missing row, a failed evaluation and a non-finite result all count as 0. A NaN let through
    // would stay in the entry, because amount and bend are carried from block to block.
    if (audioRow == nullptr ||
        !EvaluateSlot(&audioRow[slot], &note, &v, 1, offset, static_cast<float>(sampleRate), beat) || !std::isfinite(v))
        return 0.0f;
    return v;
}

BaseMOD::GeneratorVoice* BaseMOD::TakeVoice() noexcept
{
    // Free voices go first. After that the quietest released entry gives up its voice; a held note
    // is never cut off, so with all voices held the result is null.
    if (freeCount > 0)
        return freeVoices[static_cast<std::size_t>(--freeCount)];
    int quietest = -1;
    for (int i = 0; i < entryCount; ++i)
    {
        const VoiceEntry& e = entries[static_cast<std::size_t>(i)];
        if (e.released && (quietest < 0 || e.level < entries[static_cast<std::size_t>(quietest)].level))
            quietest = i;
    }
    if (quietest < 0)
        return nullptr;
    GeneratorVoice* voice = entries[static_cast<std::size_t>(quietest)].voice;
    // Detached before the erase, because EraseEntry puts the entry's voice on the free list and
    // the same voice would then serve two notes.
    entries[static_cast<std::size_t>(quietest)].voice = nullptr;
    EraseEntry(quietest);
    return voice;
}

void BaseMOD::EraseEntry(int index) noexcept
{
    if (GeneratorVoice* voice = entries[static_cast<std::size_t>(index)].voice)
        freeVoices[static_cast<std::size_t>(freeCount++)] = voice;
    // Closes the gap by shifting, not by swapping in the last entry, to keep the ids in ascending
    // order.
    for (int i = index + 1; i < entryCount; ++i)
        entries[static_cast<std::size_t>(i - 1)] = entries[static_cast<std::size_t>(i)];
    --entryCount;
}

TidewellFrame* BaseMOD::ProcessAudio(SignalValue* value, TidewellFrame* frame)
{
    if (frame == nullptr)
        return frame;
    FollowNotesWithBendLimit(*frame, noteFrame, kBendLimit, noteIds, false);

    // Runs backwards because EraseEntry moves the later entries down; a forward loop would skip
    // the one after each erased entry. Doing this first makes the voices available to this block's
    // new notes.
    for (int i = entryCount - 1; i >= 0; --i)
    {
        const VoiceEntry& e = entries[static_cast<std::size_t>(i)];
        if (e.released && e.level < kSilentLevel)
            EraseEntry(i);
    }

    endedIds.clear();
    // A note in the last block's frame but not in this one has ended. Its entry stays and fades
    // out until its level falls below kSilentLevel.
    CollectMissingNoteIds(noteFrame, previousFrame, endedIds);
    for (std::int32_t id : endedIds)
        for (int i = 0; i < entryCount; ++i)
            if (entries[static_cast<std::size_t>(i)].noteId == id)
                entries[static_cast<std::size_t>(i)].released = true;

    const int notes = std::clamp(noteFrame.noteCount, 0, TidewellFrame::kMaxNotes);
    for (int k = 0; k < notes; ++k)
    {
        const NoteRecord& r = noteFrame.notes[k];
        // Finds the insertion point in the ascending ids: with 3, 5 and 9 playing, note 7 stops at
        // index 2. An equal id means the note already has its voice.
        int at = 0;
        while (at < entryCount && entries[static_cast<std::size_t>(at)].noteId < r.id)
            ++at;
        if (at < entryCount && entries[static_cast<std::size_t>(at)].noteId == r.id)
            continue;
        GeneratorVoice* voice = TakeVoice();
        // The note stays without an entry, so it asks again in the next block if it is still held.
        if (voice == nullptr)
            continue;
        // TakeVoice may have removed an entry before the insertion point.
        at = 0;
        // If the search gave index 2 and TakeVoice erased index 0, the right place is now index 1.
        while (at < entryCount && entries[static_cast<std::size_t>(at)].noteId < r.id)
            ++at;
        // Moves from the end so that no entry is overwritten before it is copied. Each entry holds
        // a voice of its own, so there are at most kPoolSize of them.
        for (int i = entryCount; i > at; --i)
            entries[static_cast<std::size_t>(i)] = entries[static_cast<std::size_t>(i - 1)];
        ++entryCount;
        VoiceEntry& e = entries[static_cast<std::size_t>(at)];
        e = VoiceEntry{};
        e.noteId = r.id;
        // Starting at the note's own pitch keeps the first block from gliding in from 0.
        e.pitch = r.pitchRing.Latest();
        e.voice = voice;
        voice->Start(r);
    }

    if (value != nullptr)
    {
        const int n = ClampSignalCount(value->count);
        StereoBlock* out = value->ToStereo();
        // The incoming signal is kept before the block is cleared, because the voices receive it
        // in Render.
        inputBlock = *out;
        std::fill(std::begin(out->left), std::end(out->left), 0.0f);
        std::fill(std::begin(out->right), std::end(out->right), 0.0f);
        if (n > 0 && sampleRate > 0.0)
        {
            const float beat = static_cast<float>(api.GetTransport().beatPosition);
            for (int i = 0; i < entryCount; ++i)
            {
                VoiceEntry& e = entries[static_cast<std::size_t>(i)];
                // A note that has left the frame is not found, and the null record sends RunVoice
                // down its release path.
                const int at = FindNoteWithId(noteFrame, e.noteId);
                const NoteRecord* r = at >= 0 ? &noteFrame.notes[at] : nullptr;
                if (r != nullptr && r->age == 1)
                {
                    // A new note runs its first block twice; the first run only settles the
                    // voice and is not heard.
                    const NoteRecord copy = *r;
                    // RunVoice clears its output at the start, so the second run replaces these
                    // samples, while the amount, the bend and the voice's own state carry over.
                    // The second run thus starts at the settled amount instead of ramping up from
                    // 0.
                    RunVoice(e, &copy, n, beat, voiceBlock);
                }
                RunVoice(e, r, n, beat, voiceBlock);
                for (int s = 0; s < n; ++s)
                {
                    out->left[s] += voiceBlock.left[s];
                    out->right[s] += voiceBlock.right[s];
                }
            }
        }
    }

    float strike = 0.0f;
    float level = 0.0f;
    float brightness = 0.0f;
    // Each meter shows the highest value among the held notes; fading ones do not count.
    for (int i = 0; i < entryCount; ++i)
    {
        const VoiceEntry& e = entries[static_cast<std::size_t>(i)];
        if (e.released)
            continue;
        strike = std::max(strike, e.strikeMeter);
        level = std::max(level, e.levelMeter);
        brightness = std::max(brightness, e.brightnessMeter);
    }
    meters[0].store(strike, std::memory_order_relaxed);
    meters[1].store(level, std::memory_order_relaxed);
    meters[2].store(brightness, std::memory_order_relaxed);
    meters[3].store(0.0f, std::memory_order_relaxed);

    // Stored last, because the search for ended notes above compares against the previous block.
    previousFrame = noteFrame;
    return &noteFrame;
}

void BaseMOD::RunVoice(VoiceEntry& e, const NoteRecord* r, int n, float beat, StereoBlock& out)
{
    out.count = n;
    std::fill(std::begin(out.left), std::end(out.left), 0.0f);
    std::fill(std::begin(out.right), std::end(out.right), 0.0f);
    if (e.voice == nullptr)
        return;
    const double sr = sampleRate;
    // Samples since the note began, taking the earlier blocks to be as long as this one: age 3
    // with n = 64 gives 128.
    const int offset = r != nullptr ? (r->age - 1) * n : 0;
    const double rel =
        audioRow != nullptr ? std::max(0.0f, ParameterSlot::Evaluate(&audioRow[kReleaseSlot], beat)) : 0.0;
    // The factor per sample that brings the level to one percent after rel * sr + 1 samples: rel =
    // 0.5 at 44100 takes 22051. The added 1 avoids a division by zero, and rel = 0 reaches one
    // percent in a single sample.
    const double q = std::exp(-kOnePercent / (rel * sr + 1.0));

    float strike = 0.0f;
    float pressure = 0.0f;
    float brightness = 0.0f;
    float glide = 0.0f;
    if (r != nullptr)
    {
        strike = SlotForNote(kStrikeSlot, *r, offset, beat);
        pressure = SlotForNote(kPressureSlot, *r, offset, beat);
        brightness = SlotForNote(kBrightnessSlot, *r, offset, beat);
        glide = SlotForNote(kGlideSlot, *r, offset, beat);
        e.voice->Update(*r, 0, 0, 0.0f, strike, pressure, brightness, glide);
        const float amp = SlotForNote(kAmpSlot, *r, offset, beat);
        // Straight ramps that arrive at the new amount and bend after n samples, which avoids a
        // jump at the block edge. The caller guarantees n > 0.
        e.amountStep = (amp - e.amount) / static_cast<float>(n);
        e.bendStep = (glide - e.bend) / static_cast<float>(n);
    }
    else
    {
        e.amountStep = 0.0f;
        e.bendStep = 0.0f;
    }

    // Pitch 69 gives 6.875 * 2^(72 / 12) = 440 cycles per second, divided by the rate. f0 is the
    // frequency at the block's start and f1 the one at its end.
    const double f0 = NoteCycles(e.pitch, sr);
    double f1 = f0;
    if (r != nullptr)
    {
        e.pitch = r->pitchRing.Latest();
        const double target = pressure;
        // The first block begins at its target; later ones ramp from where the last block ended.
        // From 0.2 to 0.6 with n = 4 the levels are 0.2, 0.3, 0.4 and 0.5, and the next block
        // starts at 0.6.
        const double start = r->age == 1 ? target : e.level;
        for (int i = 0; i < n; ++i)
            levelBuffer[i] = static_cast<float>(start + i * (target - start) / n);
        e.level = target;
        f1 = NoteCycles(e.pitch, sr);
        e.strikeMeter = strike;
    }
    else
        for (int i = 0; i < n; ++i)
        {
            e.level *= q;
            levelBuffer[i] = static_cast<float>(e.level);
        }
    e.levelMeter = static_cast<float>(e.level);

    const double p = e.pitch;
    double b = e.brightness;
    if (r != nullptr)
    {
        const double target = brightness;
        const double start = r->age == 1 ? target : e.brightness;
        for (int i = 0; i < n; ++i)
        {
            b = start + i * (target - start) / n;
            // Brightness moves the cutoff from the note's own pitch at 0 up to pitch 128 at 1:
            // pitch 60 with brightness 0.5 gives 94.
            cutoffBuffer[i] = static_cast<float>(NoteCycles(b * (128.0 - p) + p, sr));
        }
    }
    else
    {
        // After release the brightness falls in a straight line, by 0.5 over rel * sr + 1 samples,
        // and stops at 0, where the cutoff equals the note's pitch.
        const double fall = 0.5 / (rel * sr + 1.0);
        for (int i = 0; i < n; ++i)
        {
            b = std::max(0.0, b - fall);
            cutoffBuffer[i] = static_cast<float>(NoteCycles(b * (128.0 - p) + p, sr));
        }
    }
    e.brightness = b;
    e.brightnessMeter = static_cast<float>(b);

    // A constant ratio per sample makes the glide even in pitch: n multiplications take f0 to f1.
    const double glideRatio = f0 > 0.0 ? std::pow(f1 / f0, 1.0 / n) : 1.0;
    double x = f0;
    // The base is one semitone, so bend 0.5 leaves the pitch alone, 0 lowers it by a semitone and
    // 1 raises it by one.
    double bendFactor = std::pow(1.05946309436, 2.0 * e.bend - 1.0);
    for (int i = 0; i < n; ++i)
    {
        const StereoSample s = e.voice->GenerateSample(x * bendFactor, e.amount * 0.135f);
        if (!e.released)
        {
            // The power is only worked out again while the bend moves.
            if (e.bendStep != 0.0f)
            {
                e.bend += e.bendStep;
                bendFactor = std::pow(1.05946309436, 2.0 * e.bend - 1.0);
            }
            e.amount += e.amountStep;
        }
        out.left[i] = s.left * 0.2f;
        out.right[i] = s.right * 0.2f;
        x *= glideRatio;
    }
    e.voice->Render(r, inputBlock, out, levelBuffer, cutoffBuffer, n);
}

std::string BaseMOD::ReleaseText(float value)
{
    // Counts in tenths: 0.5 becomes 25 and reads "2.5s".
    const long d = std::lround(static_cast<double>(value) * 50.0);
    char text[32];
    std::snprintf(text, sizeof text, "%ld.%lds", d / 10, std::labs(d % 10));
    return text;
}

SpriteEntry BaseMOD::ControlRect(const SpriteEntry& area, int k)
{
    const HostSettings& skin = SkinOrDefaults(GetSkin());
    const bool narrow = skin.lockedStyle != 0;
    float w = 1.0f;
    if (!narrow)
    {
        // The column takes about one unit of the panel's width: a half of 2, a third of 3,
        // otherwise a quarter. Four rows of 0.22 from 0.11 end at 0.99; in the narrow layout four
        // of 0.2 from 0.2 end at 1.
        const float width = GetPanelStyle().width;
        w = width == 2.0f ? 0.5f : width == 3.0f ? 0.33f : 0.25f;
    }
    const float left = rightColumn ? 1.0f - w : 0.0f;
    const float top = narrow ? 0.2f : 0.11f;
    const float step = narrow ? 0.2f : 0.22f;
    return api.MakeSprite(left, top + step * static_cast<float>(k), w, step, narrow ? 0.0f : 1.0f, area);
}

void BaseMOD::DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input)
{
    TidewellModule::DrawPanel(area, mouse, input);
    if (editRow == nullptr)
        return;
    for (int k = 0; k < 4; ++k)
    {
        const int slot = kStrikeSlot + k;
        const SpriteEntry rect = ControlRect(area, k);
        if (HandleKnobDrag(api, rect, slot, editRow[slot], mouse) && (slot == kStrikeSlot || slot == kPressureSlot) &&
            editRow[slot].type == SlotType::Plain)
        {
            // A plain STRIKE or PRESSURE turned by hand follows the note from then on.
            editRow[slot] = ParameterSlot{};
            editRow[slot].type = slot == kStrikeSlot ? SlotType::Strike : SlotType::Pressure;
            editRow[slot].StoreValue(0.5f);
        }
        // The sprite's value is the meter, so the control moves with the sounding notes, while
        // DrawSlot paints the knob's own setting into the texture.
        if (SecretTexture* texture = slotTextures[slot])
            api.AddTextureSpriteIn(0.0f, Meter(k), rect, texture);
        api.RegisterSlotControl(0, slot, rect);
    }
}

void BaseMOD::DrawSlot(int index, SecretTexture* texture, bool highlighted)
{
    if (texture == nullptr || editRow == nullptr || index < 0 || index >= kDrawnSlots)
        return;
    static const char* const kLabels[] = {"", "", "STRIKE", "PRESSURE", "BRIGHTNESS", "GLIDE", "MORPH", "AMP"};
    const SkinRecord skin = ToSkinRecord(SkinOrDefaults(GetSkin()));
    if (index == kEnableSlot)
    {
        texture->PaintSocket(' ', false, highlighted ? 1 : 0, skin);
        return;
    }
    const float beat = static_cast<float>(publishedTransport.BeatClock());
    if (index == kReleaseSlot)
    {
        const float v = ParameterSlot::Evaluate(&editRow[index], beat);
        texture->PaintKnob(highlighted, skin, "RELEASE", ReleaseText(v).c_str(), 0, v);
        return;
    }
    // The table has eight entries, so a higher slot index gets an empty label instead of a read
    // past its end.
    const char* label = index < 8 ? kLabels[index] : "";
    if (editRow[index].type == SlotType::Cable)
        texture->PaintRoundToggle(highlighted, 0, skin, label);
    else
        texture->PaintKnob(highlighted, skin, label, nullptr, 0, editRow[index].a);
}

PanelStyle BaseMOD::GetPanelStyle()
{
    PanelStyle style;
    // ControlRect divides by this width, so a new value here needs a matching share there.
    style.width = SkinOrDefaults(GetSkin()).lockedStyle != 0 ? 2.0f : 3.0f;
    style.colour = 0xff000000;
    return style;
}

} // namespace ambrin
