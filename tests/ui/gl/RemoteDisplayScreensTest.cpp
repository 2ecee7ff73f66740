// The remote display end to end in one process: an editor in remote mode showing a test page
// sends its frames over the loopback to a remote-display instance, whose Remote module (slot
// 5) draws them in its editor on a display of its own and sends its pointer back. The link's
// ports come from the test process's id, away from the fixed pair.
#include "engine/player/TidewellPlayer.h"
#include "shell/Vl2AudioProcessor.h"
#include "shell/Vl2AudioProcessorEditor.h"
#include "tests/render/SpriteTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/gl/GLTestSupport.h"
#include "ui/RenderSwitchComponent.h"
#include "ui/UDPServer.h"
#include "ui/pages/EULAView.h"
#include "ui/remote/RemoteModule.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace ambrin {

namespace {

using gltest::MessageThread;
using gltest::ScriptView;

// Runs a sending editor and a receiving plugin instance side by side, then compares pixels,
// pointer position and texture bytes across the link. SetUp builds the receiver without an editor;
// OpenSender starts the datagram server, and OpenPeer opens the receiver's editor, whose frames
// CaptureWhen polls. The two ends meet through serverPort and the port after it, handed to the
// module by static defaults that SetUp overrides and TearDown puts back. Editors and processors
// are created and destroyed on the message thread while the test thread waits. Level reduces a
// pixel to its brightest channel, so the thresholds do not depend on hue.
int Level(const juce::Image& image, int x, int y)
{
    const juce::Colour c = image.getPixelAt(x, y);
    return std::max({c.getRed(), c.getGreen(), c.getBlue()});
}

class RemoteDisplayScreens : public ::testing::Test
{
protected:
    // Both editors get this same size, so a sprite placed at (250, 160) on the sender is looked
    // for at (250, 160) in the receiver's capture, and pointer positions compare without scaling.
    static constexpr int kWidth = 800;
    static constexpr int kHeight = 500;

    void SetUp() override
    {
        std::string why;
        if (!gltest::CanOpenGLDisplay(why))
            GTEST_SKIP() << why;
        // Set before the processor is constructed, since its modules are created along with it and
        // take their ports from these defaults.
        RemoteModule::serverPortForNewModules = serverPort;
        RemoteModule::peerPortForNewModules = serverPort + 1;
        RenderSwitchComponent::StartupPatchQueued() = true;
        MessageThread::Get().Run([this] {
            // JUCE's AudioProcessor constructor picks this type up, so it is set just before
            // construction on the same thread and put back at once; otherwise the next processor
            // made there would count as a VST3 too.
            juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_VST3);
            peer = std::make_unique<Vl2AudioProcessor>("Virelo Remote", "3.0.0");
            juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
            peer->setPlayConfigDetails(1, 2, 48000, 128);
            peer->prepareToPlay(48000, 128);
        });
        // Blocks of a host, so that the rack shows no warning about the audio.
        juce::AudioBuffer<float> buffer(2, 128);
        juce::MidiBuffer midi;
        // 40 blocks of 128 samples at 48000 Hz make 5120 samples, a little over a tenth of a
        // second of audio.
        for (int i = 0; i < 40; ++i)
        {
            // The block is processed in place, so the previous output has to be wiped or it would
            // come back as input.
            buffer.clear();
            peer->processBlock(buffer, midi);
        }
        remote = RemoteOf(*peer);
    }

    void TearDown() override
    {
        // GoogleTest calls TearDown after a skipped SetUp as well, when peer was never made; hence
        // the null check. The editor goes before its processor, because a JUCE processor must
        // outlive its editor.
        MessageThread::Get().Run([this] {
            sender.reset();
            peerEditor.reset();
            if (peer != nullptr)
                peer->releaseResources();
            peer.reset();
        });
        // This flag and the two ports are static and would carry over into later tests in the same
        // process.
        RenderSwitchComponent::StartupPatchQueued() = false;
        RemoteModule::serverPortForNewModules = remotedisplay::kServerPort;
        RemoteModule::peerPortForNewModules = remotedisplay::kPeerPort;
    }

    // Returns null when there is no player or slot 5 holds something other than a Remote module.
    // The pointer is borrowed from the processor and ends with it.
    static RemoteModule* RemoteOf(Vl2AudioProcessor& p)
    {
        TidewellPlayer* player = p.Interface().Player();
        if (player == nullptr)
            return nullptr;
        auto* host = dynamic_cast<ModuleHostProcessor*>(player->processorTable[5].Get().get());
        return host != nullptr ? dynamic_cast<RemoteModule*>(host->module) : nullptr;
    }

