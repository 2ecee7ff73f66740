/*
 * Checks the life of a threaded command: it is unfinished until its work returns or Finish is
 * called, and its message stays fixed from then on.
 */
#include "tests/shell/ThreadedCommandTestSupport.h"

#include <gtest/gtest.h>

namespace ambrin {

using namespace shelltest;

TEST(ThreadedCommand, IsFinishedOnlyOnceItsWorkIsDoneAndThenKeepsItsMessage)
{
    // Declared before the command, whose destructor still writes to it.
    Journal journal;
    GatedCommand command(journal, "load", "Patch loaded");
    std::string message = "untouched";
    EXPECT_FALSE(command.IsFinished(message));
    command.Invoke();
    EXPECT_EQ(command.getThreadName(), "gated");
    EXPECT_FALSE(command.IsFinished(message));
    EXPECT_EQ(message, "untouched");
    EXPECT_FALSE(command.StartWork()) << "a command never runs its thread twice";

    command.Open();
    ASSERT_TRUE(command.waitForThreadToExit(5000));
    EXPECT_TRUE(command.IsFinished(message));
    EXPECT_EQ(message, "Patch loaded");
    // Cleared so that the next call has to supply the message again.
    message.clear();
    EXPECT_TRUE(command.IsFinished(message));
    EXPECT_EQ(message, "Patch loaded");
}

TEST(ThreadedCommand, FinishesWithoutItsThreadWhenTheChooserIsCancelled)
{
    Journal journal;
    GatedCommand command(journal, "choose", "never");
    // Without Invoke no thread starts, so the closed gate does not matter.
    command.Finish("");
    std::string message = "x";
    EXPECT_TRUE(command.IsFinished(message));
    EXPECT_EQ(message, "");
    command.Finish("later");
    EXPECT_TRUE(command.IsFinished(message));
    EXPECT_EQ(message, "") << "a finished command stays as it is";
}

} // namespace ambrin
