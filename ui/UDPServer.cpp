/*
 * Shows the views on a peer over loopback datagrams instead of drawing them here. Its thread
 * repeats a round: it sends a numbered marker, takes the peer's pointer input, and runs the shared
 * frame, whose Present sends changed textures and then sprite lists. The message thread only
 * stores the size and display values, which the next round picks up. Nothing is acknowledged or
 * sent again, and without a bound socket the rounds still run but neither send nor receive.
 */
#include "ui/UDPServer.h"

#include "engine/api/ModuleAPI.h"
#include "engine/api/ProductInfo.h"
#include "render/SecretTexture.h"
#include "ui/MainComponent.h"
#include "ui/core/RemotePointer.h"
#include "ui/views/DisplayMetrics.h"
#include "ui/views/View.h"

#include <cmath>

namespace ambrin {

namespace {

// Seconds from a running counter, not the time of day; only differences between two readings
// matter.
double HighResolutionSeconds() { return juce::Time::getMillisecondCounterHiRes() * 0.001; }

} // namespace

UDPServer::UDPServer(juce::Component& editor_, MainComponent& main_, ModuleAPI& mainAPI_)
    : UDPServer(editor_, main_, mainAPI_, Options())
{
}

UDPServer::UDPServer(juce::Component& editor_, MainComponent& main_, ModuleAPI& mainAPI_, Options options_)
    : SpriteServer(main_, mainAPI_), juce::Thread("udpserver"), editor(editor_), options(std::move(options_)),
      clock(options.clock ? options.clock : std::function<double()>(HighResolutionSeconds))
{
    dotsPerInch = 80.0f;
    mainAPI.Log("Begin initialising UDP", true);
    socket = std::make_unique<juce::DatagramSocket>(false);
    // JUCE makes its sockets reusable; a shared port would split the peer's input.
    socket->setEnablePortReuse(false);
    // Bound to the loopback address, so other machines cannot reach the port. A failure is logged
    // and kept in linked, which Send and ReadRemoteInput check.
    linked = socket->bindToPort(options.localPort, remotedisplay::kLoopback);
    if (!linked)
        mainAPI.LogString("Error: UDP port " + std::to_string(options.localPort) + " is not free", true);
    mainAPI.Log("End initialising UDP", true);
    datagram.reserve(remotedisplay::kMaxDatagram);
    // Started last, so that the thread finds the socket and the buffer ready. Without it the
    // caller has to run the rounds itself.
    if (options.startThread)
        startThread(juce::Thread::Priority::normal);
}

UDPServer::~UDPServer()
{
    // The thread uses the socket, so it must have stopped before the socket goes. A second call
    // after the editor's own does nothing more.
    Shutdown();
    socket.reset();
}

void UDPServer::Shutdown() { stopThread(kStopMs); }

void UDPServer::SetSize(int width, int height)
{
    logicalWidth = width;
    logicalHeight = height;
    // Each call restarts the pause that RunRound checks, so a window being dragged to a new size
    // does not rebuild the views at every step.
    sizeTime = Now();
    ApplyDisplayChange();
}

// Reads the values the last round stored. A null pointer skips that value.
bool UDPServer::GetRenderStatistics(int* potentialFps, int* fps, int* drawRecords)
{
    if (potentialFps != nullptr)
        *potentialFps = statisticsPotential.load();
    if (fps != nullptr)
        *fps = statisticsFps.load();
    if (drawRecords != nullptr)
        *drawRecords = spriteLists.load();
    return true;
}

void UDPServer::run()
{
    while (!threadShouldExit())
    {
        // stopThread wakes this wait early, hence the second check before a round begins.
        wait(kRoundSleepMs);
        if (!threadShouldExit())
            RunRound();
    }
}

void UDPServer::RunRound()
{
    // fetch_add returns the count before the addition; adding 1 makes the number match the stored
    // counter.
    const std::int32_t number = round.fetch_add(1) + 1;
    std::uint8_t marker[remotedisplay::kRoundMarkerBytes];
    // Sent ahead of the size check below, so the peer gets a marker even in rounds that draw
    // nothing.
    Send(marker, remotedisplay::WriteRoundMarker(number, marker));

    const double t = Now();
    SetDisplayFrameRate(statistics.BeginFrame(t));
    const int width = logicalWidth.load(), height = logicalHeight.load();
    if (t - sizeTime.load() < kSizePause || width <= 0 || height <= 0)
        return;

    // With no current patch the last pixel size stays.
    if (const CurrentPatchInfo* patch = mainAPI.GetCurrentPatch())
        pixelSize = static_cast<float>(patch->rows);
    // Must come before DrawFrame, which is told not to form the input itself, so that this round's
    // views see the pointer just read.
    ReadRemoteInput();
    // The frame's geometry is the logical size: the peer scales nothing.
    DrawFrame(width, height, false);

    // The drawing time runs from t, taken after the marker went out, and so includes reading the
    // input and sending the frame.
    statistics.EndFrame(t, Now());
    std::int32_t potential = 0, fps = 0, records = 0;
    statistics.Read(potential, fps, records);
    statisticsPotential = potential;
    statisticsFps = fps;
}

void UDPServer::ReadRemoteInput()
{
    if (!linked)
        return;
    juce::String sender;
    int senderPort = 0;
    for (;;)
    {
        // Does not block. An empty queue or an error ends the read and leaves the snapshot as it
        // was; past this check at least one byte is there for the test of input[0].
        const int n = socket->read(input, remotedisplay::kMaxDatagram, false, sender, senderPort);
        if (n <= 0)
            return;
        if (sender != remotedisplay::kLoopback || senderPort != options.peerPort)
            continue; // not the peer: dropped
        if (input[0] != 'M')
            continue; // what came before the round's input is discarded
        remotedisplay::PointerRecord pointer;
        // The first 'M' datagram from the peer ends the round's read, even when it cannot be
        // parsed, and later ones wait for the next round. A parsed one replaces the whole
        // snapshot.
        if (remotedisplay::ReadInputDatagram(input, n, pointer))
            main.GetViewSnapshot() = remotedisplay::SnapshotOf(pointer);
        return;
    }
}

void UDPServer::Present(const std::vector<FramedView>& views)
{
    // Changed textures first, views from the top down; every layer counts as sent afterwards,
    // also when the texture was too long for one datagram.
    for (auto v = views.rbegin(); v != views.rend(); ++v)
    {
        CollectTextures(v->view->GetSprites(), v->repack, textureSet);
        for (SecretTexture* texture : textureSet)
        {
            const int length = remotedisplay::WriteTextureDatagram(*texture, datagram);
            // A length equal to the limit is left out too.
            if (length < remotedisplay::kMaxDatagram)
                Send(datagram.data(), length);
            for (int layer = kColourLayer; layer <= kLevelLayer; ++layer)
                texture->GetLayer(layer).dirty = false;
        }
    }

    // Then the sprite lists, bottom view first, one per run; a view being repacked shows next round.
    std::int32_t lists = 0;
    // Lists follow the stacking order, so the upper view's sprites are sent after those of the
    // view below it.
    for (const FramedView& v : views)
    {
        if (v.repack)
            continue;
        const std::vector<SpriteEntry>& sprites = v.view->GetSprites();
        CutRuns(sprites, runs);
        for (const DrawRun& run : runs)
        {
            // The span points into the view's own sprite vector, which must not change until the
            // list is sent.
            SendSpriteList(std::span<const SpriteEntry>(sprites).subspan(static_cast<std::size_t>(run.first),
                                                                         static_cast<std::size_t>(run.count)));
            ++lists;
        }
    }
    // Counts runs, not datagrams: a run split over three datagrams adds one.
    spriteLists = lists;
}

void UDPServer::SendSpriteList(std::span<const SpriteEntry> sprites)
{
    std::uint8_t out[remotedisplay::kMaxSpriteDatagram];
    // The test comes last, so an empty list still sends one datagram. With room for N sprites, 2N
    // + 1 of them go out as N, N and 1.
    do
    {
        const std::span<const SpriteEntry> chunk =
            sprites.first(std::min<std::size_t>(sprites.size(), remotedisplay::kSpritesPerDatagram));
        Send(out, remotedisplay::WriteSpriteDatagram(chunk, out));
        sprites = sprites.subspan(chunk.size());
    } while (!sprites.empty());
}

void UDPServer::Send(const std::uint8_t* data, int length)
{
    // Waits at most kWritableMs for room to write; after that the datagram is dropped, so a
    // stalled socket cannot hold up the round for long.
    if (!linked || socket->waitUntilReady(false, kWritableMs) != 1)
        return;
    socket->write(remotedisplay::kLoopback, options.peerPort, data, length);
}

void UDPServer::ApplyDisplayChange()
{
    const juce::Component* top = editor.getTopLevelComponent();
    const int width = logicalWidth.load(), height = logicalHeight.load();
    const std::vector<DisplayInfo> displays = options.displays ? options.displays() : DesktopDisplays();
    TakeDisplay(ChooseDisplay(displays, top->getScreenBounds(), width, height), width, height);
}

} // namespace ambrin
