/*
 * Drives SecretModuleAPI, the interface a module draws and sends commands through, against a
 * FakeMainAPI that records what reaches it. The tests place sprites, forward calls, refuse bad
 * arguments, and fill the list of sprites and curves and the table of textures. Textures are
 * judged by the draw commands in their layers, read as raw bytes or decoded, and nothing is
 * rendered. The fixture builds a new pair of APIs for each test, so texture numbers, recorded
 * calls and skin changes do not carry over.
 */
#include "engine/api/ModuleAPI.h"
#include "engine/api/SecretModuleAPI.h"
#include "render/CurveSprite.h"
#include "render/SecretTexture.h"
#include "tests/engine/ModuleTestSupport.h"
#include "tests/render/CommandTestSupport.h"
#include "tests/support/TestSupport.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cstring>

namespace ambrin {

namespace {

using ambrin::test::FakeMainAPI;
using rendertest::Decode;

// Fields other than the rectangle keep their defaults; a test that needs a kind or colour sets it
// afterwards.
SpriteEntry Rect(float x, float y, float w, float h)
{
    SpriteEntry s;
    s.x = x, s.y = y, s.w = w, s.h = h;
    return s;
}

void ExpectRect(const SpriteEntry& s, float x, float y, float w, float h)
{
    EXPECT_FLOAT_EQ(s.x, x);
    EXPECT_FLOAT_EQ(s.y, y);
    EXPECT_FLOAT_EQ(s.w, w);
    EXPECT_FLOAT_EQ(s.h, h);
}

// The order of the members matters: api takes the address of main, so main must be built first and
// destroyed last. 12 is the module's own host index, which the expectations below look for.
struct ModuleSideAPI : ::testing::Test
{
    FakeMainAPI main;
    SecretModuleAPI api{&main, 12};
};

// A positive size or offset is a fraction of the parent, a negative size is a count of pixels. In
// the first row x = 100 + 0.25 * 400 = 200, y = 200 + 0.5 * 100 = 250 and the height is 20. With
// aspect 1 a 200 x 100 parent gives a width of 100, moved right by (200 - 100) / 2 = 50.
TEST(SpritePlacement, FractionsPixelsAndAspect)
{
    struct Case
    {
        float x, y, w, h, aspect;
        SpriteEntry parent;
        float ex, ey, ew, eh;
    } cases[] = {
        {0.25f, 0.5f, 0.5f, -20, 0, Rect(100, 200, 400, 100), 200, 250, 200, 20}, // negative height in pixels
        {0, 0, 1, 1, 1, Rect(0, 0, 200, 100), 50, 0, 100, 100},                   // too wide: narrowed, centred
        {0, 0, 1, 1, 1, Rect(0, 0, 100, 200), 0, 50, 100, 100},                   // too tall: lowered, centred
        {0.5f, 0, 0, -30, 0, Rect(10, 10, 100, 100), 60, 10, 0, 30},              // zero width stays 0
        {0, 1, 1, -0.5f, 0, Rect(0, 0, 100, 100), 0, 100, 100, 0.5f},             // main API: pixels
    };
    FakeMainAPI main;
    for (const Case& c : cases)
    {
        const SpriteEntry s = main.MakeSprite(c.x, c.y, c.w, c.h, c.aspect, c.parent);
        ExpectRect(s, c.ex, c.ey, c.ew, c.eh);
        EXPECT_EQ(s.kind, 0);
        EXPECT_FLOAT_EQ(s.param, 0.5f);
        EXPECT_EQ(s.texture, nullptr);
        EXPECT_EQ(s.colour, 0u);
    }
}

// Here a negative height is a fraction that grows upward from y, unlike in the main API. -0.5 of
// 100 gives 50, so the top moves from 100 to 50. -20 is therefore 20 parent heights: 2000, with
// the top at 250 - 2000 = -1750. In the third case the flip gives y 50 and height 50; the fit to a
// width of 40 lowers the height to 40 and centres it, so y becomes 55.
TEST_F(ModuleSideAPI, MakeSpriteSpansNegativeHeightsUpward)
{
    ExpectRect(api.MakeSprite(0, 1, 1, -0.5f, 0, Rect(0, 0, 100, 100)), 0, 50, 100, 50);
    ExpectRect(api.MakeSprite(0.25f, 0.5f, 0.5f, -20, 0, Rect(100, 200, 400, 100)), 200, -1750, 200, 2000);
    // Widths keep the pixel rule; the aspect fit runs after the flip.
    ExpectRect(api.MakeSprite(0, 1, -40, -0.5f, 1, Rect(0, 0, 100, 100)), 0, 55, 40, 40);
    ExpectRect(api.MakeDisplaySprite(), 0, 0, 1000, 700);
}

TEST_F(ModuleSideAPI, ForwardsToTheMainAPIWithItsOwnHostIndex)
{
    api.SetMessage("hello");
    EXPECT_EQ(main.TakeMessage(), "hello");
    // Taking a message also empties it in the main API, so each text is handed out once.
    main.SetMessage("from the main API");
    EXPECT_EQ(api.TakeMessage(), "from the main API");
    EXPECT_EQ(main.message, "");

    EXPECT_EQ(api.GetHostIndex(), 12);
    // The host passed here, 3, is ignored: the highlight goes to the module's own host, 12.
    api.SetHighlightedSlot(3, 4);
    EXPECT_EQ(main.highlightedHost, 12);
    EXPECT_EQ(main.highlightedSlot, 4);
    api.HighlightOwnSlot(6);
    EXPECT_EQ(main.highlightedHost, 12);
    EXPECT_EQ(main.highlightedSlot, 6);

    // Host 0 stands for the module itself and becomes 12, while another host, such as 5 below, is
    // passed on as given.
    api.SetSlotControlKind(0, 4, 3);
    EXPECT_EQ(main.controlKinds[12][4], 3);
    api.SetSlotControlKind(5, 4, 9);
    EXPECT_EQ(main.controlKinds[5][4], 9);
    // The region picks up the kind set for host 12, slot 4 above, so the kind has to be set before
    // the control is registered.
    api.RegisterSlotControl(0, 4, Rect(1, 2, 3, 4));
    ASSERT_EQ(api.GetControlRegions().size(), 1u);
    const ControlRegion& r = api.GetControlRegions()[0];
    EXPECT_EQ(r.host, 12);
    EXPECT_EQ(r.slot, 4);
    EXPECT_EQ(r.kind, 3);
    ExpectRect(r.rectangle, 1, 2, 3, 4);

    // Only the first argument is translated from 0 to 12; the slot and the last argument go
    // through unchanged.
    api.DisconnectSlot(0, 2, 27);
    ASSERT_EQ(main.disconnects.size(), 1u);
    EXPECT_EQ(main.disconnects[0], std::make_tuple(12, 2, 27));

    EXPECT_EQ(api.GetSkin(), &main.skin);
    EXPECT_EQ(std::as_const(api).GetSkin(), &main.skin);
    EXPECT_EQ(api.GetEditRow(12), main.grid.GetEditRow(12));
    EXPECT_EQ(api.GetAudioRow(12), main.grid.GetAudioRow(12));
    EXPECT_EQ(api.LookupText("Patches"), "/tmp/patches");
    api.RunCommand(3, 4, "x");
    ASSERT_EQ(main.commands.size(), 1u);
    EXPECT_EQ(main.commands[0], std::make_tuple(3, 4, std::string("x")));
}

// Getters answer bad indices with null, 0 or host -1, and setters drop the call before it reaches
// the main API. The values sit on the limits where they can: 100 is the first row refused and 36
// the first module place refused.
TEST_F(ModuleSideAPI, OutOfRangeArgumentsGiveNothing)
{
    EXPECT_EQ(api.GetEditRow(-1), nullptr);
    EXPECT_EQ(api.GetEditRow(100), nullptr);
    EXPECT_EQ(api.GetAudioRow(100), nullptr);
    EXPECT_EQ(api.GetModuleSlotRecord(-1), nullptr);
    EXPECT_EQ(api.GetModuleSlotRecord(36), nullptr);
    EXPECT_EQ(api.GetSlotControlKind(100, 0), 0);
    EXPECT_EQ(api.GetSlotControlKind(12, -3), 0);
    EXPECT_FLOAT_EQ(api.GetShare(-1), 0.0f);
    EXPECT_FLOAT_EQ(api.GetShare(100), 0.0f);
    EXPECT_FLOAT_EQ(api.GetShare(5), 0.0f);
    EXPECT_FALSE(api.IsCableSource(nullptr));
    EXPECT_EQ(api.FindCableSource(nullptr).host, -1);
    // An index that has no module reads as bypassed, so a caller need not check the range first.
    EXPECT_TRUE(api.IsModuleBypassed(500));

    api.SetSlotControlKind(0, 100, 1);
    api.RegisterSlotControl(0, -1, Rect(0, 0, 1, 1));
    api.RegisterSlotControl(250, 0, Rect(0, 0, 1, 1));
    api.DisconnectSlot(0, 100, 0);
    api.SetModuleColour(36, 0xff00ff00);
    EXPECT_TRUE(api.GetControlRegions().empty());
    EXPECT_TRUE(main.disconnects.empty());
    EXPECT_TRUE(main.colours.empty());
    // 35 is the last module place. This call shows that the one with 36 was dropped for its index
    // and not because colours go unrecorded.
    api.SetModuleColour(35, 0xff00ff00);
    EXPECT_EQ(main.colours.size(), 1u);
}

TEST_F(ModuleSideAPI, SpritesTakeTheDrawColour)
{
    EXPECT_EQ(api.GetDrawColour(), 0xff000000u);
    // Red and blue change places while alpha and green stay: 0x80112233 becomes 0x80332211.
    api.SetDrawColourSwapped(0x80112233);
    EXPECT_EQ(api.GetDrawColour(), 0x80332211u);
    api.SetDrawColour(0xff405060);
    SpriteEntry s = Rect(1, 2, 3, 4);
    s.colour = 0x12345678;
    // AddSprite keeps the colour the entry brings, 0x12345678; AddColouredSprite replaces it with
    // the current draw colour.
    api.AddSprite(s);
    api.AddColouredSprite(s);
    api.AddRectangle(5, 6, 7, 8);

    const std::vector<SpriteEntry>& list = api.GetSprites();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].colour, 0x12345678u);
    EXPECT_EQ(list[1].colour, 0xff405060u);
    EXPECT_EQ(list[2].kind, 4);
    ExpectRect(list[2], 5, 6, 7, 8);
    EXPECT_FLOAT_EQ(list[2].param, 0.5f);
    EXPECT_EQ(list[2].colour, 0xff405060u);

