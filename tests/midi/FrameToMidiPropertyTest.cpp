// Random note sequences through the renderer in every form and bend range: whatever the notes
// do, the receiver's view of them stays consistent.

#include "midi/FrameToMidi.h"

#include "tests/midi/MidiFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

namespace ambrin {

namespace {

using ambrin::test::FrameBuilder;
using ambrin::test::MidiCaller;
using ambrin::test::RenderSettings;
using ambrin::test::TestSlot;
using ambrin::test::Voice;

// Notes that start, bend, end and are re-struck, up to the frame's 64 records, with a few note
// numbers outside 0..127.
class NoteStorm
{
public:
    // One seed gives one sequence, so a failure can be repeated. The standard fixes the generator
    // but not the distributions, so another standard library may give other notes.
    explicit NoteStorm(unsigned seed) : random(seed) {}

    // Makes the next frame's notes from the last: each live one may end or be re-struck, the
    // others move in pitch and level, and new ones join. The notes are worked on as copies, and
    // live is replaced at the end.
    std::vector<Voice> Step()
    {
        std::vector<Voice> next;
        for (Voice v : live)
        {
            if (Chance(0.12))
                continue; // ended
            if (Chance(0.05))
            {
                v.id = Restruck(v.id);
                v.note = NoteNumber();
                // Goes up to 140, past the largest MIDI velocity of 127, so that the renderer's
                // upper limit is met too.
                v.strike = Uniform(0.0f, 140.0f);
            }
            v.pitch = static_cast<float>(v.note) + Bend();
            v.level = Uniform(0.0f, 1.0f);
            next.push_back(v);
        }
        const int room = TidewellFrame::kMaxNotes - static_cast<int>(next.size());
        // About one call in twenty fills all the room that is left, which takes the frame to its
        // full 64 notes; the other calls add at most three.
        const int starts = std::min(room, Chance(0.05) ? room : Int(0, 3));
        for (int i = 0; i < starts; ++i)
        {
            const std::int32_t note = NoteNumber();
            next.push_back(
                {Fresh(), note, static_cast<float>(note) + Bend(), Uniform(0.0f, 140.0f), Uniform(0.0f, 1.0f)});
        }
        // Mixes old and new notes, so the renderer cannot depend on a note keeping its place in
        // the frame.
        std::shuffle(next.begin(), next.end(), random);
        live = next;
        return live;
    }

    bool Chance(double p) { return std::uniform_real_distribution<double>(0.0, 1.0)(random) < p; }
    int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); }
    float Uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); }

private:
    std::int32_t NoteNumber()
    {
        if (Chance(0.04))
            return Chance(0.5) ? Int(-8, -1) : Int(128, 140);
        return Int(20, 110);
    }

    // Three notes in ten may bend by up to 70 semitones, the rest stay within half of one.
    float Bend() { return Chance(0.3) ? Uniform(-70.0f, 70.0f) : Uniform(-0.5f, 0.5f); }

    std::int32_t Fresh()
    {
        // The insert both tests and claims the id. Re-struck ids share this set, and ids of ended
        // notes stay in it, so none is given out twice.
        while (!used.insert(nextId).second)
            ++nextId;
        return nextId++;
    }

    // As a re-struck record does: the id moves on by 10000.
    std::int32_t Restruck(std::int32_t id)
    {
        std::int32_t next = id + 10000;
        // Note 7 becomes 10007 and, struck again, 20007; a number that is already taken is passed
        // over in further steps of 10000.
        while (!used.insert(next).second)
            next += 10000;
        return next;
    }

    std::mt19937 random;
    std::vector<Voice> live;
    std::set<std::int32_t> used;
    std::int32_t nextId = 1;
};

// What a receiver hears: the notes sounding on each channel.
class Receiver
{
public:
    Receiver(MidiForm form, int bendRange, int legacyChannel)
        : perNoteChannels(form != MidiForm::Legacy), range(bendRange), legacy(std::clamp(legacyChannel, 1, 16))
    {
    }

