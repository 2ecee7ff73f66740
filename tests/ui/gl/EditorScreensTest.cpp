// The real editor of a real processor on a display of its own: what the user first sees.
#include "shell/Vl2AudioProcessor.h"
#include "shell/Vl2AudioProcessorEditor.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/gl/GLTestSupport.h"
#include "ui/RenderSwitchComponent.h"
#include "ui/pages/ConsoleView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

namespace {

using gltest::MessageThread;

// Brightest channel of a pixel.
int Level(const juce::Image& image, int x, int y)
{
    const juce::Colour c = image.getPixelAt(x, y);
    return std::max({c.getRed(), c.getGreen(), c.getBlue()});
}

// The brightest pixel of a column band over the whole height.
int BandMaximum(const juce::Image& image, int x0, int x1, int y0 = 0, int y1 = -1)
{
    int m = 0;
    for (int y = y0; y < (y1 < 0 ? image.getHeight() : y1); ++y)
        for (int x = x0; x < x1; ++x)
            m = std::max(m, Level(image, x, y));
    return m;
}

// The rightmost column of a row band holding a bright pixel; -1 for none.
int RightmostBright(const juce::Image& image, int y0, int y1, int threshold)
{
    for (int x = image.getWidth() - 1; x >= 0; --x)
        for (int y = y0; y < y1; ++y)
            if (Level(image, x, y) > threshold)
                return x;
    return -1;
}

class EditorScreens : public ::testing::Test
{
protected:
    static constexpr int kWidth = 800;
    static constexpr int kHeight = 500;

    void SetUp() override
    {
        std::string why;
        if (!gltest::CanOpenGLDisplay(why))
            GTEST_SKIP() << why;
        RenderSwitchComponent::StartupPatchQueued() = true; // no introduction patch to load
        MessageThread::Get().Run([this] {
            juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_VST3);
            processor = std::make_unique<Vl2AudioProcessor>("Ambrin", "3.0.0");
            juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
        });
    }

    void TearDown() override
    {
        MessageThread::Get().Run([this] {
            own.reset();
            window.reset();
            editor.reset();
            processor.reset();
        });
        RenderSwitchComponent::StartupPatchQueued() = false;
    }

    // The processor's own editor on the desktop.
    void OpenEditor()
    {
        MessageThread::Get().Run([this] {
            editor.reset(processor->createEditor());
            editor->setSize(kWidth, kHeight);
            editor->addToDesktop(0);
            editor->setVisible(true);
            content =
                dynamic_cast<RenderSwitchComponent*>(&static_cast<Vl2AudioProcessorEditor*>(editor.get())->Content());
        });
        ASSERT_NE(content, nullptr);
        server = dynamic_cast<GLServer*>(content->GetSpriteServer());
        ASSERT_NE(server, nullptr);
    }

    GLServer::FrameCapture CaptureWhen(const std::function<bool(const GLServer::FrameCapture&)>& condition,
                                       int count = 300)
    {
        for (int i = 0; i < count; ++i)
        {
            server->RequestCaptures(1, true);
            const std::vector<GLServer::FrameCapture> one = server->WaitForCaptures(20000);
            if (!one.empty() && condition(one[0]))
                return one[0];
        }
        ADD_FAILURE() << "no frame met the condition";
        return {};
    }

    void Keep(const juce::Image& image, const std::string& label) { gltest::KeepPicture(image, label, HasFailure()); }

    juce::MouseEvent Event(juce::Point<float> at)
    {
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                content, content, juce::Time::getCurrentTime(), at, juce::Time::getCurrentTime(), 1,
                                false);
    }

    std::filesystem::path Marker() const { return dataHome.path() / "Virelo" / "EULA" / "Ambrin" / "3.0.0.txt"; }

    ambrin::test::TemporaryFolder dataHome;
    ambrin::test::ScopedEnvironment environment{"XDG_DATA_HOME", dataHome.path().string()};
    std::unique_ptr<Vl2AudioProcessor> processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<juce::Component> window;
    std::unique_ptr<RenderSwitchComponent> own;
    RenderSwitchComponent* content = nullptr;
    GLServer* server = nullptr;
};

