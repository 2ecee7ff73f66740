/*
 * Checks the background scanner by itself, with small lambdas in place of a real scan. A step
 * posts messages from the scanner's thread while the test's thread polls them out, until the
 * scanner reports that it has finished. Stopping depends on the step, which has to look at
 * ShouldStop and return.
 */
#include "midi/PluginScanner.h"

#include <gtest/gtest.h>

#include <atomic>

namespace ambrin {

TEST(PluginScanner, RunsItsStepOnItsOwnThreadAndThenIsFinished)
{
    juce::WaitableEvent gate;
    std::atomic<bool> sawRescan{false};
    juce::String threadName;
    PluginScanner scanner(true, [&](PluginScanner& s) {
        threadName = juce::Thread::getCurrentThread()->getThreadName();
        sawRescan = s.rescan;
        s.PostMessage("Screening");
        s.PostMessage("Scanning A");
        // Holds the step open, so that the check for an unfinished scan after both messages cannot
        // race with its end.
        gate.wait(-1);
    });
    EXPECT_FALSE(scanner.IsFinished());
    ASSERT_TRUE(scanner.Start());

    std::string message;
    while (!scanner.NextMessage(message))
        juce::Thread::sleep(1);
    EXPECT_EQ(message, "Screening");
    EXPECT_TRUE(scanner.NextMessage(message));
    EXPECT_EQ(message, "Scanning A");
    EXPECT_FALSE(scanner.NextMessage(message));
    EXPECT_FALSE(scanner.IsFinished());

    gate.signal();
    while (!scanner.IsFinished())
        juce::Thread::sleep(1);
    // Read after the scanner has finished, when the step no longer writes it.
    EXPECT_EQ(threadName, "Plugin scanner thread");
    EXPECT_TRUE(sawRescan);
}

TEST(PluginScanner, AStopRequestEndsAScanThatLooksForIt)
{
    std::atomic<int> rounds{0};
    PluginScanner scanner(false, [&](PluginScanner& s) {
        while (!s.ShouldStop())
        {
            ++rounds;
            juce::Thread::sleep(1);
        }
    });
    ASSERT_TRUE(scanner.Start());
    while (rounds == 0)
        juce::Thread::sleep(1);
    scanner.RequestStop();
    while (!scanner.IsFinished())
        juce::Thread::sleep(1);
    EXPECT_TRUE(scanner.ShouldStop());

    // Without a step the scan finds nothing and finishes; destroying a running scanner stops it.
    PluginScanner empty(false, {});
    ASSERT_TRUE(empty.Start());
    while (!empty.IsFinished())
        juce::Thread::sleep(1);
    {
        PluginScanner running(false, [](PluginScanner& s) {
            while (!s.ShouldStop())
                juce::Thread::sleep(1);
        });
        running.Start();
    }
}

TEST(PluginScanner, AFullMessageRingDropsTheNewMessages)
{
    PluginScanner scanner(false, {});
    // Nothing reads during the loop, so of the messages 0 to 149 the first 99, 0 to 98, are kept
    // and the later 51 are dropped.
    for (int i = 0; i < 150; ++i)
        scanner.PostMessage(juce::String(i));
    std::string message;
    int count = 0;
    std::string last;
    while (scanner.NextMessage(message))
    {
        last = message;
        ++count;
    }
    EXPECT_EQ(count, 99);
    EXPECT_EQ(last, "98");
}

} // namespace ambrin
