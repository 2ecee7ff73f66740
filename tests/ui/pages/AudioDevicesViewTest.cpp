// The audio devices page over a provider of the test's own: start values, what APPLY sends,
// success and failure, and the page without a provider.
#include "ui/pages/AudioDevicesView.h"
#include "engine/api/AudioDeviceProvider.h"
#include "engine/api/InterfaceServices.h"
#include "render/SecretTexture.h"
#include "tests/ui/UiTestSupport.h"
#include "tests/ui/rack/RackTestSupport.h"
#include "ui/MainComponent.h"
#include "ui/core/InputSnapshot.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ambrin {

namespace {

using racktest::ProbePages;
using racktest::RackAPI;

// Holds the arguments of one ApplySetup call. The members stand in the order of that method's
// parameters, because the braced push_back fills them by position; reordering them could swap the
// two masks or the two names.
struct AppliedSetup
{
    std::string input;
    std::uint64_t inputMask;
    std::string output;
    std::uint64_t outputMask;
    std::int32_t bufferSize;
};

// Answers the page from public fields, so a test changes a field before it constructs the view and
// then sees other start values. ApplySetup opens nothing: it appends its arguments to applied and
// returns error.
class FakeProvider : public AudioDeviceProvider
{
public:
    void GetDeviceNames(bool input, std::vector<std::string>& out) override { out = input ? inputs : outputs; }
    std::string GetCurrentDeviceName(bool input) override { return input ? currentIn : currentOut; }
    std::uint64_t GetActiveInputChannels() override { return channels; }
    std::vector<std::string> GetInputChannelNames() override { return {}; }
    std::int32_t GetBufferSize() override { return buffer; }
    std::string ApplySetup(const std::string& in, std::uint64_t inMask, const std::string& out, std::uint64_t outMask,
                           std::int32_t size) override
    {
        applied.push_back({in, inMask, out, outMask, size});
        // An empty text stands for success and lets the page close; with a text set, Frame returns
        // true and the page shows it.
        return error;
    }

    std::vector<std::string> inputs{"Interface A", "Mic"};
    std::vector<std::string> outputs{"Interface A"};
    // "Mic" is the second input, so a start index of 2 on the wheel must come from looking the
    // name up and not from taking the first device.
    std::string currentIn = "Mic", currentOut = "Interface A";
    // One bit per channel, the lowest for channel 1, so 1 means that channel 1 alone is active.
    std::uint64_t channels = 1;
    std::int32_t buffer = 128;
    std::string error;
    std::vector<AppliedSetup> applied;
};

class AudioDevicesPage : public ::testing::Test
{
protected:
    AudioDevicesPage()
    {
        parent.w = 1000, parent.h = 800;
        auto owned = std::make_unique<FakeProvider>();
        // The raw pointer is taken before the move, since the interface owns the provider
        // afterwards. It is valid only until interface.deviceProvider is reset.
        provider = owned.get();
        interface.deviceProvider = std::move(owned);
    }
    bool Frame(View& view, InputSnapshot input = {}) { return view.Frame(parent, input, {}); }
    // Takes fractions of the page and runs them through SettingsPage::Place to get pixels, then
    // clicks the middle of the result, so cutting to whole pixels can't push the pointer off the
    // button.
    InputSnapshot Click(float fx, float fy, float fw, float fh) const
    {
        const SpriteEntry r = SettingsPage::Place(parent, fx, fy, fw, fh);
        InputSnapshot s;
        s.clicked = 1;
        s.x = static_cast<int>(r.x + r.w / 2), s.y = static_cast<int>(r.y + r.h / 2);
        return s;
    }
    // These fractions have to match where the page puts its APPLY button; otherwise the tests
    // click beside it.
    InputSnapshot Apply() const { return Click(0.4f, 0.7f, 0.2f, 0.1f); }

