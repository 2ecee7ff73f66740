// Every constructor the program's factory table registers, built by name as a patch load
// builds it, placed in a chain behind the default tracker and run through the real player
// across the moments where audio code tends to break: the first blocks after a load, a rate
// change, a smaller and a larger block than announced, a reload and every slot value in turn
// with no panel drawn. On the audio thread (here the test's thread, which runs the blocks)
// nothing allocates and nothing waits on a lock; the output stays finite and silence ends in
// exact silence or a decaying tail. Instruments play a note in tune at both rates and an
// 8-note chord below full scale, and every module's state text reads back to the same text.

#include "patches/loading/PatchWriter.h"
#include "tests/modules/instruments/SynthTestSupport.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestSupport.h"
#include "tests/system/RegisteredModules.h"
#include "tests/system/SystemRig.h"
#include "tools/signals/BowedPhrase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ambrin {

namespace {

using namespace ambrin::test;
using ambrin::signals::DemoPhrase;
using ambrin::signals::RenderBowedPhrase;

constexpr int kHost = kRegisteredModuleHost;
// The strike of the chord's notes: a firm one, well below the hardest.
constexpr float kChordStrike = 64.0f;

// What the blocks run so far did on the audio thread and what came out.
struct Tally
{
    std::int64_t allocations = 0;
    std::int64_t locks = 0;
    std::int64_t blocks = 0;
    std::int64_t nonFinite = 0;
    std::int64_t subnormals = 0;
    float peak = 0.0f;
};

class TableRig
{
public:
    explicit TableRig(std::string name) : typeName(std::move(name))
    {
        system.keepMidi = false;
        for (const int rate : {44100, 48000})
            bowed[rate] = RenderBowedPhrase(DemoPhrase(), rate);
        recorded.reserve(4 * 48000);
    }

    std::string Load(const std::string& entry) { return system.LoadPatchText(OneModulePatchText(entry)); }

    void Prepare(int rate, int block)
    {
        system.Prepare(rate, block);
        sampleRate = rate;
        cursor = 0;
    }

    // blocks blocks of size samples of the bowed phrase (silence past its end, or throughout
    // when silent), counted and inspected.
    Tally Run(int blocks, int size, bool silent = false)
    {
        static const std::vector<float> none;
        const std::vector<float>& x = silent ? none : bowed[sampleRate];
        Tally t;
        system.block = size;
        for (int b = 0; b < blocks; ++b)
        {
            const juce::ScopedNoDenormals noDenormals; // as the plug-in processor runs a block
            const AllocationCounter allocations;
            const BlockingLockCounter locks;
            system.RunBlock(x, cursor);
            t.allocations += allocations.count();
            t.locks += locks.count();
            ++t.blocks;
            cursor += static_cast<std::size_t>(size);
            if (fake != nullptr && fake->analyses != analyses)
            {
                analyses = fake->analyses;
                // Each analysis makes the reported notes one frame older.
                for (int i = 0; i < fake->frame.noteCount; ++i)
                    ++fake->frame.notes[i].age;
            }
            for (int i = 0; i < size; ++i)
                for (const float v : {system.output.left[i], system.output.right[i]})
                {
                    if (!std::isfinite(v))
                        ++t.nonFinite;
                    else if (std::fpclassify(v) == FP_SUBNORMAL)
                        ++t.subnormals;
                    else
                        t.peak = std::max(t.peak, std::abs(v));
                }
            if (recorded.size() + static_cast<std::size_t>(size) <= recorded.capacity())
                recorded.insert(recorded.end(), system.output.left, system.output.left + size);
        }
        return t;
    }

    Tally RunSeconds(double seconds, int size, bool silent = false)
    {
        return Run(static_cast<int>(std::lround(seconds * sampleRate / size)), size, silent);
    }

    // The generated note frame in place of the default tracker's.
    void Notes(const std::vector<Recognised>& notes)
    {
        if (fake == nullptr)
        {
            fake = std::make_shared<FakeTracker>(0);
            fake->keepSamples = false;
            system.player->SetProcessor(1, fake);
        }
        WriteRecognisedFrame(fake->frame, notes);
    }

