#pragma once

#include "render/FrameStatistics.h"
#include "render/ShaderSources.h"
#include "render/SoftwareSprites.h"
#include "render/SpriteFrame.h"
#include "render/Typefaces.h"
#include "ui/GLPrograms.h"
#include "ui/SpriteServer.h"

#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace ambrin {

// The local sprite server: draws the view system with OpenGL 3.3 core on the editor
// component, one frame per display refresh on the context's render thread. Textures are
// packed into two 4096 x 4096 atlases (the root view's and the page's), rasterised and
// uploaded where they changed; sprites are drawn as batched lit quads, bitmap quads and
// anti-aliased lines.
//
// When the driver cannot build the lit or bitmap program the server says so in the log,
// detaches the context and draws the same frames in software on the message thread, into a
// child component over the editor that lets the mouse through.
//
// Threads: SetSize, Shutdown, the display change and the software frames run on the message
// thread; the GPU frames, context creation and closing on the render thread. The logical
// size, its time, the display change flag and the render scale are atomics.
class GLServer final : public SpriteServer, private juce::OpenGLRenderer, private juce::Timer
{
public:
    struct ShaderTexts
    {
        std::string_view spriteVertex = shaders::kSpriteVertex;
        std::string_view flatFragment = shaders::kFlatFragment;
        std::string_view reliefFragment = shaders::kReliefFragment;
        std::string_view bitmapFragment = shaders::kBitmapFragment;
        std::string_view lineVertex = shaders::kLineVertex;
        std::string_view lineFragment = shaders::kLineFragment;
    };

    struct Options
    {
        ShaderTexts shaders;
        // Seconds on a steady clock; the frame-time statistics and the pause after a size
        // change read it. Empty: the framework's high-resolution counter.
        std::function<double()> clock;
    };

    // One frame as read back after it was drawn.
    struct FrameCapture
    {
        bool drawn = false;     // false: a frame of the pause after a size change
        juce::Image image;      // drawn frames: the physical pixels, top row first
        double start = 0.0;     // the frame's start on the server's clock
        std::int32_t frame = 0; // the view system's frame counter after the frame
        bool uploaded = false;  // atlas pixels were written
        std::int32_t potentialFps = 0, fps = 0, drawRecords = 0;
        std::uint32_t glError = 0; // the first OpenGL error since the previous capture
        bool flat = false;         // the sprites were lit by the flat fragment program
    };

    // Attaches the context to the editor at once (message thread); the editor must be showing
    // for frames to start.
    GLServer(juce::Component& editor, MainComponent& main, ModuleAPI& mainAPI);
    GLServer(juce::Component& editor, MainComponent& main, ModuleAPI& mainAPI, Options options);
    ~GLServer() override;

    void Shutdown() override;
    void SetSize(int width, int height) override;
    float GetDisplayScale() override;
    float GetPixelSize() override;
    bool GetAtlasFlag(int atlas) override;
    bool AtlasesWereReset() override;
    bool GetRenderStatistics(int* potentialFps, int* fps, int* drawRecords) override;

    // Whether the frames are drawn in software (after the driver failed a sprite program).
    bool DrawsInSoftware() const noexcept { return softwareRequested.load(); }

    // Reads back the next count frames, each right after it was drawn (drawnOnly: leaving out
    // the frames of the pause after a size change; images: with their pixels). Wait collects
    // them, waiting at most timeoutMs (fewer when the time runs out); call it from neither the
    // message thread nor the render thread.
    void RequestCaptures(int count, bool drawnOnly, bool images = true);
    std::vector<FrameCapture> WaitForCaptures(int timeoutMs);

    // Takes the scale and density of the display the editor's window shows on (message
    // thread) and logs the change.
    void ApplyDisplayChange();

protected:
    void Present(const std::vector<FramedView>& views) override;

private:
    class SoftwareCanvas;
    class SoftwareClock;
    class SoftwareSwitch;
    struct GLAtlasTarget final : AtlasTarget
    {
        GLuint texture = 0;
        void Upload(int x, int y, const juce::Image& image) override;
    };

    void newOpenGLContextCreated() override;
    void renderOpenGL() override;
    void openGLContextClosing() override;
    void timerCallback() override;

    // Steps of one frame before and after the view system's frame (both displays).
    void RunFrame(double renderScale);
    void PresentGL();
    void PresentSoftware();
    void DrawRecordsGL();
    void SwitchToSoftware();
    void ServeCapture(bool drawn, double start);
    double Now() const { return clock(); }

    juce::OpenGLContext context;
    juce::Component& editor;
    Options options;
    std::function<double()> clock;

    float pixelSize = 2.0f;
    std::int32_t physicalWidth = 0, physicalHeight = 0;
    std::atomic<int> logicalWidth{0}, logicalHeight{0};
    std::atomic<double> sizeTime{0.0};
    std::atomic<bool> displayChangePending{false};
    std::atomic<bool> timerArmed{false};
    std::atomic<float> renderScale{1.0f};
    bool allocationPending = true;
    bool uploaded = false;

    TypefaceCache typefaces;
    SpriteFrame frame;
    std::vector<SpriteFrame::View> frameViews;
    FrameStatistics statistics;

    SpriteProgram litProgram, bitmapProgram;
    LineProgram lineProgram;
    QuadBatchObjects litObjects, bitmapObjects;
    LineObjects lineObjects;
    GLAtlasTarget atlasTextures[2];

    std::atomic<bool> softwareRequested{false};
    bool shutDown = false;
    std::unique_ptr<SoftwareSwitch> softwareSwitch;
    std::unique_ptr<SoftwareClock> softwareClock;
    std::unique_ptr<SoftwareCanvas> canvas;
    SoftwareAtlas softwareAtlases[2];
    juce::Image softwareImage;

    std::atomic<int> capturesWanted{0};
    std::atomic<bool> capturesDrawnOnly{false};
    std::atomic<bool> captureImages{true};
    bool flatProgram = false; // render thread: the lit program built from the flat fragment
    std::mutex captureMutex;
    std::condition_variable captureReady;
    std::vector<FrameCapture> captures;
};

} // namespace ambrin
