/*
 * Runs the sprite server's frames on the context's render thread or, once a sprite program has
 * failed to build, from a timer on the message thread. Both routes meet in RunFrame, which turns
 * the logical size into physical pixels and calls DrawFrame. Present packs the views it is handed
 * and passes them to PresentGL or PresentSoftware, which upload the atlases, build the geometry
 * and draw it. The flag softwareRequested picks the route, and allocationPending makes the next
 * upload a complete one. Sizes and capture requests arrive from other threads through atomics and
 * a mutex.
 */
#include "ui/GLServer.h"

#include "engine/api/ModuleAPI.h"
#include "engine/api/ProductInfo.h"
#include "ui/DisplayChoice.h"
#include "ui/MainComponent.h"
#include "ui/views/DisplayMetrics.h"
#include "ui/views/View.h"

#include <cmath>

namespace ambrin {

using namespace juce::gl;

namespace {

constexpr double kSizePause = 0.1; // seconds without frames after a size change
// Integer division gives 33 ms; size changes that fall within one wait end in a single
// ApplyDisplayChange.
constexpr int kDisplayChangeDelayMs = 1000 / 30;
constexpr int kSoftwareFrameRate = 60;

double HighResolutionSeconds() { return juce::Time::getMillisecondCounterHiRes() * 0.001; }

// Rounds to the nearest integer, halves to even.
std::int32_t PhysicalPixels(int logical, double scale)
{
    // 801 at a scale of 1.5 is 1201.5 and becomes 1202, while 803 gives 1204.5 and becomes 1204.
    const double v = std::nearbyint(logical * scale);
    // Negative, huge and NaN products answer 0, which keeps the cast in range; NaN fails both
    // comparisons.
    return v >= 0.0 && v < 1.0e6 ? static_cast<std::int32_t>(v) : 0;
}

bool FlatStyle(View& view, ModuleAPI& fallback)
{
    // A view without an API of its own is judged by the fallback's skin; having no skin counts as
    // not flat.
    ModuleAPI* api = view.GetAPI() != nullptr ? view.GetAPI() : &fallback;
    const HostSettings* skin = api->GetSkin();
    return skin != nullptr && skin->flatStyle != 0;
}

void ColourUniform(GLint location, std::uint32_t colour, bool withAlpha)
{
    if (location < 0)
        return;
    // The lowest byte is the first component: 0x800040FF gives 1.0, 0.251, 0.0 and, with alpha,
    // 0.502.
    const auto byte = [colour](int k) { return static_cast<float>((colour >> (8 * k)) & 0xFFu) / 255.0f; };
    if (withAlpha)
        glUniform4f(location, byte(0), byte(1), byte(2), byte(3));
    else
        glUniform3f(location, byte(0), byte(1), byte(2));
}

void FloatUniform(GLint location, float value)
{
    if (location >= 0)
        glUniform1f(location, value);
}

} // namespace

// The frames of the software display, painted over the editor; the mouse goes through to it.
class GLServer::SoftwareCanvas final : public juce::Component
{
public:
    explicit SoftwareCanvas(const juce::Image& frameImage) : image(frameImage)
    {
        setInterceptsMouseClicks(false, false);
        setOpaque(true);
    }

