// The Remote module: its network thread against a socket standing in for the display server,
// its panel drawing what arrived, its script turning notes into its output, and its silence.
// The link's ports come from the test process's id, away from the fixed pair.
#include "ui/remote/RemoteModule.h"

#include "engine/core/LoadData.h"
#include "engine/core/SignalBlocks.h"
#include "engine/core/SignalValue.h"
#include "engine/core/StateTextOutput.h"
#include "engine/modules/ModuleFactory.h"
#include "engine/player/TidewellEngine.h"
#include "formats/ByteBuffer.h"
#include "formats/Notation.h"
#include "platform/UserDataFolder.h"
#include "render/RemoteDisplay.h"
#include "render/SecretTexture.h"
#include "shell/ModuleFactoryTable.h"
#include "tests/engine/ModuleTestSupport.h"
#include "tests/engine/NoteInputs.h"
#include "tests/render/DatagramBytes.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestSupport.h"
#include "ui/core/InputSnapshot.h"
#include "ui/core/PanelStyle.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <unistd.h>

// Tests get their module from the fixture's Make, which writes or removes the script file,
// destroys the module before it and then loads a new one through the factory. Audio frames and
// panel passes run only when a test calls Process or Paint, so what happens between them is fixed
// by the test. Only the network side runs on its own thread, so link state and arrivals are polled
// with WaitFor. BindServer has to come before Send, and Send has to wait for the link, since a
// datagram sent to a port nobody has bound is lost. The ports are static members of the module
// class, so the fixture sets them before any module exists and puts them back at the end.
extern "C"
{
#include <lua.h>
}

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace ambrin {

namespace {

namespace fs = std::filesystem;
using ambrin::test::FakeMainAPI;
using ambrin::test::NoteInputs;
using namespace datagramtest;

// Starts a frame: the sprite datagrams sent after Marker(7) count as frame 7 until the next marker
// comes.
Bytes Marker(std::int32_t round)
{
    Bytes b = {0x6D};
    PutInt(b, round);
    b.push_back(0x2A);
    return b;
}

// A texture whose colour layer fills it with one colour, and a depth layer of n bytes.
Bytes TextureDatagram(std::int32_t id, std::uint32_t argb, int depthBytes = 0)
{
    // The layer bytes come from a real DrawCommandBuffer, so the payload follows that class's own
    // encoding and needs no change here when the encoding does.
    DrawCommandBuffer colour;
    colour.SetColour(argb);
    colour.FillRect(0, 0, 1, 1, 0);
    Bytes b = {0x71, 0x00, 0x2A};
    PutInt(b, id);
    b.push_back(0);
    PutInt(b, colour.length());
    b.insert(b.end(), colour.data(), colour.data() + colour.length());
    // The second layer has the same shape as the first: one byte, a length, then that many bytes.
    // With depthBytes 0 the length is still written and nothing follows it.
    b.push_back(3);
    PutInt(b, depthBytes);
    b.insert(b.end(), static_cast<std::size_t>(depthBytes), 0x11);
    return b;
}

struct Rect
{
    std::int32_t id;
    float x, y, w, h;
};

Bytes SpriteDatagram(const std::vector<Rect>& rects)
{
    // The count travels in one byte, so more than 255 rects would wrap and no longer match the
    // records behind it.
    Bytes b = {0x6F, static_cast<std::uint8_t>(rects.size()), 0x2A};
    for (const Rect& r : rects)
    {
        PutInt(b, r.id);
        for (const float v : {r.x, r.y, r.w, r.h})
            PutFloat(b, v);
    }
    return b;
}

// Polls 300 times with 10 ms between, so it gives up after about three seconds. A condition that
// already holds returns without sleeping.
bool WaitFor(const std::function<bool()>& condition)
{
    for (int i = 0; i < 300; ++i)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Compares by value, so -0.0f also counts as silence, while a NaN does not.
bool IsZero(float s) { return s == 0.0f; }

constexpr const char* kPassThrough = "function Initialize() end\n"
                                     "function Render() end\n"
                                     "function Process(notes, a, b) return notes end\n";

class RemoteModuleTest : public ::testing::Test
{
protected:
    RemoteModuleTest()
    {
        // Set before Make runs, because a module takes its ports from these statics. The port
        // members are already initialised when the constructor body starts.
        RemoteModule::serverPortForNewModules = serverPort;
        RemoteModule::peerPortForNewModules = peerPort;
    }
    ~RemoteModuleTest() override
    {
        // The module goes here, in the destructor body, while the members it was built from are
        // still alive and before the statics change back.
        processor.reset();
        RemoteModule::serverPortForNewModules = remotedisplay::kServerPort;
        RemoteModule::peerPortForNewModules = remotedisplay::kPeerPort;
    }

    // The module through the factory at host 5, with "Example.lua" holding script (none when
    // empty).
    RemoteModule* Make(const std::string& script, const std::string& stateText = {})
    {
        const fs::path file = fs::path(GetUserDataFolder("Lua")) / "Example.lua";
        // One test may call Make several times in the same data folder, so a script left by an
        // earlier call has to be removed for the module to start without one.
        if (script.empty())
            fs::remove(file);
        else
            ambrin::test::writeFile(file, script);
        if (!stateText.empty())
        {
            // The tree stays owned by the fixture and state only points at it. A later Make
            // without stateText still passes the same tree on.
            tree = ParseNotationText("state : {\n" + stateText + "\n}");
            state.stateTree = tree.get();
        }
        // The old module has to let go of the peer port before the new one binds it, or the new
        // link would fail. Module pointers from an earlier Make dangle from here on.
        processor.reset();
        juce::PluginDescription d;
        d.fileOrIdentifier = "Remote";
        processor = CreateModule(*table, api, engine, d, state, kHost, error);
        host = dynamic_cast<ModuleHostProcessor*>(processor.get());
        if (host == nullptr)
            return nullptr;
        host->SetSampleRate(48000, 256);
        api.grid.PublishGrid();
        api.grid.CopyPendingGrid();
        return dynamic_cast<RemoteModule*>(host->module);
    }

    // A socket at the display server's port of the link.
    void BindServer()
    {
        // Without port reuse, a port that another socket holds makes the bind fail here instead of
        // splitting the datagrams between two sockets.
        server.setEnablePortReuse(false);
        // A failed ASSERT in a helper leaves only the helper. The test is marked as failed but
        // goes on.
        ASSERT_TRUE(server.bindToPort(serverPort, "127.0.0.1"));
    }

    // Sends the datagrams from the server's port and waits until the module took them all.
    void Send(RemoteModule& m, const std::vector<Bytes>& datagrams)
    {
        // The byte count is read before the first write, so nothing that arrives during the loop
        // can be missed. The target is that count plus the sizes of what is sent.
        std::int64_t total = m.receivedBytes.load();
        for (const Bytes& d : datagrams)
        {
            server.write("127.0.0.1", peerPort, d.data(), static_cast<int>(d.size()));
            total += static_cast<std::int64_t>(d.size());
        }
        ASSERT_TRUE(WaitFor([&] { return m.receivedBytes.load() >= total; }));
    }

    void Paint(InputSnapshot mouse = {})
    {
        // Refresh runs before the drawing, as one panel pass. Script messages that the audio side
        // has collected reach api.message in such a pass, not in Process.
        host->Refresh();
        host->Paint(area, mouse, {}, nullptr);
    }
    const std::vector<SpriteEntry>& Sprites() { return host->api.GetSprites(); }
    // The sprites showing one of the remote textures.
    std::vector<SpriteEntry> RemoteSprites(RemoteModule& m)
    {
        // Walks the sprites in the outer loop, so the result keeps the drawing order, which the
        // tests index by position.
        std::vector<SpriteEntry> out;
        for (const SpriteEntry& s : Sprites())
            for (const auto& [key, texture] : m.remoteTextures)
                if (s.texture == texture)
                    out.push_back(s);
        return out;
    }
    // Returns whatever the module hands on: the very input frame when no script takes part, or the
    // module's own output frame when one does.
    TidewellFrame* Process() { return host->ProcessFrame(&in.frame); }
    static std::vector<std::int32_t> Ids(const TidewellFrame& f)
    {
        std::vector<std::int32_t> ids;
        for (int i = 0; i < f.noteCount; ++i)
            ids.push_back(f.notes[i].id);
        return ids;
    }

    static constexpr int kHost = 5;
    // The factor 2 leaves room for a server and a peer port per process. Id 12345 gives 12345 %
    // 2500 = 2345, so 25000 + 4690 = 29690 and peer 29691. The highest pair is 29998 and 29999;
    // ids that differ by a multiple of 2500 share a pair.
    const int serverPort = 25000 + static_cast<int>(getpid() % 2500) * 2;
    const int peerPort = serverPort + 1;
    // Declared before environment, which takes its path, so the folder also outlives the changed
    // variable.
    ambrin::test::TemporaryFolder dataHome;
    ambrin::test::ScopedEnvironment environment{"XDG_DATA_HOME", dataHome.path().string()};
    FakeMainAPI api;
    TidewellEngine engine;
    // Owns what state.stateTree points at, and is declared before processor so that it is
    // destroyed after it.
    std::unique_ptr<NotationNode> tree;
    LoadData state;
    std::shared_ptr<ModuleConstructors> table = MakeModuleFactoryTable();
    std::unique_ptr<Processor2> processor;
    // Not owned: it is processor seen as its concrete type, and it is stale between
    // processor.reset() and the cast in Make.
    ModuleHostProcessor* host = nullptr;
    juce::String error;
    NoteInputs in;
    // The panel sits at x 100, y 50 and is 200 wide and 400 high. The script's sprite positions
    // are fractions of this box, so the expected pixels below come from these numbers.
    SpriteEntry area{0, 100.0f, 50.0f, 200.0f, 400.0f};
    juce::DatagramSocket server{false};
};

TEST_F(RemoteModuleTest, ThePanelShowsTheNewestCompleteFrameOfTheTexturesThatArrived)
{
    BindServer();
    RemoteModule* m = Make("");
    ASSERT_NE(m, nullptr) << error;
    ASSERT_TRUE(WaitFor([&] { return m->IsLinked(); }));

    // Ids 5 and 10002 are one texture at the peer; the later datagram wins.
    Send(*m,
         {TextureDatagram(5, 0xFF0000FFu), TextureDatagram(10002, 0xFF00FF00u, 12), TextureDatagram(20, 0xFFFFFFFFu)});
    // A frame is complete only once the next marker has come. When this batch ends, 7 is the
    // newest complete frame, because frame 8 could still grow.
    Send(*m, {Marker(6), SpriteDatagram({{5, 1, 1, 1, 1}}), Marker(7),
              SpriteDatagram({{5, 10, 20, 30, 40}, {10002, 50, 60, 70, 80}, {99, 1, 2, 3, 4}}), Marker(8),
              SpriteDatagram({{20, 5, 5, 5, 5}})});
    Paint();
    // Three texture datagrams leave two entries, 5 and 20, since 10002 lands on the entry of 5.
    ASSERT_EQ(m->remoteTextures.size(), 2u);
    SecretTexture* five = m->remoteTextures.at(5);
    ASSERT_NE(five, nullptr);
    // Only the second datagram carried 12 depth bytes, so this length shows that it replaced the
    // first.
    EXPECT_EQ(five->GetLayer(kDepthLayer).length(), 12);
    EXPECT_TRUE(five->IsColourLayerDirty());
    // The datagrams name only two layers, so this one stays empty.
    EXPECT_EQ(five->GetLayer(kLevelLayer).length(), 0);

    // Frames 7 and 8 arrived: 7 is shown (key 99 has no texture), 6 is dropped, 8 is kept.
    EXPECT_EQ(m->shownFrame, 7);
    std::vector<SpriteEntry> shown = RemoteSprites(*m);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].texture, five);
    EXPECT_EQ(shown[0].x, 10.0f); // the server's pixels, not the panel's
    EXPECT_EQ(shown[0].h, 40.0f);
    EXPECT_EQ(shown[1].x, 50.0f);
    // Three sprites of frame 7, with the undrawable key 99 among them, and one of frame 8. A
    // sprite without a texture is skipped when drawing but stays in the buffer.
    ASSERT_EQ(m->spriteBuffer.size(), 4u);
    for (const auto& s : m->spriteBuffer)
        EXPECT_GE(s.frame, 7);

    // Frame 9 begins: 8 is complete and drawn alone.
    Send(*m, {Marker(9), SpriteDatagram({{5, 0, 0, 2, 2}})});
    Paint();
    EXPECT_EQ(m->shownFrame, 8);
    shown = RemoteSprites(*m);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].x, 5.0f);
}