    api.AddControlRegion({12, 1, 2, s});
    const std::size_t capacity = api.GetSprites().capacity();
    // Clearing drops the control regions together with the sprites but keeps the list's memory, so
    // refilling it to the same length needs no new allocation.
    api.ClearSprites();
    EXPECT_TRUE(api.GetSprites().empty());
    EXPECT_TRUE(api.GetControlRegions().empty());
    EXPECT_EQ(api.GetSprites().capacity(), capacity);
}

// The three entries share one texture, so its size is whatever the last call that resized it left.
// Each call derives that size from the rectangle it places, rounded to whole pixels.
TEST_F(ModuleSideAPI, TextureSpritesResizeTheirTextures)
{
    SecretTexture* t = api.NewTexture(SecretTexture::kDrawnTexture);
    api.SetDrawColour(0xff010203);
    api.AddTextureSprite(0.1f, 0.1f, 0.5f, 0.25f, 0, Rect(0, 0, 201, 100), t);
    EXPECT_EQ(t->width, 101); // 100.5 rounds away from zero
    EXPECT_EQ(t->height, 25);
    api.AddHighlightedTextureSprite(0, 0, -0.4f, 1, 0, 1.0f, Rect(0, 0, 100, 100), t);
    EXPECT_EQ(t->width, 101); // a width below one pixel leaves the size alone
    SpriteEntry area = Rect(0, 0, 300, 100);
    area.kind = 3;
    // The first argument is the aspect. Fitting 1 into the 300 x 100 area gives a 100 x 100 square
    // at x = (300 - 100) / 2 = 100. The entry keeps the area's kind, 3, and takes 0.25 as its
    // param.
    api.AddTextureSpriteIn(1, 0.25f, area, t);
    EXPECT_EQ(t->width, 100);

    const std::vector<SpriteEntry>& list = api.GetSprites();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].texture, t);
    EXPECT_FLOAT_EQ(list[0].param, 0.5f);
    EXPECT_EQ(list[0].colour, 0xff010203u);
    EXPECT_FLOAT_EQ(list[1].param, 1.0f);
    EXPECT_EQ(list[2].kind, 3);
    ExpectRect(list[2], 100, 0, 100, 100);
    EXPECT_FLOAT_EQ(list[2].param, 0.25f);
}