    // The remote-display instance's editor, past its agreement.
    void OpenPeer()
    {
        const std::filesystem::path marker = AgreementMarkerPath(peer->Interface().MainApi());
        std::filesystem::create_directories(marker.parent_path());
        // The temporary stream closes at the end of this statement, so the marker is complete on
        // disk before the editor is created below.
        std::ofstream(marker) << "EULA accepted";
        MessageThread::Get().Run([this] {
            peerEditor.reset(peer->createEditor());
            peerEditor->setSize(kWidth, kHeight);
            peerEditor->addToDesktop(0);
            peerEditor->setVisible(true);
            peerContent = dynamic_cast<RenderSwitchComponent*>(
                &static_cast<Vl2AudioProcessorEditor*>(peerEditor.get())->Content());
        });
        ASSERT_NE(peerContent, nullptr);
        peerServer = dynamic_cast<GLServer*>(peerContent->GetSpriteServer());
        ASSERT_NE(peerServer, nullptr);
    }

    // The sending editor in remote mode, with the test page as its root.
    void OpenSender()
    {
        RenderSwitchComponent::Options options;
        options.remoteDisplay = true;
        options.pages = &pages;
        // Replaces the component's own choice of server so that the ports can be set: this side
        // listens on serverPort and sends to the port after it. The lambda keeps a pointer to the
        // fixture, which outlives the sender.
        options.makeServer = [this](juce::Component& editor, MainComponent& main, ModuleAPI& api) {
            UDPServer::Options o;
            o.localPort = serverPort;
            o.peerPort = serverPort + 1;
            return std::make_unique<UDPServer>(editor, main, api, o);
        };
        MessageThread::Get().Run([&] {
            sender = std::make_unique<RenderSwitchComponent>(senderAPI, nullptr, options);
            sender->setSize(kWidth, kHeight);
        });
    }

    // Asks for one frame at a time until one meets the condition, because textures and sprites
    // arrive over several rounds and early frames may lack them. After count tries it records a
    // non-fatal failure and returns the last frame, whose image is null if none came, so callers
    // check for that.
    GLServer::FrameCapture CaptureWhen(const std::function<bool(const GLServer::FrameCapture&)>& condition,
                                       int count = 400)
    {
        GLServer::FrameCapture last;
        for (int i = 0; i < count; ++i)
        {
            peerServer->RequestCaptures(1, true);
            std::vector<GLServer::FrameCapture> one = peerServer->WaitForCaptures(20000);
            if (!one.empty() && condition(one[0]))
                return one[0];
            if (!one.empty())
                last = std::move(one[0]);
        }
        ADD_FAILURE() << "no frame met the condition";
        return last; // kept to show what was drawn instead
    }

    // A plain move with one click counted and no drag. Both components are peerContent, so the
    // position is relative to it.
    juce::MouseEvent Event(juce::Point<float> at)
    {
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                peerContent, peerContent, juce::Time::getCurrentTime(), at,
                                juce::Time::getCurrentTime(), 1, false);
    }

    // Even numbers from 30000 to 31998, leaving the odd one above for the peer: process 12345
    // gives 30690 and 30691. Processes whose ids differ by a multiple of 1000 would share a pair.
    const int serverPort = 30000 + static_cast<int>(getpid() % 1000) * 2;
    ambrin::test::TemporaryFolder dataHome;
    // Declared after dataHome, whose path it reads, and before the processor, so the variable is
    // in place while the processor exists.
    ambrin::test::ScopedEnvironment environment{"XDG_DATA_HOME", dataHome.path().string()};
    std::unique_ptr<Vl2AudioProcessor> peer;
    RemoteModule* remote = nullptr;
    std::unique_ptr<juce::AudioProcessorEditor> peerEditor;
    // This and peerServer are borrowed from peerEditor and end when it is reset, which the first
    // test does before its last checks.
    RenderSwitchComponent* peerContent = nullptr;
    GLServer* peerServer = nullptr;

    gltest::LoggingAPI senderAPI;
    gltest::ScriptPages pages{senderAPI, senderAPI.journal};
    std::unique_ptr<RenderSwitchComponent> sender;
};

// The sender's page: a bright panel with a darker bar across it and a row of small squares.
ScriptView::Script TestPage()
{
    return [](ScriptView& v, const SpriteEntry&) {
        // The script runs again for each frame, but paints just once; afterwards it adds sprites
        // alone.
        if (v.textures[0].IsEmpty())
        {
            rendertest::PaintPlain(v.textures[0], 300, 180, 0.9f, 0.0f, 0.0f, true);
            rendertest::PaintPlain(v.textures[1], 300, 40, 0.35f, 0.0f, 0.0f, true);
            rendertest::PaintPlain(v.textures[2], 20, 20, 0.7f, 0.0f, 0.0f, true);
        }
        v.Api().AddSprite(rendertest::Quad(250, 160, 300, 180, &v.textures[0]));
        // Added after the panel so that it lies on top, covering y 230 to 270 of the panel's 160
        // to 340.
        v.Api().AddSprite(rendertest::Quad(250, 230, 300, 40, &v.textures[1]));
        for (int i = 0; i < 8; ++i)
            v.Api().AddSprite(rendertest::Quad(250.0f + 40.0f * static_cast<float>(i), 380, 20, 20, &v.textures[2]));
    };
}