TEST_F(RemoteModuleTest, ThePointerGoesBackOnlyWhenItChangedAndOnlyTheServerIsHeard)
{
    BindServer();
    RemoteModule* m = Make("");
    ASSERT_NE(m, nullptr) << error;
    ASSERT_TRUE(WaitFor([&] { return m->IsLinked(); }));
    std::uint8_t buffer[64];
    // Waits up to 300 ms for one datagram. An empty result means that none came, which is how the
    // test shows that nothing was sent.
    const auto Next = [&]() -> Bytes {
        if (server.waitUntilReady(true, 300) != 1)
            return {};
        const int n = server.read(buffer, sizeof buffer, false);
        return n > 0 ? Bytes(buffer, buffer + n) : Bytes{};
    };

    EXPECT_TRUE(Next().empty()) << "nothing moved yet";
    InputSnapshot mouse;
    mouse.x = 10;
    mouse.y = 20;
    mouse.down = 1;
    mouse.dropped = 1;
    mouse.wheelY = 3.0f;
    Paint(mouse);
    const Bytes first = Next();
    // One byte 'M', four-byte fields from offset 1 on, and a last byte at 21. The fields are low
    // byte first, so x = 10 shows at offset 1, y = 20 at 5 and dragX at 9.
    ASSERT_EQ(first.size(), 22u);
    EXPECT_EQ(first[0], 'M');
    EXPECT_EQ(first[1], 10);
    EXPECT_EQ(first[5], 20);
    // Offsets 17 to 20 hold down as a four-byte 1, and offset 21 holds dropped as a single byte.
    EXPECT_EQ(Bytes(first.begin() + 17, first.end()), (Bytes{1, 0, 0, 0, 1}));
    // Two passes follow, one with the same snapshot and one where only the wheel differs. Neither
    // may send anything.
    Paint(mouse);
    mouse.wheelY = 9.0f; // not part of the pointer record
    Paint(mouse);
    EXPECT_TRUE(Next().empty()) << "an unchanged pointer is not sent again";
    mouse.dragX = 4;
    Paint(mouse);
    const Bytes moved = Next();
    ASSERT_EQ(moved.size(), 22u);
    EXPECT_EQ(moved[9], 4);

    // A datagram from any other port is dropped.
    juce::DatagramSocket stranger(false);
    // Port 0 lets the system pick a free port, which cannot be the server's, because that one is
    // bound without reuse.
    ASSERT_TRUE(stranger.bindToPort(0, "127.0.0.1"));
    // The same kind of datagram that creates a texture when the server sends it, so an empty map
    // below can only come from the sender's port.
    const Bytes t = TextureDatagram(3, 0xFF0000FFu);
    stranger.write("127.0.0.1", peerPort, t.data(), static_cast<int>(t.size()));
    Send(*m, {Marker(1)}); // sent after it, so it was read before this one
    Paint();
    EXPECT_TRUE(m->remoteTextures.empty());
}