    void paint(juce::Graphics& g) override
    {
        // An opaque component must cover its whole area itself, even before the first image
        // exists. The grey 0x1A is 26 / 255, about the 0.1 that PresentGL clears to.
        g.fillAll(juce::Colour(0xFF1A1A1Au));
        if (image.isValid())
            g.drawImage(image, getLocalBounds().toFloat());
    }

private:
    // Refers to the server's softwareImage itself, so an image replaced after a size change shows
    // at the next repaint.
    const juce::Image& image;
};

// Drives the software display's frames on the message thread.
class GLServer::SoftwareClock final : public juce::Timer
{
public:
    explicit SoftwareClock(GLServer& s) : server(s) {}
    void timerCallback() override
    {
        // The context is detached by now, so the scale is asked of the editor component.
        server.RunFrame(juce::Component::getApproximateScaleFactorForComponent(&server.editor));
        if (server.canvas != nullptr)
        {
            server.canvas->setBounds(server.editor.getLocalBounds());
            server.canvas->repaint();
        }
    }

private:
    GLServer& server;
};

// Hands the switch to software from the render thread to the message thread.
class GLServer::SoftwareSwitch final : public juce::AsyncUpdater
{
public:
    explicit SoftwareSwitch(GLServer& s) : server(s) {}
    void handleAsyncUpdate() override { server.SwitchToSoftware(); }

private:
    GLServer& server;
};

GLServer::GLServer(juce::Component& editor_, MainComponent& main_, ModuleAPI& mainAPI_)
    : GLServer(editor_, main_, mainAPI_, Options())
{
}

// The clock is chosen from the member options, which is declared before it; the parameter has been
// moved from by then.
GLServer::GLServer(juce::Component& editor_, MainComponent& main_, ModuleAPI& mainAPI_, Options options_)
    : SpriteServer(main_, mainAPI_), editor(editor_), options(std::move(options_)),
      clock(options.clock ? options.clock : std::function<double()>(HighResolutionSeconds)),
      softwareSwitch(std::make_unique<SoftwareSwitch>(*this)), softwareClock(std::make_unique<SoftwareClock>(*this))
{
    dotsPerInch = 80.0f;
    mainAPI.Log("Begin initialising METAL", true);
    // The pixel format, version and renderer must be set before attachTo. No depth or stencil bits
    // are asked for, as the frames are drawn with the depth test off.
    context.setPixelFormat(juce::OpenGLPixelFormat(8, 8, 0, 0));
    context.setOpenGLVersionRequired(juce::OpenGLContext::openGL3_2);
    context.setRenderer(this);
    context.setContinuousRepainting(true);
    context.setComponentPaintingEnabled(false);
    // Comes after the other set-up because the render thread may call the renderer's methods from
    // here on.
    context.attachTo(editor);
    mainAPI.Log("End initialising METAL", true);
}

GLServer::~GLServer()
{
    // Detaching ends the render thread first, so no frame can arm the timer or trigger the switch
    // after the next two lines have cancelled them.
    Shutdown();
    stopTimer();
    softwareSwitch->cancelPendingUpdate();
    if (canvas != nullptr)
        editor.removeChildComponent(canvas.get());
    // The canvas refers to softwareImage, a member declared after it and therefore destroyed
    // before it, so the canvas has to go here.
    canvas.reset();
}

void GLServer::Shutdown()
{
    // Makes a switch to software that is still queued return without starting the clock or adding
    // a canvas.
    shutDown = true;
    softwareClock->stopTimer();
    if (context.isAttached())
        context.detach();
}

void GLServer::SetSize(int width, int height)
{
    logicalWidth = width;
    logicalHeight = height;
    // Each call restarts the pause in RunFrame, so while a window is being dragged nothing is
    // drawn until the size has rested for kSizePause.
    sizeTime = Now();
}

float GLServer::GetDisplayScale() { return renderScale.load(); }

float GLServer::GetPixelSize() { return pixelSize; }

bool GLServer::GetAtlasFlag(int atlas) { return atlas >= 0 && atlas < 2 && frame.atlases[atlas].fullFlag; }

// Answers whether the last presented frame wrote atlas pixels, which also happens without the
// atlases being made anew.
bool GLServer::AtlasesWereReset() { return uploaded; }

bool GLServer::GetRenderStatistics(int* potentialFps, int* fps, int* drawRecords)
{
    std::int32_t p = 0, f = 0, r = 0;
    statistics.Read(p, f, r);
    if (potentialFps != nullptr)
        *potentialFps = p;
    if (fps != nullptr)
        *fps = f;
    if (drawRecords != nullptr)
        *drawRecords = r;
    return true;
}

// Context ---------------------------------------------------------------------------------------

void GLServer::newOpenGLContextCreated()
{
    // A context made again (the editor was hidden and shown) has empty atlases: every stacked
    // view packs all of its textures again before it is drawn.
    allocationPending = true;
    for (int i = 0; i < main.GetStackSize(); ++i)
        main.GetView(i)->repackFlag = 1;

    // The line program's errors are kept apart from failure: without it the frames go on and only
    // the lines are left out, while a failed sprite program moves all drawing to software.
    std::string error;
    lineProgram.Build(options.shaders.lineVertex, options.shaders.lineFragment, error);
    if (error.empty())
        lineObjects.Create(lineProgram);

    // The fragment program is chosen once per context, from the main API's skin at this moment.
    const HostSettings* skin = mainAPI.GetSkin();
    const bool flat = skin != nullptr && skin->flatStyle != 0;
    const auto blending = [] {
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glFrontFace(GL_CW);
        glEnable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_SCISSOR_TEST);
    };
    blending();

