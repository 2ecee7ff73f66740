/*
 * Checks a convolution reverb whose impulse response is either generated from a 64-bit seed or
 * read from a sound file. ReverbRig builds the module on a fake host from state text or raw bytes,
 * prepares it, and offers Run, which sends one stereo block with an impulse at its first sample
 * and returns what comes out. With an impulse as input the output can be compared directly with
 * the response. A seed of 0 goes with a named file, and a module without an engine passes its
 * input dry.
 */
#include "modules/effects/ReverbModule.h"

#include "engine/core/LoadData.h"
#include "engine/core/SignalBlocks.h"
#include "engine/core/SignalValue.h"
#include "engine/core/StateTextOutput.h"
#include "engine/modules/ModuleHostProcessor.h"
#include "formats/ByteBuffer.h"
#include "formats/Notation.h"
#include "modules/effects/dsp/ReverbImpulseResponse.h"
#include "render/DrawCommandBuffer.h"
#include "render/SecretTexture.h"
#include "tests/engine/ModuleTestSupport.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace ambrin::test {
namespace {

class SettingsAPI : public FakeMainAPI
{
public:
    // Only the rate and block size are filled in; the other two outputs are left as the caller had
    // them.
    bool GetAudioSettings(int* sampleRate, int* blockSize, int*, int*) override
    {
        *sampleRate = rate;
        *blockSize = block;
        return true;
    }
    int rate = 44100;
    int block = 256;
};

struct ReverbRig
{
    explicit ReverbRig(int rate = 44100, int block = 256, const std::string& text = "", bool raw = false,
                       std::vector<std::uint8_t> bytes = {})
    {
        // Set before the module is built, so that whatever it asks of the host agrees with the
        // Prepare call at the end.
        api.rate = rate;
        api.block = block;
        processor = std::make_unique<ModuleHostProcessor>(&api, "Reverb", "Reverb", 6);
        LoadData data;
        if (!text.empty())
        {
            // The closing brace follows the text directly, so the callers end their last entry
            // with a newline.
            tree = ParseNotationText("state : {\n" + text + "}");
            data.stateTree = tree.get();
        }
        // raw is a flag of its own, so that it and not the length of bytes decides whether raw
        // state is passed.
        if (raw)
        {
            // The module is given a bare pointer, so the bytes are moved into a member that
            // outlives the constructor, as the parsed tree is.
            stored = std::move(bytes);
            data.rawState = stored.data();
            data.rawStateSize = static_cast<std::int32_t>(stored.size());
        }
        module = new ReverbModule(processor->api, data);
        processor->module = module;
        module->Prepare(0, rate, block);
    }

    std::string Saved()
    {
        ByteBuffer buffer;
        StateTextOutput output{&buffer};
        module->SaveState(output, nullptr);
        return RenderStateText(buffer);
    }
    // This reads the edit row, where loading puts its values, so no publishing is needed first.
    float Slot(int slot) { return api.grid.GetEditRow(6)[slot].a; }
    void SetDryWet(float v)
    {
        api.grid.GetEditRow(6)[ReverbModule::kDryWetSlot].StoreValue(v);
        // Publishing and copying bring the new mix to the audio side before the next Run.
        api.grid.PublishGrid();
        api.grid.CopyPendingGrid();
    }
    // One block of an impulse (left) through the module; returns left and right.
    std::pair<std::vector<float>, std::vector<float>> Run(int n, float left0, float right0 = 0.0f)
    {
        SignalValue value(n);
        StereoBlock* block = value.ToStereo();
        // Both channels are cleared, so the impulse is the only input and the rest of the output
        // is the reverb's own.
        std::fill(block->left, block->left + n, 0.0f);
        std::fill(block->right, block->right + n, 0.0f);
        block->left[0] = left0;
        block->right[0] = right0;
        module->ProcessAudio(&value, nullptr);
        // The block is fetched again, since the module was handed the whole value and not just
        // this pointer.
        block = value.AsStereo();
        return {std::vector<float>(block->left, block->left + n), std::vector<float>(block->right, block->right + n)};
    }

