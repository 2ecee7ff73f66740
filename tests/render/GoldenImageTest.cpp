// Painter calls rasterised and compared with the pictures in tests/golden/. Each golden shows a
// texture's colour layer (over black), its depth layer's blue byte and its level layer, side by
// side. tools/regenerate-render-goldens.sh rewrites them (and the widget sheet in docs/) after
// an intended change of the look; look at them before committing.
#include "AmbrinSourceDir.h"
#include "tests/render/RasterTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace ambrin {

namespace {

using rendertest::TexturePanels;

// Only the variable's presence counts, not its value: setting it to "0" still turns on rewriting.
bool Regenerating() { return std::getenv("AMBRIN_UPDATE_GOLDENS") != nullptr; }

// Goldens and the widget sheet are both located through the source directory, so reading and
// rewriting use the same files in the source tree.
juce::File SourceFile(const char* relative) { return juce::File(AMBRIN_SOURCE_DIR).getChildFile(relative); }

// The depth skin with its bar form of knob switched on; the knob_bar case needs it because neither
// stock skin is used there unchanged.
SkinRecord Bars()
{
    SkinRecord s = SkinRecord::Depth();
    s.barKnobs = true;
    return s;
}

// The name serves twice, as the failure trace and as the PNG's file stem, so renaming a case means
// renaming its golden too. The size goes both to the texture before painting and to the rasteriser
// afterwards.
struct GoldenCase
{
    const char* name;
    int w, h;
    std::function<void(SecretTexture&)> paint;
};

// The null entry at index 4 is the centre of the 3x3 grid, so the panel_with_labels golden also
// covers a cell that has no string.
const char* const kNineLabels[9] = {"ATTACK", "DECAY", "SUSTAIN", "DRIVE", nullptr, "TONE", "MIX", "LOW", "HIGH"};

// A new entry needs its PNG before it can pass: run once with AMBRIN_UPDATE_GOLDENS set, otherwise
// the test stops at that entry and the ones after it are not compared. The painters run only when
// the test calls them, not while this table is being built.
const GoldenCase kGoldens[] = {
    {"knob_depth", 64, 64, [](SecretTexture& t) { t.PaintKnob(true, SkinRecord::Depth(), "GAIN", nullptr, 0, 0.6f); }},
    {"knob_flat_stepped", 64, 64,
     [](SecretTexture& t) { t.PaintKnob(true, SkinRecord::Flat(), "MODE", nullptr, 5, 0.6f); }},
    {"knob_bar", 96, 32, [](SecretTexture& t) { t.PaintKnob(false, Bars(), "LEVEL", nullptr, 0, 0.3f); }},
    {"socket_blank_depth", 48, 48, [](SecretTexture& t) { t.PaintSocket(' ', false, 1, SkinRecord::Depth()); }},
    {"socket_icon_flat", 48, 48, [](SecretTexture& t) { t.PaintSocket('S', true, 0, SkinRecord::Flat()); }},
    {"toggle_on_label_depth", 48, 48, [](SecretTexture& t) { t.PaintRoundToggle(true, 0, SkinRecord::Depth(), "ON"); }},
    {"range_dial", 64, 64, [](SecretTexture& t) { t.PaintRangeDial(true, false, 0, 0.2f, 0.7f); }},
    {"glossy_button", 96, 32, [](SecretTexture& t) { t.PaintGlossyButtonDefault("PLAY", 0); }},
    {"list_row", 160, 24,
     [](SecretTexture& t) { t.PaintListRow("Cello Sustain 12.5", 1, SkinRecord::Depth(), false, 0.3f, 0.2f); }},
    {"tab_row_flat", 160, 24,
     [](SecretTexture& t) { t.PaintTabRow("PRESETS", 1, SkinRecord::Flat(), true, true, 0.4f, 0.2f, true); }},
    {"colour_picker", 96, 96, [](SecretTexture& t) { t.PaintColourPicker(0.3f, 0.4f, 0.6f); }},
    {"panel_with_labels", 128, 96,
     [](SecretTexture& t) {
         // The panel goes first so that the labels are painted on top of it.
         t.PaintPanel(0, 0, 1, 1, SkinRecord::Depth());
         t.PaintLabelGrid3x3(kNineLabels, 1);
     }},
    {"framed_panel", 128, 96, [](SecretTexture& t) { t.PaintFramedPanel("CHAIN 1"); }},
    {"key_octave", 112, 48, [](SecretTexture& t) { t.GetLayer(kColourLayer).DrawKeyOctave(0.2f, 0.9f); }},
    {"text_layouts", 96, 96,
     [](SecretTexture& t) {
         // A dark ground at 0.2 comes first, so the light texts that follow have something to
         // stand out against.
         t.PaintBox({0, 0, 1, 1}, 0, 0, 0.2f);
         t.PaintText("word 12.5", 1, 1, {0.05f, 0.05f, 0.3f, 0.3f}, 0.9f);  // two lines
         t.PaintText("two words", 1, 1, {0.05f, 0.4f, 0.3f, 0.3f}, 0.9f);   // ellipsis
         t.PaintText("UP", 1, 0, {0.45f, 0.05f, 0.1f, 0.5f}, 0.9f);         // vertical
         t.PaintText("WIDE LABEL", 1, 0, {0.6f, 0.05f, 0.38f, 0.2f}, 0.9f); // shrunk
         t.PaintText("Bold sans", 1, 1, {0.4f, 0.75f, 0.58f, 0.2f}, 0.7f);
     }},
    {"lamp_switch_button", 96, 48,
     [](SecretTexture& t) {
         t.PaintPlainButton(SkinRecord::Depth(), 1);
         t.PaintBarSwitch(true, SkinRecord::Depth());
     }},
};

// Pixels whose channels differ by more than 24 from the golden; a handful of edge pixels may
// move with the font engine's version.
int DifferingPixels(const juce::Image& a, const juce::Image& b)
{
    // The bounds come from the first image alone, so the caller has to make sure beforehand that
    // both have the same size.
    int differing = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const juce::Colour p = a.getPixelAt(x, y), q = b.getPixelAt(x, y);
            // The channels are promoted to int before subtracting, so a negative difference does
            // not wrap. A channel of 100 against 124 still passes, 125 counts. A pixel counts once
            // however many channels differ, and alpha is not compared.
            if (std::abs(p.getRed() - q.getRed()) > 24 || std::abs(p.getGreen() - q.getGreen()) > 24 ||
                std::abs(p.getBlue() - q.getBlue()) > 24)
                ++differing;
        }
    return differing;
}

