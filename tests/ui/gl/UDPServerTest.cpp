// The remote display's server, round by round, against a socket that stands in for its peer.
// Ports come from the test process's id, so that test processes running side by side do not
// meet on the fixed pair.
#include "ui/UDPServer.h"
#include "tests/render/DatagramBytes.h"
#include "tests/render/SpriteTestSupport.h"
#include "tests/ui/gl/GLTestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace ambrin {

using gltest::ScriptView;
using rendertest::PaintPlain;
using rendertest::Quad;

namespace {

using namespace datagramtest;

// The kinds of datagrams in order, as a string of their first bytes.
std::string Kinds(const std::vector<Bytes>& datagrams)
{
    std::string s;
    for (const Bytes& d : datagrams)
        s += d.empty() ? '?' : static_cast<char>(d[0]);
    return s;
}

// The record counts of the 'o' datagrams.
std::vector<int> SpriteCounts(const std::vector<Bytes>& datagrams)
{
    std::vector<int> n;
    for (const Bytes& d : datagrams)
        if (!d.empty() && d[0] == 'o')
            n.push_back(d[1]);
    return n;
}

struct UDPServerLink : ::testing::Test
{
    const int serverPort = 20000 + static_cast<int>(getpid() % 5000) * 2;
    const int peerPort = serverPort + 1;

    void SetUp() override
    {
        gltest::MessageThread::Get().Run([this] {
            editor = std::make_unique<juce::Component>();
            editor->setSize(800, 500);
        });
        peer.setEnablePortReuse(false);
        ASSERT_TRUE(peer.bindToPort(peerPort, "127.0.0.1"));
    }

    void TearDown() override
    {
        gltest::MessageThread::Get().Run([this] {
            views.SetSpriteServer(nullptr);
            server.reset();
            editor.reset();
        });
    }

    // The server without its thread; rounds run through Round.
    void Start()
    {
        UDPServer::Options o;
        o.localPort = serverPort;
        o.peerPort = peerPort;
        o.startThread = false;
        o.clock = [this] { return now.load(); };
        o.displays = [] { return std::vector<DisplayInfo>{{{0, 0, 1920, 1080}, 1.0, 96.0}}; };
        gltest::MessageThread::Get().Run([&] {
            server = std::make_unique<UDPServer>(*editor, views, api, o);
            views.SetSpriteServer(server.get());
            server->SetSize(800, 500);
        });
        now = now.load() + 0.2;
    }

    // One round and the datagrams it sent.
    std::vector<Bytes> Round()
    {
        server->RunRound();
        return Receive();
    }

    std::vector<Bytes> Receive()
    {
        std::vector<Bytes> got;
        std::uint8_t buffer[2048];
        while (peer.waitUntilReady(true, 50) == 1)
        {
            const int n = peer.read(buffer, sizeof buffer, false);
            if (n <= 0)
                break;
            got.emplace_back(buffer, buffer + n);
        }
        return got;
    }

    // Sends from a socket bound to port (0: any) to the server.
    void SendToServer(const Bytes& datagram, int fromPort)
    {
        if (fromPort == peerPort)
        {
            peer.write("127.0.0.1", serverPort, datagram.data(), static_cast<int>(datagram.size()));
            return;
        }
        juce::DatagramSocket other(false);
        other.bindToPort(0, "127.0.0.1");
        other.write("127.0.0.1", serverPort, datagram.data(), static_cast<int>(datagram.size()));
    }

