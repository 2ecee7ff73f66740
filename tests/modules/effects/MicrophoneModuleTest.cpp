/*
 * Checks a module that replaces the audio of its chain with one channel of the player's input,
 * scaled by a gain knob. The input is not passed as an argument: it is published for the length of
 * a block, and the module picks it up while processing. The selectors decide the device and
 * channel, while the switch and the gain come from the parameter grid, where an edit counts only
 * after it has been published and copied. The tests also cover the level meter, saving and
 * loading, and the list that a click on the panel opens.
 */
#include "modules/effects/MicrophoneModule.h"

#include "engine/core/BlockInput.h"
#include "engine/core/LoadData.h"
#include "engine/core/StateTextOutput.h"
#include "engine/grid/SlotStateText.h"
#include "engine/modules/SlotMachineSelectorView.h"
#include "formats/ByteBuffer.h"
#include "formats/Notation.h"
#include "tests/engine/ModuleTestSupport.h"
#include "tests/engine/RecordingViews.h"
#include "tests/modules/effects/EffectTestSupport.h"
#include "tests/support/AllocationCounter.h"
#include "ui/core/InputSnapshot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace ambrin {

namespace {

using namespace ambrin::test;

// Holds one microphone in a grid row of its own. The API and the empty load state are declared
// before the processor, which is built from them.
class MicrophoneModuleTest : public ::testing::Test
{
protected:
    static constexpr int kHost = 11;

    void Set(float on, float gain)
    {
        ParameterSlot* row = api.grid.GetEditRow(kHost);
        row[MicrophoneModule::kSwitchSlot].StoreValue(on);
        row[MicrophoneModule::kGainSlot].StoreValue(gain);
        // Storing the values changes only the edit row. Publishing and then copying the pending
        // grid brings them to the side that processing reads, and the copy returns true because a
        // grid was waiting.
        api.grid.PublishGrid();
        ASSERT_TRUE(api.grid.CopyPendingGrid());
    }
    // One block with input as the player's input; the chain hands the module chainLevel.
    std::vector<float> Run(const SignalValue& input, float chainLevel = 0.0f, bool stereoChain = false)
    {
        // The input stays published until this object leaves scope at the end of Run.
        const ScopedBlockInput published(&input);
        SignalValue value(input.count);
        if (stereoChain)
        {
            std::fill_n(value.ToStereo()->left, input.count, chainLevel);
            std::fill_n(value.AsStereo()->right, input.count, chainLevel);
        }
        else
            std::fill_n(value.ToMono()->samples, input.count, chainLevel);
        TidewellFrame frame;
        EXPECT_EQ(processor.ProcessAudio(&value, &frame), &frame);
        // The module must turn a stereo chain into mono as well, or the samples returned below
        // could not be read.
        EXPECT_NE(value.AsMono(), nullptr) << "the module's audio is mono";
        return std::vector<float>(value.AsMono()->samples, value.AsMono()->samples + input.count);
    }
    static SignalValue Mono(const std::vector<float>& x)
    {
        SignalValue v(static_cast<int>(x.size()));
        std::copy(x.begin(), x.end(), v.ToMono()->samples);
        return v;
    }
    std::string Saved()
    {
        ByteBuffer buffer;
        StateTextOutput output{&buffer};
        EXPECT_TRUE(processor.SaveState(output, nullptr));
        return RenderStateText(buffer);
    }