    SettingsAPI api;
    std::unique_ptr<ModuleHostProcessor> processor;
    ReverbModule* module = nullptr;
    std::unique_ptr<NotationNode> tree;
    std::vector<std::uint8_t> stored;
};

void WriteWav(const std::filesystem::path& path, int channels, int frames, double rate, float value)
{
    juce::File file(path.string());
    // A JUCE file stream opened on an existing file continues at its end, so an older file has to
    // go first.
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(new juce::FileOutputStream(file), rate, static_cast<unsigned>(channels), 32, {}, 0));
    ASSERT_NE(writer, nullptr);
    juce::AudioBuffer<float> b(channels, frames);
    b.clear();
    for (int c = 0; c < channels; ++c)
        b.setSample(c, 0, value);
    // Each channel holds a single impulse at frame 0. The file is complete once the writer is
    // destroyed on return.
    writer->writeFromAudioSampleBuffer(b, 0, frames);
}

} // namespace

TEST(ReverbModule, FreshModuleGeneratesTheDefaultSeed)
{
    ReverbRig rig;
    EXPECT_EQ(rig.module->Seed(), ReverbModule::kDefaultSeed);
    EXPECT_NE(rig.Saved().find("seed : 2751769258435193524\n"), std::string::npos) << rig.Saved();
    EXPECT_NE(rig.Saved().find("drywet : 0.50"), std::string::npos) << rig.Saved();
    EXPECT_NEAR(rig.Slot(2), 0.38f, 1e-6);
    EXPECT_NEAR(rig.Slot(3), 0.48f, 1e-6);
    EXPECT_NEAR(rig.Slot(4), 0.63f, 1e-6);
    ASSERT_NE(rig.module->Engine(), nullptr);
    // This is 38 × 512, in line with the seed of L = 1 used further down, whose response has 512
    // samples.
    EXPECT_EQ(rig.module->ImpulseResponse().getNumSamples(), 19456);
}

// Whatever block the host announces, a saved reverb keeps its response (the state is read,
// not dropped) and reverberates as it does at 256 samples; a block shorter than the one
// prepared is convolved too, not passed dry.
TEST(ReverbModule, AnyAnnouncedBlockKeepsTheSavedResponseAndReverberates)
{
    const std::string seed = "seed : 72057594037927936\n";
    ReverbRig announced512(44100, 512, seed);
    ASSERT_NE(announced512.module->Engine(), nullptr);
    EXPECT_NE(announced512.Saved().find(seed), std::string::npos) << announced512.Saved();
    ReverbRig reference(44100, 256, seed);
    // The module was prepared for 512 samples and gets 256, so the block that arrives, not the
    // announced one, sets how much is convolved.
    const auto [l, r] = announced512.Run(256, 0.7f);
    const auto [lr, rr] = reference.Run(256, 0.7f);
    // Without this the comparisons below could pass on dry audio alone, since two bypassed modules
    // agree as well.
    EXPECT_NE(lr[0], 0.7f); // wet at the default mix
    for (std::size_t i = 0; i < lr.size(); ++i)
    {
        ASSERT_NEAR(l[i], lr[i], 1e-6f) << i;
        ASSERT_NEAR(r[i], rr[i], 1e-6f) << i;
    }

    ReverbRig shorter(44100, 256, seed);
    const auto [ls, rs] = shorter.Run(128, 0.7f);
    for (std::size_t i = 0; i < ls.size(); ++i)
    {
        ASSERT_NEAR(ls[i], lr[i], 1e-6f) << i;
        ASSERT_NEAR(rs[i], rr[i], 1e-6f) << i;
    }
}

