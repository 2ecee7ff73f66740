// The framework's X11 declarations are needed here alone: its symbol table, whose event
// reader is wrapped.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "ui/SidewaysWheel.h"

#include <atomic>

namespace ambrin {

namespace {

// The framework's vertical wheel step (a button 4 or 5 press).
constexpr float kStep = 50.0f / 256.0f;
constexpr unsigned int kLeftButton = 6, kRightButton = 7;

std::atomic<juce::X11Symbols::XNextEvent> original{nullptr};

void DeliverSideways(::Window window, float x, float y, float deltaX)
{
    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
    {
        juce::ComponentPeer* peer = juce::ComponentPeer::getPeer(i);
        if (peer == nullptr || reinterpret_cast<::Window>(peer->getNativeHandle()) != window)
            continue;
        juce::MouseWheelDetails wheel;
        wheel.deltaX = deltaX;
        wheel.deltaY = 0.0f;
        wheel.isReversed = false;
        wheel.isSmooth = false;
        wheel.isInertial = false;
        const auto scale = static_cast<float>(peer->getPlatformScaleFactor());
        peer->handleMouseWheel(juce::MouseInputSource::InputSourceType::mouse, {x / scale, y / scale},
                               juce::Time::currentTimeMillis(), wheel);
        return;
    }
}

// Reads the next event as the framework would, and posts a sideways step for a press of
// button 6 or 7 (the framework, which ignores them, still gets the event).
int NextEvent(::Display* display, XEvent* event)
{
    const int result = original.load()(display, event);
    if (event->type == ButtonPress && (event->xbutton.button == kLeftButton || event->xbutton.button == kRightButton))
    {
        const ::Window window = event->xbutton.window;
        const auto x = static_cast<float>(event->xbutton.x), y = static_cast<float>(event->xbutton.y);
        // Right is a negative step, as the framework's horizontal wheels elsewhere have it.
        const float deltaX = event->xbutton.button == kRightButton ? -kStep : kStep;
        juce::MessageManager::callAsync([window, x, y, deltaX] { DeliverSideways(window, x, y, deltaX); });
    }
    return result;
}

} // namespace

void InstallSidewaysWheel()
{
    if (original.load() != nullptr)
        return;
    // The window system loads its symbols when it starts (with the first window): the reader
    // is wrapped after that.
    juce::XWindowSystem* windows = juce::XWindowSystem::getInstanceWithoutCreating();
    if (windows == nullptr || windows->getDisplay() == nullptr)
        return;
    juce::X11Symbols* symbols = juce::X11Symbols::getInstance();
    juce::X11Symbols::XNextEvent expected = nullptr;
    if (symbols == nullptr || !original.compare_exchange_strong(expected, symbols->xNextEvent))
        return;
    symbols->xNextEvent = &NextEvent;
}

juce::MouseWheelDetails SidewaysWithShift(const juce::MouseWheelDetails& wheel, const juce::ModifierKeys& mods)
{
    juce::MouseWheelDetails out = wheel;
    if (mods.isShiftDown() && wheel.deltaX == 0.0f)
    {
        out.deltaX = wheel.deltaY;
        out.deltaY = 0.0f;
    }
    return out;
}

} // namespace ambrin
