// The players in the engine: a host transport at 120 BPM, a scripted tracker at host 1 and a
// chain holding a module the program's factory builds, run block by block through engine,
// player and output stage. A backing track plays WAV, FLAC, Ogg and CAF files from the beat
// on, at the engine's rate and from another rate, through starts and rewinds; All Notes plays
// the entry of a scripted frame's note exactly.

#include "modules/control/AllNotesModule.h"
#include "modules/control/BackingMediaModule.h"
#include "tests/engine/PlayerTestSupport.h"
#include "tests/modules/control/EngineHost.h"
#include "tests/modules/control/MediaTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

namespace ambrin {

using namespace ambrin::test;

namespace {

constexpr int kRate = 48000;

// The main API as the modules see it: the engine's rate and its transport.
class RatedEngineAPI : public EngineAPI
{
public:
    using EngineAPI::EngineAPI;
    bool GetAudioSettings(int* sampleRate, int* blockSize, int*, int*) override
    {
        *sampleRate = kRate;
        *blockSize = 256;
        return true;
    }
};

class MediaInEngine
{
public:
    static constexpr int kHost = 6;

    MediaInEngine(const std::string& identifier, const std::string& stateText, int block_) : block(block_)
    {
        rig.engine.audioFormats->registerBasicFormats();
        rig.engine.audioFormats->registerFormat(new CafAudioFormat(), false);
        tracker->keepSamples = false;
        rig.player->moduleTree.children.emplace_back(rig.Place(1, tracker));
        std::unique_ptr<NotationNode> tree;
        LoadData state;
        if (!stateText.empty())
        {
            tree = ParseNotationText("state : {\n" + stateText + "\n}");
            state.stateTree = tree.get();
        }
        juce::PluginDescription d;
        d.fileOrIdentifier = juce::String::fromUTF8(identifier.c_str());
        juce::String error;
        module = CreateModule(*table, api, rig.engine, d, state, kHost, error);
        EXPECT_NE(module, nullptr) << error;
        if (module != nullptr)
            rig.AddChain({rig.Place(kHost, module)});
        api.grid.PublishGrid();
        api.grid.CopyPendingGrid();
        input.ToMono();
        rig.engine.Prepare(kRate, block);
    }

    template <class M>
    M* Module()
    {
        auto* host = dynamic_cast<ModuleHostProcessor*>(module.get());
        return host != nullptr ? dynamic_cast<M*>(host->module) : nullptr;
    }