    std::string failure;
    bool built = litProgram.Build(options.shaders.spriteVertex,
                                  flat ? options.shaders.flatFragment : options.shaders.reliefFragment, "tex", failure);
    flatProgram = built && flat;
    if (built)
    {
        for (GLAtlasTarget& atlas : atlasTextures)
        {
            glGenTextures(1, &atlas.texture);
            glBindTexture(GL_TEXTURE_2D, atlas.texture);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
            // Only mipmap level 0 gets storage in PresentGL, so the default minifying filter,
            // which needs mipmaps, would leave the texture incomplete.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        litObjects.Create(frame.geometry.lit);
        blending();
        built = bitmapProgram.Build(options.shaders.spriteVertex, options.shaders.bitmapFragment, "bitmapTex", failure);
        if (built)
            bitmapObjects.Create(frame.geometry.bitmap);
    }
    if (!built)
    {
        // Without the sprite programs nothing could be shown: draw the same frames in software.
        mainAPI.LogString(failure, true);
        mainAPI.Log("The interface now draws in software", true);
        // Set before the switch is triggered: renderOpenGL then returns at once until the context
        // is detached, so the two threads do not both run frames.
        softwareRequested = true;
        // Detaching the context and adding a child component belong on the message thread, and
        // this method runs on the render thread.
        softwareSwitch->triggerAsyncUpdate();
        return;
    }

    if (error.empty())
        mainAPI.Log("Created METAL context", true);
    else
        mainAPI.LogString("Error! Failed to create METAL context:\n" + error, true);
}

void GLServer::openGLContextClosing()
{
    litObjects.Destroy();
    bitmapObjects.Destroy();
    lineObjects.Destroy();
    for (GLAtlasTarget& atlas : atlasTextures)
    {
        // Still 0 when the lit program failed to build, since the textures are generated after it.
        if (atlas.texture != 0)
            glDeleteTextures(1, &atlas.texture);
        atlas.texture = 0;
    }
    litProgram.Destroy();
    bitmapProgram.Destroy();
    lineProgram.Destroy();
}

void GLServer::SwitchToSoftware()
{
    if (shutDown)
        return;
    // Once this returns the render thread is finished with the frame data, and the message thread
    // can use it without a lock.
    context.detach();
    // The software atlases have received nothing yet, so their first upload has to be complete.
    allocationPending = true;
    canvas = std::make_unique<SoftwareCanvas>(softwareImage);
    editor.addAndMakeVisible(*canvas);
    canvas->setBounds(editor.getLocalBounds());
    softwareClock->startTimerHz(kSoftwareFrameRate);
}

// Frames ----------------------------------------------------------------------------------------

void GLServer::renderOpenGL()
{
    if (softwareRequested.load())
        return;
    RunFrame(context.getRenderingScale());
}

void GLServer::RunFrame(double scale)
{
    const double t = Now();
    SetDisplayFrameRate(statistics.BeginFrame(t));
    // After a SetSize at 12.00 s, a frame at 12.05 s only starts its statistics and may be
    // captured as undrawn; one at 12.20 s is drawn.
    if (t - sizeTime.load() < kSizePause)
    {
        ServeCapture(false, t);
        return;
    }

    renderScale = static_cast<float>(scale);
    const std::int32_t width = PhysicalPixels(logicalWidth.load(), scale);
    const std::int32_t height = PhysicalPixels(logicalHeight.load(), scale);
    // A new scale alone counts as a change too: 800 logical pixels going from scale 1 to 2 turn
    // 800 into 1600.
    if (width != physicalWidth || height != physicalHeight)
    {
        physicalWidth = width;
        physicalHeight = height;
        // Set before the timer is armed, so the callback finds the flag. The exchange lets only
        // the first change start the timer; later ones would restart its wait.
        displayChangePending = true;
        if (!timerArmed.exchange(true))
            startTimer(kDisplayChangeDelayMs);
    }
    // With no current patch the last value stays, 2 at the start.
    if (const CurrentPatchInfo* patch = mainAPI.GetCurrentPatch())
        pixelSize = static_cast<float>(patch->rows);

    DrawFrame(physicalWidth, physicalHeight, true);

    statistics.EndFrame(t, Now());
    // Comes after the end time is taken, so reading pixels back does not count towards the frame's
    // time, and before the context swaps its buffers.
    ServeCapture(true, t);
}

void GLServer::Present(const std::vector<FramedView>& views)
{
    frameViews.clear();
    // The entries point at the views' own sprites, so they are good for this frame only and are
    // gathered again each time.
    for (const FramedView& v : views)
        frameViews.push_back({&v.view->GetSprites(), v.view->GetAtlasIndex(), v.repack, FlatStyle(*v.view, mainAPI)});
    bool warn[2];
    frame.Pack(frameViews, warn);
    for (bool w : warn)
        if (w)
            mainAPI.SetMessage(kAtlasFullMessage);

    if (softwareRequested.load())
        PresentSoftware();
    else
        PresentGL();
    // Read after presenting, because the records come from the frame.Build call inside both
    // routes.
    statistics.drawRecords = static_cast<std::int32_t>(frame.geometry.records.size());
}

void GLServer::PresentGL()
{
    // Storage comes before the first upload, which then writes whole atlases.
    const bool fresh = allocationPending;
    // A null pointer reserves storage with undefined contents, which is why fresh, copied before
    // the flag is cleared, is handed to the upload below.
    if (allocationPending)
    {
        for (const GLAtlasTarget& atlas : atlasTextures)
        {
            glBindTexture(GL_TEXTURE_2D, atlas.texture);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, AtlasPacker::kSize, AtlasPacker::kSize, 0, GL_RGBA,
                         GL_UNSIGNED_BYTE, nullptr);
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        allocationPending = false;
    }
    // At a render scale of 2 the fourth argument is 0.5, the size of one physical pixel in logical
    // units.
    uploaded = frame.Upload(atlasTextures[0], atlasTextures[1], fresh, 1.0f / renderScale.load(), typefaces);
    frame.Build(physicalWidth, physicalHeight);

    glViewport(0, 0, physicalWidth, physicalHeight);
    glClearColor(0.1f, 0.1f, 0.1f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // Both samplers read texture unit 0, where DrawRecordsGL binds the atlas of each record.
    glUseProgram(litProgram.program);
    if (litProgram.sampler >= 0)
        glUniform1i(litProgram.sampler, 0);
    glUseProgram(bitmapProgram.program);
    if (bitmapProgram.sampler >= 0)
        glUniform1i(bitmapProgram.sampler, 0);
    glUseProgram(0);

    SpriteGeometry& geometry = frame.geometry;
    litObjects.Upload(geometry.lit, true);
    // The points buffer is 0 when the line program failed, because Create was not called then.
    if (lineObjects.points != 0)
        lineObjects.Upload(geometry.lines);
    if (geometry.bitmap.triangles > 0)
        bitmapObjects.Upload(geometry.bitmap, true);
    DrawRecordsGL();
}

void GLServer::DrawRecordsGL()
{
    const SpriteGeometry& geometry = frame.geometry;
    // List order is drawing order: with blending on and no depth test, a later record lies over an
    // earlier one.
    for (const DrawRecord& record : geometry.records)
    {
        if (record.textureClass == kLineClass)
        {
            const LineElements elements = SpriteGeometry::ElementsOf(record);
            if (lineProgram.program == 0 || elements.count <= 0)
                continue;
            glUseProgram(lineProgram.program);
            // The magnitude of value is the size and its sign picks the blending: -2 draws at size
            // 2 over the background, +2 adds the same lines to it.
            FloatUniform(lineProgram.size, std::fabs(record.value));
            FloatUniform(lineProgram.pieceWise,
                         record.kind == static_cast<std::int32_t>(SpriteKind::SegmentPairs) ? 1.0f : 0.0f);
            ColourUniform(lineProgram.colour, record.colour, true);
            glBindVertexArray(lineObjects.vertexArray);
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, record.value < 0.0f ? GL_ONE_MINUS_SRC_ALPHA : GL_ONE);
            // The offset is in bytes and an index takes two, so a first index of 6 becomes 12.
            glDrawElements(GL_TRIANGLES, elements.count, GL_UNSIGNED_SHORT,
                           reinterpret_cast<const void*>(static_cast<std::uintptr_t>(elements.firstIndex) * 2));
            glBindVertexArray(0);
            glUseProgram(0);
            continue;
        }
        if (record.count <= 0)
            continue;
        const bool bitmap = record.textureClass == kBitmapClass;
        const SpriteProgram& program = bitmap ? bitmapProgram : litProgram;
        glUseProgram(program.program);
        // Colours are taken as premultiplied by alpha here, unlike the lines. The state is set for
        // each record because a line record before it leaves another blend function.
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glDisable(GL_CULL_FACE);
        glFrontFace(GL_CW);
        glEnable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_SCISSOR_TEST);
        FloatUniform(program.pixelSize, pixelSize / renderScale.load());
        // The lower bound of 1 avoids a division by zero when the physical size is 0.
        FloatUniform(program.invWidth, 1.0f / static_cast<float>(std::max(physicalWidth, 1)));
        FloatUniform(program.invHeight, 1.0f / static_cast<float>(std::max(physicalHeight, 1)));
        glBindVertexArray(bitmap ? bitmapObjects.vertexArray : litObjects.vertexArray);
        // A value of 0.25 gives 0.74; values from 0.99 up give 0, and values of -0.01 or less give
        // 1.
        FloatUniform(program.meter, std::clamp(0.99f - record.value, 0.0f, 1.0f));
        ColourUniform(program.ambientColor, record.colour, false);
        FloatUniform(program.lightIntensity, record.lightIntensity);
        FloatUniform(program.lightDistance, record.lightDistance);
        FloatUniform(program.lightX, record.lightX);
        FloatUniform(program.lightY, record.lightY);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, atlasTextures[record.atlas == 1 ? 1 : 0].texture);
        glDrawArrays(GL_TRIANGLES, record.first, record.count);
    }
    glBindVertexArray(0);
    glUseProgram(0);
}