    // startable: the note numbers of the frame's new notes that may sound.
    void Hear(const juce::MidiBuffer& buffer, std::multiset<int> startable)
    {
        // Goes through the messages in buffer order, so a channel has to be released before it is
        // used again within the same block. Notes still in startable at the end are no failure,
        // since eight channels cannot carry 64 notes.
        for (const juce::MidiMessageMetadata m : buffer)
        {
            const int kind = m.data[0] & 0xF0;
            // The low four bits hold 0 to 15, and channels are counted from 1.
            const int channel = (m.data[0] & 0x0F) + 1;
            if (kind == 0x90)
            {
                const int note = m.data[1];
                ASSERT_GE(m.data[2], 1) << "a note on of velocity 0 is a note off";
                const auto it = startable.find(note);
                ASSERT_NE(it, startable.end()) << "note on " << note << " started by no new note";
                // Erases by iterator to use up a single entry. Erasing by value would drop every
                // new note of that number, and a second rightful note on would fail.
                startable.erase(it);
                if (perNoteChannels)
                {
                    // Channels 2 to 9 make eight, each with one note at a time, because a bend
                    // acts on its whole channel.
                    ASSERT_GE(channel, 2);
                    ASSERT_LE(channel, 9);
                    ASSERT_EQ(SoundingOn(channel), 0) << "channel " << channel << " already sounds";
                }
                else
                    ASSERT_EQ(channel, legacy);
                // A count rather than a flag: in the legacy form one channel may hold the same
                // note number more than once, and each needs its own note off.
                ++sounding[{channel, note}];
                ++noteOns;
            }
            else if (kind == 0x80)
            {
                const auto it = sounding.find({channel, int(m.data[1])});
                ASSERT_NE(it, sounding.end()) << "note off without note on";
                EXPECT_EQ(m.data[2], 0);
                if (--it->second == 0)
                    sounding.erase(it);
                ++noteOffs;
            }
            else if (kind == 0xE0)
            {
                // Two groups of seven bits, the low one first. The centre is 0 and 64, or 64 x 128
                // = 8192, the only value allowed when there is no bend range.
                const int value = m.data[1] | (m.data[2] << 7);
                if (range <= 0)
                    ASSERT_EQ(value, 8192);
                else
                {
                    // 1..16383 is every bend strictly inside ±range.
                    ASSERT_GE(value, 1);
                    ASSERT_LE(value, 16383);
                }
            }
        }
    }

    bool Silent() const { return sounding.empty(); }
    long NoteOns() const { return noteOns; }
    long NoteOffs() const { return noteOffs; }

private:
    int SoundingOn(int channel) const
    {
        int n = 0;
        for (const auto& [key, count] : sounding)
            n += key.first == channel ? count : 0;
        return n;
    }

    bool perNoteChannels;
    int range;
    int legacy;
    std::map<std::pair<int, int>, int> sounding; // (channel, note) → count
    long noteOns = 0;
    long noteOffs = 0;
};

// An age of 1 marks a note in its first frame. Numbers outside 0 to 127 are left out, so a note on
// made from one of them by clamping or wrapping has no entry to match unless a real new note
// shares it.
std::multiset<int> StartableNotes(const TidewellFrame& f)
{
    std::multiset<int> notes;
    for (int i = 0; i < f.noteCount; ++i)
        if (f.notes[i].age == 1 && f.notes[i].note >= 0 && f.notes[i].note <= 127)
            notes.insert(f.notes[i].note);
    return notes;
}

class RandomNotes : public ::testing::TestWithParam<MidiForm>
{};

