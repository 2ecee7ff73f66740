/*
 * Checks a bounded queue that owns its commands: what it holds, what it drops when full, and who
 * destroys each command. Numbered commands make the order visible, and an optional shared counter
 * records their destruction. The first tests run on one thread and pin down capacity, wrap-around
 * and cleanup. The last one lets a producer and a consumer race and then accounts for every
 * number.
 */
#include "shell/CommandQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace ambrin {

namespace {

// A command that only says who it is and notes its destruction.
struct NumberedCommand : InterfaceCommand
{
    NumberedCommand(int n, std::atomic<int>* destroyed = nullptr) : number(n), destroyedCount(destroyed) {}
    // The counter is touched at destruction, so it must outlive every command that points to it.
    // Null leaves the command uncounted.
    ~NumberedCommand() override
    {
        if (destroyedCount != nullptr)
            destroyedCount->fetch_add(1);
    }
    std::string Invoke() override { return {}; }

    int number;
    std::atomic<int>* destroyedCount;
};

int NumberOf(const std::unique_ptr<InterfaceCommand>& command)
{
    // The cast is unchecked: the pointer must not be null and must hold a NumberedCommand.
    return static_cast<const NumberedCommand&>(*command).number;
}

// True means the new command was accepted, even when an older one had to leave through dropped to
// make room.
bool Push(CommandQueue& queue, int n, std::unique_ptr<InterfaceCommand>& dropped, std::atomic<int>* destroyed = nullptr)
{
    return queue.Push(std::make_unique<NumberedCommand>(n, destroyed), dropped);
}

} // namespace

TEST(CommandQueue, HoldsOneLessThanItsSlotsAndDropsTheOldestWhenFull)
{
    CommandQueue queue;
    EXPECT_EQ(queue.Capacity(), 100);
    std::unique_ptr<InterfaceCommand> dropped;
    for (int n = 1; n <= 99; ++n)
    {
        ASSERT_TRUE(Push(queue, n, dropped));
        ASSERT_EQ(dropped, nullptr);
    }
    EXPECT_EQ(queue.GetNumQueued(), 99);

    // The hundredth push drops the first command unrun and hands it back.
    EXPECT_TRUE(Push(queue, 100, dropped));
    ASSERT_NE(dropped, nullptr);
    EXPECT_EQ(NumberOf(dropped), 1);
    EXPECT_EQ(queue.GetNumQueued(), 99);

    std::unique_ptr<InterfaceCommand> next;
    for (int n = 2; n <= 100; ++n)
    {
        ASSERT_TRUE(queue.Pop(next));
        EXPECT_EQ(NumberOf(next), n);
    }
    EXPECT_FALSE(queue.Pop(next));
    EXPECT_EQ(NumberOf(next), 100) << "an empty pop leaves out alone";
    EXPECT_EQ(queue.GetNumQueued(), 0);
}

TEST(CommandQueue, PositionsWrapAroundTheSlots)
{
    CommandQueue queue;
    std::unique_ptr<InterfaceCommand> dropped, next;
    // 150 push and pop pairs go through 100 slots, so the positions pass the end while the queue
    // never holds more than one command.
    for (int n = 0; n < 150; ++n)
    {
        ASSERT_TRUE(Push(queue, n, dropped));
        ASSERT_EQ(queue.GetNumQueued(), 1);
        ASSERT_TRUE(queue.Pop(next));
        ASSERT_EQ(NumberOf(next), n);
    }
    EXPECT_EQ(queue.GetNumQueued(), 0);
    EXPECT_TRUE(Push(queue, 150, dropped));
    EXPECT_EQ(queue.GetNumQueued(), 1);

    // Full again after the wrap: the drop takes the oldest across the wrap point.
    for (int n = 151; n < 250; ++n)
        Push(queue, n, dropped);
    // Command 150 was already queued, so 151 to 248 bring the count to 99 and the push of 249
    // drops 150.
    ASSERT_NE(dropped, nullptr);
    EXPECT_EQ(NumberOf(dropped), 150);
    ASSERT_TRUE(queue.Pop(next));
    EXPECT_EQ(NumberOf(next), 151);
}