TEST_F(RemoteModuleTest, APortAlreadyTakenEndsTheThreadAndNothingRemoteIsShown)
{
    juce::DatagramSocket squatter(false);
    squatter.setEnablePortReuse(false);
    // Has to hold the port before Make, since the module's thread tries to bind it soon after it
    // starts.
    ASSERT_TRUE(squatter.bindToPort(peerPort, "127.0.0.1"));
    RemoteModule* m = Make(kPassThrough);
    ASSERT_NE(m, nullptr) << error;
    ASSERT_TRUE(WaitFor([&] { return m->LinkFailed(); }));
    // The failure is flagged before the thread has ended, so the end is waited for separately.
    EXPECT_TRUE(WaitFor([&] { return !m->isThreadRunning(); }));
    EXPECT_FALSE(m->IsLinked());
    Paint();
    EXPECT_TRUE(m->remoteTextures.empty());
    // The script still runs.
    in.Start(1, 60.0f);
    EXPECT_EQ(Ids(*Process()), (std::vector<std::int32_t>{1}));
}

TEST_F(RemoteModuleTest, WithoutTheScriptNotesPassUnchangedAndEverySignalKindLeavesSilent)
{
    RemoteModule* m = Make("");
    ASSERT_NE(m, nullptr) << error;
    EXPECT_EQ(m->lua, nullptr);
    in.Start(1, 60.0f);
    // Compares addresses: without a script the input frame itself comes back, not a copy with
    // equal notes.
    EXPECT_EQ(Process(), &in.frame);

    // Each kind filled with sound, and how its silence shows.
    const struct
    {
        const char* name;
        std::function<void(SignalValue&)> fill;
        std::function<bool(const SignalValue&)> silent;
    } kinds[] = {
        {"mono", [](SignalValue& v) { std::fill_n(v.ToMono()->samples, 256, 0.5f); },
         [](const SignalValue& v) { return std::all_of(v.AsMono()->samples, v.AsMono()->samples + 256, IsZero); }},
        {"stereo",
         [](SignalValue& v) {
             std::fill_n(v.ToStereo()->left, 256, 0.5f);
             // The left line has already turned the value into stereo, so AsStereo only reads the
             // block that ToStereo made.
             std::fill_n(v.AsStereo()->right, 256, -0.5f);
         },
         [](const SignalValue& v) {
             return std::all_of(v.AsStereo()->left, v.AsStereo()->left + 256, IsZero) &&
                    std::all_of(v.AsStereo()->right, v.AsStereo()->right + 256, IsZero);
         }},
        {"four-lane pairs",
         [](SignalValue& v) {
             QuadPairBlock* q = v.MakeQuadPair();
             for (int i = 0; i < 256; ++i)
                 for (int k = 0; k < 4; ++k)
                     q->first[i].lane[k] = q->second[i].lane[k] = 0.25f;
         },
         [](const SignalValue& v) {
             const QuadPairBlock* q = v.AsQuadPair();
             for (int i = 0; i < 256; ++i)
                 for (int k = 0; k < 4; ++k)
                     if (q->first[i].lane[k] != 0.0f || q->second[i].lane[k] != 0.0f)
                         return false;
             return true;
         }},
        {"multi-channel",
         [](SignalValue& v) {
             MultiChannelBlock* b = v.MakeMultiChannel();
             // Every channel gets its own nonzero level, 0.125 for the first and 0.25 for the
             // second, so a channel that was not cleared shows up.
             for (int c = 0; c < MultiChannelBlock::kChannels; ++c)
                 std::fill_n(b->Channel(c), 256, 0.125f * static_cast<float>(c + 1));
         },
         [](const SignalValue& v) {
             MultiChannelBlock* b = v.AsMultiChannel();
             for (int c = 0; c < MultiChannelBlock::kChannels; ++c)
                 if (!std::all_of(b->Channel(c), b->Channel(c) + 256, IsZero))
                     return false;
             return true;
         }},
        {"held vector",
         [](SignalValue& v) {
             HeldArray& h = v.MakeHeldVector()->held;
             // The 16 floats stay uninitialised. Silence for this kind is an empty range, end
             // equal to begin, so their values are never read here.
             h.begin = static_cast<float*>(std::malloc(16 * sizeof(float)));
             h.end = h.begin + 16;
             h.capacity = h.end;
         },
         [](const SignalValue& v) { return v.AsHeldVector()->held.end == v.AsHeldVector()->held.begin; }},
        {"resynthesis block",
         [](SignalValue& v) {
             PartialsBlock* p = v.MakePartials();
             std::fill_n(p->amplitude, 256, 0.5f);
             std::fill_n(p->mono, 256, 0.5f);
         },
         [](const SignalValue& v) {
             return std::all_of(v.AsPartials()->amplitude, v.AsPartials()->amplitude + 256, IsZero) &&
                    std::all_of(v.AsPartials()->mono, v.AsPartials()->mono + 256, IsZero);
         }},
    };
    for (const auto& k : kinds)
    {
        SignalValue value(256);
        k.fill(value);
        // Makes sure the fill was audible to the check; otherwise the test would pass even if
        // ProcessAudio did nothing.
        ASSERT_FALSE(k.silent(value)) << k.name;
        const SignalKind kind = value.kind;
        EXPECT_EQ(host->ProcessAudio(&value, &in.frame), &in.frame) << k.name;
        // Silencing must clear the block in place and keep its kind, not replace it with silence
        // of another kind.
        EXPECT_EQ(value.kind, kind) << k.name;
        EXPECT_TRUE(k.silent(value)) << k.name;
    }
}

