// The note filters and the chromatic module as the program's factory builds them: their
// processor names, and frame work without allocation, also when every note of a full frame
// starts and ends each frame.

#include "engine/core/LoadData.h"
#include "engine/modules/ModuleFactory.h"
#include "engine/modules/ModuleHostProcessor.h"
#include "engine/modules/TidewellModule.h"
#include "engine/player/TidewellEngine.h"
#include "shell/ModuleFactoryTable.h"
#include "tests/engine/ModuleTestSupport.h"
#include "tests/engine/NoteInputs.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace ambrin {

namespace {

using ambrin::test::FakeMainAPI;
using ambrin::test::NoteInputs;

constexpr int kHost = 9;

// Pairs the name a module is requested by with the name its processor reports. They differ for the
// aliases: asking for Note Filter gives a processor called Pitch Filter.
struct Built
{
    const char* typeName;
    const char* processorName;
};
constexpr Built kModules[] = {{"Strike Filter", "Strike Filter"},
                              {"Pitch Filter", "Pitch Filter"},
                              {"Note Filter", "Pitch Filter"},
                              {"Scale Filter", "Scale Filter"},
                              {"Bass Filter", "Bass Filter"},
                              {"Chromatic", "Chromatic"},
                              {"Transpose", "Transposer"},
                              {"Transposer", "Transposer"},
                              {"Vibrato", "Vibrato"},
                              {"Sustain", "Sustainer"},
                              {"Sustainer", "Sustainer"},
                              {"Freeze", "Freeze"},
                              {"XY Pad", "XY Pad"}};

class NoteModulesTest : public ::testing::Test
{
protected:
    // Builds the module, then publishes the grid and copies the pending one before handing it out.
    // EXPECT_EQ doesn't end the test, so a failed build still returns and callers check for null
    // themselves.
    std::unique_ptr<Processor2> Create(const char* typeName)
    {
        juce::PluginDescription d;
        d.fileOrIdentifier = typeName;
        juce::String error;
        auto p = CreateModule(*table, api, engine, d, state, kHost, error);
        EXPECT_EQ(error, "") << typeName;
        api.grid.PublishGrid();
        api.grid.CopyPendingGrid();
        return p;
    }

    // A frame of count notes that all start now, the previous frame's notes all gone.
    void StartAll(int count, int frame)
    {
        in.frame.noteCount = 0;
        // Since 7 and 64 share no factor, 64 notes land on 64 different pitches, from 30.3 to
        // 93.3, and frame shifts which note gets which.
        for (int i = 0; i < count; ++i)
            in.Start(nextId++, 30.0f + static_cast<float>((i * 7 + frame) % 64) + 0.3f,
                     5.0f + static_cast<float>((i * 13 + frame) % 120));
    }

    FakeMainAPI api;
    TidewellEngine engine;
    LoadData state;
    std::shared_ptr<ModuleConstructors> table = MakeModuleFactoryTable();
    NoteInputs in;
    // Keeps counting across frames and modules, so a restarted note is not mistaken for the one
    // before it.
    std::int32_t nextId = 1;
};

TEST_F(NoteModulesTest, TheProgramsTableBuildsEachUnderItsProcessorName)
{
    for (const Built& b : kModules)
    {
        auto p = Create(b.typeName);
        ASSERT_NE(p, nullptr) << b.typeName;
        EXPECT_EQ(p->GetName(), b.processorName);
        // The factory hands back the general processor type; the cast proves that a
        // ModuleHostProcessor wraps the module.
        auto* host = dynamic_cast<ModuleHostProcessor*>(p.get());
        ASSERT_NE(host, nullptr);
        ASSERT_NE(host->module, nullptr);
        EXPECT_EQ(host->module->kind, 2);
    }
}

TEST_F(NoteModulesTest, FrameWorkAllocatesNothingWithSixtyFourNotesChurningOrEightHeld)
{
    // Sized before a counter exists, so this allocation stays out of the count.
    in.frame.controllerChanges.resize(4);
    for (const Built& b : kModules)
    {
        SCOPED_TRACE(b.typeName);
        auto p = Create(b.typeName);
        ASSERT_NE(p, nullptr);
        StartAll(64, 0);
        // One full frame runs uncounted, so that anything set up on first use is not held against
        // the frames that follow.
        p->ProcessFrame(&in.frame);

        // Counts until the end of this pass, the input helpers' own work included, so StartAll,
        // Next and Move must not allocate either.
        ambrin::test::AllocationCounter counter;
        for (int frame = 1; frame <= 200; ++frame)
        {
            StartAll(64, frame);
            p->ProcessFrame(&in.frame);
        }
        StartAll(8, 0);
        for (int frame = 0; frame < 200; ++frame)
        {
            p->ProcessFrame(&in.frame);
            in.Next();
            for (int i = 0; i < in.frame.noteCount; ++i)
            {
                const NoteRecord& n = in.frame.notes[i];
                // The offset cycles through -0.4, 0 and 0.4 semitones around the note number: the
                // eight notes keep moving but stay within half a semitone of it.
                in.Move(n.id, static_cast<float>(n.note) + 0.4f * static_cast<float>((frame + i) % 3 - 1), 40.0f);
            }
        }
        EXPECT_EQ(counter.count(), 0);
    }
}

} // namespace

} // namespace ambrin