TEST_F(ModuleSideAPI, CurvesFollowTheirSpriteWithACappedThickness)
{
    main.displayHeight = 1000;
    const float values[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    const SpriteEntry box = Rect(0, 0, 50, 100);
    api.SetDrawColour(0xff00ff00);
    api.AddCurve(2, 0.3f, 0.7f, box, values, 4);
    api.AddScaledCurve(10, 0.5f, 0.3f, 0.7f, box, values, 2);
    // The last argument chooses the kind of curve entry: 1 gives kind 3 and 2 gives kind 2. The
    // calls without it give kind 1.
    api.AddCurveOfKind(1, 0, 1, box, values, 2, 1);
    api.AddCurveOfKind(1, 0, 1, box, values, 2, 2);

    const std::vector<SpriteEntry>& list = api.GetSprites();
    ASSERT_EQ(list.size(), 8u);
    struct Expected
    {
        int kind;
        int count;
        float thickness, s;
    } expected[] = {{1, 4, 0.2f, 1.0f}, {1, 2, 0.5f, 0.5f}, {3, 2, 0.1f, 1.0f}, {2, 2, 0.1f, 1.0f}};
    for (int i = 0; i < 4; ++i)
    {
        // Each curve call adds two entries, the plain sprite first and its curve directly after,
        // so call i is found at 2 * i and 2 * i + 1.
        const SpriteEntry& sprite = list[std::size_t(2 * i)];
        const SpriteEntry& curve = list[std::size_t(2 * i + 1)];
        ExpectRect(sprite, 0, 0, 50, 100);
        EXPECT_EQ(sprite.colour, 0xff00ff00u);
        EXPECT_EQ(curve.kind, expected[i].kind);
        EXPECT_EQ(curve.colour, 0xff00ff00u);
        const CurveSpriteData d = ReadCurveSprite(curve);
        // This compares addresses, not samples: the entry points at the caller's array, which must
        // stay alive until the curve has been read.
        EXPECT_EQ(d.values, values);
        EXPECT_EQ(d.count, expected[i].count);
        EXPECT_FLOAT_EQ(d.thickness, expected[i].thickness);
        EXPECT_FLOAT_EQ(d.s, expected[i].s);
    }
    const CurveSpriteData first = ReadCurveSprite(list[1]);
    EXPECT_FLOAT_EQ(first.b, 0.3f);
    EXPECT_FLOAT_EQ(first.c, 0.7f);
}

TEST_F(ModuleSideAPI, HandsOutTexturesFromNumberSevenUpToTheLast)
{
    // Numbers 0 to 6 are not given out by NewTexture. Asking for the next number does not use it
    // up; only creating a texture moves it on.
    EXPECT_EQ(api.NextTextureNumber(), 7);
    SecretTexture* first = api.NewTexture(SecretTexture::kImageTexture);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->kind, SecretTexture::kImageTexture);
    EXPECT_EQ(api.NextTextureNumber(), 8);
    SecretTexture* last = first;
    for (int n = 8; n < SecretModuleAPI::kTextureCount; ++n)
    {
        SecretTexture* t = api.NewTexture(1);
        ASSERT_NE(t, nullptr) << n;
        EXPECT_EQ(t, last + 1); // consecutive and never given twice
        last = t;
    }
    EXPECT_TRUE(main.logLines.empty());
    // With the table full, each request returns null and logs one line. NewButtonTexture draws
    // from the same table, so callers of either must expect null.
    EXPECT_EQ(api.NewTexture(1), nullptr);
    EXPECT_EQ(api.NewButtonTexture("x"), nullptr);
    EXPECT_EQ(main.logLines.size(), 2u);
}