TEST(ReverbModule, DryWetMixesInputAndReverb)
{
    ReverbRig rig(44100, 256, "seed : 72057594037927936\n"); // L = 1, 512 samples
    ASSERT_NE(rig.module->Engine(), nullptr);
    const auto& ir = rig.module->ImpulseResponse();
    // The engine scales the response by this factor, so a wet impulse comes out as gain times the
    // response and not as the bare samples.
    const float gain = rig.module->Engine()->gain();

    rig.SetDryWet(0.0f);
    // The first block after the change is already fully dry, so the comparison can be exact.
    auto [dl, dr] = rig.Run(256, 1.0f);
    EXPECT_EQ(dl[0], 1.0f);
    EXPECT_EQ(dl[1], 0.0f);
    EXPECT_EQ(dr[0], 0.0f);

    ReverbRig wet(44100, 256, "seed : 72057594037927936\ndrywet : 1\n");
    // A full wet mix leaves the response alone, with left feeding left and right feeding right. It
    // starts at sample 0, so the convolution adds no delay. The expected values come from the
    // other rig, because the same seed gives the same response.
    auto [wl, wr] = wet.Run(256, 1.0f, 1.0f);
    for (int i = 0; i < 256; ++i)
    {
        ASSERT_NEAR(wl[static_cast<std::size_t>(i)], gain * ir.getSample(0, i), 1e-5) << i;
        ASSERT_NEAR(wr[static_cast<std::size_t>(i)], gain * ir.getSample(1, i), 1e-5) << i;
    }
}

TEST(ReverbModule, RestoresSeedFileAndDryWetFromState)
{
    ReverbRig longest(44100, 256, "seed : -1\n");
    // The text −1 is taken as a 64-bit pattern with all bits set. The response of 130,560 samples
    // is 255 × 512, and the knob in slot 2 stops at 1.
    EXPECT_EQ(longest.module->Seed(), ~0ULL);
    EXPECT_EQ(longest.module->ImpulseResponse().getNumSamples(), 130560);
    EXPECT_EQ(longest.Slot(2), 1.0f);

    TemporaryFolder folder;
    const auto path = folder.path() / "room.wav";
    WriteWav(path, 2, 1000, 44100, 0.5f);
    ReverbRig file(44100, 256, "file : \"" + path.string() + "\"\ndrywet : 0.30\n");
    EXPECT_EQ(file.module->FileName(), path.string());
    // A seed of 0 tells that the response comes from the file.
    EXPECT_EQ(file.module->Seed(), 0u);
    EXPECT_NEAR(file.Slot(0), 0.3f, 1e-6);
    ASSERT_NE(file.module->Engine(), nullptr);
    EXPECT_NE(file.Saved().find("file : \"" + path.string() + "\""), std::string::npos);

    // Knob positions survive file mode and come after the seed whatever the order.
    ReverbRig knobs(44100, 256, "roomsize : 0.20\nseed : 2751769258435193524\n");
    // On its own this seed sets slot 2 to 0.38. The stored 0.20 wins although it stands before the
    // seed, while slot 3, which has no entry, keeps the 0.48 of the seed.
    EXPECT_NEAR(knobs.Slot(2), 0.2f, 1e-6);
    EXPECT_NEAR(knobs.Slot(3), 0.48f, 1e-6);
    EXPECT_NE(knobs.Saved().find("roomsize : 0.20"), std::string::npos) << knobs.Saved();

    ReverbRig folderEntry(44100, 256, "file : \"" + folder.path().string() + "\"\n");
    EXPECT_EQ(folderEntry.module->Engine(), nullptr) << "a folder is no impulse response";
    auto [l, r] = folderEntry.Run(256, 0.25f);
    EXPECT_EQ(l[0], 0.25f) << "dry audio";
}