    // blocks host blocks, the host's play head moving on with them; a real audio thread is
    // never ahead of the read-ahead for long, so each block waits for it.
    void Run(int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            WaitForReadAhead();
            StereoBlock output{};
            output.count = block;
            input.count = block;
            rig.engine.ProcessBlock(&input, &output, -1, {}, &head, -1);
            if (head.playing)
                head.ppq += block * 2.0 / kRate;
            left.insert(left.end(), output.left, output.left + block);
            right.insert(right.end(), output.right, output.right + block);
        }
    }
    void WaitForReadAhead()
    {
        auto* media = Module<MediaModule>();
        const auto player = media != nullptr ? media->CurrentPlayer() : nullptr;
        if (player == nullptr || player->stream == nullptr || !player->running)
            return;
        MediaStream& s = *player->stream;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (s.FramesReady() < std::min<std::int64_t>(block, s.TotalLength() - s.ReadPosition()) &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    int block;
    PlayerRig rig;
    RatedEngineAPI api{rig.engine};
    std::shared_ptr<ModuleConstructors> table = MakeModuleFactoryTable();
    std::shared_ptr<FakeTracker> tracker = std::make_shared<FakeTracker>(0);
    std::shared_ptr<Processor2> module;
    HostHead head;
    SignalValue input{256};
    std::vector<float> left;
    std::vector<float> right;
};

TEST(MediaEndToEndTest, ABackingTrackPlaysEachFormatFromTheBeatSampleForSample)
{
    TemporaryFolder folder;
    const int frames = 4 * kRate; // 4 s: past the decoded head
    struct Case
    {
        const char* kind;
        float tolerance;
    } cases[] = {{"wav", 0.0f}, {"flac", 2.5e-7f}, {"caf", 0.0f}};
    for (const Case& c : cases)
        for (int block : {256, 128})
        {
            SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(block));
            const std::string path = (folder / (std::string("song.") + c.kind)).string();
            std::vector<std::vector<float>> ramp = RampChannels(frames);
            if (std::string(c.kind) == "caf")
                WriteCaf(path, ramp[0], kRate);
            else
                WriteAudioFile(path, c.kind, ramp, kRate);
            MediaInEngine e("Backing Track", "file : \"" + path + "\"", block);
            e.head.ppq = 8.25; // a quarter of a beat past beat 8: 6000 frames in
            const int blocks = (frames + 2 * kRate) / block;
            e.Run(blocks);
            auto expected = [&](std::int64_t i, int channel) {
                return channel == 0 || std::string(c.kind) == "caf" ? ramp[0][static_cast<std::size_t>(i)]
                                                                    : ramp[1][static_cast<std::size_t>(i)];
            };
            const int played = frames - 6000;
            for (int i = 0; i < played; ++i)
            {
                ASSERT_NEAR(e.left[static_cast<std::size_t>(i)], expected(6000 + i, 0), c.tolerance) << i;
                ASSERT_NEAR(e.right[static_cast<std::size_t>(i)], expected(6000 + i, 1), c.tolerance) << i;
            }
            // The file ends on beat 16, within a block; the next block lies a little past the
            // beat and starts the file again at the offset since it.
            const int next = (played + block - 1) / block * block;
            for (int i = played; i < next; ++i)
                ASSERT_EQ(e.left[static_cast<std::size_t>(i)], 0.0f) << i;
            for (int i = next; i < next + kRate; ++i)
                ASSERT_NEAR(e.left[static_cast<std::size_t>(i)], expected(i - played, 0), c.tolerance) << i;
        }
}

TEST(MediaEndToEndTest, AfterARewindTheFilePlaysFromItsStartWithoutAGap)
{
    TemporaryFolder folder;
    const int frames = 5 * kRate;
    const std::string path = (folder / "song.wav").string();
    const auto ramp = RampChannels(frames);
    WriteAudioFile(path, "wav", ramp, kRate);
    for (int block : {256, 128})
    {
        SCOPED_TRACE(block);
        MediaInEngine e("Backing Track", "file : \"" + path + "\"", block);
        e.head.ppq = 4.0;
        e.Run(4 * kRate / block); // 4 s in: well past the head
        e.head.playing = false;
        e.Run(10);
        e.head.playing = true;
        e.head.ppq = 20.7; // far from a beat: a rewound file does not wait for one
        e.left.clear();
        e.Run(4 * kRate / block);
        for (int i = 0; i < 4 * kRate; ++i)
            ASSERT_EQ(e.left[static_cast<std::size_t>(i)], ramp[0][static_cast<std::size_t>(i)]) << i;
    }
}

TEST(MediaEndToEndTest, AFileOfAnotherRateKeepsItsPitchAndLength)
{
    TemporaryFolder folder;
    for (const char* kind : {"wav", "ogg", "caf"})
        for (int block : {256, 128})
        {
            SCOPED_TRACE(std::string(kind) + " " + std::to_string(block));
            const int fileRate = 44100;
            const int frames = 39 * fileRate / 10; // 3.9 s: 7.8 beats
            const std::vector<float> sine = Sine(frames, 441.0, fileRate);
            const std::string path = (folder / (std::string("tone.") + kind)).string();
            if (std::string(kind) == "caf")
                WriteCaf(path, sine, fileRate);
            else
                WriteAudioFile(path, kind, {sine, sine}, fileRate);
            MediaInEngine e("Backing Track", "file : \"" + path + "\"", block);
            e.head.ppq = 12.0;
            e.Run(4 * kRate / block);
            const auto* media = e.Module<MediaModule>();
            ASSERT_NE(media, nullptr);
            EXPECT_NEAR(media->Length(), 3.9, 1e-3);
            // Sound for the file's 3.9 s at the engine's rate, then silence until beat 20.
            int last = 0;
            for (int i = 0; i < static_cast<int>(e.left.size()); ++i)
                if (std::abs(e.left[static_cast<std::size_t>(i)]) > 1e-3f)
                    last = i;
            EXPECT_NEAR(last, 39 * kRate / 10, 200);
            std::vector<double> crossings;
            for (int i = kRate / 10; i < 38 * kRate / 10; ++i)
                if (e.left[static_cast<std::size_t>(i)] <= 0.0f && e.left[static_cast<std::size_t>(i) + 1] > 0.0f)
                    crossings.push_back(i);
            ASSERT_GT(crossings.size(), 1000u);
            const double period = (crossings.back() - crossings.front()) / static_cast<double>(crossings.size() - 1);
            EXPECT_NEAR(kRate / period, 441.0, 0.1);
        }
}

TEST(MediaEndToEndTest, AllNotesPlaysTheTrackedNotesSampleExactly)
{
    TemporaryFolder folder;
    std::vector<float> left(5000), right(5000);
    for (int i = 0; i < 5000; ++i)
    {
        left[static_cast<std::size_t>(i)] = 0.0001f * static_cast<float>(i);
        right[static_cast<std::size_t>(i)] = -0.0002f * static_cast<float>(i);
    }
    std::string bytes(12, '\0');
    const std::int32_t header[3] = {0, 0, 5000};
    std::memcpy(bytes.data(), header, 12);
    bytes.append(reinterpret_cast<const char*>(left.data()), 4 * left.size());
    const std::int32_t nR = 5000;
    bytes.append(reinterpret_cast<const char*>(&nR), 4);
    bytes.append(reinterpret_cast<const char*>(right.data()), 4 * right.size());
    WriteText(folder / "notes" / "67_90.stereo", bytes);

    for (int block : {256, 128})
    {
        SCOPED_TRACE(block);
        MediaInEngine e("All Notes", "folder : \"" + (folder / "notes").string() + "\"", block);
        e.head.playing = false;
        WriteRecognisedFrame(e.tracker->frame, {{77001, 67.0f, 0.5f}});
        e.tracker->frame.notes[0].startLevel = 90.0f;
        e.Run(1);
        // The tracker's frame comes with the first whole analysis frame: the note sounds from
        // the block it arrives in, each analysis frame making it one frame older.
        int start = -1;
        for (int b = 0; b < 12800 / block; ++b)
        {
            const int analyses = e.tracker->analyses;
            e.Run(1);
            if (e.tracker->analyses != analyses)
                ++e.tracker->frame.notes[0].age;
            if (start < 0)
                for (int i = 0; i < static_cast<int>(e.left.size()); ++i)
                    if (e.left[static_cast<std::size_t>(i)] != 0.0f)
                    {
                        start = i - 1; // sample 0 of the entry is 0
                        break;
                    }
        }
        ASSERT_GE(start, 0);
        const int played = block == 256 ? 19 * 256 : 39 * 128; // whole blocks below 5000
        for (int i = 0; i < played; ++i)
        {
            ASSERT_FLOAT_EQ(e.left[static_cast<std::size_t>(start + i)], left[static_cast<std::size_t>(i)]) << i;
            ASSERT_FLOAT_EQ(e.right[static_cast<std::size_t>(start + i)], right[static_cast<std::size_t>(i)]) << i;
        }
        EXPECT_EQ(e.left[static_cast<std::size_t>(start + played)], 0.0f);
    }
}

} // namespace

} // namespace ambrin