    RackAPI api;
    ProbePages pages{api};
    MainComponent main{api, nullptr, &pages};
    ambrin::test::FakeInterface interface;
    FakeProvider* provider = nullptr;
    SpriteEntry parent;
};

TEST_F(AudioDevicesPage, StartsOnTheProvidersDevicesAndSendsTheChoice)
{
    AudioDevicesView view(&api, &main, &interface);
    // Two device names plus the empty entry in front that stands for no device, which moves "Mic"
    // from 1 to 2.
    EXPECT_EQ(view.inputDevice.GetItemCount(), 3);
    EXPECT_EQ(view.inputDevice.GetItemName(0), "");
    EXPECT_EQ(view.inputDevice.GetCurrent(), 2);
    EXPECT_EQ(view.outputDevice.GetCurrent(), 1);
    EXPECT_EQ(view.inputChannel.GetItemName(view.inputChannel.chosen), "Channel 1 (default)");
    EXPECT_EQ(view.bufferSize.GetCurrent(), 0);

    view.inputDevice.Select(0); // no input device
    // False means the page is done: the provider returned no error.
    EXPECT_FALSE(Frame(view, Apply()));
    ASSERT_EQ(provider->applied.size(), 1u);
    const AppliedSetup& s = provider->applied[0];
    EXPECT_EQ(s.input, "");
    // The channel choice is sent even with no input device: channel 1 gives mask 1. The output
    // mask 3 is the first two channels.
    EXPECT_EQ(s.inputMask, 1u);
    EXPECT_EQ(s.output, "Interface A");
    EXPECT_EQ(s.outputMask, 3u);
    EXPECT_EQ(s.bufferSize, 128);
    EXPECT_TRUE(view.GetMessage()->IsEmpty());
}

TEST_F(AudioDevicesPage, ChannelSetsAndBufferSizesMapBothWays)
{
    struct Case
    {
        std::uint64_t active;
        // A mask has an entry if it is a single bit among the first sixteen or the pair 3. So
        // 0b101, two channels that aren't that pair, and 1 << 16, the seventeenth channel, both
        // start on "No Input!".
        const char* startsOn;
    } starts[] = {{0b101, "No Input!"}, {0, "No Input!"},        {1u << 15, "Channel 16"},
                  {3, "Channel 1+2"},   {1u << 16, "No Input!"}, {2, "Channel 2"}};
    for (const Case& c : starts)
    {
        provider->channels = c.active;
        AudioDevicesView view(&api, &main, &interface);
        EXPECT_EQ(view.inputChannel.GetItemName(view.inputChannel.chosen), c.startsOn) << c.active;
    }
    // Entry n from 1 to 16 maps to 1 << (n - 1), so 16 gives 32768. Entry 17 is the pair 1+2, and
    // 0 and 18 give an empty mask.
    EXPECT_EQ(AudioDevicesView::ChannelMask(16), 32768u);
    EXPECT_EQ(AudioDevicesView::ChannelMask(17), 3u);
    EXPECT_EQ(AudioDevicesView::ChannelMask(0), 0u);
    EXPECT_EQ(AudioDevicesView::ChannelMask(18), 0u);
    EXPECT_EQ(AudioDevicesView::ChannelName(19), "Channel 3 ... 8 (BOSS GP10)");
    EXPECT_EQ(AudioDevicesView::ChannelName(20), "Unknown configuration");

    // 512 is not among the wheel's sizes, so it starts on 256 while GetCurrent returns -1, as no
    // item matches the running size. APPLY then sends the chosen 256, not 512.
    provider->buffer = 512;
    AudioDevicesView slow(&api, &main, &interface);
    EXPECT_EQ(slow.bufferSize.GetItemName(slow.bufferSize.chosen), "256 (SLOWER)");
    EXPECT_EQ(slow.bufferSize.GetCurrent(), -1);
    slow.inputChannel.Select(16);
    EXPECT_FALSE(Frame(slow, Apply()));
    EXPECT_EQ(provider->applied.back().bufferSize, 256);
    EXPECT_EQ(provider->applied.back().inputMask, 32768u);

    // A provider running at 64 samples starts on 128's neighbour and shows no current item.
    provider->buffer = 64;
    AudioDevicesView fast(&api, &main, &interface);
    EXPECT_EQ(fast.bufferSize.chosen, 1);
    EXPECT_EQ(fast.bufferSize.GetCurrent(), -1);
}

TEST_F(AudioDevicesPage, AnErrorStaysOnThePage)
{
    provider->error = "Could not open the device";
    AudioDevicesView view(&api, &main, &interface);
    // True keeps the page open, because ApplySetup returned a text. The message carries the tip as
    // well as the provider's error.
    EXPECT_TRUE(Frame(view, Apply()));
    EXPECT_TRUE(view.GetMessage()->HasText("Could not open the device"));
    EXPECT_TRUE(view.GetMessage()->HasText(AudioDevicesView::kTip));
    // Above the wheels, clear of the buttons.
    const std::vector<SpriteEntry>& sprites = view.GetSprites();
    const auto shown = std::find_if(sprites.begin(), sprites.end(),
                                    [&](const SpriteEntry& e) { return e.texture == view.GetMessage(); });
    ASSERT_NE(shown, sprites.end());
    // On the 1000 x 800 page this is 0.05 and 0.1 for the corner, 0.9 of the width and 0.12 of the
    // height.
    EXPECT_FLOAT_EQ(shown->x, 50.0f);
    EXPECT_FLOAT_EQ(shown->y, 80.0f);
    EXPECT_FLOAT_EQ(shown->w, 900.0f);
    EXPECT_FLOAT_EQ(shown->h, 96.0f);
}

TEST_F(AudioDevicesPage, WithoutAProviderTheWheelsAreEmptyAndApplyDoesNothing)
{
    // This destroys the provider, so the fixture's provider pointer must not be used from here on.
    // It has to happen before the view is made, which reads its start values in the constructor.
    interface.deviceProvider.reset();
    AudioDevicesView view(&api, &main, &interface);
    EXPECT_EQ(view.inputDevice.GetItemCount(), 0);
    EXPECT_EQ(view.outputDevice.GetItemCount(), 0);
    EXPECT_EQ(view.inputDevice.GetCurrent(), -1);
    EXPECT_EQ(view.inputChannel.GetItemName(view.inputChannel.chosen), "Channel 1 (default)");
    EXPECT_EQ(view.bufferSize.chosen, 0);
    EXPECT_EQ(view.bufferSize.GetCurrent(), -1);
    // With nothing to apply to, the page stays open, while MORE OPTIONS still ends it without a
    // provider.
    EXPECT_TRUE(Frame(view, Apply()));
    EXPECT_FALSE(Frame(view, Click(0.7f, 0.67f, 0.2f, 0.1f))); // MORE OPTIONS
}

} // namespace

} // namespace ambrin