// Returns void because ASSERT_TRUE needs that. A failed assertion leaves only this function; the
// caller carries on with its next picture.
void WritePng(const juce::Image& image, const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    // A JUCE FileOutputStream opens an existing file at its end, so without the delete the new PNG
    // would be appended behind the old one.
    file.deleteFile();
    juce::FileOutputStream out(file);
    ASSERT_TRUE(out.openedOk()) << file.getFullPathName();
    juce::PNGImageFormat().writeImageToStream(image, out);
}

// Every widget painter on one sheet, depth style left and flat style right, for the
// documentation: the colour layer, with the level layer lit where it passes a threshold of 0.3
// as the display would show it. Written with the goldens.
void WriteWidgetSheet()
{
    using Paint = std::function<void(SecretTexture&, const SkinRecord&)>;
    // Entries that leave the skin parameter unnamed do not depend on the style, so their left and
    // right pictures come out the same.
    const std::pair<const char*, Paint> widgets[] = {
        {"SunkenBox", [](SecretTexture& t, const SkinRecord&) { t.PaintSunkenBox(0.1f, 0.1f, 0.8f, 0.8f); }},
        {"RoundButton", [](SecretTexture& t, const SkinRecord& s) { t.PaintRoundButton("REC", s); }},
        {"TextButton", [](SecretTexture& t, const SkinRecord& s) { t.PaintTextButton("SAVE", 0, s, 1, 0); }},
        {"PlainButton", [](SecretTexture& t, const SkinRecord& s) { t.PaintPlainButton(s, 1); }},
        {"Panel", [](SecretTexture& t, const SkinRecord& s) { t.PaintPanel(0, 0, 1, 1, s); }},
        {"ListRow", [](SecretTexture& t, const SkinRecord& s) { t.PaintListRow("Row", 1, s, true, 0.3f, 0.4f); }},
        {"TabRow",
         [](SecretTexture& t, const SkinRecord& s) { t.PaintTabRow("TAB", 1, s, true, true, 0.4f, 0.4f, false); }},
        {"GreyLabel", [](SecretTexture& t, const SkinRecord&) { t.PaintGreyLabel("LABEL"); }},
        {"GlossyButton", [](SecretTexture& t, const SkinRecord&) { t.PaintGlossyButton("OK", 0, 1, 1); }},
        {"RoundToggle", [](SecretTexture& t, const SkinRecord& s) { t.PaintRoundToggle(true, 0, s, "ON"); }},
        {"RangeDial", [](SecretTexture& t, const SkinRecord&) { t.PaintRangeDial(false, false, 0, 0.1f, 0.6f); }},
        {"Knob", [](SecretTexture& t, const SkinRecord& s) { t.PaintKnob(true, s, "GAIN", nullptr, 0, 0.7f); }},
        {"RoundLamp", [](SecretTexture& t, const SkinRecord& s) { t.PaintRoundLamp(true, s); }},
        {"Socket 4", [](SecretTexture& t, const SkinRecord& s) { t.PaintSocket('4', false, 1, s); }},
        {"Socket >", [](SecretTexture& t, const SkinRecord& s) { t.PaintSocket('>', false, 1, s); }},
        {"Socket O", [](SecretTexture& t, const SkinRecord& s) { t.PaintSocket('O', true, 1, s); }},
        {"Socket S", [](SecretTexture& t, const SkinRecord& s) { t.PaintSocket('S', false, 1, s); }},
        {"BarSwitch", [](SecretTexture& t, const SkinRecord& s) { t.PaintBarSwitch(true, s); }},
        {"DimPanel", [](SecretTexture& t, const SkinRecord&) { t.PaintDimPanel(); }},
        {"FramedPanel", [](SecretTexture& t, const SkinRecord&) { t.PaintFramedPanel("TITLE"); }},
        {"SvgPath",
         [](SecretTexture& t, const SkinRecord&) {
             t.PaintBox({0, 0, 1, 1}, 0, 0, 0.3f);
             // PaintSvgPath is given no colour, so one is put on the colour layer before the call.
             t.GetLayer(kColourLayer).SetColour(GreyColour(0.8f));
             t.PaintSvgPath("M10 80 L50 10 L90 80 Z", 0.1f, 0.1f, 0.8f, 0.8f);
         }},
        {"Pictogram 1",
         [](SecretTexture& t, const SkinRecord&) { t.PaintPictogram(1, 0.15f, 0.15f, 0.7f, 0.7f, 0, 0, 0.8f); }},
        {"Pictogram 2",
         [](SecretTexture& t, const SkinRecord&) { t.PaintPictogram(2, 0.15f, 0.15f, 0.7f, 0.7f, 0, 0, 0.8f); }},
        {"TriangleButton",
         [](SecretTexture& t, const SkinRecord&) { t.PaintTriangleButton(true, 0, 0, 1, 0.96f, 0.25f, 0.25f); }},
        {"NoteBox", [](SecretTexture& t, const SkinRecord&) { t.PaintNoteBox("C#4 +12"); }},
        {"ColourPicker", [](SecretTexture& t, const SkinRecord&) { t.PaintColourPicker(0.6f, 0.5f, 0.5f); }},
    };
    // A column is 2 * 80 + 12 = 172 pixels wide: a margin of 4, a picture, a gap of 4, a picture
    // and a margin of 4. A row is 80 + 14 + 8 = 102 high. The same sums appear in the sheet size
    // and in the cell positions below, so change them together.
    constexpr int kCell = 80, kCaption = 14, kColumns = 8;
    const SkinRecord skins[2] = {SkinRecord::Depth(), SkinRecord::Flat()};
    const int count = static_cast<int>(std::size(widgets));
    // Rounds up so that a partly filled last row still gets space: 26 widgets give (26 + 7) / 8 =
    // 4 rows and a sheet 408 pixels high.
    const int rows = (count + kColumns - 1) / kColumns;
    juce::Image sheet(juce::Image::RGB, kColumns * (kCell * 2 + 12), rows * (kCell + kCaption + 8), true);
    juce::Graphics g(sheet);
    g.fillAll(juce::Colour(0xFF101418));
    TypefaceCache typefaces;
    g.setFont(typefaces.BoldFont(11));
    for (int i = 0; i < count; ++i)
    {
        // Fills row by row. Widget 9 lands in column 1 of row 1, at x = 172 + 4 = 176 and y = 102
        // + 4 = 106.
        const int x = (i % kColumns) * (kCell * 2 + 12) + 4, y = (i / kColumns) * (kCell + kCaption + 8) + 4;
        for (int s = 0; s < 2; ++s)
        {
            // A new texture for each picture keeps the commands of one widget or style out of the
            // next.
            SecretTexture t;
            widgets[i].second(t, skins[s]);
            const juce::Image colour = rendertest::RasteriseAlone(t.GetLayer(kColourLayer), kCell, kCell, false);
            const juce::Image level = rendertest::RasteriseAlone(t.GetLayer(kLevelLayer), kCell, kCell, true);
            const int left = x + s * (kCell + 4);
            // Black goes under the colour layer so that any transparent pixels show black and not
            // the sheet's own background.
            g.setColour(juce::Colours::black);
            g.fillRect(left, y, kCell, kCell);
            g.drawImageAt(colour, left, y);
            for (int py = 0; py < kCell; ++py)
                for (int px = 0; px < kCell; ++px)
                    if (rendertest::ByteAt(level, px, py) > 77)
                    {
                        const juce::Colour c = sheet.getPixelAt(left + px, y + py);
                        // Adds a warm tint to the colour already drawn on the sheet. The limit of
                        // 255 matters because the cast to a byte would wrap: 200 + 70 = 270 would
                        // turn into 14.
                        sheet.setPixelAt(left + px, y + py,
                                         juce::Colour::fromRGB(
                                             static_cast<std::uint8_t>(std::min(255, c.getRed() + 70)),
                                             static_cast<std::uint8_t>(std::min(255, c.getGreen() + 40)), c.getBlue()));
                    }
        }
        g.setColour(juce::Colour(0xFFC0C8D0));
        // One caption spans both pictures. It ends 96 pixels below the cell's top, clear of the
        // next row, which starts at 102.
        g.drawText(widgets[i].first, x, y + kCell + 2, 2 * kCell, kCaption, juce::Justification::centredLeft);
    }
    WritePng(sheet, SourceFile("docs/render-widgets.png"));
}