void GLServer::PresentSoftware()
{
    const bool fresh = allocationPending;
    allocationPending = false;
    uploaded = frame.Upload(softwareAtlases[0], softwareAtlases[1], fresh, 1.0f / renderScale.load(), typefaces);
    frame.Build(physicalWidth, physicalHeight);
    // A new image is made only when the size changes. A zero size leaves a null image, so drawing
    // is skipped and the canvas shows its plain grey.
    if (softwareImage.getWidth() != physicalWidth || softwareImage.getHeight() != physicalHeight)
        softwareImage = physicalWidth > 0 && physicalHeight > 0
                            ? juce::Image(juce::Image::ARGB, physicalWidth, physicalHeight, false)
                            : juce::Image();
    if (softwareImage.isValid())
        DrawSoftwareFrame(frame.geometry, softwareAtlases[0], softwareAtlases[1], softwareImage);
}

void GLServer::GLAtlasTarget::Upload(int x, int y, const juce::Image& image)
{
    const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readOnly);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Rows may be longer than the picture is wide, and OpenGL counts them in pixels: a stride of
    // 1024 bytes is 256. The image must have four bytes per pixel. The later reset to 0 keeps the
    // setting from reaching other uploads.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, pixels.lineStride / 4);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, pixels.width, pixels.height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// Display change --------------------------------------------------------------------------------

