// Sideways scrolling on a real X11 display: a touchpad's horizontal scroll (buttons 6 and 7)
// reaches the window's component as a horizontal wheel step.
// The test framework comes before the X11 headers, whose macros (None, True) it would trip on.
#include <gtest/gtest.h>

// The framework's X11 declarations: its symbol table and display, to send button events.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "tests/ui/gl/GLTestSupport.h"
#include "ui/SidewaysWheel.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ambrin {

namespace {

using gltest::MessageThread;

class WheelRecorder : public juce::Component
{
public:
    void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails& wheel) override
    {
        deltas.push_back({wheel.deltaX, wheel.deltaY});
    }
    std::vector<std::pair<float, float>> deltas;
};

// Presses and releases an X11 button over the middle of the component's window.
void PressButton(juce::Component& c, unsigned int button)
{
    juce::X11Symbols* x = juce::X11Symbols::getInstance();
    ::Display* display = juce::XWindowSystem::getInstance()->getDisplay();
    const auto window = reinterpret_cast<::Window>(c.getPeer()->getNativeHandle());
    for (const int type : {ButtonPress, ButtonRelease})
    {
        XEvent event{};
        event.xbutton.type = type;
        event.xbutton.display = display;
        event.xbutton.window = window;
        event.xbutton.root = x->xRootWindow(display, x->xDefaultScreen(display));
        event.xbutton.x = c.getWidth() / 2;
        event.xbutton.y = c.getHeight() / 2;
        event.xbutton.button = button;
        event.xbutton.same_screen = True;
        x->xSendEvent(display, window, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &event);
    }
    x->xFlush(display);
}

// Sends the window a message the framework ignores. Presses the framework's own calls have
// already read into the display's queue wait there until more arrives on the connection;
// this is more, so the framework reads the queue again.
void Nudge(juce::Component& c)
{
    juce::X11Symbols* x = juce::X11Symbols::getInstance();
    ::Display* display = juce::XWindowSystem::getInstance()->getDisplay();
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.display = display;
    event.xclient.window = reinterpret_cast<::Window>(c.getPeer()->getNativeHandle());
    event.xclient.message_type = x->xInternAtom(display, "AMBRIN_TEST_NUDGE", False);
    event.xclient.format = 32;
    x->xSendEvent(display, event.xclient.window, False, NoEventMask, &event);
    x->xFlush(display);
}

} // namespace

TEST(SidewaysWheelGL, ATouchpadsSidewaysScrollReachesTheComponentAsAHorizontalStep)
{
    std::string why;
    if (!gltest::CanOpenGLDisplay(why))
        GTEST_SKIP() << why;
    auto recorder = std::make_unique<WheelRecorder>();
    MessageThread::Get().Run([&] {
        recorder->setSize(300, 200);
        recorder->addToDesktop(juce::ComponentPeer::windowIsTemporary);
        recorder->setVisible(true);
        InstallSidewaysWheel();
        InstallSidewaysWheel(); // once is enough; a second call changes nothing
    });
    // Sent again while nothing has arrived: a busy display may drop what reaches the window
    // before it maps it. What was only late arrives with the next round, whole.
    std::vector<std::pair<float, float>> deltas;
    for (int attempt = 0; attempt < 3 && deltas.empty(); ++attempt)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        MessageThread::Get().Run([&] {
            PressButton(*recorder, 7);
            PressButton(*recorder, 6);
            PressButton(*recorder, 4); // the framework's own vertical step, for its size
        });
        for (int i = 0; i < 300 && deltas.size() < 3; ++i)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            MessageThread::Get().Run([&] {
                deltas = recorder->deltas;
                if (i % 5 == 4 && deltas.size() < 3)
                    Nudge(*recorder);
            });
        }
    }
    // A moment more for a late round.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    MessageThread::Get().Run([&] { deltas = recorder->deltas; });
    MessageThread::Get().Run([&] { recorder.reset(); });
    ASSERT_FALSE(deltas.empty());
    ASSERT_EQ(deltas.size() % 3, 0u) << deltas.size();
    // The framework hands its vertical step on at once, the sideways ones follow in order.
    std::vector<float> sideways;
    float step = 0.0f;
    for (const auto& [dx, dy] : deltas)
        if (dx != 0.0f)
        {
            EXPECT_FLOAT_EQ(dy, 0.0f);
            sideways.push_back(dx);
        }
        else
            step = dy;
    EXPECT_GT(step, 0.0f);
    ASSERT_EQ(sideways.size(), 2 * deltas.size() / 3);
    for (std::size_t i = 0; i + 1 < sideways.size(); i += 2)
    {
        EXPECT_FLOAT_EQ(sideways[i], -step) << "right: a negative horizontal step";
        EXPECT_FLOAT_EQ(sideways[i + 1], step) << "left: a positive one";
    }
}

} // namespace ambrin
