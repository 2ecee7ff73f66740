#pragma once

#include "render/FrameStatistics.h"
#include "render/RemoteDisplay.h"
#include "render/SpriteRuns.h"
#include "ui/DisplayChoice.h"
#include "ui/SpriteServer.h"

#include <juce_core/juce_core.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace ambrin {

class SecretTexture;

// The remote display's server: runs the view system's frames on its thread "udpserver" and,
// instead of drawing them, sends each round's marker, the draw commands of changed textures
// and the views' sprite lists as datagrams to the Remote module of another instance on this
// machine, whose pointer comes back as 'M' datagrams (formats in render/RemoteDisplay.h).
//
// Both ends live on the loopback interface: the socket binds 127.0.0.1 only (port reuse off,
// so a second server cannot share the port), datagrams go to 127.0.0.1 and input is taken only
// from 127.0.0.1 at the peer's port; anything else is dropped. Nothing is acknowledged or
// resent: sprite lists go out every round, a texture again when its colour layer changes.
//
// Threads: construction, SetSize and the display change run on the message thread, the rounds
// on "udpserver"; the logical size and its time are atomics.
class UDPServer final : public SpriteServer, private juce::Thread
{
public:
    static constexpr float kRenderScale = 2.0f;
    static constexpr int kStopMs = 1000;
    static constexpr int kRoundSleepMs = 5;
    static constexpr int kWritableMs = 10;
    static constexpr double kSizePause = 0.1; // seconds without frames after a size change

    struct Options
    {
        int localPort = remotedisplay::kServerPort;
        int peerPort = remotedisplay::kPeerPort;
        // false: no thread; rounds run only through RunRound.
        bool startThread = true;
        // Seconds on a steady clock; empty: the framework's high-resolution counter.
        std::function<double()> clock;
        // The desktop's displays; empty: the framework's list.
        std::function<std::vector<DisplayInfo>()> displays;
    };

    UDPServer(juce::Component& editor, MainComponent& main, ModuleAPI& mainAPI);
    UDPServer(juce::Component& editor, MainComponent& main, ModuleAPI& mainAPI, Options options);
    // Stops the thread (at most kStopMs), then closes the socket.
    ~UDPServer() override;

    // Stops the rounds: the editor deletes the views right after.
    void Shutdown() override;
    // Stores the size and its time and applies the display change at once.
    void SetSize(int width, int height) override;
    float GetDisplayScale() override { return kRenderScale; }
    float GetPixelSize() override { return pixelSize.load(); }
    bool GetAtlasFlag(int) override { return false; }
    bool AtlasesWereReset() override { return false; }
    bool GetRenderStatistics(int* potentialFps, int* fps, int* drawRecords) override;

    // One round: the marker, then (unless the size just changed or is empty) the peer's input
    // and one frame of the views with its textures and sprite lists. The thread runs it every
    // kRoundSleepMs; tests without the thread call it themselves.
    void RunRound();

    bool IsLinked() const noexcept { return linked; }
    std::int32_t GetRound() const noexcept { return round.load(); }
    // Sprite lists sent in the last frame.
    std::int32_t GetSpriteListCount() const noexcept { return spriteLists.load(); }

protected:
    void Present(const std::vector<FramedView>& views) override;

private:
    void run() override;
    void ApplyDisplayChange();
    void ReadRemoteInput();
    void SendSpriteList(std::span<const SpriteEntry> sprites);
    // Sends when the socket becomes writable within kWritableMs; otherwise drops the datagram.
    void Send(const std::uint8_t* data, int length);
    double Now() const { return clock(); }

    juce::Component& editor;
    Options options;
    std::function<double()> clock;
    std::unique_ptr<juce::DatagramSocket> socket;
    bool linked = false;

    std::atomic<std::int32_t> round{0};
    std::atomic<float> pixelSize{2.0f};
    std::atomic<int> logicalWidth{0}, logicalHeight{0};
    std::atomic<double> sizeTime{-1.0e9};
    std::atomic<std::int32_t> spriteLists{0};
    FrameStatistics statistics;
    std::atomic<std::int32_t> statisticsFps{0}, statisticsPotential{0};

    std::vector<SecretTexture*> textureSet;
    std::vector<DrawRun> runs;
    std::vector<std::uint8_t> datagram;
    std::uint8_t input[remotedisplay::kMaxDatagram] = {};
};

} // namespace ambrin