TEST_F(EditorScreens, ANewUserFirstSeesTheAgreementAndAcceptsItAtTheEnd)
{
    OpenEditor();
    const GLServer::FrameCapture first = CaptureWhen([](const auto& c) { return c.drawRecords > 0; });
    Keep(first.image, "agreement");
    ASSERT_FALSE(first.image.isNull());
    const juce::Image& image = first.image;

    // Black but for the text column and the thumb.
    const int w = image.getWidth();
    const int text = BandMaximum(image, static_cast<int>(0.15 * w), static_cast<int>(0.85 * w));
    EXPECT_GT(text, 120) << "the text shows";
    EXPECT_LT(BandMaximum(image, 0, static_cast<int>(0.15 * w) - 1), 40);
    EXPECT_LT(BandMaximum(image, static_cast<int>(0.85 * w) + 1, static_cast<int>(0.9 * w) - 1), 40);
    EXPECT_LT(BandMaximum(image, static_cast<int>(0.95 * w) + 1, w), 40);
    EXPECT_GT(BandMaximum(image, static_cast<int>(0.9 * w) + 2, static_cast<int>(0.95 * w) - 2, 2, 20), 80)
        << "the thumb at the top";

    // The pointer in the bottom quarter scrolls to the end, where the button shows.
    MessageThread::Get().Run([&] { content->mouseMove(Event({400.0f, 480.0f})); });
    const int buttonTop = static_cast<int>(0.89 * kHeight);
    const GLServer::FrameCapture end = CaptureWhen([&](const auto& c) {
        return BandMaximum(c.image, static_cast<int>(0.42 * w), static_cast<int>(0.58 * w), buttonTop + 2,
                           kHeight - 4) > 20 &&
               BandMaximum(c.image, static_cast<int>(0.9 * w) + 2, static_cast<int>(0.95 * w) - 2, 300, 420) > 80;
    });
    Keep(end.image, "agreement-end");
    EXPECT_FALSE(std::filesystem::exists(Marker()));

    // A click on it writes the marker and closes the page.
    MessageThread::Get().Run([&] {
        content->mouseMove(Event({400.0f, buttonTop + 20.0f}));
        content->mouseDown(Event({400.0f, buttonTop + 20.0f}));
        content->mouseUp(Event({400.0f, buttonTop + 20.0f}));
    });
    // The rack follows; a processor that gets no audio shows the warning about it over the rack.
    const GLServer::FrameCapture closed = CaptureWhen([&](const auto& c) {
        return std::filesystem::exists(Marker()) && c.frame > end.frame + 10 &&
               BandMaximum(c.image, static_cast<int>(0.9 * w) + 2, static_cast<int>(0.95 * w) - 2, 300, 420) < 80;
    });
    Keep(closed.image, "accepted");
    EXPECT_TRUE(std::filesystem::exists(Marker()));
}

// An empty root page that opens the console above itself, as the preferences menu does.
class ConsoleOpener : public View
{
public:
    ConsoleOpener(ModuleAPI& api_, MainComponent& main_) : View(&api_), api(api_), main(main_) { atlasIndex = 0; }
    bool Draw(const SpriteEntry&, InputSnapshot&, const KeyPressList&) override
    {
        if (!opened)
            main.RequestPush(new ConsoleView(&api, 40));
        opened = true;
        return true;
    }

private:
    ModuleAPI& api;
    MainComponent& main;
    bool opened = false;
};

class ConsolePages : public PageFactory
{
public:
    explicit ConsolePages(ModuleAPI& api_) : api(api_) {}
    View* MakeRackPage() override { return MakeAgreementPage(); }
    View* MakeAgreementPage() override { return new ConsoleOpener(api, *main); }
    View* MakePreferencesPage() override { return nullptr; }
    View* MakePluginView(std::int32_t, bool) override { return nullptr; }
    View* MakeAudioDevicesPage() override { return nullptr; }
    View* MakeFileSelector(const std::string&) override { return nullptr; }

    MainComponent* main = nullptr;

private:
    ModuleAPI& api;
};

TEST_F(EditorScreens, AConsoleShowsTheLastLogLinesBottomUp)
{
    VireloInterface& vi = processor->Interface();
    ConsolePages pages(vi.MainApi());
    MessageThread::Get().Run([&] {
        RenderSwitchComponent::Options options;
        options.pages = &pages;
        own = std::make_unique<RenderSwitchComponent>(vi.MainApi(), &vi, std::move(options));
        pages.main = &own->GetMainComponent();
        own->setSize(kWidth, kHeight);
        own->addToDesktop(0);
        own->setVisible(true);
        content = own.get();
    });
    server = dynamic_cast<GLServer*>(content->GetSpriteServer());
    ASSERT_NE(server, nullptr);
    CaptureWhen([](const auto& c) { return c.drawRecords > 0; });

    // Three lines of 10, 40 and 80 characters, the last one logged last.
    vi.MainApi().Log(std::string(10, 'X').c_str(), true);
    vi.MainApi().Log(std::string(40, 'Y').c_str(), true);
    vi.MainApi().Log(std::string(80, 'Z').c_str(), true);
    const double row = kHeight / 40.0, cell = 0.4 * row;
    const auto band = [&](const juce::Image& image, int r) {
        return RightmostBright(image, static_cast<int>(r * row) + 2, static_cast<int>((r + 1) * row) - 2, 80);
    };
    const GLServer::FrameCapture shown =
        CaptureWhen([&](const auto& c) { return std::abs(band(c.image, 39) - 80 * cell) < 2 * cell; });
    Keep(shown.image, "console");
    EXPECT_NEAR(band(shown.image, 38), 40 * cell, 2 * cell);
    EXPECT_NEAR(band(shown.image, 37), 10 * cell, 2 * cell);
}

} // namespace