TEST_F(ModuleSideAPI, InvalidateMarksDrawnTexturesChanged)
{
    SecretTexture* drawn = api.NewTexture(1);
    SecretTexture* blank = api.NewTexture(1);
    // Gives the layer a command, then clears the flag by hand, so that a flag found set later can
    // only come from InvalidateTextures. The blank texture has nothing to draw again and stays
    // unmarked.
    drawn->GetLayer(kColourLayer).FillRect(0, 0, 1, 1, 0);
    drawn->GetLayer(kColourLayer).dirty = false;
    api.InvalidateTextures();
    EXPECT_TRUE(drawn->GetLayer(kColourLayer).dirty);
    EXPECT_FALSE(blank->GetLayer(kColourLayer).dirty);
    EXPECT_TRUE(blank->IsEmpty());
}

// A 300 x 40 strip whose pixel (x, y) is opaque with red x / 2, green y, blue x % 7.
juce::Image MakeStrip()
{
    // x / 2 stays below 150 and y below 40, so both fit a byte. Two neighbours that share a red
    // value still differ in x % 7, so a frame cut one column off would show.
    juce::Image image(juce::Image::ARGB, 300, 40, false);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 300; ++x)
            image.setPixelAt(x, y, juce::Colour(juce::uint8(x / 2), juce::uint8(y), juce::uint8(x % 7)));
    return image;
}