    // The host holding the module: the entry's, or the one a fixed module or a tracker takes,
    // found by the name its row gives its processor.
    int Host()
    {
        if (system.player->processorTable[kHost].Get() != nullptr)
            return kHost;
        const BuiltInRow* row = FindBuiltInRow(juce::String(typeName));
        const juce::String name = row != nullptr ? juce::String(row->processorName) : juce::String(typeName);
        for (int host = 2; host < TidewellPlayer::kTableSize; ++host)
            if (const auto p = system.player->processorTable[host].Get(); p != nullptr && p->GetName() == name)
                return host;
        if (const auto p = system.player->processorTable[1].Get(); p != nullptr && p != fake && p->GetName() == name)
            return 1;
        return kHost;
    }
    ParameterSlot* Row() { return system.api.GetEditRow(Host()); }
    void Publish() { system.api.PublishGrid(); }
    std::shared_ptr<Processor2> Module() { return system.player->processorTable[Host()].Get(); }

    std::string typeName;
    SystemRig system;
    std::map<int, std::vector<float>> bowed;
    int sampleRate = 44100;
    std::size_t cursor = 0;
    std::shared_ptr<FakeTracker> fake;
    int analyses = 0;
    std::vector<float> recorded;
};

std::string Describe(const Tally& t)
{
    return std::to_string(t.blocks) + " blocks: " + std::to_string(t.allocations) + " heap calls, " +
           std::to_string(t.locks) + " blocking locks, " + std::to_string(t.nonFinite) + " non-finite samples";
}

// Faults the table found and left open for a decision: the check named skips with its figure
// in place of failing, and fails once the fault no longer shows, so the entry goes with the
// fault.
struct KnownFault
{
    const char* typeName;
    const char* check; // "heap" or "chord"
};
constexpr KnownFault kKnownFaults[] = {{"", ""}}; // none open

bool IsKnown(const std::string& typeName, const std::string& check)
{
    return std::any_of(std::begin(kKnownFaults), std::end(kKnownFaults),
                       [&](const KnownFault& f) { return typeName == f.typeName && check == f.check; });
}

// The phase's expectations; a known heap fault is noted in known instead.
void ExpectClean(const Tally& t, const char* phase, const std::string& typeName = {}, std::string* known = nullptr)
{
    SCOPED_TRACE(phase);
    if (AllocationCounter::countingEnabled())
    {
        if (known != nullptr && IsKnown(typeName, "heap"))
        {
            if (t.allocations > 0 && known->empty())
                *known = std::string(phase) + ": " + Describe(t);
        }
        else
        {
            EXPECT_EQ(t.allocations, 0) << Describe(t);
        }
    }
    if (BlockingLockCounter::countingEnabled())
    {
        EXPECT_EQ(t.locks, 0) << Describe(t);
    }
    EXPECT_EQ(t.nonFinite, 0) << Describe(t);
}

// Skips with the known fault's figure, or fails when a listed fault no longer shows.
void EndWithKnown(const std::string& typeName, const char* check, const std::string& seen)
{
    if (!IsKnown(typeName, check))
        return;
    if (seen.empty())
        ADD_FAILURE() << "the known " << check << " fault of " << typeName << " no longer shows: remove its entry";
    else
        GTEST_SKIP() << "known " << check << " fault of " << typeName << ": " << seen;
}

class FactoryTable : public ::testing::TestWithParam<std::string>
{
protected:
    TemporaryFolder home;
    ScopedEnvironment data{"XDG_DATA_HOME", home.path().string()};
};

TEST_P(FactoryTable, EveryPhaseRunsWithoutHeapOrLockOnTheAudioThread)
{
    TableRig rig(GetParam());
    std::string known;
    rig.Prepare(44100, 256);
    ASSERT_EQ(rig.Load(DefaultEntry(rig.typeName)), "");
    ASSERT_NE(rig.Module(), nullptr);
    ExpectClean(rig.Run(20, 256), "first blocks at 44.1 kHz, 256 samples", rig.typeName, &known);

    rig.Prepare(48000, 128);
    ExpectClean(rig.Run(20, 128), "first blocks at 48 kHz, 128 samples", rig.typeName, &known);

    // Smaller than announced, then back; then larger than announced.
    ExpectClean(rig.Run(1, 64), "a block of 64", rig.typeName, &known);
    ExpectClean(rig.Run(20, 128), "back to 128", rig.typeName, &known);
    ExpectClean(rig.Run(20, 256), "blocks of 256 after 128 was announced", rig.typeName, &known);

    ASSERT_EQ(rig.Load(DefaultEntry(rig.typeName)), "");
    ExpectClean(rig.Run(20, 128), "first blocks after a reload", rig.typeName, &known);

    // Every plain slot through its range, each value for a few blocks: the modes and
    // selectors with no panel ever drawn. Each slot gets its value back afterwards.
    for (int slot = 0; slot < 16; ++slot)
    {
        if (rig.Row()[slot].type != SlotType::Plain)
            continue;
        const float kept = rig.Row()[slot].GetValueField();
        for (const float v : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f, kept})
        {
            rig.Row()[slot].StoreValue(v);
            rig.Publish();
            ExpectClean(rig.Run(4, 128), ("slot " + std::to_string(slot) + " at " + std::to_string(v)).c_str(),
                        rig.typeName, &known);
        }
    }