    FakeMainAPI api;
    LoadData state;
    MicrophoneProcessor processor{api, kHost, state};
    MicrophoneModule& mic = *static_cast<MicrophoneModule*>(processor.module);
    const std::vector<float> sine = Sine(1000.0, 48000.0, 256, 1.0);
};

TEST_F(MicrophoneModuleTest, AFreshModuleHasNoDeviceAndIsSilent)
{
    EXPECT_EQ(processor.GetName(), "Microphone");
    EXPECT_EQ(mic.kind, 1);
    EXPECT_EQ(api.grid.GetEditRow(kHost)[1].a, 0.5f);
    EXPECT_EQ(api.grid.GetEditRow(kHost)[0].a, 1.0f) << "the fresh-slot value: on";
    EXPECT_FALSE(mic.IsBypassed());
    EXPECT_EQ(mic.deviceSelector.GetItemCount(), 2);
    EXPECT_EQ(mic.deviceSelector.GetItemName(0), "Select Audio Device");
    EXPECT_EQ(mic.deviceSelector.GetItemName(1), "Plug-in Input");
    // An index past the last item gives an empty name.
    EXPECT_EQ(mic.deviceSelector.GetItemName(2), "");
    EXPECT_EQ(mic.deviceSelector.GetCurrent(), 0);
    EXPECT_EQ(mic.channelSelector.GetItemCount(), 0);
    Set(1.0f, 0.5f);
    // The chain's 0.3 must vanish too: with no device chosen the module writes silence instead of
    // letting the audio through.
    for (float v : Run(Mono(sine), 0.3f))
        ASSERT_EQ(v, 0.0f);
    EXPECT_EQ(mic.level.load(), 0.0f);
    // Outside a block there is no input either.
    EXPECT_EQ(CurrentBlockInput(), nullptr);
}

TEST_F(MicrophoneModuleTest, ThePluginInputComesInWithAGainOfFourVSquared)
{
    mic.deviceSelector.Select(MicrophoneModule::kPluginInput);
    EXPECT_EQ(mic.deviceSelector.GetCurrent(), 1);
    // No block has run since the device was chosen, and the list already offers one channel.
    EXPECT_EQ(mic.channelSelector.GetItemCount(), 1);
    EXPECT_EQ(mic.channelSelector.GetItemName(0), "Channel 1");
    const std::vector<float> x = Sine(300.0, 44100.0, 128, 0.2);
    struct Case
    {
        float gain;
        float factor;
    };
    // The factor is 4 * v * v: 0.25 gives 4 * 0.0625 = 0.25. A knob value of 2.0 gives 4 and not
    // 16, so values above 1 count as 1.
    for (const Case c : {Case{0.5f, 1.0f}, Case{1.0f, 4.0f}, Case{0.0f, 0.0f}, Case{0.25f, 0.25f}, Case{2.0f, 4.0f}})
    {
        SCOPED_TRACE(c.gain);
        Set(1.0f, c.gain);
        const std::vector<float> y = Run(Mono(x));
        for (std::size_t i = 0; i < x.size(); ++i)
            ASSERT_FLOAT_EQ(y[i], x[i] * c.factor) << i;
    }
    // A full-scale sine reads about -3 dB, silence 0.
    Set(1.0f, 0.5f);
    Run(Mono(sine));
    // The meter has its own scale: the sine's RMS is near 0.707, yet the level reads 0.95.
    EXPECT_NEAR(mic.level.load(), 0.95f, 0.001f);
    Run(Mono(std::vector<float>(256)));
    EXPECT_EQ(mic.level.load(), 0.0f);
}

TEST_F(MicrophoneModuleTest, TheToggleOffBypassesAndSilences)
{
    mic.deviceSelector.Select(MicrophoneModule::kPluginInput);
    Set(0.0f, 0.5f);
    EXPECT_TRUE(mic.IsBypassed());
    // The block is processed although the module reports itself bypassed, and the chain's 0.7 is
    // still replaced by silence.
    for (float v : Run(Mono(sine), 0.7f))
        ASSERT_EQ(v, 0.0f);
    EXPECT_EQ(mic.level.load(), 0.0f);
}

TEST_F(MicrophoneModuleTest, ItReplacesAnInstrumentsAudioWithTheChosenChannel)
{
    mic.deviceSelector.Select(MicrophoneModule::kPluginInput);
    Set(1.0f, 0.75f); // 4 x 0.5625 = 2.25
    SignalValue input(256);
    StereoBlock* stereo = input.ToStereo();
    std::fill_n(stereo->left, 256, 0.1f);
    std::fill_n(stereo->right, 256, -0.2f);
    std::vector<float> y = Run(input, 0.9f, true);
    // The left channel gives 0.1 * 2.25 = 0.225, with nothing left of the chain's 0.9.
    EXPECT_FLOAT_EQ(y[0], 0.225f);
    EXPECT_FLOAT_EQ(y[255], 0.225f);
    // The channel list follows the input of the last block, which had two channels.
    EXPECT_EQ(mic.channelSelector.GetItemCount(), 2);
    EXPECT_EQ(mic.channelSelector.GetItemName(1), "Channel 2");
    // The choice counts from the next block on.
    mic.channelSelector.Select(1);
    EXPECT_EQ(mic.channelSelector.GetCurrent(), 1);
    y = Run(input, 0.9f, true);
    // The right channel gives -0.2 * 2.25 = -0.45.
    EXPECT_FLOAT_EQ(y[100], -0.45f);
    // A channel the input does not have gives silence.
    mic.channelSelector.Select(5);
    y = Run(input, 0.9f);
    EXPECT_EQ(y[100], 0.0f);
    // Back to no device.
    mic.channelSelector.Select(0);
    mic.deviceSelector.Select(0);
    EXPECT_EQ(mic.channelSelector.GetItemCount(), 0);
    EXPECT_EQ(Run(input, 0.9f)[7], 0.0f);
}

TEST_F(MicrophoneModuleTest, TheChoicesAndKnobsAreSavedAndOlderPatchesLoadAsBefore)
{
    mic.deviceSelector.Select(MicrophoneModule::kPluginInput);
    // No stereo block has been seen here, yet the choice of the second channel is kept and saved
    // as channel 1.
    mic.channelSelector.Select(1);
    Set(0.0f, 0.8f);
    const std::string saved = Saved();
    EXPECT_EQ(saved, "on : 0.00\ngain : 0.80\ndevice : \"Plug-in Input\"\nchannel : 1\n");
    // The three cases are a full state, a state naming an unknown device without knobs or channel,
    // and no state at all.
    for (const std::string& text :
         {"state : {\n" + saved + "}", std::string("state : {\ndevice : \"Some Card\"\n}"), std::string()})
    {
        SCOPED_TRACE(text);
        std::unique_ptr<NotationNode> tree = text.empty() ? nullptr : ParseNotationText(text);
        LoadData data;
        data.stateTree = tree.get();
        // Only the switch slot is reset. The gain slot still holds 0.8 from before, so the 0.5
        // expected in the last two cases must be written by the new module.
        api.grid.GetEditRow(kHost)[0] = ParameterSlot{}; // the row of a new module
        MicrophoneProcessor restored(api, kHost, data);
        auto& m = *static_cast<MicrophoneModule*>(restored.module);
        const bool full = text.find("Plug-in") != std::string::npos;
        const ParameterSlot* row = api.grid.GetEditRow(kHost);
        EXPECT_EQ(row[0].a, full ? 0.0f : 1.0f);
        EXPECT_EQ(row[1].a, full ? 0.8f : 0.5f);
        // An unknown device name falls back to device 0, which is no device.
        EXPECT_EQ(m.device.load(), full ? 1 : 0);
        EXPECT_EQ(m.selectedChannel.load(), full ? 1 : 0);
    }
}

TEST_F(MicrophoneModuleTest, BlocksAllocateNothing)
{
    mic.deviceSelector.Select(MicrophoneModule::kPluginInput);
    Set(1.0f, 0.6f);
    SignalValue input = Mono(sine);
    SignalValue value(256);
    // The value starts as stereo, so the first counted block includes the change to mono.
    value.ToStereo();
    TidewellFrame frame;
    const ScopedBlockInput published(&input);
    AllocationCounter counter;
    for (int i = 0; i < 100; ++i)
        processor.ProcessAudio(&value, &frame);
    EXPECT_EQ(counter.count(), 0);
    // A level above zero shows that the counted blocks carried the input and did not take a silent
    // path.
    EXPECT_GT(mic.level.load(), 0.0f);
}

TEST_F(MicrophoneModuleTest, AClickOnTheDeviceWheelOpensTheDeviceList)
{
    RecordingViews views;
    const SpriteEntry area{0, 0.0f, 0.0f, 200.0f, 600.0f};
    InputSnapshot none;
    // Painting without a click must not open a list.
    processor.Paint(area, none, {}, &views);
    EXPECT_TRUE(views.pushed.empty());

    InputSnapshot click;
    click.x = 100;
    click.y = static_cast<int>(600.0f * 0.17f); // inside the device wheel
    click.clicked = 1;
    processor.Paint(area, click, {}, &views);
    ASSERT_EQ(views.pushed.size(), 1u);
    auto* list = dynamic_cast<SlotMachineSelectorView*>(views.pushed[0]);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->selector, &mic.deviceSelector);
    // Painting uses up the request, so the next paint without a click opens no second list.
    EXPECT_FALSE(mic.listRequest);
    InputSnapshot later;
    processor.Paint(area, later, {}, &views);
    EXPECT_EQ(views.pushed.size(), 1u) << "one list per click";

    // Choosing an item in the list goes through its selector and sets the module's device
    // directly.
    list->ItemClicked(MicrophoneModule::kPluginInput, 0);
    EXPECT_EQ(mic.device.load(), MicrophoneModule::kPluginInput);
}

} // namespace

} // namespace ambrin
