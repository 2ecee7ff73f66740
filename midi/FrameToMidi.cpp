/*
 * Compares two frames and writes the MIDI bytes that carry a receiver from one to the other.
 * RenderFrameToMidi works in a fixed order: global knobs, ended notes, channels for new notes, the
 * messages of each held note, then a reset of controllers that nothing computed this time.
 * NoteChannelMap is the memory between calls: a note gets messages only while it has an entry,
 * which is made at age 1 and erased once the note has left the frame. Renderer carries the output,
 * cache and timing through these steps and encodes the bytes, while small helpers round slot
 * values to MIDI range.
 */
#include "midi/FrameToMidi.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace ambrin {

NoteChannelMap::NoteChannelMap() { endedIds.reserve(TidewellFrame::kMaxNotes); }

// Gives the index of the first entry whose id is not below the wanted one, or count when there is
// none, so a caller must compare the index with count before reading the entry. The binary search
// relies on the entries staying sorted by id.
int NoteChannelMap::LowerBound(std::int32_t id) const noexcept
{
    const auto it = std::lower_bound(begin(), end(), id, [](const Entry& e, std::int32_t key) { return e.id < key; });
    return static_cast<int>(it - begin());
}

const NoteChannelMap::Entry* NoteChannelMap::Find(std::int32_t id) const noexcept
{
    const int i = LowerBound(id);
    return i < count && entries[i].id == id ? &entries[i] : nullptr;
}

bool NoteChannelMap::HoldsChannel(std::int32_t channel) const noexcept
{
    return std::any_of(begin(), end(), [channel](const Entry& e) { return e.channel == channel; });
}

bool NoteChannelMap::Insert(std::int32_t id, std::int32_t channel, std::int32_t note) noexcept
{
    const int i = LowerBound(id);
    if (count == kCapacity || (i < count && entries[i].id == id))
        return false;
    // Opens a gap by moving the tail up one place, last entry first because the two ranges
    // overlap. With ids 3 and 7, inserting 5 gives i = 1 and moves 7 to index 2. The capacity test
    // above keeps the move inside the array.
    std::move_backward(entries.begin() + i, entries.begin() + count, entries.begin() + count + 1);
    entries[i] = {id, channel, note};
    ++count;
    return true;
}

bool NoteChannelMap::Erase(std::int32_t id) noexcept
{
    const int i = LowerBound(id);
    if (i == count || entries[i].id != id)
        return false;
    std::move(entries.begin() + i + 1, entries.begin() + count, entries.begin() + i);
    --count;
    return true;
}

int BendValue(double semitones, int bendRange) noexcept
{
    if (bendRange <= 0)
        return 8192;
    double x = semitones / bendRange;
    if (std::isnan(x))
        x = 0.0; // a damaged pitch bends nothing rather than fully down
    // Stopping just short of ±1 keeps the result within 1..16383. A full 1.0 would give 16384,
    // which needs a fifteenth bit and would be masked to a full downward bend when sent. One
    // semitone at a range of 2 gives x = 0.5 and 1.5 × 8192 = 12288.
    x = std::clamp(x, -0.9999, 0.9999);
    return static_cast<int>(std::floor((x + 1.0) * 0.5 * 16384.0 + 0.5));
}