TEST_P(RandomNotes, EveryNoteEndsOnceOnItsOwnChannelAndBendsStayInRange)
{
    constexpr int kCalls = 250;
    const MidiForm form = GetParam();
    for (const int range : kBendRanges)
        for (unsigned seed = 1; seed <= 3; ++seed)
        {
            SCOPED_TRACE("range " + std::to_string(range) + ", seed " + std::to_string(seed));
            // Mixes both numbers so that each pair has a storm of its own: seed 2 with a range of
            // 12 gives 15838 + 12 = 15850.
            NoteStorm storm(seed * 7919u + static_cast<unsigned>(range));

            // Slots and knobs vary with the seed; per-note ones read each note's level.
            TestSlot level = TestSlot::Fixed(0.0f);
            level.mode = TestSlot::PerNote::Level;
            // Copied after the mode is set, so it also reads the note's level.
            TestSlot perNoteLevel = level;
            perNoteLevel.perNote = true;
            TestSlot pitchSlot = TestSlot::Fixed(storm.Uniform(0.0f, 1.0f));
            TestSlot global = TestSlot::Fixed(storm.Uniform(0.0f, 1.0f));

            // The settings keep pointers to the slots above, which must stay in scope for all the
            // calls. A null pointer leaves that slot out.
            RenderSettings s;
            s.form = form;
            s.bendRange = range;
            s.pressureMode = storm.Int(0, 2);
            s.legacyChannel = storm.Int(1, 16);
            s.blockLength = 256;
            s.velocity = storm.Chance(0.5) ? &level : nullptr;
            s.pressure = storm.Chance(0.7) ? &level : nullptr;
            s.brightness = storm.Chance(0.5) ? &level : nullptr;
            s.pitch = storm.Chance(0.5) ? &pitchSlot : nullptr;
            for (auto& knob : s.knobs)
                knob = {storm.Int(0, 127), storm.Chance(0.5) ? &perNoteLevel : &global};
            s.useCache = storm.Chance(0.7);

            // Made anew for each seed and kept over all its calls, because notes, channels and
            // cached values carry over from one block to the next.
            MidiCaller caller;
            FrameBuilder frames;
            Receiver receiver(form, range, s.legacyChannel);
            int mostNotes = 0;
            for (int call = 0; call < kCalls; ++call)
            {
                const TidewellFrame& frame = frames.Next(storm.Step());
                mostNotes = std::max(mostNotes, frame.noteCount);
                receiver.Hear(caller.Render(frame, s), StartableNotes(frame));
                // A failed ASSERT inside Hear leaves only Hear, so the test has to ask for it here
                // or it would run on with a broken receiver.
                ASSERT_FALSE(HasFatalFailure()) << "call " << call;
                ASSERT_LE(caller.map.size(), form == MidiForm::Legacy ? 64 : 8);
                // The reset is skipped when the cache counts no value to reset: the count
                // must be the values' own.
                int resettable = 0;
                for (int number = 1; number < ControllerCache::kControllers; ++number)
                    for (int channel = 1; channel <= 9; ++channel)
                        resettable += caller.cache.LastValue(number, channel) > 0 ? 1 : 0;
                // Too low a count would skip a reset that is still due, and one too high would
                // cause needless resets. It is compared after each call so that drift shows where
                // it begins.
                ASSERT_EQ(caller.cache.resettable, resettable) << "call " << call;
            }
            // An empty frame ends whatever still sounds. With no startable notes passed, a note on
            // in this block fails as well.
            receiver.Hear(caller.Render(frames.Next({}), s), {});
            EXPECT_TRUE(receiver.Silent());
            EXPECT_TRUE(caller.map.empty());
            EXPECT_EQ(receiver.NoteOns(), receiver.NoteOffs());
            // Guards against an empty success: a renderer that sent nothing would pass the checks
            // above. The next line likewise proves that the storm did reach a full frame.
            EXPECT_GT(receiver.NoteOns(), 0);
            EXPECT_EQ(mostNotes, TidewellFrame::kMaxNotes);
        }
}

std::string FormName(const ::testing::TestParamInfo<MidiForm>& info)
{
    switch (info.param)
    {
    case MidiForm::Legacy: return "Legacy";
    case MidiForm::MultiChannel: return "MultiChannel";
    case MidiForm::Mpe: return "Mpe";
    }
    // Reached only by a value outside the enum. Names here must stay letters and digits, as
    // GoogleTest builds test names from them.
    return "Unknown";
}

INSTANTIATE_TEST_SUITE_P(EveryForm, RandomNotes,
                         ::testing::Values(MidiForm::Legacy, MidiForm::MultiChannel, MidiForm::Mpe), FormName);

} // namespace

} // namespace ambrin