// The old file is deleted first because a FileOutputStream opened on an existing file writes at
// its end. A failed ASSERT leaves only this helper, and the calling test goes on.
void WriteImage(const juce::Image& image, const std::filesystem::path& path, juce::ImageFileFormat& format)
{
    juce::File file(path.string());
    file.deleteFile();
    juce::FileOutputStream out(file);
    ASSERT_TRUE(out.openedOk());
    ASSERT_TRUE(format.writeImageToStream(image, out));
}

TEST_F(ModuleSideAPI, FilmStripFramesBecomeRawImageCommands)
{
    ambrin::test::TemporaryFolder folder;
    juce::PNGImageFormat png;
    WriteImage(MakeStrip(), folder / "strip.png", png);

    // Frames count from 0 and lie side by side: 300 / 3 = 100 pixels each, so frame 2 covers
    // columns 200 to 299.
    SecretTexture* t = api.LoadImageTexture((folder / "strip.png").string(), 2, 3);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->kind, SecretTexture::kImageTexture);
    EXPECT_EQ(t->width, 100);
    EXPECT_EQ(t->height, 40);
    const DrawCommandBuffer& layer = t->GetLayer(kColourLayer);
    EXPECT_TRUE(layer.dirty);
    EXPECT_EQ(layer.mode, 0);
    // The layer holds one command: a byte for the operation, width and height as four bytes each,
    // least significant first (64 hex is 100, 28 hex is 40), then four bytes per pixel.
    ASSERT_EQ(layer.length(), 9 + 100 * 40 * 4);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(layer.data());
    EXPECT_EQ(rendertest::Hex({bytes, bytes + 9}), "2B 64 00 00 00 28 00 00 00");
    for (int y : {0, 17, 39})
        for (int x : {0, 1, 50, 99})
        {
            // Maps the frame's x back to the strip. For x = 50, y = 17 the column is 250, so blue
            // is 250 % 7 = 5 and red 125, read from byte 9 + 4 * 1750 = 7009.
            const int column = 200 + x;
            const std::uint8_t* p = bytes + 9 + 4 * (y * 100 + x);
            // Stored 32-bit ARGB words, least significant byte first: blue, green, red, alpha.
            EXPECT_EQ(p[0], column % 7) << x << "," << y;
            EXPECT_EQ(p[1], y);
            EXPECT_EQ(p[2], column / 2);
            EXPECT_EQ(p[3], 255);
        }
    // Image textures keep their first size.
    t->Resize(10, 10);
    EXPECT_EQ(t->width, 100);

    // JPEG is lossy, so only the size is compared: two frames of 300 / 2 = 150 pixels.
    juce::JPEGImageFormat jpeg;
    WriteImage(MakeStrip(), folder / "strip.jpg", jpeg);
    SecretTexture* j = api.LoadImageTexture((folder / "strip.jpg").string(), 0, 2);
    ASSERT_NE(j, nullptr);
    EXPECT_EQ(j->width, 150);
    EXPECT_EQ(j->GetLayer(kColourLayer).length(), 9 + 150 * 40 * 4);
}

TEST_F(ModuleSideAPI, UnreadableImagesTakeNoTexture)
{
    ambrin::test::TemporaryFolder folder;
    ambrin::test::writeFile(folder / "not.png", "plain text");
    juce::PNGImageFormat png;
    WriteImage(MakeStrip(), folder / "strip.png", png);
    juce::Image gif(juce::Image::ARGB, 4, 4, true);
    const std::string strip = (folder / "strip.png").string();

    // Besides files that cannot be read, bad frame numbers are refused too. Frame 3 of 3 is one
    // past the end, a count of 0 has no frame width, and 301 frames in 300 pixels would each be 0
    // wide.
    const struct
    {
        std::string path;
        int frame, frames;
    } cases[] = {
        {(folder / "not.png").string(), 0, 1},
        {(folder / "missing.png").string(), 0, 1},
        {"strip.png", 0, 1}, // relative
        {"", 0, 1},
        {strip, 3, 3}, // past the last frame
        {strip, -1, 3},
        {strip, 0, 0},
        {strip, 0, 301}, // frames narrower than a pixel
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(api.LoadImageTexture(c.path, c.frame, c.frames), nullptr) << c.path << " " << c.frame;
        // A refused image uses up no number, so a module can retry without running through the
        // table.
        EXPECT_EQ(api.NextTextureNumber(), 7);
    }
}