TEST(CommandQueue, RefusesNullAndDestroysWhatIsLeftUnrun)
{
    std::atomic<int> destroyed{0};
    {
        // Four slots hold three commands, so the three pushes below drop nothing and the counter
        // stays at 0 until the queue itself is destroyed at the end of the scope.
        CommandQueue queue(4);
        std::unique_ptr<InterfaceCommand> dropped;
        EXPECT_FALSE(queue.Push(nullptr, dropped));
        EXPECT_EQ(queue.GetNumQueued(), 0);
        for (int n = 0; n < 3; ++n)
            Push(queue, n, dropped, &destroyed);
        EXPECT_EQ(queue.GetNumQueued(), 3);
        EXPECT_EQ(destroyed.load(), 0);
    }
    EXPECT_EQ(destroyed.load(), 3);

    // Fewer than two slots would hold nothing: the queue keeps two.
    CommandQueue tiny(1);
    EXPECT_EQ(tiny.Capacity(), 2);
    std::unique_ptr<InterfaceCommand> dropped;
    Push(tiny, 1, dropped);
    Push(tiny, 2, dropped);
    ASSERT_NE(dropped, nullptr);
    EXPECT_EQ(NumberOf(dropped), 1);
    EXPECT_EQ(tiny.GetNumQueued(), 1);
}

// A producer that overfills the queue while the consumer takes commands out: every command
// leaves exactly once, popped or dropped, and the popped ones come in push order.
TEST(CommandQueue, DropsRaceSafelyWithAConcurrentConsumer)
{
    constexpr int kCommands = 20000;
    CommandQueue queue(8);
    std::atomic<int> destroyed{0};
    // Both threads write here without a lock, which works because a number leaves on one side
    // only, so they touch different elements. The sums are read after the join. 0 would mean a
    // lost command and 3 one that was both popped and dropped.
    std::vector<int> leftBy(kCommands, 0); // 1 popped, 2 dropped
    std::atomic<bool> producing{true};

    std::thread consumer([&] {
        std::unique_ptr<InterfaceCommand> next;
        int last = -1;
        auto take = [&] {
            while (queue.Pop(next))
            {
                const int n = NumberOf(next);
                // Drops may leave gaps, so the numbers need not be consecutive, only rising. This
                // also catches a command popped twice.
                EXPECT_GT(n, last);
                last = n;
                leftBy[static_cast<std::size_t>(n)] += 1;
                next.reset();
            }
        };
        while (producing.load())
            take();
        // One more pass after the flag has fallen takes the commands pushed between the last empty
        // pop and the end of producing.
        take();
    });

    std::unique_ptr<InterfaceCommand> dropped;
    for (int n = 0; n < kCommands; ++n)
    {
        Push(queue, n, dropped, &destroyed);
        if (dropped != nullptr)
        {
            // Noted and then freed at once, so that no dropped command is still alive when the
            // destroyed count is compared at the end.
            leftBy[static_cast<std::size_t>(NumberOf(dropped))] += 2;
            dropped.reset();
        }
    }
    // Cleared only after the last push, so the consumer's final pass finds everything that is
    // left.
    producing.store(false);
    consumer.join();

    int popped = 0, droppedCount = 0;
    for (int n = 0; n < kCommands; ++n)
    {
        ASSERT_TRUE(leftBy[static_cast<std::size_t>(n)] == 1 || leftBy[static_cast<std::size_t>(n)] == 2)
            << "command " << n << " left " << leftBy[static_cast<std::size_t>(n)];
        (leftBy[static_cast<std::size_t>(n)] == 1 ? popped : droppedCount) += 1;
    }
    EXPECT_EQ(popped + droppedCount, kCommands);
    EXPECT_EQ(destroyed.load(), kCommands);
    EXPECT_EQ(queue.GetNumQueued(), 0);
}

} // namespace ambrin