TEST(GoldenImages, PaintersRasteriseAsRecorded)
{
    for (const GoldenCase& c : kGoldens)
    {
        SCOPED_TRACE(c.name);
        SecretTexture texture;
        // The size is set before painting, so the painter already works on a texture of the case's
        // dimensions.
        texture.Resize(static_cast<float>(c.w), static_cast<float>(c.h));
        c.paint(texture);
        const juce::Image actual = TexturePanels(texture, c.w, c.h);
        const juce::File golden = SourceFile("tests/golden").getChildFile(juce::String(c.name) + ".png");
        // A regenerating run writes each picture and skips the comparison, so it says nothing
        // about whether the look has changed.
        if (Regenerating())
        {
            WritePng(actual, golden);
            continue;
        }
        const juce::Image expected = juce::ImageFileFormat::loadFrom(golden);
        // An absent or undecodable file gives an invalid image. This and the size checks are fatal
        // because the pixel comparison needs two images of equal size; a fatal failure ends the
        // whole test, not just this case.
        ASSERT_TRUE(expected.isValid()) << "missing " << golden.getFullPathName();
        ASSERT_EQ(expected.getWidth(), actual.getWidth());
        ASSERT_EQ(expected.getHeight(), actual.getHeight());
        // One percent of the pixels may differ, rounded down: a picture of 192 by 64 has 12288
        // pixels and allows 122. Being non-fatal, a mismatch here lets the remaining cases run, so
        // one run reports all such mismatches up to a fatal failure.
        EXPECT_LE(DifferingPixels(actual, expected), actual.getWidth() * actual.getHeight() / 100);
    }
    if (Regenerating())
        WriteWidgetSheet();
}

} // namespace

} // namespace ambrin
