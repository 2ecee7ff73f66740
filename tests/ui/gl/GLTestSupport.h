#pragma once

// A harness for the GPU sprite server: the framework's message loop on a thread of its own, a
// window standing in for the editor, a main API whose log any thread may write, pages that
// draw what a test gives them, and read-back helpers.
#include "engine/modules/ModuleHostProcessor.h"
#include "tests/engine/ModuleTestSupport.h"
#include "tests/ui/gl/DisplayProbe.h"
#include "ui/GLServer.h"
#include "ui/MainComponent.h"
#include "ui/PageFactory.h"
#include "ui/core/InputSnapshot.h"
#include "ui/views/View.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ambrin {

namespace gltest {

// The message loop of the whole test program, so that the test body can wait for frames while
// the framework paints windows and runs timers. Started by the first test that needs it and
// stopped after the last test, before the program's statics go.
class MessageThread
{
public:
    static MessageThread& Get()
    {
        static MessageThread instance;
        return instance;
    }

    // Runs f on the message thread and waits until it returned.
    void Run(const std::function<void()>& f)
    {
        Start();
        std::promise<void> done;
        juce::MessageManager::callAsync([&] {
            f();
            done.set_value();
        });
        done.get_future().wait();
    }

    void Stop()
    {
        if (!thread.joinable())
            return;
        juce::MessageManager::getInstanceWithoutCreating()->stopDispatchLoop();
        thread.join();
    }

private:
    void Start()
    {
        if (thread.joinable())
            return;
        std::promise<void> ready;
        thread = std::thread([&ready] {
            juce::ScopedJuceInitialiser_GUI framework;
            ready.set_value();
            juce::MessageManager::getInstance()->runDispatchLoop();
        });
        ready.get_future().wait();
    }

    std::thread thread;
};

struct MessageThreadEnvironment : ::testing::Environment
{
    void TearDown() override { MessageThread::Get().Stop(); }
};

inline ::testing::Environment* const messageThreadEnvironment =
    ::testing::AddGlobalTestEnvironment(new MessageThreadEnvironment);

// Seconds that stand still until a test lets them run: every reading advances by step.
struct TestClock
{
    std::atomic<double> now{0.05};
    std::atomic<double> step{0.0};
    double operator()() { return now.fetch_add(step.load()); }
};

// What happened in the frames, in order; written on the render thread.
struct Journal
{
    void Add(const std::string& event)
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(event);
    }
    std::vector<std::string> Events()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }
    int Count(const std::string& event)
    {
        int n = 0;
        for (const std::string& e : Events())
            n += e == event ? 1 : 0;
        return n;
    }

private:
    std::mutex mutex;
    std::vector<std::string> events;
};

// The main API with a log and messages that every thread may write. Sandboxed, so that the root
// page is always the rack page.
class LoggingAPI : public ambrin::test::FakeMainAPI
{
public:
    bool IsAppSandboxed() override { return true; }
    void Log(const char* text, bool force) override
    {
        if (force || loggingEnabled)
            journal.Add(text);
    }
    void LogString(const std::string& text, bool force) override { Log(text.c_str(), force); }
    void SetMessage(const std::string& text) override { Log(text.c_str(), true); }

    Journal journal;
};

// A page that draws what its test hands it, on the render thread.
class ScriptView : public View
{
public:
    using Script = std::function<void(ScriptView&, const SpriteEntry& parent)>;

    ScriptView(ModuleAPI* owner, std::string name_, int atlas, Script script_, Journal& journal_)
        : View(owner), name(std::move(name_)), script(std::move(script_)), journal(journal_)
    {
        atlasIndex = atlas;
    }
    ~ScriptView() override { journal.Add("delete " + name); }

    bool Draw(const SpriteEntry& parent, InputSnapshot&, const KeyPressList&) override
    {
        journal.Add("draw " + name);
        if (script)
            script(*this, parent);
        return true;
    }
    ModuleAPI& Api() { return *GetAPI(); }

    std::string name;
    Script script;
    Journal& journal;
    SecretTexture textures[16];
};

// A page script painting the processors' panels side by side from x 10, each `width` wide
// and 440 high with `gap` between, the name plates drawn once in the first frame.
template <class Panels>
ScriptView::Script SideBySidePanels(Panels& panels, float width, float gap)
{
    auto refreshed = std::make_shared<bool>(false);
    return [&panels, width, gap, refreshed](ScriptView& view, const SpriteEntry&) {
        float x = 10.0f;
        for (auto& p : panels)
        {
            auto& host = static_cast<ModuleHostProcessor&>(*p);
            if (!*refreshed)
                host.Refresh();
            const SpriteEntry area{0, x, 20.0f, width, 440.0f};
            host.api.ClearSprites();
            InputSnapshot mouse;
            host.Paint(area, mouse, {}, nullptr);
            for (const SpriteEntry& s : host.api.GetSprites())
                view.Api().AddSprite(s);
            x += width + gap;
        }
        *refreshed = true;
    };
}

// Root pages in the order the main component asks for them; the last one repeats.
class ScriptPages : public PageFactory
{
public:
    struct Root
    {
        std::string name;
        int atlas = 0;
        ScriptView::Script script;
    };

