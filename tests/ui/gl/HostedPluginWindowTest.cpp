// A hosted plug-in's own editor in its desktop window, with the project's VST3 fixture on the
// program's X display: opened, raised, closed and reopened where it was.
#include "engine/core/LoadData.h"
#include "engine/player/TidewellEngine.h"
#include "engine/player/TidewellPlayer.h"
#include "midi/ExternalVSTProcessor.h"
#include "patches/loading/PluginManager.h"
#include "tests/engine/ModuleTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/gl/GLTestSupport.h"
#include "tools/screen/ScreenGrab.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <memory>

namespace ambrin {

namespace {

// Serves both as the index into the player's processor table and as the host number given to the
// processor, so the two agree.
constexpr int kHost = 20;

// Everything runs inside one call on the message thread, because windows and plug-in editors
// belong to it. The skip and assertion macros return from the lambda only; nothing follows it, so
// the test ends there too.
TEST(HostedPluginWindow, TheEditorOpensInItsWindowAndReopensWhereItWasClosed)
{
    // A bare X server has no window manager's atoms; made before the framework opens its display.
    ambrin::screen::PrepareXlib();
    ambrin::screen::InternWindowManagerAtoms();
    gltest::MessageThread::Get().Run([] {
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
            GTEST_SKIP() << "no display";
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        // One file can describe several plug-ins; the test takes the first, so the list must not
        // be empty before found[0] is read.
        format.findAllTypesForFile(found, FIXTURE_VST3_MONO_GAIN);
        ASSERT_FALSE(found.isEmpty());
        juce::String error;
        std::unique_ptr<juce::AudioPluginInstance> instance =
            format.createInstanceFromDescription(*found[0], 48000.0, 256, error);
        ASSERT_NE(instance, nullptr) << error;

        ambrin::test::FakeMainAPI main;
        TidewellEngine engine;
        {
            // The inner scope ends the player before the engine it points to and before the main
            // API that the hosted processor was given.
            TidewellPlayer player(&engine);
            ProcessorTableEntry& entry = player.processorTable[kHost];
            // The instance moves into the processor, so the local pointer is null from here on;
            // the plug-in is reached through the table entry.
            entry.Exchange(std::make_shared<ExternalVSTProcessor>(main, engine, kHost, std::move(instance),
                                                                  juce::String(), LoadData{}));

            PluginManager::ShowPluginWindow(entry, 0.0f);
            ASSERT_NE(entry.window, nullptr);
            // Kept as a plain pointer so that the second ShowPluginWindow can be told apart by
            // identity: the same address means that no new window replaced this one.
            juce::DocumentWindow* window = entry.window.get();
            EXPECT_TRUE(window->isOnDesktop());
            EXPECT_TRUE(window->isVisible());
            auto* editor = dynamic_cast<juce::AudioProcessorEditor*>(window->getContentComponent());
            ASSERT_NE(editor, nullptr) << "the plug-in's own editor is the window's content";
            EXPECT_GT(editor->getWidth(), 0);
            EXPECT_EQ(window->getPosition(), juce::Point<int>(100, 100));
            EXPECT_GT(entry.displayArea[2], 0) << "the display's area is noted";
            if (const char* shots = std::getenv("AMBRIN_SCREENSHOTS"))
            {
                juce::File file = juce::File(shots).getChildFile("hosted-plugin-window.png");
                // A file output stream appends to an existing file, so an older picture has to go
                // first.
                file.deleteFile();
                juce::FileOutputStream out(file);
                juce::PNGImageFormat().writeImageToStream(window->createComponentSnapshot(window->getLocalBounds()),
                                                          out);
            }

            PluginManager::ShowPluginWindow(entry, 0.0f);
            EXPECT_EQ(entry.window.get(), window) << "an open window is raised, not opened twice";

            // Moved away from the first position of (100, 100), so that reopening at (300, 200)
            // can only come from a remembered position and not from the default.
            window->setTopLeftPosition(300, 200);
            // The entry gives up its window here, so the plain pointer must not be used after this
            // call.
            window->closeButtonPressed();
            EXPECT_EQ(entry.window, nullptr);
            PluginManager::ShowPluginWindow(entry, 0.0f);
            ASSERT_NE(entry.window, nullptr);
            EXPECT_EQ(entry.window->getPosition(), juce::Point<int>(300, 200)) << "it reopens where it was closed";
            // Closes through the player's table this time, not through the window's own button,
            // and must empty the entry just the same.
            PluginManager::CloseAllPluginWindows(player);
            EXPECT_EQ(entry.window, nullptr);
            // Takes the processor out of the table while the engine and the main API still exist.
            entry.Exchange(nullptr);
        }
    });
}

} // namespace

} // namespace ambrin