namespace {

constexpr int kCentre = 8192;
constexpr int kFirstNoteChannel = 2;
constexpr int kLastNoteChannel = 9;
constexpr int kLastResetChannel = 9;
constexpr int kBrightnessController = 74;

int ClampChannel(int channel) noexcept { return std::clamp(channel, 1, 16); }

// floor(v × 127 + 0.5) within lo..hi; NaN counts as the lowest value.
int ScaledValue(float v, int lo, int hi) noexcept
{
    const double s = std::floor(static_cast<double>(v) * 127.0 + 0.5);
    // The negated comparison also catches NaN, which fails every ordered comparison and must not
    // reach the integer cast.
    if (!(s >= lo))
        return lo;
    return s > hi ? hi : static_cast<int>(s);
}

int ControllerValue(float v) noexcept { return ScaledValue(v, 0, 127); }
// The lower bound is 1 because a MIDI note-on with velocity 0 is read as a note-off.
int LevelValue(float v) noexcept { return ScaledValue(v, 1, 127); } // velocity, pressure

// Expects a strike already on the MIDI scale, unlike the 0..1 slot values above, so it only rounds
// and limits to 1..127: 99.6 becomes 100.
int StrikeVelocity(float strike) noexcept
{
    const double s = std::floor(static_cast<double>(strike) + 0.5);
    if (!(s >= 1.0))
        return 1;
    return s > 127.0 ? 127 : static_cast<int>(s);
}

bool KnobActive(const MidiKnob& k) noexcept { return k.slot != nullptr && k.number >= 1 && k.number <= 127; }

int ValidCount(const TidewellFrame& f) noexcept { return std::clamp<int>(f.noteCount, 0, TidewellFrame::kMaxNotes); }

int SampleOffset(const NoteRecord& r, int blockLength) noexcept
{
    // Multiplied in 64 bits and then limited, because the product of a long-held note's age and
    // the block length can exceed an int. Age 3 with blocks of 256 gives 512.
    const long long offset = (static_cast<long long>(r.age) - 1) * blockLength;
    return static_cast<int>(
        std::clamp<long long>(offset, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// The per-call context: everything the steps share.
class Renderer
{
public:
    Renderer(juce::MidiBuffer& out, ControllerCache* c, double rate, float t) noexcept
        : output(out), cache(c), sampleRate(static_cast<float>(rate)), time(t)
    {
    }

    void Send(int kind, int channel, int data1, int data2) noexcept
    {
        // Channels count from 1 here but from 0 in the status byte, so channel 2 with kind 0x90
        // gives 0x91. Masking the data bytes to 7 bits keeps them from being taken for status
        // bytes.
        const juce::uint8 bytes[3] = {static_cast<juce::uint8>(kind | (ClampChannel(channel) - 1)),
                                      static_cast<juce::uint8>(data1 & 0x7F), static_cast<juce::uint8>(data2 & 0x7F)};
        output.addEvent(bytes, kind == 0xD0 ? 2 : 3, 0);
    }

    void NoteOn(int c, int note, int velocity) noexcept { Send(0x90, c, note, velocity); }
    void NoteOff(int c, int note) noexcept { Send(0x80, c, note, 0); }
    void Controller(int c, int number, int value) noexcept { Send(0xB0, c, number, value); }
    void ChannelPressure(int c, int value) noexcept { Send(0xD0, c, value, 0); }
    void PolyPressure(int c, int note, int value) noexcept { Send(0xA0, c, note, value); }
    // Splits the 14-bit value with the low seven bits first, as MIDI orders them: 8192 goes out as
    // 0 and 64.
    void Bend(int c, int value) noexcept { Send(0xE0, c, value & 0x7F, value >> 7); }

    // A knob controller, through the cache when there is one.
    void Knob(int channel, int number, int value) noexcept
    {
        if (cache != nullptr)
        {
            const int cell = ClampChannel(channel);
            // Marked before the comparison below, so that a controller holding a steady value
            // still counts as computed and ResetUntouched leaves it alone.
            cache->Touched(number, cell) = 1;
            std::int32_t& last = cache->LastValue(number, cell);
            if (last == value)
                return;
            // Counts crossings of zero only: 0 to 64 adds one, 64 to 80 changes nothing, 80 to 0
            // takes one off. It must run before last is overwritten.
            if (Resettable(number, cell))
                cache->resettable += int(value > 0) - int(last > 0);
            last = value;
        }
        Controller(channel, number, value);
    }

    // The slot's value for a note; a failed evaluation reads as 0.
    float NoteValue(const MidiSlot& slot, const NoteRecord& r, int offset) const noexcept
    {
        float v = 0.0f;
        if (!slot.EvaluateForNote(r, offset, sampleRate, time, v))
            return 0.0f;
        return v;
    }

    float GlobalValue(const MidiSlot& slot) const noexcept { return slot.Evaluate(time); }

    static bool Resettable(int number, int channel) noexcept
    {
        return number >= 1 && number < ControllerCache::kControllers && channel <= kLastResetChannel;
    }

    // Sends 0 for controllers that were above 0 but were not computed in this call, for example a
    // per-note knob on a channel whose note has ended. Needs a cache, which the caller checks. The
    // early return skips the scan of 127 × 9 pairs when nothing is raised.
    void ResetUntouched() noexcept
    {
        if (cache->resettable == 0)
            return;
        for (int number = 1; number < ControllerCache::kControllers; ++number)
            for (int channel = 1; channel <= kLastResetChannel; ++channel)
            {
                std::int32_t& last = cache->LastValue(number, channel);
                if (last > 0 && cache->Touched(number, channel) == 0)
                {
                    last = 0;
                    --cache->resettable;
                    Controller(channel, number, 0);
                }
            }
    }

    juce::MidiBuffer& output;
    ControllerCache* const cache;
    const float sampleRate;
    const float time;
};

// Returns the lowest channel in 2..9 that no entry holds, or 0 when all eight are taken. Channel 1
// stays out of the search because the global knobs use it.
int FreeNoteChannel(const NoteChannelMap& map) noexcept
{
    for (int c = kFirstNoteChannel; c <= kLastNoteChannel; ++c)
        if (!map.HoldsChannel(c))
            return c;
    return 0;
}

} // namespace

void RenderFrameToMidi(const TidewellFrame& frame, const TidewellFrame& previous, NoteChannelMap& map, int bendRange,
                       int pressureMode, juce::MidiBuffer& output, double sampleRate, float time, bool mpe,
                       bool multiChannel, int legacyChannel, int blockLength, const MidiSlot* velocity,
                       const MidiSlot* pressure, const MidiSlot* brightness, const MidiSlot* pitch,
                       const MidiKnobs& knobs, ControllerCache* cache) noexcept
{
    Renderer out(output, cache, sampleRate, time);
    const bool perNoteChannels = mpe || multiChannel;
    const int noteCount = ValidCount(frame);

    if (cache != nullptr)
        std::fill(&cache->touched[0][0], &cache->touched[0][0] + sizeof cache->touched, 0);

    // Knobs whose slot has one value for every note go out once, on the global channel.
    const int globalChannel = perNoteChannels ? 1 : legacyChannel;
    // Stays false for inactive knobs too, so the note loop can test this flag alone before it
    // dereferences a slot.
    std::array<bool, 4> perNoteKnob{};
    for (std::size_t k = 0; k < knobs.size(); ++k)
    {
        if (!KnobActive(knobs[k]))
            continue;
        perNoteKnob[k] = knobs[k].slot->IsPerNoteModulated();
        if (!perNoteKnob[k])
            out.Knob(globalChannel, knobs[k].number, ControllerValue(out.GlobalValue(*knobs[k].slot)));
    }

    // Ended notes, before new ones, so that a note starting now can take a freed channel.
    if (!map.empty())
    {
        std::vector<std::int32_t>& ended = map.EndedScratch();
        ended.clear();
        CollectMissingNoteIds(frame, previous, ended);
        for (const std::int32_t id : ended)
        {
            const NoteChannelMap::Entry* e = map.Find(id);
            if (e == nullptr)
                continue;
            if (mpe && pressureMode == 1)
                out.ChannelPressure(e->channel, 0);
            // The bend returns to the centre so that the next note on this channel does not
            // inherit it. The note-off uses the number stored at the start, and both messages must
            // precede Erase, which moves other entries into the place e points to.
            out.Bend(e->channel, kCentre);
            out.NoteOff(e->channel, e->note);
            map.Erase(id);
        }
    }

    for (int i = 0; i < noteCount; ++i)
    {
        const NoteRecord& r = frame.notes[i];
        // Only age 1 can enter the map. A note that finds no free channel is therefore not tried
        // again at a later age, and without an entry it gets no messages.
        if (r.age != 1 || r.note < 0 || r.note > 127 || map.Find(r.id) != nullptr)
            continue;
        const int channel = perNoteChannels ? FreeNoteChannel(map) : legacyChannel;
        if (channel > 0)
            map.Insert(r.id, channel, r.note);
    }

    // With several notes on one channel no single bend fits them all: hold it at the centre.
    if (!perNoteChannels && bendRange > 0 && noteCount >= 2)
        for (int i = 0; i < noteCount; ++i)
            if (const NoteChannelMap::Entry* e = map.Find(frame.notes[i].id))
                out.Bend(e->channel, kCentre);

    const bool sendsPressure = pressure != nullptr && pressure->Type() != 255;
    const auto sendPressure = [&](const NoteRecord& r, int channel, int offset) {
        if (!sendsPressure)
            return;
        if (pressureMode == 2)
            out.PolyPressure(channel, r.note, LevelValue(out.NoteValue(*pressure, r, offset)));
        else if (pressureMode == 1)
        {
            // LevelValue never falls below 1, so this is where a new note's pressure is set to
            // zero before its first real value.
            if (r.age == 1)
                out.ChannelPressure(channel, 0);
            out.ChannelPressure(channel, LevelValue(out.NoteValue(*pressure, r, offset)));
        }
    };
    const bool sendsBrightness =
        mpe && brightness != nullptr && brightness->Type() != 255 && brightness->FirstValue() > 0.0f;
    const bool sendsBend = perNoteChannels || noteCount == 1;

    for (int i = 0; i < noteCount && !map.empty(); ++i)
    {
        const NoteRecord& r = frame.notes[i];
        const NoteChannelMap::Entry* e = map.Find(r.id);
        if (e == nullptr)
            continue;
        const int c = e->channel;
        const int offset = SampleOffset(r, blockLength);

        for (std::size_t k = 0; k < knobs.size(); ++k)
            if (perNoteKnob[k])
                out.Knob(c, knobs[k].number, ControllerValue(out.NoteValue(*knobs[k].slot, r, offset)));

        if (sendsBend)
        {
            // The distance in semitones from the note number to the latest pitch: 60.5 on note 60
            // gives 0.5. A pitch slot at 0.75 adds another 0.5, and the sum of 1.0 at a range of 2
            // is sent as 12288.
            float bend = r.pitchRing.Latest() - static_cast<float>(r.note);
            if (pitch != nullptr)
                bend += 2.0f * (out.NoteValue(*pitch, r, offset) - 0.5f);
            out.Bend(c, BendValue(bend, bendRange));
        }

        if (sendsBrightness)
            out.Controller(c, kBrightnessController, ControllerValue(out.NoteValue(*brightness, r, offset)));

        // In the MPE form pressure goes out before the note-on, like bend and brightness, so the
        // note starts with its expression in place. Otherwise it follows the note-on below, so
        // that polyphonic aftertouch reaches a note that has already started.
        if (mpe)
            sendPressure(r, c, offset);

        if (r.age == 1)
        {
            const int v =
                velocity != nullptr ? LevelValue(out.NoteValue(*velocity, r, offset)) : StrikeVelocity(r.startLevel);
            out.NoteOn(c, e->note, v);
        }

        if (!mpe)
            sendPressure(r, c, offset);
    }

    // Has to come last: before the note loop, per-note knobs would still look untouched and be
    // reset by mistake.
    if (cache != nullptr)
        out.ResetUntouched();
}

} // namespace ambrin