TEST_F(RemoteModuleTest, TheScriptsNotesBecomeTheOutputAndEndWhenLeftOut)
{
    // The first call uses a string key next to numbered ones, so entries are taken whatever their
    // key is, and the string value is skipped. A wrong a or b raises before anything is returned,
    // so the expected notes would be missing.
    RemoteModule* m = Make("function Initialize() Parameter(1, 'Depth') end\n"
                           "function Render() end\n"
                           "local call = 0\n"
                           "function Process(notes, a, b)\n"
                           "  call = call + 1\n"
                           "  assert(a == 2 and b == 81)\n"
                           "  local out = {}\n"
                           "  if call == 1 then\n"
                           "    out.x = { nid = 7.4, pitch = 60.6, pressure = 0.5 }\n"
                           "    out[2] = { nid = 8, pitch = 10.4, pressure = 40 }\n"
                           "    out[3] = 'not a note'\n"
                           "  elseif call == 2 then\n"
                           "    out[1] = { nid = 7, pitch = 61.25, pressure = 30 }\n"
                           "    for i = 1, 40 do out[i + 1] = { nid = 100 + i, pitch = 40 + i } end\n"
                           "  elseif call == 3 then\n"
                           "    out[1] = { nid = 101, pitch = 41 }\n"
                           "  elseif call == 4 then\n"
                           "    return 'no table'\n"
                           "  end\n"
                           "  return out\n"
                           "end\n");
    ASSERT_NE(m, nullptr) << error;
    ASSERT_NE(m->lua, nullptr);
    EXPECT_EQ(m->parameterNames.at(1), "Depth");

    TidewellFrame* out = Process();
    ASSERT_EQ(out, &m->outputFrame);
    // 256 samples at 48000 Hz last about 5.33 ms.
    EXPECT_FLOAT_EQ(out->frameMs, 256.0f / 48000.0f * 1000.0f);
    ASSERT_EQ(Ids(*out), (std::vector<std::int32_t>{7})) << "pitch 10.4 starts nothing";
    const NoteRecord& n = out->notes[0];
    // Ids and note numbers are rounded, 7.4 to 7 and 60.6 to 61, while the pitch ring keeps the
    // exact 60.6.
    EXPECT_EQ(n.note, 61);
    EXPECT_EQ(n.age, 1);
    EXPECT_FLOAT_EQ(n.pitchRing.Latest(), 60.6f);
    // The script gave a pressure of 0.5, which is raised to 1. The 30 of the second call passes
    // unchanged.
    EXPECT_FLOAT_EQ(n.levelRing.Latest(), 1.0f);
    EXPECT_FLOAT_EQ(n.startLevel, 1.0f);
    EXPECT_EQ(n.pitchRing.index, 17);

    out = Process();
    // The second call returns 41 notes, number 7 and forty more, so nine of them find no place.
    ASSERT_EQ(out->noteCount, 32) << "at most 32 output notes";
    EXPECT_EQ(out->notes[0].id, 7);
    // The same id in the next call continues the note: its age goes from 1 to 2 instead of
    // starting over.
    EXPECT_EQ(out->notes[0].age, 2);
    EXPECT_FLOAT_EQ(out->notes[0].pitchRing.Latest(), 61.25f);
    EXPECT_FLOAT_EQ(out->notes[0].levelRing.Latest(), 30.0f);

    out = Process();
    // This note came without a pressure field and is still accepted.
    EXPECT_EQ(Ids(*out), (std::vector<std::int32_t>{101})) << "the notes left out end in that call";
    out = Process();
    EXPECT_EQ(out->noteCount, 0) << "a result that is no table ends every note";
    EXPECT_EQ(api.message, "");
}

