// The stand-alone window on a real display: the default-sized editor with a title bar above it
// shrinks, keeping its aspect, until the whole window lies in the display's user area.
#include "shell/StandaloneSetup.h"
#include "tests/ui/gl/GLTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace ambrin {

namespace {

using gltest::MessageThread;

struct WindowAndEditor
{
    juce::Component editor;
    juce::DocumentWindow window{"Ambrin", juce::Colours::black, juce::DocumentWindow::closeButton};
};

} // namespace

TEST(StandaloneWindow, ADefaultSizedWindowShrinksToTheDisplaysUserAreaKeepingTheEditorsAspect)
{
    std::string why;
    if (!gltest::CanOpenGLDisplay(why))
        GTEST_SKIP() << why;
    MessageThread::Get().Run([] {
        auto both = std::make_unique<WindowAndEditor>();
        both->editor.setSize(1320, 900);
        both->window.setUsingNativeTitleBar(false);
        both->window.setTitleBarHeight(30);
        both->window.setContentNonOwned(&both->editor, true);
        both->window.addToDesktop();
        const juce::Rectangle<int> area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
        ASSERT_TRUE(area.getWidth() < 1320 || area.getHeight() < 930) << "the display is large enough already";

        EXPECT_TRUE(FitStandaloneWindow(both->window, both->editor));
        EXPECT_TRUE(area.contains(both->window.getBounds()))
            << both->window.getBounds().toString() << " in " << area.toString();
        EXPECT_EQ(both->window.getHeight(),
                  both->editor.getHeight() + 30 + 2 * both->window.getBorderThickness().getTop());
        EXPECT_NEAR(static_cast<double>(both->editor.getWidth()) / both->editor.getHeight(), 1320.0 / 900.0, 0.003);
        // The window fills the area's height less a pixel of rounding.
        EXPECT_GE(both->window.getHeight(), area.getHeight() - 2);

        // Once it fits it stays.
        const juce::Rectangle<int> fitted = both->editor.getBounds();
        EXPECT_FALSE(FitStandaloneWindow(both->window, both->editor));
        EXPECT_EQ(both->editor.getBounds(), fitted);
        both->window.clearContentComponent();
    });
}

} // namespace ambrin
