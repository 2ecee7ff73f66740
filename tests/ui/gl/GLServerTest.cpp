/*
 * Drives the display server through real frames and checks captured pixels and journal lines.
 * Apart from the test that builds shader programs directly, each test puts a drawing script in
 * pages.roots before Start, lets frames flow with Run, then picks captures by number or by a
 * condition such as drawRecords. The scripts record textures on their first call and add sprites
 * on every call, so the same page can be drawn again. Calls that touch the editor window go
 * through the message thread. The later tests break or probe shaders to see when drawing falls
 * back to software.
 */
#include "render/DrawCommandBuffer.h"
#include "tests/render/SpriteTestSupport.h"
#include "tests/ui/gl/GLTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace ambrin {

using gltest::GLFrame;
using gltest::Near;
using gltest::Rgb;
using gltest::ScriptView;
using rendertest::Line;
using rendertest::PaintImage;
using rendertest::PaintPlain;
using rendertest::Quad;

namespace {

// Red, green and blue of a pixel that nothing has drawn on. The quads' greys lie far from 26, for
// example 0.8 x 255 = 204, so a comparison with a small tolerance can tell them apart.
const std::vector<int> kBackground = {26, 26, 26};

// Waits up to two seconds for a log line.
bool Logged(gltest::LoggingAPI& api, const std::string& line)
{
    // The line may be written by another thread after the test gets here, so a single look could
    // come too early. A line that is already in the journal returns at once, even if it was logged
    // before the call.
    for (int i = 0; i < 200; ++i)
    {
        if (api.journal.Count(line) > 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A root page showing one grey 100 x 60 quad at (50, 40).
ScriptView::Script GreyQuad(float grey)
{
    // The grey is captured by value because the script is stored in pages.roots and runs long
    // after GreyQuad has returned.
    return [grey](ScriptView& v, const SpriteEntry&) {
        SecretTexture& t = v.textures[0];
        // The texture is painted only while it is empty, but the sprite is added on each call.
        // Painting without this check would record the content again every time the page is drawn.
        if (t.IsEmpty())
            PaintPlain(t, 100, 60, grey, 0.0f, 0.0f, true);
        v.Api().AddSprite(Quad(50, 40, 100, 60, &t, 0.5f, 0xFF000000u));
    };
}

TEST_F(GLFrame, TheContextLogsItsStepsAndTheFirstFramesUploadBeforeTheyDraw)
{
    api.skin.flatStyle = 1;
    pages.roots = {{"root", 0, GreyQuad(0.8f)}};
    Start();
    // The captures are requested before Run so that the very first frame is among them;
    // frames[0].frame is checked to be 1 below.
    server->RequestCaptures(3, true);
    Run();
    const std::vector<GLServer::FrameCapture> frames = server->WaitForCaptures(20000);
    // The checks index frames 0 to 2, so the test must stop here if fewer arrived.
    ASSERT_EQ(frames.size(), 3u);

    // Logging is off: the context's lines are forced.
    const std::vector<std::string> log = api.journal.Events();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0], "Begin initialising METAL");
    EXPECT_EQ(api.journal.Count("End initialising METAL"), 1);
    EXPECT_EQ(api.journal.Count("Created METAL context"), 1);

    // The first frame only asks for the root page; the next packs and uploads it without
    // drawing it; the third draws it from the uploaded atlas.
    EXPECT_EQ(frames[0].frame, 1);
    EXPECT_FALSE(frames[0].uploaded);
    EXPECT_TRUE(frames[1].uploaded);
    EXPECT_FALSE(frames[2].uploaded);
    EXPECT_EQ(frames[1].drawRecords, 0);
    EXPECT_EQ(frames[2].drawRecords, 1);
    for (const auto& f : frames)
    {
        EXPECT_EQ(f.glError, 0u) << f.frame;
        EXPECT_TRUE(Near(Rgb(f.image, 10, 10), kBackground));
        Keep(f.image, "frame" + std::to_string(f.frame));
    }
    EXPECT_TRUE(Near(Rgb(frames[1].image, 100, 70), kBackground));
    // Grey 0.8 gives 0.8 x 255 = 204. The quad starts at (50, 40) and is 100 x 60, so its last
    // pixel is (149, 99), and (150, 100) is the first one outside. The corners catch a shift of
    // even one pixel.
    EXPECT_TRUE(Near(Rgb(frames[2].image, 100, 70), {204, 204, 204}));
    EXPECT_TRUE(Near(Rgb(frames[2].image, 50, 40), {204, 204, 204}));
    EXPECT_TRUE(Near(Rgb(frames[2].image, 149, 99), {204, 204, 204}));
    EXPECT_TRUE(Near(Rgb(frames[2].image, 150, 100), kBackground));

    // The first frame's size is a display change, applied on the message thread.
    EXPECT_TRUE(Logged(api, "Display change: 800x500"));
    EXPECT_FLOAT_EQ(server->GetDisplayScale(), 1.0f);
    int potential = -1, fps = -1, records = -1;
    EXPECT_TRUE(server->GetRenderStatistics(&potential, &fps, &records));
    EXPECT_EQ(potential % 100, 0);
}

TEST_F(GLFrame, NothingIsDrawnForATenthOfASecondAfterASizeChangeWhileTheRateIsMeasured)
{
    pages.roots = {{"root", 0, GreyQuad(0.5f)}};
    Start();
    Run(0.005); // the pause then lasts about twenty frames
    ASSERT_EQ(Capture(3).size(), 3u);

    // At 0.005 s a frame, 100 frames span about half a second. The size change, the pause of a
    // tenth of a second and the return of drawing all fit in, provided the request comes before
    // setSize.
    server->RequestCaptures(100, false, false);
    double before = 0.0, after = 0.0; // the size change's time lies between
    // The clock is read on both sides of setSize inside one message thread call, so the change's
    // own time is bracketed whatever delay the call itself had.
    gltest::MessageThread::Get().Run([&] {
        before = clock.now.load();
        editor->setSize(640, 400);
        after = clock.now.load();
    });
    const std::vector<GLServer::FrameCapture> frames = server->WaitForCaptures(20000);
    ASSERT_EQ(frames.size(), 100u);

    // firstPaused becomes the first frame that was not drawn, and resumed the first drawn one
    // after it. If there is no pause, or it does not end, resumed reaches the size and the
    // assertion below stops the test before any index is used. Otherwise resumed is greater than
    // firstPaused, so resumed - 1 is a valid index.
    std::size_t firstPaused = 0;
    while (firstPaused < frames.size() && frames[firstPaused].drawn)
        ++firstPaused;
    std::size_t resumed = firstPaused;
    while (resumed < frames.size() && !frames[resumed].drawn)
        ++resumed;
    ASSERT_LT(resumed, frames.size());
    EXPECT_GE(frames[firstPaused].start, before);
    // The exact time of the change is unknown, so the earliest possible time bounds the first
    // drawn frame from below, and the latest possible time bounds the last paused frame from
    // above.
    EXPECT_GE(frames[resumed].start, before + 0.1);
    EXPECT_LT(frames[resumed - 1].start, after + 0.1);
    // About 0.1 / 0.005 = 20 paused frames are expected; asking for more than 10 leaves room for
    // uneven timing.
    EXPECT_GT(resumed - firstPaused, 10u);
    // The frame rate keeps being measured while the frames pause.
    EXPECT_GT(frames[resumed - 1].fps, frames[firstPaused].fps);
    // The frame number stands still during the pause, so it cannot be used to tell paused captures
    // apart.
    EXPECT_EQ(frames[resumed - 1].frame, frames[firstPaused].frame);

    // The new size rebuilt the root page.
    const GLServer::FrameCapture drawn = CaptureWhen([](const auto& f) { return f.drawRecords == 1; });
    EXPECT_EQ(drawn.image.getWidth(), 640);
    EXPECT_EQ(drawn.image.getHeight(), 400);
    // A size change deletes the old root and makes a new one, whereas a context made again keeps
    // its page, as the next test checks.
    EXPECT_EQ(api.journal.Count("delete root"), 1);
    EXPECT_TRUE(Logged(api, "Display change: 640x400"));
}

TEST_F(GLFrame, AContextMadeAgainShowsThePagesAgain)
{
    api.skin.flatStyle = 1;
    pages.roots = {{"root", 0, GreyQuad(0.8f)}};
    Start();
    Run();
    CaptureWhen([](const auto& f) { return f.drawRecords == 1; });

    // Hidden and shown, as hosts do with editor windows: the context and its atlases go.
    gltest::MessageThread::Get().Run([this] { editor->setVisible(false); });
    gltest::MessageThread::Get().Run([this] { editor->setVisible(true); });
    // The first creation was logged by Start, so the loop waits for a count of two. Logged would
    // not do here: it is satisfied by the line from the first context.
    for (int i = 0; i < 200 && api.journal.Count("Created METAL context") < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(api.journal.Count("Created METAL context"), 2);
    const GLServer::FrameCapture repacked = CaptureWhen([](const auto& f) { return f.uploaded; });
    EXPECT_EQ(repacked.drawRecords, 0); // the page packs everything again before it is drawn
    const GLServer::FrameCapture shown = CaptureWhen([](const auto& f) { return f.drawRecords == 1; });
    Keep(shown.image, "shown again");
    EXPECT_TRUE(Near(Rgb(shown.image, 100, 70), {204, 204, 204}));
    EXPECT_EQ(api.journal.Count("delete root"), 0); // the same page
    EXPECT_EQ(shown.glError, 0u);
}

TEST_F(GLFrame, AMisplacedRootIsRemovedAndANewRootFollows)
{
    api.skin.flatStyle = 1;
    // The two roots differ in their second field, 1 against 0; the other tests give their root 0.
    // The greys differ too, so 204 on screen can only come from the second root.
    pages.roots = {{"misplaced", 1, GreyQuad(0.3f)}, {"root", 0, GreyQuad(0.8f)}};
    Start();
    Run();
    const GLServer::FrameCapture shown = CaptureWhen([](const auto& f) { return f.drawRecords == 1; });
    EXPECT_TRUE(Near(Rgb(shown.image, 100, 70), {204, 204, 204}));
    const std::vector<std::string> events = api.journal.Events();
    // Gives the position of an event's first occurrence, or the size of the list if it is absent.
    // A missing "delete misplaced" therefore passes the first comparison but fails the second,
    // since nothing lies beyond the size.
    const auto at = [&](const std::string& e) { return std::find(events.begin(), events.end(), e) - events.begin(); };
    EXPECT_LT(at("draw misplaced"), at("delete misplaced"));
    EXPECT_LT(at("delete misplaced"), at("draw root"));
    EXPECT_EQ(api.journal.Count("draw misplaced"), 1);
}

TEST_F(GLFrame, AnAtlasWithoutRoomSaysSoOnce)
{
    // The room is used up by the textures' sizes, not by the quads, which are only 10 x 10. Five
    // textures side by side take 5 x 750 = 3750 texels and two shelves take 4000, so the last two
    // of the twelve find no place.
    pages.roots = {{"root", 0, [](ScriptView& v, const SpriteEntry&) {
                        // 750 x 2000 texels each (4 x 4 tiles): ten fit, two shelves of five.
                        for (int i = 0; i < 12; ++i)
                        {
                            SecretTexture& t = v.textures[i];
                            if (t.IsEmpty())
                                PaintPlain(t, 3000, 8000, 0.5f, 0.0f, 0.0f, true);
                            v.Api().AddSprite(Quad(10.0f * i, 0, 10, 10, &t));
                        }
                    }}};
    Start();
    Run();
    CaptureWhen([](const auto& f) { return f.drawRecords == 1; });
    // Five further frames give a repeated message the chance to appear; without them the count of
    // one would prove little.
    Capture(5);
    EXPECT_EQ(api.journal.Count("Error: Not enough graphics memory allocated!"), 1);
    EXPECT_TRUE(views.GetAtlasFlag(0));
    EXPECT_FALSE(views.GetAtlasFlag(1));
}

// The flat look: one frame with quads at two thresholds, a bitmap and lines of every kind.
const float kShortLine[] = {0.1f, 0.5f, 0.4f, 0.5f};
// Points are x, y pairs in fractions of the quad added just before the line. On a quad at y 350,
// 800 wide and 100 high, (0.6, 0.5) lands at 0.6 x 800 = 480 and 350 + 0.5 x 100 = 400. Both ends
// are equal, which makes the segment a dot.
const float kDot[] = {0.6f, 0.5f, 0.6f, 0.5f};
// On a quad 800 wide the points lie at x 80, 240, 400 and 560. Taken in pairs they draw 80 to 240
// and 400 to 560 and leave the gap between; taken as one path they would fill it.
const float kPairs[] = {0.1f, 0.5f, 0.3f, 0.5f, 0.5f, 0.5f, 0.7f, 0.5f};
// The values crowd around the threshold: 0.49 x 255 = 124.95, so 124 stays dark and 125 lights up.
const int kLevels[] = {0, 123, 124, 125, 126, 200, 255, 60}; // stripes of 20 texels

void DrawFlatScene(ScriptView& v, const SpriteEntry&)
{
    SecretTexture& stripes = v.textures[0];
    SecretTexture& picture = v.textures[1];
    if (stripes.IsEmpty())
    {
        PaintPlain(stripes, 160, 40, 0.4f, 0.0f, 0.0f, true);
        DrawCommandBuffer& level = stripes.GetLayer(kLevelLayer);
        // The level layer is emptied first, so that only the stripes below decide where the meter
        // lights.
        level.Clear();
        // Positions and widths are fractions of the texture: an eighth of 160 texels is 20, so
        // stripe 3 covers texels 60 to 79.
        for (int i = 0; i < 8; ++i)
            level.FillLevelRect(i / 8.0f, 0, 1 / 8.0f, 1, static_cast<float>(kLevels[i]) / 255.0f);
        PaintImage(picture, 20, 20, 0xFF336699u);
    }
    ModuleAPI& api = v.Api();
    api.AddSprite(Quad(20, 20, 160, 40, &stripes, 0.5f, 0xFF004080u));
    // The same texture is used twice, changing only the param, so any difference between the two
    // rows comes from the threshold and not from the painting.
    api.AddSprite(Quad(20, 80, 160, 40, &stripes, -1.0f, 0xFF004080u));
    api.AddSprite(Quad(220, 20, 40, 40, &picture));
    // The line sprite carries no position of its own, so an untextured quad goes in first to give
    // it an area. The order of the two AddSprite calls matters: swapped, the line would refer to
    // whatever quad came before.
    const auto line = [&](float y, const float* points, int count, SpriteKind kind, float width, std::uint32_t colour) {
        api.AddSprite(Quad(0, y, 800, 100, nullptr));
        api.AddSprite(Line(kind, points, count, width, colour));
    };
    line(150, kShortLine, 2, SpriteKind::PointLine, 0.02f, 0xFF323232u);  // adds grey 50 at y 200
    line(250, kShortLine, 2, SpriteKind::PointLine, 0.02f, 0xFF000000u);  // adds black: nothing
    line(300, kShortLine, 2, SpriteKind::PointLine, -0.02f, 0xFF000000u); // blends black: darker
    line(350, kDot, 2, SpriteKind::PointLine, 0.02f, 0xFFC8C8C8u);        // a dot at (480, 400)
    line(425, kPairs, 4, SpriteKind::SegmentPairs, 0.02f, 0xFFC8C8C8u);   // y 475
}

TEST_F(GLFrame, TheFlatLookLitByTheMeterBitmapsAndLines)
{
    api.skin.flatStyle = 1;
    pages.roots = {{"root", 0, DrawFlatScene}};
    Start();
    Run();
    const GLServer::FrameCapture f = CaptureWhen([](const auto& c) { return c.drawRecords > 0; });
    const juce::Image& image = f.image;
    Keep(image, "flat");
    EXPECT_TRUE(Near(Rgb(image, 790, 10), kBackground));

    // The ambient colour (bytes 0, 1, 2 = 0x80, 0x40, 0) is added where the level byte
    // exceeds 0.49 x 255, and with param -1 nowhere.
    for (int i = 0; i < 8; ++i)
    {
        const bool lit = kLevels[i] > 0.49 * 255;
        // The middle of each stripe is sampled, away from the blending at its edges: stripe 3 is
        // read at x 20 + 60 + 10 = 90.
        const int x = 20 + 20 * i + 10;
        // Unlit, grey 0.4 gives 0.4 x 255 = 102. Lit, the ambient bytes are added per channel: 102
        // + 128 = 230, 102 + 64 = 166 and 102 + 0 = 102. Stripes 3 to 6 are lit.
        EXPECT_TRUE(Near(Rgb(image, x, 40), lit ? std::vector<int>{230, 166, 102} : std::vector<int>{102, 102, 102}))
            << "level " << kLevels[i];
        EXPECT_TRUE(Near(Rgb(image, x, 100), {102, 102, 102})) << "level " << kLevels[i];
    }
    // The picture (red 0x33, green 0x66, blue 0x99) shows in its own colours.
    EXPECT_TRUE(Near(Rgb(image, 240, 40), {0x33, 0x66, 0x99}));

    // Additive lines brighten, a negative width blends.
    const int gain = Rgb(image, 200, 200)[0] - 26;
    EXPECT_GT(gain, 20);
    EXPECT_TRUE(Near(Rgb(image, 200, 300), kBackground));
    EXPECT_LT(Rgb(image, 200, 350)[0], 20);
    EXPECT_TRUE(Near(Rgb(image, 200, 330), kBackground));

    // A zero-length segment is a dot, round in the display's normalised coordinates (so wider
    // than high on this 800 x 500 display), ending within uSize of its point.
    const auto bright = [&](int x, int y) { return Rgb(image, x, y)[0] > 100; };
    // Walks from the dot's centre in one direction and counts the bright pixels after it, stopping
    // at the first dark one. The limit of 50 ends the walk if the whole area is bright.
    const auto extent = [&](int dx, int dy) {
        int n = 0;
        while (n < 50 && bright(480 + dx * (n + 1), 400 + dy * (n + 1)))
            ++n;
        return n;
    };
    EXPECT_TRUE(bright(480, 400));
    const int left = extent(-1, 0), right = extent(1, 0), up = extent(0, -1), down = extent(0, 1);
    EXPECT_NEAR(left, right, 1);
    EXPECT_NEAR(up, down, 1);
    // A dot only one pixel high would make the ratio below meaningless.
    EXPECT_GT(up + down, 0);
    // The added 1.0 counts the centre pixel. The wide tolerance is for whole-pixel steps: four
    // pixels to each side and two above and below give 9 / 5 = 1.8 against the ideal 1.6.
    EXPECT_NEAR((left + right + 1.0) / (up + down + 1.0), 800.0 / 500.0, 0.6);
    EXPECT_TRUE(Near(Rgb(image, 490, 400), kBackground));
    EXPECT_TRUE(Near(Rgb(image, 480, 407), kBackground));

    // Segment pairs: the first and third segments, not the second.
    EXPECT_GT(Rgb(image, 160, 475)[0], 100);
    EXPECT_TRUE(Near(Rgb(image, 320, 475), kBackground));
    EXPECT_GT(Rgb(image, 480, 475)[0], 100);
    EXPECT_EQ(f.glError, 0u);
}

TEST_F(GLFrame, TheReliefLookShadesWhereTheDepthChanges)
{
    api.skin.flatStyle = 0;
    pages.roots = {{"root", 0, [](ScriptView& v, const SpriteEntry&) {
                        SecretTexture& t = v.textures[0];
                        if (t.IsEmpty())
                        {
                            PaintPlain(t, 200, 100, 0.3f, 0.0f, 0.0f, true);
                            DrawCommandBuffer& depth = t.GetLayer(kDepthLayer);
                            depth.SetColour(GreyColour(1.0f));
                            // The rectangle is in fractions, so the right half of the 200 texels
                            // gets the new depth and the step falls at texel 100. With the quad at
                            // x 100 and shown 1:1, that is screen x 200.
                            depth.FillRect(0.5f, 0, 0.5f, 1, 0);
                        }
                        v.Api().AddSprite(Quad(100, 100, 200, 100, &t, 0.5f, 0xFF000000u));
                    }}};
    Start();
    Run();
    const GLServer::FrameCapture f = CaptureWhen([](const auto& c) { return c.drawRecords > 0; });
    Keep(f.image, "relief");
    const auto grey = [&](int x) { return Rgb(f.image, x, 150)[0]; };
    // Smooth across the even parts, a ridge at the step between texels 99 and 100.
    EXPECT_LE(std::abs(grey(150) - grey(152)), 3);
    EXPECT_LE(std::abs(grey(250) - grey(252)), 3);
    // The ridge may fall on either side of the step, so each side is compared with a pixel four
    // further out and the larger difference counts.
    EXPECT_GT(std::max(std::abs(grey(199) - grey(195)), std::abs(grey(200) - grey(204))), 10);
    EXPECT_EQ(f.glError, 0u);
}

// Painted widgets in the flat look, shown 1:1: a knob lit to its value, a text button, a round
// button and an image.
void DrawWidgets(ScriptView& v, const SpriteEntry&)
{
    SecretTexture* t = v.textures;
    // All four textures are painted together, so the first one being empty stands for all of them.
    if (t[0].IsEmpty())
    {
        const SkinRecord skin = SkinRecord::Flat();
        t[0].width = t[0].height = 96;
        t[0].PaintKnob(true, skin, "GAIN", "0.6", 0, 0.6f);
        t[1].width = 160;
        t[1].height = 48;
        t[1].PaintTextButton("PRESET", 0, skin, 1, 1);
        t[2].width = t[2].height = 48;
        t[2].PaintRoundButton("A", skin);
        PaintImage(t[3], 40, 40, 0xFFCC8844u);
    }
    ModuleAPI& api = v.Api();
    // The quads have the same sizes as their textures, so a texel maps to a pixel and scaling
    // cannot add differences between the two ways of drawing.
    api.AddSprite(Quad(20, 20, 96, 96, &t[0], 0.6f, 0xFF20A0FFu));
    api.AddSprite(Quad(140, 40, 160, 48, &t[1], 0.4f, 0xFF000000u));
    api.AddSprite(Quad(320, 40, 48, 48, &t[2], 0.5f, 0xFF000000u));
    api.AddSprite(Quad(400, 44, 40, 40, &t[3]));
}

TEST_F(GLFrame, TheSoftwareDisplayShowsWhatTheGPUShowsInTheFlatLook)
{
    api.skin.flatStyle = 1;
    pages.roots = {{"root", 0, DrawWidgets}};
    Start();
    Run();
    const juce::Image gpu = CaptureWhen([](const auto& c) { return c.drawRecords > 0; }).image;
    Keep(gpu, "gpu");
    // The first server is shut down and released on the message thread before Start makes another
    // for the same editor.
    gltest::MessageThread::Get().Run([this] {
        server->Shutdown();
        server.reset();
    });

    GLServer::Options options;
    // The shader is broken on purpose: a flat program that does not compile is what makes the
    // server draw in software.
    options.shaders.flatFragment = "#version 330\nvoid main() { broken }\n";
    Start(options);
    ASSERT_TRUE(Logged(api, "The interface now draws in software"));
    Run(0.05);
    const juce::Image software = CaptureWhen([](const auto& c) { return c.drawRecords > 0; }).image;
    Keep(software, "software");

    ASSERT_EQ(gpu.getBounds(), software.getBounds());
    int worst = 0;
    // The area of 460 x 140 pixels takes in all four widgets, which reach to x 440 and y 116. The
    // worst channel difference is kept, so one bad pixel is enough to fail.
    for (int y = 0; y < 140; ++y)
        for (int x = 0; x < 460; ++x)
        {
            const std::vector<int> a = Rgb(gpu, x, y), b = Rgb(software, x, y);
            for (int k = 0; k < 3; ++k)
                worst = std::max(worst, std::abs(a[k] - b[k]));
        }
    EXPECT_LE(worst, 3);
    // Two empty images would also agree, so the centre of the knob, at 20 + 48 = 68, must differ
    // clearly from the background.
    EXPECT_FALSE(Near(Rgb(gpu, 68, 68), kBackground, 10)); // the knob is there
    // Both show the picture in the colour it was painted with.
    EXPECT_TRUE(Near(Rgb(gpu, 420, 64), {0xCC, 0x88, 0x44}));
    EXPECT_TRUE(Near(Rgb(software, 420, 64), {0xCC, 0x88, 0x44}));
}

// Failures of the driver ----------------------------------------------------------------------------

// Builds the server's programs on a context of its own and keeps what came out.
struct ProgramProbe : juce::OpenGLRenderer
{
    // JUCE calls this on its OpenGL thread with the context active, the only place where these
    // programs can be built and destroyed. The results go into plain members, and the promise is
    // fulfilled last, so the test may read them once the future is ready. A promise takes one
    // value, so a probe serves a single context creation.
    void newOpenGLContextCreated() override
    {
        SpriteProgram relief, flat, bitmap;
        LineProgram line;
        built = relief.Build(shaders::kSpriteVertex, shaders::kReliefFragment, "tex", failure) &&
                flat.Build(shaders::kSpriteVertex, shaders::kFlatFragment, "tex", failure) &&
                bitmap.Build(shaders::kSpriteVertex, shaders::kBitmapFragment, "bitmapTex", failure);
        line.Build(shaders::kLineVertex, shaders::kLineFragment, lineError);
        // OpenGL gives -1 for a name the linked program does not use, while 0 is a valid location;
        // hence the test for at least 0.
        reliefUniforms = relief.lightX >= 0 && relief.pixelSize >= 0 && relief.meter >= 0 && relief.sampler >= 0;
        lineInputs = line.program != 0 && line.index >= 0 && line.start >= 0 && line.end >= 0 && line.size >= 0;
        // The programs are released while their context is still active; the location checks above
        // had to come first.
        for (SpriteProgram* p : {&relief, &flat, &bitmap})
            p->Destroy();
        line.Destroy();

        // Hundreds of errors: a log far longer than what is kept of it.
        std::string bad = "#version 330\nout vec4 c;\nvoid main()\n{\n";
        for (int i = 0; i < 300; ++i)
            bad += "    c.x += missing" + std::to_string(i) + ";\n";
        bad += "}\n";
        // Text is put in beforehand to show that CompileShader appends to the string instead of
        // replacing it.
        compileError = "earlier text";
        badShader = CompileShader(bad, juce::gl::GL_FRAGMENT_SHADER, compileError);
        done.set_value();
    }
    void renderOpenGL() override {}
    void openGLContextClosing() override {}

    bool built = false, reliefUniforms = false, lineInputs = false;
    std::string failure, lineError, compileError;
    // Starts at 1 so that the expected 0 can only come from CompileShader.
    GLuint badShader = 1;
    std::promise<void> done;
};

TEST_F(GLFrame, TheProgramsBuildOnACoreContextAndAFailedCompileKeepsTheDriversWords)
{
    // The probe is declared before the context, so it is destroyed after it and outlives the
    // renderer pointer the context holds.
    ProgramProbe probe;
    juce::OpenGLContext context;
    gltest::MessageThread::Get().Run([&] {
        // The version and the renderer are set before attachTo, because attaching is what starts
        // the creation of the context.
        context.setOpenGLVersionRequired(juce::OpenGLContext::openGL3_2);
        context.setRenderer(&probe);
        context.attachTo(*editor);
    });
    const bool created = probe.done.get_future().wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    // Detaching comes before the assertion, which returns from the test on failure and would
    // otherwise leave the context attached to the editor.
    gltest::MessageThread::Get().Run([&] { context.detach(); });
    ASSERT_TRUE(created);

    EXPECT_TRUE(probe.built) << probe.failure;
    EXPECT_TRUE(probe.reliefUniforms);
    EXPECT_TRUE(probe.lineInputs) << probe.lineError;
    EXPECT_TRUE(probe.lineError.empty()) << probe.lineError;

    EXPECT_EQ(probe.badShader, 0u);
    const std::string head = "earlier text\nError in compilation of shader:\n";
    ASSERT_EQ(probe.compileError.rfind(head, 0), 0u) << probe.compileError;
    // What follows the fixed head is the driver's own log. It must hold real text, but at most 512
    // characters of the 300 errors.
    const std::string driverLog = probe.compileError.substr(head.size());
    EXPECT_GT(driverLog.size(), 100u);
    EXPECT_LE(driverLog.size(), 512u);
}

TEST_F(GLFrame, AFailingSpriteProgramTurnsTheDisplayToSoftware)
{
    api.skin.flatStyle = 1;
    pages.roots = {{"root", 0, GreyQuad(0.8f)}};
    GLServer::Options options;
    options.shaders.flatFragment = "#version 330\nvoid main() { this does not compile }\n";
    Start(options);
    ASSERT_TRUE(Logged(api, "The interface now draws in software"));
    EXPECT_TRUE(server->DrawsInSoftware());
    Run(0.05); // software frames come at 60 Hz: a shorter pause
    const std::vector<std::string> log = api.journal.Events();
    // The driver's wording varies, so the entry is found by its fixed beginning, and only its
    // length shows that some words follow.
    const auto failure = std::find_if(log.begin(), log.end(), [](const std::string& l) {
        return l.rfind("Error in compilation of shader:\n", 0) == 0;
    });
    ASSERT_NE(failure, log.end());
    EXPECT_GT(failure->size(), std::string("Error in compilation of shader:\n").size()); // the driver's words
    EXPECT_EQ(api.journal.Count("Created METAL context"), 0);
    const GLServer::FrameCapture f = CaptureWhen([](const auto& c) { return c.drawRecords == 1; });
    Keep(f.image, "software");
    EXPECT_TRUE(Near(Rgb(f.image, 10, 10), kBackground));
    EXPECT_TRUE(Near(Rgb(f.image, 100, 70), {204, 204, 204}));

    // What the editor shows on screen.
    juce::Image shown;
    // The capture shows what the server drew; this snapshot shows that the component really paints
    // it. It is taken on the message thread, as JUCE requires for component calls.
    gltest::MessageThread::Get().Run([&] { shown = editor->createComponentSnapshot(editor->getLocalBounds()); });
    Keep(shown, "component");
    EXPECT_TRUE(Near(Rgb(shown, 10, 10), kBackground));
    EXPECT_TRUE(Near(Rgb(shown, 100, 70), {204, 204, 204}));
}

TEST_F(GLFrame, AFailingLineProgramLeavesTheQuads)
{
    api.skin.flatStyle = 1;
    pages.roots = {{"root", 0, [](ScriptView& v, const SpriteEntry& parent) {
                        GreyQuad(0.8f)(v, parent);
                        v.Api().AddSprite(Quad(0, 150, 800, 100, nullptr));
                        v.Api().AddSprite(Line(SpriteKind::PointLine, kShortLine, 2, 0.02f, 0xFFFFFFFFu));
                    }}};
    GLServer::Options options;
    options.shaders.lineFragment = "#version 330\nvoid main() { nor does this }\n";
    Start(options);
    Run();
    // The script adds three sprites, but two draw records are expected. The quad must still be
    // there although the line's program failed.
    const GLServer::FrameCapture f = CaptureWhen([](const auto& c) { return c.drawRecords == 2; });
    const std::vector<std::string> log = api.journal.Events();
    const std::string start = "Error! Failed to create METAL context:\n\nError in compilation of shader:\n";
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; }));
    // Unlike a failing sprite program, a failing line program is only logged, and drawing stays on
    // the GPU.
    EXPECT_FALSE(server->DrawsInSoftware());
    EXPECT_TRUE(Near(Rgb(f.image, 100, 70), {204, 204, 204}));
    // A white line would pass here, at y 150 + 0.5 x 100 = 200 and x from 80 to 320, so plain
    // background shows that it was left out.
    EXPECT_TRUE(Near(Rgb(f.image, 200, 200), kBackground));
    EXPECT_EQ(f.glError, 0u);
}

} // namespace

} // namespace ambrin
