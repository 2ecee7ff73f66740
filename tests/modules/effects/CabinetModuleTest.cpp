/*
 * Drives the convolver module inside its host processor, one 256-sample block at a time, and
 * checks its seeds, impulse response files, saved state, pictures, block sizes and heap use.
 * CabinetRig builds the module, optionally from state text, and prepares it at 48 kHz. A newly
 * loaded or random response first becomes a pending engine, which is taken over while audio blocks
 * run. Tests that change the response therefore call Adopt before they judge its sound or picture.
 * Sound is measured by sending an impulse through Run and reading the block that comes back.
 */
#include "modules/effects/CabinetModule.h"

#include "engine/core/LoadData.h"
#include "engine/core/SignalBlocks.h"
#include "engine/core/SignalValue.h"
#include "engine/core/StateTextOutput.h"
#include "engine/modules/ModuleHostProcessor.h"
#include "formats/ByteBuffer.h"
#include "formats/Notation.h"
#include "render/DrawCommandBuffer.h"
#include "render/SecretTexture.h"
#include "tests/engine/ModuleTestSupport.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestSupport.h"
#include "ui/core/InputSnapshot.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

namespace ambrin::test {
namespace {

struct CabinetRig
{
    // The text is placed between the braces of a state node, so it must end with a newline of its
    // own. The parsed tree is kept as a member because the load data holds just a raw pointer to
    // it.
    explicit CabinetRig(const std::string& text = "")
    {
        processor = std::make_unique<ModuleHostProcessor>(&api, "Cabinet", "Cabinet", 6);
        LoadData data;
        if (!text.empty())
        {
            tree = ParseNotationText("state : {\n" + text + "}");
            data.stateTree = tree.get();
        }
        module = new ConvolverModule(processor->api, data);
        processor->module = module;
        module->Prepare(0, 48000, 256);
    }
    std::string Saved()
    {
        ByteBuffer buffer;
        StateTextOutput output{&buffer};
        module->SaveState(output, nullptr);
        return RenderStateText(buffer);
    }
    // Runs blocks until the pending engine is adopted; returns the first block's output.
    std::pair<std::vector<float>, std::vector<float>> Run(float left0, float left1 = 0.0f)
    {
        // Exactly one block is processed per call; waiting for a pending engine is left to Adopt.
        // The result is copied into vectors because the signal value ends with this call.
        SignalValue value(256);
        StereoBlock* block = value.ToStereo();
        std::fill(block->left, block->left + 256, 0.0f);
        std::fill(block->right, block->right + 256, 0.0f);
        // Both arguments go to both channels, as samples 0 and 1 of the block.
        block->left[0] = block->right[0] = left0;
        block->left[1] = block->right[1] = left1;
        module->ProcessAudio(&value, nullptr);
        block = value.AsStereo();
        return {std::vector<float>(block->left, block->left + 256),
                std::vector<float>(block->right, block->right + 256)};
    }
    // Alternates silent blocks with 1 ms sleeps, since the engine needs time to be built and a
    // block to be taken over. It gives up quietly after 200 rounds, so a caller that depends on
    // the new engine has to notice through its own checks.
    void Adopt()
    {
        for (int i = 0; i < 200 && module->HasPendingEngine(); ++i)
        {
            Run(0.0f);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // Declared before the processor, which holds its address, and so destroyed after it.
    FakeMainAPI api;
    std::unique_ptr<ModuleHostProcessor> processor;
    ConvolverModule* module = nullptr;
    std::unique_ptr<NotationNode> tree;
};

// Writes a mono 32-bit WAV whose first values are the samples and whose remaining frames are zero.
// There must be no more samples than frames, or setSample would write outside the buffer.
void WriteWav(const std::filesystem::path& path, std::vector<float> samples, int frames, double rate)
{
    juce::File file(path.string());
    // A FileOutputStream opened on an existing file continues at its end, so an old file has to go
    // first.
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(new juce::FileOutputStream(file), rate, 1, 32, {}, 0));
    // In a helper, ASSERT leaves only the helper; the calling test carries on.
    ASSERT_NE(writer, nullptr);
    juce::AudioBuffer<float> b(1, frames);
    b.clear();
    for (std::size_t i = 0; i < samples.size(); ++i)
        b.setSample(0, static_cast<int>(i), samples[i]);
    writer->writeFromAudioSampleBuffer(b, 0, frames);
}

} // namespace

TEST(CabinetModule, FreshCabinetSavesItsDefaultSeed)
{
    CabinetRig rig;
    EXPECT_EQ(rig.Saved(), "seed : 7208130393260858084\n");
    // The first engine is there right after construction and Prepare, without Adopt.
    ASSERT_NE(rig.module->ActiveEngine(), nullptr);
    EXPECT_EQ(rig.module->ActiveEngine()->convolverCount(), 2u);
    auto [l, r] = rig.Run(1.0f);
    EXPECT_NE(l[1], 0.0f);
    EXPECT_EQ(l, r);
}

TEST(CabinetModule, LoadResourceChecksTheFile)
{
    TemporaryFolder folder;
    CabinetRig rig;
    const auto before = rig.Run(1.0f).first;
    // Two silent blocks let the tail of the impulse pass, so it does not leak into the later
    // measurement.
    rig.Run(0.0f);
    rig.Run(0.0f);
    // No such file was written, yet the answer concerns the format: the extension is judged before
    // the file is opened.
    EXPECT_EQ(rig.module->LoadResource((folder.path() / "ir.aif").string()), "Wrong IR file format");
    const auto truncated = folder.path() / "bad.WAV";
    {
        juce::File(truncated.string()).replaceWithText("RIFF\x10\x00\x00\x00WAVEfmt ");
    }
    // The upper-case extension is accepted, so this failure comes from reading the content.
    EXPECT_EQ(rig.module->LoadResource(truncated.string()), "Could not read IR file format");
    EXPECT_EQ(rig.module->FileName(), "") << "a failed load keeps the name";
    EXPECT_FALSE(rig.module->HasPendingEngine());
    const auto after = rig.Run(1.0f).first;
    for (std::size_t i = 0; i < after.size(); ++i)
        ASSERT_NEAR(after[i], before[i], 1e-5) << "sound unchanged at " << i;
    rig.Run(0.0f);
    rig.Run(0.0f);

    const auto good = folder.path() / "two.WAV";
    // 0.36 + 0.64 = 1, so scaling to unit energy leaves these samples as they are, and the file's
    // rate equals the prepared one.
    WriteWav(good, {0.6f, 0.8f}, 2, 48000);
    EXPECT_EQ(rig.module->LoadResource(good.string()), "");
    rig.Adopt();
    EXPECT_EQ(rig.module->Seed(), 0);
    // Settle the engine's state, then an impulse.
    rig.Run(0.0f);
    auto [l, r] = rig.Run(1.0f);
    // The factor is 0.91875, which makes the expected outputs 0.55125 and 0.735.
    const float g = 44100.0f / 48000.0f; // unit energy, played at 48 kHz
    EXPECT_NEAR(l[0], 0.6f * g, 1e-6);
    EXPECT_NEAR(l[1], 0.8f * g, 1e-6);
    EXPECT_NEAR(r[0], 0.6f * g, 1e-6);
    EXPECT_NEAR(r[1], 0.8f * g, 1e-6);
    EXPECT_NE(rig.Saved().find("file : \"" + good.string() + "\""), std::string::npos) << rig.Saved();

    CabinetRig restored("file : \"" + good.string() + "\"\n");
    EXPECT_EQ(restored.module->FileName(), good.string());
    EXPECT_EQ(restored.module->ImpulseResponseLength(), 2);

    const auto tenSeconds = folder.path() / "ten.wav";
    WriteWav(tenSeconds, {1.0f}, 10 * 8000, 8000);
    EXPECT_EQ(rig.module->LoadResource(tenSeconds.string()), "");
    // The file holds 80000 frames, ten seconds at 8 kHz, and is cut to the first five seconds,
    // 40000 frames.
    EXPECT_EQ(rig.module->ImpulseResponseLength(), 5 * 8000);
}

TEST(CabinetModule, ActionsGivePositiveSeedsAndPictures)
{
    CabinetRig rig;
    rig.module->RandomCabinet();
    rig.Adopt();
    EXPECT_GT(rig.module->Seed(), 0);
    rig.module->SetAsReference();
    EXPECT_EQ(rig.module->GetReferenceText(), std::to_string(rig.module->Seed()));

    const auto start = std::chrono::steady_clock::now();
    rig.module->SearchSimilarCabinet();
    // The search runs inside the call and holds its caller for at least a second.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_GT(rig.module->Seed(), 0);

    float spectrum[256] = {};
    spectrum[0] = 1.0f;
    rig.module->DrawCabinetSpectrum("CURRENT CABINET", rig.module->CurrentPicture(), spectrum);
    const DrawCommandBuffer& layer = rig.module->CurrentPicture()->GetLayer(0);
    EXPECT_TRUE(layer.FindText("CURRENT CABINET"));
}

// The pictures are drawn again only for a new seed or a new reference, not every frame.
TEST(CabinetModule, PicturesAreRedrawnOnlyForANewSeedOrReference)
{
    CabinetRig rig;
    const SpriteEntry area{0, 0.0f, 0.0f, 200.0f, 400.0f};
    const auto frame = [&] {
        InputSnapshot mouse;
        rig.module->DrawPanel(area, mouse, nullptr);
    };
    frame();
    // The first frame draws the picture, which gives the emptying below its meaning: from then on,
    // content can only come from a redraw.
    ASSERT_FALSE(rig.module->CurrentPicture()->IsEmpty());
    // Emptied behind the module's back, they stay empty while nothing changes.
    rig.module->CurrentPicture()->ClearLayers();
    rig.module->ReferencePicture()->ClearLayers();
    frame();
    frame();
    EXPECT_TRUE(rig.module->CurrentPicture()->IsEmpty());
    EXPECT_TRUE(rig.module->ReferencePicture()->IsEmpty());

    rig.module->RandomCabinet();
    rig.Adopt();
    frame();
    EXPECT_FALSE(rig.module->CurrentPicture()->IsEmpty()) << "a new seed";
    // The new seed leaves the reference alone, so its picture must not be drawn again.
    EXPECT_TRUE(rig.module->ReferencePicture()->IsEmpty());
    rig.module->SetAsReference();
    frame();
    EXPECT_FALSE(rig.module->ReferencePicture()->IsEmpty()) << "a new reference";
}

// A host that announced 128 samples and then sends 256: the engine prepared for 128 convolves
// the larger block at once, sample for sample as one prepared for 256, with no silence while
// anything is rebuilt and without heap on the audio thread.
TEST(CabinetModule, ABlockLargerThanPreparedIsConvolvedAtOnce)
{
    CabinetRig reference;
    reference.Adopt();
    CabinetRig grown;
    // Prepares the rig a second time, now for half the block size that Run sends.
    grown.module->Prepare(0, 48000, 128);
    grown.Adopt();
    {
        SignalValue value(256);
        value.ToStereo();
        // Counting starts after the stereo buffer exists, so only the first oversized block is
        // measured.
        const AllocationCounter counter;
        grown.module->ProcessAudio(&value, nullptr);
        EXPECT_EQ(counter.count(), 0);
    }
    // The impulse goes into the first block; the two silent ones compare the tail across block
    // borders.
    for (int b = 0; b < 3; ++b)
    {
        SCOPED_TRACE(b);
        const auto expected = reference.Run(b == 0 ? 1.0f : 0.0f);
        const auto got = grown.Run(b == 0 ? 1.0f : 0.0f);
        float peak = 0.0f;
        for (const float v : expected.first)
            peak = std::max(peak, std::abs(v));
        // The tolerance is relative to the peak, so a silent block would prove nothing and is
        // refused.
        ASSERT_GT(peak, 0.0f);
        for (std::size_t i = 0; i < got.first.size(); ++i)
        {
            ASSERT_NEAR(got.first[i], expected.first[i], 1e-4f * peak) << i;
            ASSERT_NEAR(got.second[i], expected.second[i], 1e-4f * peak) << i;
        }
    }
}

TEST(CabinetModule, ProcessingAllocatesNothing)
{
    CabinetRig rig;
    SignalValue value(256);
    value.ToStereo();
    AllocationCounter counter;
    for (int b = 0; b < 100; ++b)
        rig.module->ProcessAudio(&value, nullptr);
    EXPECT_EQ(counter.count(), 0);
}

} // namespace ambrin::test