    // Silence in: exact silence or a decaying tail, and no subnormal numbers coming out.
    const Tally first = rig.RunSeconds(0.5, 128, true);
    rig.RunSeconds(4.0, 128, true);
    const Tally last = rig.RunSeconds(0.5, 128, true);
    ExpectClean(last, "silence", rig.typeName, &known);
    EXPECT_EQ(first.subnormals + last.subnormals, 0);
    if (last.peak > 0.0f)
    {
        EXPECT_LT(last.peak, 0.5f * first.peak) << "the last half second of silence in does not decay";
    }
    EndWithKnown(rig.typeName, "heap", known);
}

// The entry's state block, without its first line (the name the processor carries).
std::string StateOf(const std::string& entry) { return entry.substr(entry.find('\n') + 1); }

TEST_P(FactoryTable, TheStateTextReadsBackToTheSameText)
{
    TableRig rig(GetParam());
    rig.Prepare(48000, 128);
    ASSERT_EQ(rig.Load(DefaultEntry(rig.typeName)), "");
    rig.Run(20, 128);
    const std::string written = StateOf(WriteModuleEntry(kHost, rig.Module(), nullptr, 1));

    TableRig again(GetParam());
    again.Prepare(48000, 128);
    const std::string entry = DefaultEntry(again.typeName);
    ASSERT_EQ(again.Load(entry.substr(0, entry.find('\n') + 1) + written), "") << written;
    again.Run(20, 128);
    EXPECT_EQ(StateOf(WriteModuleEntry(kHost, again.Module(), nullptr, 1)), written);
}

// What takes a synthesiser's default program to one plain tone for the tuning check, by slot
// of its row or by parameter: the JX10's default program adds a fifth, filter sweeps and
// glide, the DX10's a modulator and vibrato. The chord plays at the defaults.
struct PlainTone
{
    const char* typeName;
    bool slot;
    int index;
    float value;
};
constexpr PlainTone kPlainTones[] = {
    {"mda JX10", true, 0, 0.0f},   {"mda JX10", true, 21, 0.0f}, {"mda JX10", true, 4, 0.0f},
    {"mda JX10", true, 5, 0.5f},   {"mda JX10", true, 22, 0.5f}, {"mda JX10", true, 23, 0.5f},
    {"mda JX10", true, 20, 0.5f},  {"mda DX10", false, 5, 0.0f}, {"mda DX10", false, 7, 0.0f},
    {"mda DX10", false, 10, 0.0f}, {"mda DX10", false, 14, 0.0f}};

