// The real editor of a real processor on a display of its own: what the user first sees.
#include "render/Typefaces.h"
#include "shell/Vl2AudioProcessor.h"
#include "shell/Vl2AudioProcessorEditor.h"
#include "tests/support/ScreenText.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/gl/GLTestSupport.h"
#include "ui/RenderSwitchComponent.h"
#include "ui/pages/ConsoleView.h"
#include "ui/pages/EULAView.h"
#include "ui/pages/PreferencesView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace ambrin {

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

    // The processor's own editor on the desktop, w by h.
    void OpenEditor(int w = kWidth, int h = kHeight)
    {
        MessageThread::Get().Run([&] {
            editor.reset(processor->createEditor());
            editor->setSize(w, h);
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

// An empty root page that opens a page above itself, as the preferences menu opens the console.
class PageOpener : public View
{
public:
    PageOpener(ModuleAPI& api_, std::function<void()> open_) : View(&api_), open(std::move(open_)) { atlasIndex = 0; }
    bool Draw(const SpriteEntry&, InputSnapshot&, const KeyPressList&) override
    {
        if (!opened)
            open();
        opened = true;
        return true;
    }

private:
    std::function<void()> open;
    bool opened = false;
};

// Pages whose root opens the one page that make builds (given the main component).
class OpeningPages : public PageFactory
{
public:
    OpeningPages(ModuleAPI& api_, std::function<View*(ModuleAPI&, MainComponent&)> make_)
        : api(api_), make(std::move(make_))
    {
    }
    View* MakeRackPage() override { return MakeAgreementPage(); }
    View* MakeAgreementPage() override
    {
        return new PageOpener(api, [this] { main->RequestPush(make(api, *main)); });
    }
    View* MakePreferencesPage() override { return nullptr; }
    View* MakePluginView(std::int32_t, bool) override { return nullptr; }
    View* MakeAudioDevicesPage() override { return nullptr; }
    View* MakeFileSelector(const std::string&) override { return nullptr; }

    MainComponent* main = nullptr;

private:
    ModuleAPI& api;
    std::function<View*(ModuleAPI&, MainComponent&)> make;
};

class ScreenPages : public EditorScreens
{
protected:
    // An editor of the processor's interface over pages whose root opens what make builds.
    void OpenOwn(std::function<View*(ModuleAPI&, MainComponent&)> make, int w = kWidth, int h = kHeight)
    {
        VireloInterface& vi = processor->Interface();
        pages = std::make_unique<OpeningPages>(vi.MainApi(), std::move(make));
        MessageThread::Get().Run([&] {
            RenderSwitchComponent::Options options;
            options.pages = pages.get();
            own = std::make_unique<RenderSwitchComponent>(vi.MainApi(), &vi, std::move(options));
            pages->main = &own->GetMainComponent();
            own->setSize(w, h);
            own->addToDesktop(0);
            own->setVisible(true);
            content = own.get();
        });
        server = dynamic_cast<GLServer*>(content->GetSpriteServer());
        ASSERT_NE(server, nullptr);
    }

    void TearDown() override
    {
        EditorScreens::TearDown();
        pages.reset();
    }

    std::unique_ptr<OpeningPages> pages;
};

TEST_F(ScreenPages, AConsoleShowsTheLastLogLinesBottomUp)
{
    VireloInterface& vi = processor->Interface();
    OpenOwn([](ModuleAPI& api, MainComponent&) { return new ConsoleView(&api, 40); });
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

// Reading the screen back with the OCR engine. Each threshold below is a share of the page's
// own words that must come back; it was set against what the engine reads of a clean rendering
// of the same lines in the same face (checked here too, so that a threshold stays within what
// the engine can read at all).
class ScreenReading : public ScreenPages
{
protected:
    void SetUp() override
    {
        ScreenPages::SetUp();
        if (IsSkipped())
            return;
        if (!screentext::Available())
            GTEST_SKIP() << "no OCR engine (tesseract)";
    }

    // Writes the recalls into the test's record and its output.
    void Report(const std::string& what, double screen, double clean)
    {
        RecordProperty(what + "_screen", std::to_string(screen));
        RecordProperty(what + "_clean", std::to_string(clean));
        std::cout << what << ": recall " << screen << " on the screen, " << clean << " on a clean rendering\n";
    }
};

// The lines the agreement page lays its text out in: a line feed, or a blank past the wrap
// column, starts a new one.
std::vector<std::string> AgreementLines(std::string_view text)
{
    std::vector<std::string> lines(1);
    int column = 0;
    for (const char ch : text)
    {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\n' || (c == ' ' && column > EULAView::kWrapColumn))
        {
            lines.emplace_back();
            column = 0;
            continue;
        }
        if (c < 32 || c > 122)
            continue;
        lines.back() += ch;
        ++column;
    }
    return lines;
}

std::vector<std::string> WordsOf(const std::vector<std::string>& lines)
{
    std::vector<std::string> words;
    for (const std::string& line : lines)
        for (std::string& w : screentext::Normalised(line))
            words.push_back(std::move(w));
    return words;
}

// The display face the pages' glyphs are cut from, at a height.
juce::Font GlyphFont(float height) { return juce::Font(FindEmbeddedTypeface(kDisplayTypefaceName)).withHeight(height); }

// The words with the widest glyphs, M and W: those a glyph cell too narrow for them cuts.
std::vector<std::string> WideWords(const std::vector<std::string>& words)
{
    std::vector<std::string> wide;
    std::copy_if(words.begin(), words.end(), std::back_inserter(wide),
                 [](const std::string& w) { return w.find_first_of("MW") != std::string::npos; });
    return wide;
}

// What share of the expected words the engine reads back from a clean rendering of the lines.
double CleanRecall(const std::vector<std::string>& lines, float glyphHeight, float pitch, int factor)
{
    const juce::Image clean = screentext::CleanRendering(lines, GlyphFont(glyphHeight), pitch);
    return screentext::Recall(WordsOf(lines), screentext::Normalised(screentext::Read(clean, factor)));
}

// Pixels of the area lit in the settings menu's green (the grey of the button plus 0x50, 0x88
// and 0x20 of red, green and blue): green well above both red and blue.
int GreenPixels(const juce::Image& image, juce::Rectangle<int> area)
{
    int n = 0;
    const juce::Rectangle<int> inside = area.getIntersection(image.getBounds());
    for (int y = inside.getY(); y < inside.getBottom(); ++y)
        for (int x = inside.getX(); x < inside.getRight(); ++x)
        {
            const juce::Colour c = image.getPixelAt(x, y);
            if (c.getGreen() - c.getRed() > 30 && c.getGreen() - c.getBlue() > 60)
                ++n;
        }
    return n;
}

// Recalls measured (screen / clean rendering): agreement 0.95 / 1.0 at 800 x 500 and
// 1.0 / 0.99 at 1131 x 773, its words with an M or a W 0.89 / 1.0 and 1.0 / 1.0 (0.75 and 0.89
// where the glyph cells cut their strokes), console 0.98 / 1.0, warnings 1.0 / 1.0 and
// 1.0 / 0.93, settings menu 1.0 / 1.0.
constexpr double kAgreementRecall = 0.95;
constexpr double kSmallAgreementRecall = 0.88;
constexpr double kWideRecall = 0.95;
constexpr double kSmallWideRecall = 0.82;
constexpr double kConsoleRecall = 0.9;
constexpr double kWarningRecall = 0.9;
constexpr double kMenuRecall = 0.9;

TEST_F(ScreenReading, TheAgreementReadsBackWordForWordAtThePlugInsAndTheAppsSizes)
{
    // The plug-in's small window, and the stand-alone window as it opens on a 1280 x 800 screen.
    const struct
    {
        int w, h;
        double threshold, wideThreshold;
    } sizes[] = {{800, 500, kSmallAgreementRecall, kSmallWideRecall}, {1131, 773, kAgreementRecall, kWideRecall}};
    const std::vector<std::string> all = AgreementLines(AgreementText());
    for (const auto& size : sizes)
    {
        SCOPED_TRACE(std::to_string(size.w) + " x " + std::to_string(size.h));
        const int w = size.w, h = size.h;
        OpenEditor(w, h);
        // The pointer rests mid-page (the display's own pointer, where it stands, may scroll the
        // page a few lines as the window appears).
        const GLServer::FrameCapture shown = CaptureWhen([&](const auto& c) {
            MessageThread::Get().Run([&] { content->mouseMove(Event({w / 2.0f, h / 2.0f})); });
            return c.frame > 10 && BandMaximum(c.image, static_cast<int>(0.15 * w), static_cast<int>(0.85 * w)) > 120;
        });
        Keep(shown.image, "agreement-" + std::to_string(w));
        ASSERT_FALSE(shown.image.isNull());

        const juce::Image column =
            shown.image.getClippedImage({static_cast<int>(0.15 * w), 0, static_cast<int>(0.7 * w), h});
        const std::vector<std::string> read = screentext::Normalised(screentext::Read(column, 2));
        // The lines shown: the page's thirty from wherever it stands.
        double screen = 0.0, clean = 0.0;
        std::vector<std::string> best;
        for (std::size_t first = 0; first + EULAView::kVisibleLines <= all.size() && first <= 10; ++first)
        {
            const std::vector<std::string> lines(all.begin() + static_cast<std::ptrdiff_t>(first),
                                                 all.begin() + static_cast<std::ptrdiff_t>(first) +
                                                     EULAView::kVisibleLines);
            const double r = screentext::Recall(WordsOf(lines), read);
            if (r > screen)
                screen = r, best = lines;
        }
        const float inner = 0.95f * static_cast<float>(h);
        clean = CleanRecall(best, inner / EULAView::kVisibleLines, 0.03f * inner, 2);
        Report("agreement " + std::to_string(w), screen, clean);
        EXPECT_GE(clean, size.threshold);
        EXPECT_GE(screen, size.threshold);
        // The words with an M or a W, on their own: cut glyphs read as other letters.
        const double wide = screentext::Recall(WideWords(WordsOf(best)), read);
        const juce::Image cleanPicture =
            screentext::CleanRendering(best, GlyphFont(inner / EULAView::kVisibleLines), 0.03f * inner);
        const double wideClean =
            screentext::Recall(WideWords(WordsOf(best)), screentext::Normalised(screentext::Read(cleanPicture, 2)));
        Report("agreement wide " + std::to_string(w), wide, wideClean);
        EXPECT_GE(wideClean, size.wideThreshold);
        EXPECT_GE(wide, size.wideThreshold);
        MessageThread::Get().Run([this] { editor.reset(); });
    }
}

TEST_F(ScreenReading, TheConsolesLinesReadBackWordForWord)
{
    constexpr int w = 1080, h = 736, rows = 40;
    VireloInterface& vi = processor->Interface();
    OpenOwn([](ModuleAPI& api, MainComponent&) { return new ConsoleView(&api, rows); }, w, h);
    CaptureWhen([](const auto& c) { return c.drawRecords > 0; });
    const std::vector<std::string> lines = {
        "Audio device \"default\" (ALSA) runs at 256 samples, 44100 Hz",
        "Loading the patch INTRODUCTION from the factory folder",
        "Graphics: OpenGL 3.3 on llvmpipe, frames of 1080 by 736 pixels",
        "Scanned 12 plug-ins in 3 folders; 2 could not be opened",
    };
    for (const std::string& line : lines)
        vi.MainApi().Log(line.c_str(), true);
    const double row = static_cast<double>(h) / rows;
    // The four lines have all arrived: each of the bottom four rows reaches as far as its line's
    // characters (cells of 0.4 of a row) take it, less two.
    const double cell = 0.4 * row;
    const GLServer::FrameCapture shown = CaptureWhen([&](const auto& c) {
        for (int i = 0; i < 4; ++i)
        {
            const int r = rows - 4 + i;
            const double reach = (static_cast<double>(lines[static_cast<std::size_t>(i)].size()) - 2) * cell;
            if (RightmostBright(c.image, static_cast<int>(r * row) + 2, static_cast<int>((r + 1) * row) - 2, 80) <
                reach)
                return false;
        }
        return true;
    });
    Keep(shown.image, "console");
    const juce::Image bottom =
        shown.image.getClippedImage({0, static_cast<int>((rows - 6) * row), w, static_cast<int>(6 * row)});
    const double screen = screentext::Recall(WordsOf(lines), screentext::Normalised(screentext::Read(bottom, 2)));
    const double clean = CleanRecall(lines, static_cast<float>(row), static_cast<float>(row), 2);
    Report("console", screen, clean);
    EXPECT_GE(clean, kConsoleRecall);
    EXPECT_GE(screen, kConsoleRecall);
}

TEST_F(ScreenReading, TheWarningOverTheRackSaysWhyInWholeLines)
{
    std::filesystem::create_directories(Marker().parent_path());
    {
        std::ofstream(Marker()) << "accepted";
    }
    OpenEditor();
    struct Case
    {
        int block; // the host's block; 0: no audio yet
        std::string message;
    } cases[] = {
        {0, "Your DAW isn't sending any audio to VIRELO. Enable the guitar input/monitoring for the track."},
        {512, "Your DAW is running at an unsupported buffer size of 512. Only 128 or 256 is supported in this BETA "
              "version. Set your DAW's buffer size to 128."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        if (c.block > 0)
        {
            processor->prepareToPlay(48000.0, c.block);
            juce::AudioBuffer<float> audio(2, c.block);
            audio.clear();
            juce::MidiBuffer midi;
            processor->processBlock(audio, midi);
        }
        const std::vector<std::string> expected = screentext::Normalised(c.message);
        std::vector<screentext::Word> read;
        double screen = 0.0;
        juce::Image last;
        // The page shows once the rack is up; a few frames are read until the message is.
        for (int attempt = 0; attempt < 12 && screen < kWarningRecall; ++attempt)
        {
            last = CaptureWhen([](const auto& f) { return f.drawRecords > 0; }).image;
            read = screentext::Read(last, 2, 3);
            screen = screentext::Recall(expected, screentext::Normalised(read));
        }
        Keep(last, "warning-" + std::to_string(c.block));
        for (const std::string& line : screentext::Lines(read))
            EXPECT_FALSE(screentext::EndsInEllipsis(line)) << line;
        const double clean = CleanRecall({c.message}, 24.0f, 30.0f, 1);
        Report("warning " + std::to_string(c.block), screen, clean);
        EXPECT_GE(clean, kWarningRecall);
        EXPECT_GE(screen, kWarningRecall);
    }
}

TEST_F(ScreenReading, TheSettingsMenuReadsBackAndLightsTheHoveredButtonGreen)
{
    OpenOwn([](ModuleAPI& api, MainComponent& main) { return new PreferencesView(&api, &main, {}); });
    SpriteEntry page;
    page.x = 0, page.y = 0, page.w = kWidth, page.h = kHeight;
    const auto cellOf = [&](int button) {
        const SpriteEntry c = PreferencesView::Cell(page, PreferencesView::RowOf(button));
        return juce::Rectangle<float>(c.x, c.y, c.w, c.h).reduced(0.03f * c.w, 0.15f * c.h).toNearestInt();
    };
    const juce::Rectangle<int> hovered = cellOf(PreferencesView::kLog);
    // The pointer rests on the button (moved again each frame: the display's own pointer, where
    // it stands, sends moves of its own as the window appears).
    const int area = hovered.getWidth() * hovered.getHeight();
    const GLServer::FrameCapture shown = CaptureWhen(
        [&](const auto& c) {
            MessageThread::Get().Run([&] { content->mouseMove(Event(hovered.getCentre().toFloat())); });
            return c.drawRecords > 0 && c.frame > 20 && GreenPixels(c.image, hovered) > area / 2;
        },
        100);
    Keep(shown.image, "menu");
    ASSERT_FALSE(shown.image.isNull());

    // Each label read on its button's face, where it stands little above the face: as ink.
    const struct
    {
        int button;
        const char* label;
    } labels[] = {{PreferencesView::kGraphics, "GRAPHICS SETTINGS"},
                  {PreferencesView::kDirectories, "DIRECTORIES"},
                  {PreferencesView::kLog, "LOG / TROUBLESHOOTING"},
                  {PreferencesView::kDataFolder, "DATA FOLDER"},
                  {PreferencesView::kBack, "BACK"}};
    std::vector<std::string> lines, read;
    for (const auto& l : labels)
    {
        const juce::Image face = shown.image.getClippedImage(cellOf(l.button));
        const juce::Image ink = screentext::InkOfLightText(face, face.getHeight() / 2, 24);
        Keep(ink, "label-" + std::to_string(l.button));
        lines.emplace_back(l.label);
        for (std::string& w : screentext::Normalised(screentext::Read(ink, 2, 7)))
            read.push_back(std::move(w));
    }
    const double screen = screentext::Recall(WordsOf(lines), read);
    const double clean = CleanRecall(lines, 40.0f, 60.0f, 1);
    Report("menu", screen, clean);
    EXPECT_GE(clean, kMenuRecall);
    EXPECT_GE(screen, kMenuRecall);

    // The hovered button shows the page's green over most of it; the others none.
    const int lit = GreenPixels(shown.image, hovered);
    std::cout << "hovered: " << lit << " of " << area << " pixels green\n";
    EXPECT_GT(lit, area / 2);
    for (const int other : {PreferencesView::kGraphics, PreferencesView::kDirectories, PreferencesView::kDataFolder,
                            PreferencesView::kBack})
        EXPECT_LT(GreenPixels(shown.image, cellOf(other)), 10) << other;
}

} // namespace

} // namespace ambrin
