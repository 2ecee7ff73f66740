// The microtonal tuning read by the audio thread, saved by the message thread and replaced by
// imports on the resource thread, all at once (also run under ThreadSanitizer and
// AddressSanitizer).

#include "modules/notes/MicrotonalTuning.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <thread>

namespace ambrin {

namespace {

// Two scales and two mappings to import in turn: either scale on either mapping gives middle C
// one of a few known pitches.
Tunings::Scale ScaleOf(const char* text)
{
    Tunings::Scale s;
    EXPECT_EQ(Tunings::ParseScaleText(text, s), "");
    return s;
}

const Tunings::Scale& Fifths()
{
    static const Tunings::Scale s = ScaleOf("! fifths\nfifths\n3\n!\n350.0\n702.0\n2/1\n");
    return s;
}

const Tunings::Scale& Quarter()
{
    static const Tunings::Scale s = ScaleOf("! quarter\nquarter tones\n24\n!\n50.0\n100.0\n150.0\n200.0\n250.0\n"
                                            "300.0\n350.0\n400.0\n450.0\n500.0\n550.0\n600.0\n650.0\n700.0\n"
                                            "750.0\n800.0\n850.0\n900.0\n950.0\n1000.0\n1050.0\n1100.0\n1150.0\n"
                                            "2/1\n");
    return s;
}

Tunings::KeyboardMapping MappingAt(double frequency)
{
    Tunings::KeyboardMapping m = Tunings::DefaultMapping();
    m.tuningFrequency = frequency;
    return m;
}

// A reader that loops as the audio thread would: every table it sees is whole.
class AudioReader
{
public:
    explicit AudioReader(const MicrotonalTuning& tuning)
        : thread([this, &tuning] {
              while (!stop.load())
              {
                  const MicrotonalTuning::Reader reader(tuning);
                  const MicrotonalTuning::KeyTable& t = reader.Table();
                  float sum = 0.0f;
                  for (int k = 0; k < 128; ++k)
                      sum += t.PitchOf(k) + static_cast<float>(t.NoteOf(k));
                  if (!std::isfinite(sum) || sum <= 0.0f)
                      broken.store(true);
                  reads.fetch_add(1);
              }
          })
    {
    }
    ~AudioReader() { Stop(); }
    void Stop()
    {
        stop.store(true);
        if (thread.joinable())
            thread.join();
    }

    std::atomic<bool> stop{false};
    std::atomic<bool> broken{false};
    std::atomic<long> reads{0};
    std::thread thread;
};

TEST(MicrotonalTuningTest, ImportsSavesAndTheAudioThreadShareTheTuningSafely)
{
    MicrotonalTuning tuning;
    AudioReader audio(tuning);
    std::atomic<bool> importing{true};
    std::atomic<bool> torn{false};
    std::thread saving([&] {
        // What SaveState reads: the scale and the mapping, each whole.
        while (importing.load())
        {
            const Tunings::Scale s = tuning.Scale();
            const Tunings::KeyboardMapping m = tuning.Mapping();
            if (s.tones.size() != static_cast<std::size_t>(s.count) || (s.count != 12 && s.count != 3 && s.count != 24))
                torn.store(true);
            const double f = m.tuningFrequency;
            if ((f != Tunings::DefaultMapping().tuningFrequency && f != 432.0 && f != 440.0) ||
                !(tuning.FrequencyOf(69) > 0.0))
                torn.store(true);
        }
    });
    for (int i = 0; i < 200; ++i)
    {
        ASSERT_EQ(tuning.AdoptScale(i % 2 == 0 ? Fifths() : Quarter()), "");
        ASSERT_EQ(tuning.AdoptMapping(MappingAt(i % 3 == 0 ? 432.0 : 440.0)), "");
    }
    importing.store(false);
    saving.join();
    audio.Stop();
    EXPECT_FALSE(torn.load());
    EXPECT_FALSE(audio.broken.load());
    EXPECT_GT(audio.reads.load(), 0);
}

// Each import used to keep the table it replaced until the module went: a patch that imports
// tunings over a long session grew without end.
TEST(MicrotonalTuningTest, AnImportFreesTheTableItReplacedOnceNoReaderHoldsIt)
{
    MicrotonalTuning tuning;
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(tuning.AdoptScale(i % 2 == 0 ? Fifths() : Quarter()), "");
    EXPECT_EQ(tuning.KeptTables(), 1u);

    {
        // With the audio thread reading throughout, a reader the scheduler holds up past the
        // grace wait only puts the freeing off to a later import.
        AudioReader audio(tuning);
        std::size_t most = 0;
        for (int i = 0; i < 100; ++i)
        {
            ASSERT_EQ(tuning.AdoptMapping(MappingAt(430.0 + i % 20)), "");
            most = std::max(most, tuning.KeptTables());
        }
        EXPECT_LT(most, 20u);
    }
    ASSERT_EQ(tuning.AdoptScale(Fifths()), "");
    EXPECT_EQ(tuning.KeptTables(), 1u);
}

// A reader that outlasts an import keeps its table whole (AddressSanitizer would see a freed
// one); the next import after it ends frees it.
TEST(MicrotonalTuningTest, ATableHeldByAReaderOutlivesTheImportThatReplacedIt)
{
    MicrotonalTuning tuning;
    const MicrotonalTuning::Reader held(tuning);
    const float before = held.Table().PitchOf(61);
    std::thread import([&] { EXPECT_EQ(tuning.AdoptScale(Quarter()), ""); });
    import.join();
    EXPECT_EQ(held.Table().PitchOf(61), before);
    EXPECT_EQ(tuning.KeptTables(), 2u);
    {
        const MicrotonalTuning::Reader fresh(tuning);
        EXPECT_NE(fresh.Table().PitchOf(61), before) << "a reader that starts after the import sees the new table";
    }
}

TEST(MicrotonalTuningTest, ARefusedImportChangesNothing)
{
    MicrotonalTuning tuning;
    ASSERT_EQ(tuning.AdoptScale(Fifths()), "");
    const float pitch = MicrotonalTuning::Reader(tuning).Table().PitchOf(64);
    Tunings::KeyboardMapping bad = Tunings::DefaultMapping();
    bad.count = 4;
    bad.keys = {0, 1, 2, 9};
    EXPECT_NE(tuning.AdoptMapping(bad), "");
    EXPECT_EQ(tuning.Scale().count, 3);
    EXPECT_EQ(tuning.Mapping().count, Tunings::DefaultMapping().count);
    EXPECT_EQ(MicrotonalTuning::Reader(tuning).Table().PitchOf(64), pitch);
    EXPECT_EQ(tuning.KeptTables(), 1u);
}

} // namespace

} // namespace ambrin