void GLServer::timerCallback()
{
    stopTimer();
    // Disarmed before the flag is taken: in the opposite order, a change falling between the two
    // steps would set the flag without starting the timer and stay unserved.
    timerArmed = false;
    if (displayChangePending.exchange(false))
        ApplyDisplayChange();
}

void GLServer::ApplyDisplayChange()
{
    const juce::Component* top = editor.getTopLevelComponent();
    const int width = logicalWidth.load(), height = logicalHeight.load();
    TakeDisplay(ChooseDisplay(DesktopDisplays(), top->getScreenBounds(), width, height), width, height);
}

// Captures --------------------------------------------------------------------------------------

void GLServer::RequestCaptures(int count, bool drawnOnly, bool images)
{
    std::lock_guard<std::mutex> lock(captureMutex);
    captures.clear();
    capturesDrawnOnly = drawnOnly;
    captureImages = images;
    // Stored last because ServeCapture tests it without the lock; a frame that sees the new count
    // also sees the flags of this request.
    capturesWanted = count;
}

std::vector<GLServer::FrameCapture> GLServer::WaitForCaptures(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(captureMutex);
    captureReady.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                          [&] { return static_cast<int>(captures.size()) >= capturesWanted.load(); });
    // Ends the request under the lock, so a capture still being made is dropped by the count test
    // in ServeCapture.
    capturesWanted = 0;
    return std::move(captures);
}