TEST_F(ModuleSideAPI, ReadyMadeButtonsFollowTheSkin)
{
    // The expected commands are written out in drawing order and compared byte for byte, so a
    // changed order fails just as a changed colour does.
    SecretTexture* dark = api.NewDarkTextButtonTexture("Dark");
    DrawCommandBuffer expected;
    expected.SetColour(0xff1a1a1a);
    expected.DrawRoundedRect(0, 0, 1, 1, 0.1f, 0);
    GradientSpec upper{3, 0.5f, 0, 0.5f, 0.5f, 0, {0xffaaaaaa, 0xff707070, 0xff5d5d5d}, {0, 15, 100}};
    expected.SetGradient(upper);
    expected.DrawRoundedRect(0.01f, 0.02f, 0.98f, 0.52f, 0.1f, 0);
    GradientSpec lower{3, 0.5f, 0.5f, 0.5f, 1.0f, 0, {0xff5d5d5d, 0xff565656, 0xff383838}, {0, 80, 100}};
    expected.SetGradient(lower);
    expected.DrawRoundedRect(0.01f, 0.5f, 0.98f, 0.46f, 0.1f, 0);
    expected.SetColour(0xff333333);
    expected.DrawText("Dark", 1, 1, 0, 0, 1, 1);
    EXPECT_EQ(rendertest::Hex(rendertest::BytesOf(dark->GetLayer(kColourLayer))),
              rendertest::Hex(rendertest::BytesOf(expected)));

    // The button text takes the bright text level: round(255 * 0.6) = 153.
    SecretTexture* button = api.NewButtonTexture("Go");
    const auto commands = Decode(button->GetLayer(kColourLayer));
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(commands[0].U32(1), 0xff1a1a1au);
    // Text is drawn last with its colour set just before it, so the colour is the second command
    // from the end. 153 is 99 hex, hence 0xff999999.
    EXPECT_EQ(commands[commands.size() - 2].U32(1), 0xff999999u);
    EXPECT_EQ(commands.back().Text(), "Go");

    // Flat: the painted background instead of the gradients.
    main.skin.flatStyle = 1;
    main.skin.styleLevels[3] = 0.5f;
    // A null text leaves just the background, which is why all three layers can equal those of
    // PaintPlainButton alone. The skin has to be changed before both are painted.
    SecretTexture* flat = api.NewButtonTexture(nullptr);
    SecretTexture reference;
    reference.PaintPlainButton(ToSkinRecord(main.skin), 0);
    for (int layer : {0, 1, 2})
        EXPECT_EQ(rendertest::BytesOf(flat->GetLayer(layer)), rendertest::BytesOf(reference.GetLayer(layer)));
    EXPECT_EQ(rendertest::Count(Decode(flat->GetLayer(kColourLayer)), DrawOp::SetGradient), 0);

    SecretTexture* painted = api.NewPaintedButtonTexture("P", nullptr, 1);
    const auto paintedCommands = Decode(painted->GetLayer(kColourLayer));
    EXPECT_EQ(paintedCommands.back().Text(), "P");
    EXPECT_EQ(paintedCommands.back().U8(18), 0);                                // font 0
    EXPECT_EQ(paintedCommands[paintedCommands.size() - 2].U32(1), 0xff808080u); // round(127.5) = 128

    // For the label and the light button only the presence of the text is checked, so their
    // colours and shapes can change without failing here.
    SecretTexture* label = api.NewLabelTexture("L");
    EXPECT_TRUE(label->GetLayer(kColourLayer).FindText("L"));
    EXPECT_TRUE(api.NewLightTextButtonTexture("Light")->GetLayer(kColourLayer).FindText("Light"));
    // A bare file name still yields a texture here, whereas LoadImageTexture refuses a relative
    // path.
    EXPECT_NE(api.NewImageButtonTexture(0, 0, 1, 1, "icon.png"), nullptr);
}

} // namespace

} // namespace ambrin