TEST(ReverbModule, LoadResourceAcceptsUnderThirtySeconds)
{
    TemporaryFolder folder;
    const auto shortOne = folder.path() / "short.wav";
    const auto longOne = folder.path() / "long.wav";
    // The limit is in seconds at the file's own rate. At 8000 Hz, 29.9 seconds are about 239,200
    // frames and 30 seconds are 240,000; at 44100 Hz both would last under six seconds.
    WriteWav(shortOne, 2, static_cast<int>(29.9 * 8000), 8000, 0.5f);
    WriteWav(longOne, 2, 30 * 8000, 8000, 0.5f);
    ReverbRig rig;
    // Exactly thirty seconds is already too long. The refused file is tried first, so the checks
    // that follow show that the seed and the empty name survive a failed load.
    EXPECT_EQ(rig.module->LoadResource(longOne.string()), "Can't load " + longOne.string() + " as impulse response");
    EXPECT_EQ(rig.module->Seed(), ReverbModule::kDefaultSeed);
    EXPECT_EQ(rig.module->FileName(), "");
    EXPECT_EQ(rig.module->LoadResource(shortOne.string()), "");
    EXPECT_EQ(rig.module->FileName(), shortOne.string());
    EXPECT_EQ(rig.module->Seed(), 0u);
    EXPECT_NEAR(rig.Slot(2), 0.38f, 1e-6) << "a file load leaves the knobs";
}

TEST(ReverbModule, BinaryStateIsBounded)
{
    // Three bytes cannot fill the eight of a seed. They are not used in part: the seed becomes 0,
    // not the default.
    ReverbRig shortSeed(44100, 256, "", true, {'e', 1, 2, 3});
    EXPECT_EQ(shortSeed.module->Seed(), 0u);
    // After the tag come eight seed bytes, lowest first, so the last of them, 0x01, becomes the
    // top byte of the seed. The four bytes of a float for the mix follow.
    std::vector<std::uint8_t> full = {'e', 0, 0, 0, 0, 0, 0x30, 0x30, 0x01};
    float w = 0.25f;
    std::uint8_t wb[4];
    std::memcpy(wb, &w, 4);
    full.insert(full.end(), wb, wb + 4);
    ReverbRig withSeed(44100, 256, "", true, full);
    EXPECT_EQ(withSeed.module->Seed(), 0x0130300000000000ULL);
    EXPECT_NEAR(withSeed.Slot(0), 0.25f, 1e-6);
    // An unknown tag is passed over and the module starts as a fresh one does.
    ReverbRig unknown(44100, 256, "", true, {'x'});
    EXPECT_EQ(unknown.module->Seed(), ReverbModule::kDefaultSeed);
    // The path is the rest of the bytes, with no terminator, so its length comes from the size of
    // the state. The name is kept even though no response could be loaded from it.
    ReverbRig path(44100, 256, "", true, {'d', '/', 'n', 'o'});
    EXPECT_EQ(path.module->FileName(), "/no");
    EXPECT_EQ(path.module->Engine(), nullptr);
}

TEST(ReverbModule, PictureIsOneSampleBarsCommand)
{
    ReverbRig rig;
    rig.module->DrawImpulseResponse();
    const DrawCommandBuffer& layer = rig.module->PictureTexture()->GetLayer(0);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(layer.data());
    // 5 bytes for the colour command, then 25 for one opcode, five floats and a count, so all
    // reads below stay inside the layer.
    ASSERT_GE(layer.length(), 5 + 25);
    // SetColour (opcode 5, 4 bytes), then the bars.
    EXPECT_EQ(bytes[5], 18);
    float box[5];
    // The floats start at offset 6, which is not aligned for them, so they are copied out. They
    // end at 26, where the count begins.
    std::memcpy(box, bytes + 6, sizeof(box));
    EXPECT_EQ(box[0], 0.05f);
    EXPECT_EQ(box[2], 0.9f);
    EXPECT_EQ(box[4], 0.02f);
    std::int32_t count = 0;
    std::memcpy(&count, bytes + 26, 4);
    EXPECT_EQ(count, 9999);
}

TEST(ReverbModule, ProcessingAllocatesNothing)
{
    ReverbRig rig;
    SignalValue value(256);
    value.ToStereo();
    AllocationCounter counter;
    // 100 blocks of 256 are 25,600 samples, more than the 19,456 of the default response, so its
    // whole length has been in use by the end.
    for (int b = 0; b < 100; ++b)
    {
        StereoBlock* block = value.ToStereo();
        block->left[0] = 1.0f;
        rig.module->ProcessAudio(&value, nullptr);
    }
    EXPECT_EQ(counter.count(), 0);
}

} // namespace ambrin::test