TEST_F(RemoteDisplayScreens, ThePeersPanelShowsTheSendersPageAndItsPointerReachesTheSender)
{
    ASSERT_NE(remote, nullptr) << "the remote-display instance has its Remote module in slot 5";
    // Filled in before the sender opens, because its server starts building the root page from
    // this list.
    pages.roots = {{"page", 0, TestPage()}};
    OpenSender();
    auto* server = dynamic_cast<UDPServer*>(sender->GetSpriteServer());
    ASSERT_NE(server, nullptr);
    // A port already in use leaves the server unlinked, so a clash shows here and not as a long
    // wait for frames.
    ASSERT_TRUE(server->IsLinked());
    OpenPeer();

    // The three points lie on the panel above the bar, in the bar and in the first square, so a
    // frame passes only when all three textures and their sprites have arrived.
    const GLServer::FrameCapture shown = CaptureWhen([](const GLServer::FrameCapture& c) {
        return !c.image.isNull() && Level(c.image, 400, 200) > 200 && Level(c.image, 400, 250) < 140 &&
               Level(c.image, 260, 390) > 120;
    });
    gltest::KeepPicture(shown.image, "remote", HasFailure());
    ASSERT_FALSE(shown.image.isNull());
    EXPECT_GT(Level(shown.image, 260, 170), 200) << "the panel's corner";
    EXPECT_LT(Level(shown.image, 240, 170), 200) << "left of the panel";
    // The squares start every 40 pixels and are 20 wide: the eighth covers x 530 to 550, and 275
    // falls in the gap from 270 to 290.
    EXPECT_GT(Level(shown.image, 540, 390), 120) << "the last square";
    EXPECT_LT(Level(shown.image, 275, 390), 120) << "between two squares";
    EXPECT_GT(server->GetSpriteListCount(), 0);
    EXPECT_GT(remote->receivedBytes.load(), 0);

    // The peer's pointer over the panel becomes the sender's input.
    MessageThread::Get().Run([&] { peerContent->mouseMove(Event({410.0f, 220.0f})); });
    MainComponent& senderViews = sender->GetMainComponent();
    bool reached = false;
    // The pointer travels by datagram and is taken up in a later round, so this waits up to about
    // three seconds.
    for (int i = 0; i < 300 && !reached; ++i)
    {
        reached = senderViews.GetViewSnapshot().x == 410 && senderViews.GetViewSnapshot().y == 220;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(reached);

    // With the peer's drawing stopped, its textures are those the sender has, rebuilt from the bytes.
    MessageThread::Get().Run([this] { peerEditor.reset(); });
    auto* page = dynamic_cast<ScriptView*>(senderViews.GetView(0));
    ASSERT_NE(page, nullptr);
    for (int k = 0; k < 3; ++k)
    {
        const SecretTexture& sent = page->textures[k];
        const auto found = remote->remoteTextures.find(remotedisplay::TextureKey(sent.GetId()));
        ASSERT_NE(found, remote->remoteTextures.end()) << k;
        // The level layer is left out because texture datagrams carry just the colour and depth
        // layers.
        for (const int layer : {kColourLayer, kDepthLayer})
        {
            const DrawCommandBuffer& a = sent.GetLayer(layer);
            const DrawCommandBuffer& b = found->second->GetLayer(layer);
            // The lengths must match before the comparison below, which reads a.length() bytes
            // from both buffers.
            ASSERT_EQ(a.length(), b.length()) << k << " " << layer;
            EXPECT_EQ(0, std::memcmp(a.data(), b.data(), static_cast<std::size_t>(a.length()))) << k;
        }
    }
}

TEST_F(RemoteDisplayScreens, AnEditorInRemoteModeDrawsThroughTheDatagramServer)
{
    // With makeServer left unset, the component picks its server from remoteDisplay. The link
    // itself is not asserted, as the ports here are not derived from the process id.
    RenderSwitchComponent::Options options;
    options.remoteDisplay = true;
    options.pages = &pages;
    MessageThread::Get().Run([&] {
        sender = std::make_unique<RenderSwitchComponent>(senderAPI, nullptr, options);
        sender->setSize(kWidth, kHeight);
    });
    EXPECT_NE(dynamic_cast<UDPServer*>(sender->GetSpriteServer()), nullptr);
    EXPECT_EQ(senderAPI.journal.Count("Begin initialising UDP"), 1);
}

} // namespace

} // namespace ambrin
