// The patch the processor queues (its start-up patch, or the one a restored state names) is in
// place before the first block after prepareToPlay, loaded once by whichever side comes first:
// prepareToPlay or the queued command.

#include "engine/player/TidewellPlayer.h"
#include "tests/shell/PluginStateSupport.h"
#include "tests/shell/ProcessorTestSupport.h"

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace ambrin {

using namespace shelltest;
using Wrapper = juce::AudioProcessor::WrapperType;

namespace {

class QueuedPatchTest : public ProcessorTest
{
protected:
    // Records every load, then lets the real loader run it (or answers for it).
    void RecordLoads(VireloInterface& vi, std::function<bool(const std::string&, std::string&)> answer = {})
    {
        vi.extensions.loadPatch = [this, answer](VireloInterface& v, const std::string& name, std::string& message) {
            {
                const std::lock_guard guard(loadsLock);
                loads.push_back(name);
            }
            return answer ? answer(name, message) : v.Patches().LoadPatch(name, message);
        };
    }

    std::vector<std::string> Loads()
    {
        const std::lock_guard guard(loadsLock);
        return loads;
    }

    static std::string ModuleIn(Vl2AudioProcessor& p, int slot)
    {
        const std::shared_ptr<Processor2> processor = p.Interface().Player()->processorTable[slot].Get();
        return processor != nullptr ? processor->GetName().toStdString() : std::string();
    }

    static void Restore(Vl2AudioProcessor& p, const std::string& patch)
    {
        const std::string blob = kHeader + patch + Bytes("\0\0");
        p.setStateInformation(blob.data(), static_cast<int>(blob.size()));
    }

    std::mutex loadsLock;
    std::vector<std::string> loads;
};

} // namespace

TEST_F(QueuedPatchTest, TheQueuedPatchIsInPlaceWhenPreparingHasReturnedAndLoadsOnce)
{
    struct Case
    {
        const char* what;
        Wrapper wrapper;
        std::string restored; // empty: no state restored
        bool commandsFirst;   // the timer runs the queued command before the host prepares
        std::string patch;
    } cases[] = {
        {"the start-up patch", juce::AudioProcessor::wrapperType_VST3, "", false, "AMBRIN MINI"},
        {"a restored patch", juce::AudioProcessor::wrapperType_Standalone, "AMBRIN MINI", false, "AMBRIN MINI"},
        {"a restored patch in place of the start-up one", juce::AudioProcessor::wrapperType_VST3, "INTRODUCTION", false,
         "INTRODUCTION"},
        {"a patch the command loaded first", juce::AudioProcessor::wrapperType_VST3, "", true, "AMBRIN MINI"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        loads.clear();
        auto p = MakeProcessor(c.wrapper);
        RecordLoads(p->Interface());
        if (!c.restored.empty())
            Restore(*p, c.restored);
        if (c.commandsFirst)
        {
            ASSERT_TRUE(TickUntil(p->Interface(), [&] { return p->Interface().IsIdle(); }));
        }

        Prepare(*p, 2, 2);
        EXPECT_EQ(p->Interface().currentPatch.path, c.patch);
        EXPECT_EQ(ModuleIn(*p, 1), "Ambrin") << "the patch's input module is there for the first block";

        // The queued commands find the patch in place and load nothing again.
        ASSERT_TRUE(TickUntil(p->Interface(), [&] { return p->Interface().IsIdle(); }));
        EXPECT_EQ(Loads(), std::vector<std::string>{c.patch});
        EXPECT_EQ(p->Interface().currentPatch.path, c.patch);

        // Preparing again (a new rate) loads nothing.
        Prepare(*p, 2, 2, 128, 44100.0);
        EXPECT_EQ(Loads().size(), 1u);
    }
}

TEST_F(QueuedPatchTest, PreparingWhileTheCommandLoadsThePatchWaitsForThatLoad)
{
    auto p = MakeProcessor();
    std::promise<void> loading, release;
    std::shared_future<void> released = release.get_future().share();
    RecordLoads(p->Interface(), [&](const std::string& name, std::string&) {
        loading.set_value();
        released.wait();
        p->Interface().currentPatch.path = name;
        return true;
    });
    // The tick invokes the queued command, whose thread is now inside the load.
    p->Interface().timerCallback();
    ASSERT_EQ(loading.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);

    std::future<void> prepared = std::async(std::launch::async, [&] { Prepare(*p, 2, 2); });
    EXPECT_EQ(prepared.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout)
        << "prepareToPlay returns only once the patch is in place";
    release.set_value();
    prepared.get();
    EXPECT_EQ(p->Interface().currentPatch.path, "AMBRIN MINI");
    ASSERT_TRUE(TickUntil(p->Interface(), [&] { return p->Interface().IsIdle(); }));
    EXPECT_EQ(Loads(), std::vector<std::string>{"AMBRIN MINI"});
}

TEST_F(QueuedPatchTest, AFailedLoadWhilePreparingIsReportedByTheQueuedCommand)
{
    auto p = MakeProcessor(juce::AudioProcessor::wrapperType_Standalone);
    RecordLoads(p->Interface(), [](const std::string&, std::string& message) {
        message = "Error reading patch";
        return false;
    });
    Restore(*p, "/gone/missing.patch");
    Prepare(*p, 2, 2);
    EXPECT_EQ(ModuleIn(*p, 32), "MIDI Control") << "a failed load leaves the default modules";

    ASSERT_TRUE(TickUntil(p->Interface(), [&] { return p->Interface().IsIdle(); }));
    EXPECT_EQ(p->Interface().MainApi().TakeMessage(), "Error reading patch");
    EXPECT_EQ(Loads(), std::vector<std::string>{"/gone/missing.patch"});
}

} // namespace ambrin