TEST_F(RemoteModuleTest, ScriptFailuresArePostedByThePanelAndTheModuleKeepsRunning)
{
    const struct
    {
        const char* name;
        std::string script;
        std::string message;
        // What creating the module already posts. It is empty except for the syntax error, where
        // no function gets defined and Initialize is found missing at once.
        std::string atStart = "";
    } cases[] = {
        {"a syntax error", "function Initialize( end\n", "Lua Render error", "error no 'Initialize'"},
        {"Process raises", "function Initialize() end\nfunction Render() end\nfunction Process() error('x') end\n",
         "error running Lua function 'Process'"},
        {"Process never ends",
         "function Initialize() end\nfunction Render() end\nfunction Process() while true do end end\n",
         "error running Lua function 'Process'"},
        {"no Process", "function Initialize() end\nfunction Render() end\n", "error running Lua function 'Process'"},
        {"Render raises",
         "function Initialize() end\nfunction Render() error('y') end\nfunction Process(n) return n end\n",
         "Lua Render error"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        api.message.clear();
        RemoteModule* m = Make(c.script);
        ASSERT_NE(m, nullptr) << error;
        EXPECT_EQ(api.message, c.atStart);
        api.message.clear();
        // The input notes stay from case to case, so the id is taken from the note count: the
        // first case starts 1, the second 2.
        in.Start(static_cast<std::int32_t>(in.frame.noteCount + 1), 60.0f);
        // Three frames fail in a row but lead to one message. For the script that never ends, the
        // loop finishes only because the module cuts the call short.
        for (int frame = 0; frame < 3; ++frame)
            Process();
        EXPECT_EQ(api.message, "") << "nothing is posted on the audio thread";
        Paint();
        EXPECT_EQ(api.message, c.message);
        api.message.clear();
        // No frame runs between the two passes, so a message here would be the old failure posted
        // again.
        Paint();
        EXPECT_EQ(api.message, "") << "posted once per failure";
    }
}

// Errors leave the script running, but one that outruns its time bound is stopped for good:
// the notes pass through from then on, and the panel and the log say why.
TEST_F(RemoteModuleTest, AScriptThatOutrunsItsTimeIsStoppedForGoodAndSaysSo)
{
    // The strings differ only in their last character, so one comparison walks 500,000 equal
    // characters while costing a single Lua instruction. The loop uses up time much faster than
    // instructions, and a < b stays true, so it never ends by itself.
    RemoteModule* m = Make("function Initialize() end\nfunction Render() end\n"
                           "a = string.rep('x', 500000) .. 'a'\nb = string.rep('x', 500000) .. 'b'\n"
                           "function Process(notes) while a < b do end return notes end\n");
    ASSERT_NE(m, nullptr) << error;
    in.Start(1, 60.0f);
    api.message.clear();
    api.logLines.clear();
    // This frame runs into the time bound. Its result is not checked; the next frame shows the
    // lasting effect.
    Process();
    EXPECT_EQ(Process(), &in.frame) << "the script is not called again";
    Paint();
    const std::string stopped = "Lua Process stopped: over 10 ms in one frame";
    EXPECT_EQ(api.message, stopped);
    EXPECT_NE(std::find(api.logLines.begin(), api.logLines.end(), stopped), api.logLines.end());
}

TEST_F(RemoteModuleTest, ScriptSpritesOfFinishedFramesAreDrawnAndTooManyAreDropped)
{
    // The script replaces the prelude's _Render: each call draws the next planned count of
    // sprites (the screen, the knob of slot 3, texture 20, then screens) and returns it.
    RemoteModule* m = Make("plan = {}\n"
                           "reported = nil\n"
                           "function Initialize() Parameter(3, 'Gain') end\n"
                           "function Process(n) return n end\n"
                           "function _Render()\n"
                           "  _RestartSprites()\n"
                           "  local n = table.remove(plan, 1) or 0\n"
                           "  for i = 1, n do\n"
                           "    if i == 2 then DrawSprite(3, 0.0, 0.0, 0.5, 0.1)\n"
                           "    elseif i == 3 then DrawSprite(20, 0.1, 0.1, 0.1, 0.1)\n"
                           "    else DrawSprite(0, 0.25, 0.5, 0.5, -30) end\n"
                           "  end\n"
                           "  return reported or n\n"
                           "end\n");
    ASSERT_NE(m, nullptr) << error;
    // The test may touch the Lua state directly because the script runs only inside the calls the
    // test makes itself.
    lua_State* L = m->lua->state();
    // Fills plan from index 1, and each _Render call takes its first entry. Without reported the
    // global is set to nil, so the script returns its true count, and a value from an earlier case
    // does not linger.
    const auto Plan = [&](std::initializer_list<int> counts, int reported = -1) {
        lua_getglobal(L, "plan");
        int k = 1;
        for (const int c : counts)
        {
            lua_pushinteger(L, c);
            // Pops the number and leaves the table on top, so index -2 is right in each round and
            // one pop at the end clears the stack.
            lua_rawseti(L, -2, k++);
        }
        lua_pop(L, 1);
        if (reported >= 0)
            lua_pushinteger(L, reported);
        else
            lua_pushnil(L);
        lua_setglobal(L, "reported");
    };
    const auto Drawn = [&] {
        std::size_t n = 0;
        // Counts only the screen and the knob of slot 3, the two textures the script can draw that
        // exist here. The condition covers both comparisons, so a sprite adds 1 at most.
        for (const SpriteEntry& s : Sprites())
            n += s.texture == m->ScreenTexture() || s.texture == m->slotTextures[3] ? 1 : 0;
        return n;
    };

    // The 0 gives the second call an empty frame, which finishes the first one without adding
    // sprites.
    Plan({3, 0});
    Process();
    Paint();
    EXPECT_EQ(Drawn(), 0u) << "the frame is still being produced";
    Process();
    Paint();
    const std::vector<SpriteEntry> drawn = Sprites();
    ASSERT_EQ(drawn.size(), 2u) << "drawn next time, texture 20 left out";
    EXPECT_EQ(drawn[0].texture, m->ScreenTexture());
    // 100 + 0.25 * 200 = 150, and y is 50 + 0.5 * 400 = 250. Positions are fractions of the panel.
    EXPECT_FLOAT_EQ(drawn[0].x, 100.0f + 0.25f * 200.0f);
    EXPECT_FLOAT_EQ(drawn[0].y, 50.0f + 0.5f * 400.0f);
    EXPECT_FLOAT_EQ(drawn[0].w, 100.0f);
    // A negative size is a length in pixels, so -30 gives 30, while the width 0.5 is a fraction
    // and gives 100.
    EXPECT_FLOAT_EQ(drawn[0].h, 30.0f);
    EXPECT_EQ(m->ScreenTexture()->GetWidth(), 100);
    // The knob of slot 3: a square centred in 100 x 40.
    EXPECT_EQ(drawn[1].texture, m->slotTextures[3]);
    // The box is 0.5 * 200 = 100 wide and 0.1 * 400 = 40 high, so the square has side 40 and moves
    // right by (100 - 40) / 2 = 30.
    EXPECT_FLOAT_EQ(drawn[1].x, 100.0f + 30.0f);
    EXPECT_FLOAT_EQ(drawn[1].y, 50.0f);
    EXPECT_FLOAT_EQ(drawn[1].w, 40.0f);
    EXPECT_FLOAT_EQ(drawn[1].h, 40.0f);

    // 49 pending sprites of finished frames are all drawn; 60 are all dropped; a count past
    // the 100 records reads none beyond them.
    const struct
    {
        int count, reported;
        // One less than the count in the first case, as the third sprite uses texture 20, which is
        // left out: 49 - 1 = 48.
        std::size_t drawn;
    } cases[] = {{49, -1, 48}, {60, -1, 0}, {10, 1000, 0}};
    for (const auto& c : cases)
    {
        Plan({c.count, 0}, c.reported);
        Process();
        // Takes the planned 0, so the sprites of the call before belong to a finished frame and
        // are pending when Paint comes.
        Process();
        EXPECT_LE(m->luaSpriteRing.Ready(), RemoteModule::kSprites) << c.count;
        Paint();
        EXPECT_EQ(Drawn(), c.drawn) << c.count;
    }
}

TEST_F(RemoteModuleTest, TheKnobSlotsAreSavedAndLoadedBackAndThePanelLooksItsPart)
{
    RemoteModule* m = Make(kPassThrough);
    ASSERT_NE(m, nullptr) << error;
    // The first and the last slot, with values that are exact in binary, so the saved text holds
    // them without rounding.
    m->editRow[0].StoreValue(0.25f);
    m->editRow[19].StoreValue(0.75f);
    ByteBuffer buffer;
    StateTextOutput output{&buffer};
    ASSERT_TRUE(m->SaveState(output, nullptr));
    const std::string text = RenderStateText(buffer);
    EXPECT_NE(text.find("slot 0 : 0.25"), std::string::npos) << text;
    EXPECT_NE(text.find("slot 19 : 0.75"), std::string::npos) << text;
    EXPECT_EQ(text.find("slot 20"), std::string::npos) << text;

    // Destroys the first module, so m must not be used from here on.
    RemoteModule* loaded = Make(kPassThrough, "slot 0 : 0.25\nslot 19 : 0.75\n");
    ASSERT_NE(loaded, nullptr) << error;
    EXPECT_FLOAT_EQ(loaded->editRow[0].GetValueField(), 0.25f);
    EXPECT_FLOAT_EQ(loaded->editRow[19].GetValueField(), 0.75f);

    const PanelStyle style = loaded->GetPanelStyle();
    EXPECT_FLOAT_EQ(style.width, 4.0f);
    EXPECT_EQ(style.colour, 0xFF000000u);

    // The name plate veils the screen texture, adding to what it holds.
    DrawCommandBuffer& screen = loaded->ScreenTexture()->GetLayer(kColourLayer);
    screen.SetColour(0xFF123456u);
    // Taken after the colour command, so the bytes compared below are just those the name plate
    // added.
    const std::int32_t before = screen.length();
    loaded->DrawNamePlate("REMOTE");
    DrawCommandBuffer expected;
    expected.SetColour(0x80FFFFFFu);
    expected.FillRect(0, 0, 1, 1, 0);
    ASSERT_EQ(screen.length(), before + expected.length());
    EXPECT_EQ(0, std::memcmp(screen.data() + before, expected.data(), static_cast<std::size_t>(expected.length())));

    // Slot labels are the names the script gave; an unnamed slot gets a blank one.
    RemoteModule* named = Make("function Initialize() Parameter(2, 'Depth') end\n");
    ASSERT_NE(named, nullptr) << error;
    SecretTexture labelled, blank;
    named->DrawSlot(2, &labelled, false);
    named->DrawSlot(4, &blank, false);
    EXPECT_TRUE(labelled.HasText("Depth"));
    EXPECT_FALSE(blank.HasText("Depth"));
    // Drawing slot 4 created its entry, although the script never named it.
    EXPECT_EQ(named->parameterNames.count(4), 1u);
}

TEST_F(RemoteModuleTest, AFrameAllocatesNothingFromTheHeapWithOrWithoutTheScript)
{
    for (const std::string& script : {std::string(), std::string(kPassThrough)})
    {
        SCOPED_TRACE(script.empty() ? "without a script" : "with the pass-through script");
        RemoteModule* m = Make(script);
        ASSERT_NE(m, nullptr) << error;
        in = NoteInputs{};
        // Forty notes are more than the 32 an output frame holds, so the frames run with the
        // output at its limit.
        for (int i = 0; i < 40; ++i)
            in.Start(200 + i, 30.0f + static_cast<float>(i), 40.0f);
        SignalValue audio(256);
        audio.ToStereo();
        // Twenty frames of warm-up, so that what is allocated once at the start happens before the
        // counter exists.
        for (int frame = 0; frame < 20; ++frame)
        {
            Process();
            host->ProcessAudio(&audio, &in.frame);
            in.Next();
        }
        // Counts from its construction on. The 200 frames below also include in.Next(), so the
        // note source has to stay off the heap as well.
        ambrin::test::AllocationCounter counter;
        for (int frame = 0; frame < 200; ++frame)
        {
            Process();
            host->ProcessAudio(&audio, &in.frame);
            in.Next();
        }
        EXPECT_EQ(counter.count(), 0);
    }
}

} // namespace

} // namespace ambrin