// Sets the plain tone of the rig's module (plain) or puts its defaults back.
void SetPlainTone(TableRig& rig, bool plain, std::vector<float>& kept)
{
    std::size_t k = 0;
    for (const PlainTone& t : kPlainTones)
    {
        if (rig.typeName != t.typeName)
            continue;
        if (plain)
            kept.push_back(t.slot ? rig.Row()[t.index].GetValueField()
                                  : static_cast<float>(rig.Module()->GetParameter(t.index)));
        const float v = plain ? t.value : kept[k++];
        if (t.slot)
            rig.Row()[t.index].StoreValue(v);
        else
            rig.Module()->SetParameter(t.index, v);
    }
    rig.Publish();
}

// A module that sounds from a note frame alone is an instrument: its note sounds at its
// pitch at both rates, octave checked, and an 8-note chord at its default settings stays
// below full scale. A single note, a chord and a bend run without heap or lock.
TEST_P(FactoryTable, AnInstrumentPlaysInTuneAndItsChordsBelowFullScale)
{
    TableRig rig(GetParam());
    rig.Prepare(44100, 256);
    ASSERT_EQ(rig.Load(DefaultEntry(rig.typeName)), "");
    rig.Run(4, 256, true);
    rig.Notes({{9001, 60.0f, 100.0f}});
    rig.recorded.clear();
    const Tally probe = rig.RunSeconds(0.6, 256, true);
    ExpectClean(probe, "a single note");
    if (probe.peak < 1e-3f)
        GTEST_SKIP() << rig.typeName << " makes no sound from notes";
    std::vector<float> defaults;
    SetPlainTone(rig, true, defaults);

    for (const auto& [rate, block] : {std::pair{44100, 256}, std::pair{48000, 128}})
    {
        SCOPED_TRACE(std::to_string(rate) + " Hz");
        rig.Prepare(rate, block);
        rig.Notes({});
        rig.RunSeconds(0.5, block, true);
        rig.Notes({{9002 + rate, 60.0f, 100.0f}});
        rig.recorded.clear();
        ExpectClean(rig.RunSeconds(1.0, block, true), "a single note");
        const int onset = FirstSoundingSample(rig.recorded);
        ASSERT_GE(onset, 0);
        const double nominal = NoteFrequency(60.0);
        const double f = MeasureFrequency(rig.recorded, rate, onset + rate * 35 / 100, nominal);
        EXPECT_NEAR(Cents(f, nominal), 0.0, 5.0) << f << " Hz";

        rig.Notes({{9003 + rate, 60.0f, 100.0f}, {9004 + rate, 64.0f, 100.0f}, {9005 + rate, 67.0f, 100.0f}});
        ExpectClean(rig.RunSeconds(0.3, block, true), "a three-note chord");
        rig.Notes({{9003 + rate, 62.0f, 100.0f}, {9004 + rate, 64.0f, 100.0f}, {9005 + rate, 67.0f, 100.0f}});
        ExpectClean(rig.RunSeconds(0.3, block, true), "a note bent by two semitones");
    }

    SetPlainTone(rig, false, defaults);
    rig.Notes({});
    rig.RunSeconds(1.0, 128, true);
    std::vector<Recognised> chord;
    for (const float note : {48.0f, 52.0f, 55.0f, 60.0f, 64.0f, 67.0f, 72.0f, 76.0f})
        chord.push_back({static_cast<std::int32_t>(9100 + note), note, kChordStrike});
    rig.Notes(chord);
    const Tally loud = rig.RunSeconds(1.5, 128, true);
    ExpectClean(loud, "an 8-note chord");
    const std::string peak = "the chord peaks at " + std::to_string(20.0 * std::log10(loud.peak)) + " dBFS";
    if (IsKnown(rig.typeName, "chord"))
        EndWithKnown(rig.typeName, "chord", loud.peak >= 1.0f ? peak : std::string());
    else
        EXPECT_LT(loud.peak, 1.0f) << peak;
}

std::string CaseName(const ::testing::TestParamInfo<std::string>& info)
{
    std::string name;
    for (const char c : info.param)
        if (std::isalnum(static_cast<unsigned char>(c)))
            name += c;
    return name;
}

INSTANTIATE_TEST_SUITE_P(Registered, FactoryTable, ::testing::ValuesIn(RegisteredTypeNames()), CaseName);

} // namespace

} // namespace ambrin