    std::atomic<double> now{1.0};
    gltest::LoggingAPI api;
    gltest::ScriptPages pages{api, api.journal};
    MainComponent views{api, nullptr, &pages};
    std::unique_ptr<juce::Component> editor;
    std::unique_ptr<UDPServer> server;
    juce::DatagramSocket peer{false};
};

// A root page of one 100 x 60 quad of its first texture at (50, 40), painted once.
ScriptView::Script OneQuad()
{
    return [](ScriptView& v, const SpriteEntry&) {
        SecretTexture& t = v.textures[0];
        if (t.IsEmpty())
            PaintPlain(t, 100, 60, 0.8f, 0.2f, 0.5f, true);
        v.Api().AddSprite(Quad(50, 40, 100, 60, &t));
    };
}

TEST_F(UDPServerLink, ConstructionLogsItsStepsAndASizeChangeIsAppliedAtOnce)
{
    Start();
    const std::vector<std::string> log = api.journal.Events();
    ASSERT_GE(log.size(), 3u);
    // Logging is off: the server's lines are forced.
    EXPECT_EQ(log[0], "Begin initialising UDP");
    EXPECT_EQ(log[1], "End initialising UDP");
    EXPECT_EQ(log[2], "Display change: 800x500");
    EXPECT_TRUE(server->IsLinked());
    EXPECT_FLOAT_EQ(server->GetDisplayScale(), 2.0f);
    EXPECT_FLOAT_EQ(server->dotsPerInch.load(), 96.0f);
    EXPECT_FALSE(server->GetAtlasFlag(0));
    EXPECT_FALSE(server->AtlasesWereReset());
    int potential = -1, fps = -1, lists = -1;
    EXPECT_TRUE(server->GetRenderStatistics(&potential, &fps, &lists));

    gltest::MessageThread::Get().Run([this] { server->SetSize(640, 400); });
    EXPECT_EQ(api.journal.Count("Display change: 640x400"), 1);

    // A second server finds the port taken and says so.
    UDPServer::Options o;
    o.localPort = serverPort;
    o.peerPort = peerPort;
    o.startThread = false;
    std::unique_ptr<UDPServer> second;
    gltest::MessageThread::Get().Run([&] { second = std::make_unique<UDPServer>(*editor, views, api, o); });
    EXPECT_FALSE(second->IsLinked());
    EXPECT_EQ(api.journal.Count("Error: UDP port " + std::to_string(serverPort) + " is not free"), 1);
    gltest::MessageThread::Get().Run([&] { second.reset(); });
}

TEST_F(UDPServerLink, EachRoundSendsItsMarkerThenChangedTexturesThenSpriteLists)
{
    pages.roots = {{"root", 0, OneQuad()}};
    Start();
    // The first round builds the root page, the second sends all of its textures, the third
    // its sprites; a texture goes again only when it changed.
    const std::vector<std::string> expected = {"m", "mq", "mo", "mo", "mqo"};
    std::vector<std::vector<Bytes>> rounds;
    int layerBytes = 0; // of the texture when first sent
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        auto* page = dynamic_cast<ScriptView*>(views.GetView(0));
        if (i == 4 && page != nullptr)
            page->textures[0].GetLayer(kColourLayer).FillRect(0, 0, 0.5f, 0.5f, 0);
        rounds.push_back(Round());
        EXPECT_EQ(Kinds(rounds.back()), expected[i]) << "round " << i + 1;
        if (i == 1 && page != nullptr)
            layerBytes =
                page->textures[0].GetLayer(kColourLayer).length() + page->textures[0].GetLayer(kDepthLayer).length();
    }
    for (std::size_t i = 0; i < rounds.size(); ++i)
    {
        ASSERT_EQ(rounds[i][0].size(), 6u);
        EXPECT_EQ(IntAt(rounds[i][0], 1), static_cast<std::int32_t>(i + 1));
        EXPECT_EQ(rounds[i][0][5], 0x2A);
    }
    auto* root = dynamic_cast<ScriptView*>(views.GetView(0));
    ASSERT_NE(root, nullptr);
    const SecretTexture& t = root->textures[0];
    const Bytes& q = rounds[1][1];
    EXPECT_EQ(IntAt(q, 3), t.GetId());
    EXPECT_EQ(static_cast<int>(q.size()), 17 + layerBytes);
    EXPECT_EQ(static_cast<int>(rounds[4][1].size()), 17 + layerBytes + 21) << "sent again with its new command";
    for (int layer = 0; layer < 3; ++layer)
        EXPECT_FALSE(t.GetLayer(layer).dirty) << layer;
    const Bytes& o = rounds[2][1];
    ASSERT_EQ(o.size(), 23u);
    EXPECT_EQ(o[1], 1);
    EXPECT_EQ(IntAt(o, 3), t.GetId());
    EXPECT_EQ(FloatAt(o, 7), 50.0f);
    EXPECT_EQ(FloatAt(o, 11), 40.0f);
    EXPECT_EQ(FloatAt(o, 15), 100.0f);
    EXPECT_EQ(FloatAt(o, 19), 60.0f);
    EXPECT_EQ(server->GetSpriteListCount(), 1);

    // Within a tenth of a second of a size change a round sends only its marker.
    gltest::MessageThread::Get().Run([this] { server->SetSize(700, 500); });
    EXPECT_EQ(Kinds(Round()), "m");
}

