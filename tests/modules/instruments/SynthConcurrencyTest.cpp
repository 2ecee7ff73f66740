// Program and parameter changes from the panel's thread while the audio thread renders: every
// change reaches the engine whole, and once the queue is drained the engine's table equals
// the panel's. Also built under ThreadSanitizer.

#include "engine/core/LoadData.h"
#include "engine/core/StateTextOutput.h"
#include "formats/ByteBuffer.h"
#include "modules/instruments/BuiltInSynths.h"
#include "tests/modules/instruments/SynthTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace ambrin {

using namespace ambrin::test;

namespace {

// Whether the engine's programs and current index are the panel's.
template <class S>
bool EngineMatchesPanel(S& synth)
{
    return synth.edits.Read([&synth](const auto& table, int current) {
        return current == synth.engine.currentProgram &&
               std::memcmp(table, synth.engine.programs, sizeof synth.engine.programs) == 0;
    });
}

template <class S>
void RenderOneBlock(S& synth)
{
    SignalValue value(256);
    TidewellFrame frame;
    synth.ProcessAudio(&value, &frame);
}

template <class S>
void EditWhileRendering()
{
    S synth{LoadData{}};
    synth.SetSampleRate(48000, 256);
    std::atomic<bool> done{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        FrameScript script;
        SignalValue value(256);
        for (std::int32_t b = 1; !done.load(); ++b)
        {
            if (b % 4 == 0)
            {
                if (script.frame.noteCount >= 6)
                    script.End(script.frame.notes[0].id);
                script.Start(b, 48.0f + static_cast<float>(b % 24), 80.0f);
            }
            value.count = 256;
            synth.ProcessAudio(&value, &script.frame);
            script.Step();
            blocks.fetch_add(1);
        }
    });

    for (int i = 0; i < 4000 || blocks.load() < 20; ++i)
    {
        if (i % 17 == 0)
            synth.SetProgram((i / 17) % synth.GetNumPrograms());
        synth.SetParameter(i % synth.GetNumParameters(), (i % 101) / 100.0);
        EXPECT_FALSE(synth.GetParameterText(i % synth.GetNumParameters()).isEmpty());
        EXPECT_FALSE(synth.GetCurrentProgramName().isEmpty());
        if (i % 500 == 0)
        {
            ByteBuffer text;
            StateTextOutput output{&text};
            synth.SaveState(output, nullptr);
            juce::MemoryBlock chunk;
            synth.GetStateChunk(chunk);
            EXPECT_EQ(static_cast<int>(chunk.getSize()), S::kChunkSize);
        }
    }
    done.store(true);
    audio.join();

    RenderOneBlock(synth);
    EXPECT_TRUE(EngineMatchesPanel(synth));
}

TEST(SynthConcurrencyTest, PanelEditsWhileTheAudioThreadRenders)
{
    EditWhileRendering<DX10Synth>();
    EditWhileRendering<EPianoSynth>();
    EditWhileRendering<PianoSynth>();
}

// More changes than the ring holds, with no block in between: the next block takes the
// panel's whole table, so the engine still ends up with every change.
TEST(SynthConcurrencyTest, ChangesBeyondTheRingsCapacityAllArrive)
{
    DX10Synth synth{LoadData{}};
    for (int i = 0; i < 1000; ++i)
    {
        if (i % 40 == 0)
            synth.SetProgram((i / 40) % DX10::kPrograms);
        synth.SetParameter(i % DX10::kParameters, (i % 97) / 96.0);
    }
    EXPECT_TRUE(synth.edits.Resynchronising());
    EXPECT_FALSE(EngineMatchesPanel(synth));
    RenderOneBlock(synth);
    EXPECT_TRUE(EngineMatchesPanel(synth));
    EXPECT_FALSE(synth.edits.Resynchronising());
    EXPECT_EQ(synth.edits.Waiting(), 0);

    // Changes are queued again from here on.
    synth.SetParameter(3, 0.125);
    EXPECT_EQ(synth.edits.Waiting(), 1);
    RenderOneBlock(synth);
    EXPECT_EQ(synth.engine.programs[synth.engine.currentProgram].values[3], 0.125f);
}

} // namespace

} // namespace ambrin