void GLServer::ServeCapture(bool drawn, double start)
{
    if (capturesWanted.load() == 0 || (!drawn && capturesDrawnOnly.load()))
        return;
    FrameCapture capture;
    capture.drawn = drawn;
    capture.start = start;
    capture.frame = main.GetFrameCount();
    capture.uploaded = uploaded;
    capture.flat = !softwareRequested.load() && flatProgram;
    statistics.Read(capture.potentialFps, capture.fps, capture.drawRecords);
    if (drawn && captureImages.load() && physicalWidth > 0 && physicalHeight > 0)
    {
        // Images share their pixels when copied, and the next frame draws into this one, so the
        // capture needs its own.
        if (softwareRequested.load())
            capture.image = softwareImage.createCopy();
        else
        {
            // Keeps the first error and empties the rest, so the next capture reports only newer
            // ones.
            capture.glError = glGetError();
            while (glGetError() != GL_NO_ERROR)
            {
            }
            std::vector<std::uint8_t> rgba(static_cast<std::size_t>(physicalWidth) * physicalHeight * 4);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(0, 0, physicalWidth, physicalHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
            capture.image = juce::Image(juce::Image::ARGB, physicalWidth, physicalHeight, false);
            juce::Image::BitmapData out(capture.image, juce::Image::BitmapData::writeOnly);
            // Rows come bottom first; the frame is opaque, so no premultiplying is needed.
            for (int y = 0; y < physicalHeight; ++y)
            {
                // With a height of 600, row 0 of the image comes from row 599 of the buffer.
                const std::uint8_t* from =
                    rgba.data() + static_cast<std::size_t>(physicalHeight - 1 - y) * physicalWidth * 4;
                std::uint8_t* to = out.getLinePointer(y);
                for (int x = 0; x < physicalWidth; ++x, from += 4, to += 4)
                {
                    // Swaps red and blue, as the image keeps its bytes in the order blue, green,
                    // red, alpha.
                    to[0] = from[2];
                    to[1] = from[1];
                    to[2] = from[0];
                    to[3] = from[3];
                }
            }
        }
    }
    // Taken only now, so the slow read-back does not hold up a thread that requests or waits. The
    // count is tested again because the request may have ended meanwhile.
    std::lock_guard<std::mutex> lock(captureMutex);
    if (static_cast<int>(captures.size()) < capturesWanted.load())
    {
        captures.push_back(std::move(capture));
        captureReady.notify_all();
    }
}

} // namespace ambrin