TEST_F(UDPServerLink, ViewsGoBottomUpAndLongRunsInChunksOf50WithLineRunsAsPlaceholders)
{
    const float values[] = {0.0f, 0.5f, 1.0f};
    pages.roots = {{"root", 0, [&values](ScriptView& v, const SpriteEntry&) {
                        SecretTexture& t = v.textures[1];
                        if (t.IsEmpty())
                            PaintPlain(t, 10, 10, 0.5f, 0.0f, 0.0f, true);
                        for (int i = 0; i < 120; ++i)
                            v.Api().AddSprite(Quad(static_cast<float>(i), 0, 4, 4, &t));
                        // A frame with its line: a run of its own.
                        v.Api().AddSprite(Quad(7, 8, 90, 30, &v.textures[2], 0.25f));
                        v.Api().AddSprite(rendertest::Line(SpriteKind::ValueLine, values, 3, 1.0f, 0xFF00FF00u));
                    }}};
    Start();
    Round();
    Round();
    std::vector<Bytes> third = Round();
    EXPECT_EQ(SpriteCounts(third), (std::vector<int>{50, 50, 20, 2}));
    EXPECT_EQ(server->GetSpriteListCount(), 2);
    auto* root = dynamic_cast<ScriptView*>(views.GetView(0));
    ASSERT_NE(root, nullptr);
    const Bytes& line = third.back();
    EXPECT_EQ(IntAt(line, 3), root->textures[2].GetId());
    EXPECT_EQ(FloatAt(line, 7), 7.0f);
    EXPECT_EQ(FloatAt(line, 19), 30.0f);
    EXPECT_EQ(IntAt(line, 23), 0);
    for (std::size_t at = 27; at < 43; at += 4)
        EXPECT_EQ(FloatAt(line, at), 0.01f);
    const Bytes& first = third[1];
    EXPECT_EQ(FloatAt(first, 7), 0.0f);
    EXPECT_EQ(FloatAt(third[2], 7), 50.0f); // the second chunk starts at sprite 50

    // A page over the root goes after it, and views stay in their order every round.
    auto* page = new ScriptView(&api, "page", 1, OneQuad(), api.journal);
    views.RequestPush(page);
    Round(); // pushed
    Round(); // its textures
    EXPECT_EQ(SpriteCounts(Round()), (std::vector<int>{50, 50, 20, 2, 1}));
}

TEST_F(UDPServerLink, TexturesOf1400BytesOrMoreAreNotSentYetCountAsSent)
{
    const auto Fill = [](SecretTexture& t, int colour, int depth) {
        t.width = 10;
        t.height = 10;
        t.ClearLayers();
        const std::vector<char> bytes(2000, 1);
        t.GetLayer(kColourLayer).AppendBytes(bytes.data(), static_cast<std::size_t>(colour));
        t.GetLayer(kDepthLayer).AppendBytes(bytes.data(), static_cast<std::size_t>(depth));
        t.GetLayer(kLevelLayer).AppendBytes(bytes.data(), 900);
        for (int layer = 0; layer < 3; ++layer)
            t.GetLayer(layer).dirty = true;
    };
    pages.roots = {{"root", 0, [&Fill](ScriptView& v, const SpriteEntry&) {
                        if (v.textures[0].IsEmpty())
                        {
                            Fill(v.textures[0], 700, 700);
                            Fill(v.textures[1], 600, 700);
                        }
                        v.Api().AddSprite(Quad(0, 0, 10, 10, &v.textures[0]));
                        v.Api().AddSprite(Quad(0, 0, 10, 10, &v.textures[1]));
                    }}};
    Start();
    Round();
    const std::vector<Bytes> second = Round();
    ASSERT_EQ(Kinds(second), "mq");
    EXPECT_EQ(second[1].size(), 1317u);
    auto* root = dynamic_cast<ScriptView*>(views.GetView(0));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(IntAt(second[1], 3), root->textures[1].GetId());
    for (const SecretTexture& t : {std::cref(root->textures[0]), std::cref(root->textures[1])})
        for (int layer = 0; layer < 3; ++layer)
            EXPECT_FALSE(t.GetLayer(layer).dirty) << layer;
}

TEST_F(UDPServerLink, ThePointerComesOnlyFromThePeersFullInputDatagram)
{
    pages.roots = {{"root", 0, OneQuad()}};
    Start();
    Round();
    InputSnapshot& s = views.GetViewSnapshot();

    Bytes full = {0x4D};
    for (const std::int32_t v : {10, 20, 3, 4})
        for (int k = 0; k < 4; ++k)
            full.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * k)));
    for (const std::uint8_t b : {1, 0, 1, 0, 0})
        full.push_back(b);
    s.wheelY = 5.0f;
    s.heldFrames = 9;
    s.dragStepX = 2;
    // What comes before the 'M' of a round is discarded; only the first 'M' is taken.
    SendToServer({0x6D, 1, 0, 0, 0, 0x2A}, peerPort);
    SendToServer(full, peerPort);
    Bytes later = full;
    later[1] = 99;
    SendToServer(later, peerPort);
    Round();
    EXPECT_EQ(s.x, 10);
    EXPECT_EQ(s.y, 20);
    EXPECT_EQ(s.dragX, 3);
    EXPECT_EQ(s.dragY, 4);
    EXPECT_EQ(s.down, 1);
    EXPECT_EQ(s.pressed, 1);
    EXPECT_EQ(s.dragging, 0);
    EXPECT_EQ(s.wheelY, 0.0f);
    EXPECT_EQ(s.dragStepX, 0);
    EXPECT_EQ(s.heldFrames, 0);
    Round();
    EXPECT_EQ(s.x, 99); // the next round takes the next 'M'

    // A short 'M', and any 'M' from elsewhere, change nothing.
    Bytes shortInput(full.begin(), full.begin() + 10);
    shortInput[1] = 1;
    SendToServer(shortInput, peerPort);
    Bytes stranger = full;
    stranger[1] = 55;
    SendToServer(stranger, 0);
    Round();
    Round();
    EXPECT_EQ(s.x, 99);
}

} // namespace

} // namespace ambrin