    ScriptPages(ModuleAPI& api_, Journal& journal_) : api(api_), journal(journal_) {}

    View* MakeRackPage() override
    {
        const Root& r = roots[std::min(made, roots.size() - 1)];
        ++made;
        return new ScriptView(&api, r.name, r.atlas, r.script, journal);
    }
    View* MakeAgreementPage() override { return MakeRackPage(); }
    View* MakePreferencesPage() override { return nullptr; }
    View* MakePluginView(std::int32_t, bool) override { return nullptr; }
    View* MakeAudioDevicesPage() override { return nullptr; }
    View* MakeFileSelector(const std::string&) override { return nullptr; }

    std::vector<Root> roots;

private:
    ModuleAPI& api;
    Journal& journal;
    std::size_t made = 0;
};

// Stands in for the editor: a window of its own that hands its size to the server.
class HarnessEditor : public juce::Component
{
public:
    void resized() override
    {
        if (server != nullptr)
            server->SetSize(getWidth(), getHeight());
    }
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::magenta); } // covered when drawn

    GLServer* server = nullptr;
};

// Writes the picture as <suite>.<test>-<label>.png when the test failed, or always when
// AMBRIN_SCREENSHOTS names a folder (then into it, else into the working folder).
inline void KeepPicture(const juce::Image& image, const std::string& label, bool failed)
{
    const char* folder = std::getenv("AMBRIN_SCREENSHOTS");
    if (image.isNull() || (!failed && folder == nullptr))
        return;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const juce::File dir = folder != nullptr ? juce::File(folder) : juce::File::getCurrentWorkingDirectory();
    dir.createDirectory();
    const juce::File file =
        dir.getChildFile(juce::String(info->test_suite_name()) + "." + info->name() + "-" + label + ".png");
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat().writeImageToStream(image, out);
}

// One server on one window per test; skips without a display.
struct GLFrame : ::testing::Test
{
    static constexpr int kWidth = 800;
    static constexpr int kHeight = 500;

    void SetUp() override
    {
        std::string why;
        if (!CanOpenGLDisplay(why))
            GTEST_SKIP() << why;
        MessageThread::Get().Run([this] {
            editor = std::make_unique<HarnessEditor>();
            editor->setSize(kWidth, kHeight);
            editor->addToDesktop(0);
            editor->setVisible(true);
        });
    }

    void TearDown() override
    {
        if (editor == nullptr)
            return;
        MessageThread::Get().Run([this] {
            if (server != nullptr)
                server->Shutdown();
            views.SetSpriteServer(nullptr);
            editor->server = nullptr;
            server.reset();
            editor.reset();
        });
    }

    // The server with the test's clock (frozen until Run), sized like the editor.
    void Start(GLServer::Options options = {})
    {
        options.clock = [this] { return clock(); };
        MessageThread::Get().Run([&] {
            server = std::make_unique<GLServer>(*editor, views, api, options);
            views.SetSpriteServer(server.get());
            editor->server = server.get();
            server->SetSize(kWidth, kHeight);
        });
    }

    // Lets the clock run, 10 ms (or step) per reading: a drawn frame reads it twice.
    void Run(double step = 0.01) { clock.step = step; }

    // The next count drawn frames.
    std::vector<GLServer::FrameCapture> Capture(int count)
    {
        server->RequestCaptures(count, true);
        return server->WaitForCaptures(20000);
    }

    // The first drawn frame in which the condition holds, within count frames.
    GLServer::FrameCapture CaptureWhen(const std::function<bool(const GLServer::FrameCapture&)>& condition,
                                       int count = 200)
    {
        for (int i = 0; i < count; ++i)
        {
            std::vector<GLServer::FrameCapture> one = Capture(1);
            if (!one.empty() && condition(one[0]))
                return one[0];
        }
        ADD_FAILURE() << "no frame met the condition";
        return {};
    }

    // Keeps the picture when the test failed, or always when AMBRIN_SCREENSHOTS names a folder.
    void Keep(const juce::Image& image, const std::string& label) { KeepPicture(image, label, HasFailure()); }

    TestClock clock;
    LoggingAPI api;
    ScriptPages pages{api, api.journal};
    MainComponent views{api, nullptr, &pages};
    std::unique_ptr<HarnessEditor> editor;
    std::unique_ptr<GLServer> server;
};

// Red, green and blue of a pixel.
inline std::vector<int> Rgb(const juce::Image& image, int x, int y)
{
    const juce::Colour c = image.getPixelAt(x, y);
    return {c.getRed(), c.getGreen(), c.getBlue()};
}

// Whether each channel is within tolerance levels of the expected ones.
inline ::testing::AssertionResult Near(const std::vector<int>& actual, const std::vector<int>& expected,
                                       int tolerance = 2)
{
    for (std::size_t k = 0; k < expected.size(); ++k)
        if (k >= actual.size() || std::abs(actual[k] - expected[k]) > tolerance)
            return ::testing::AssertionFailure()
                   << "got " << ::testing::PrintToString(actual) << ", expected " << ::testing::PrintToString(expected);
    return ::testing::AssertionSuccess();
}

} // namespace gltest

} // namespace ambrin
