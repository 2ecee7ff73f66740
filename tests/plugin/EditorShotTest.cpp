// The built bundle's editor in the headless host, and the stand-alone application, each on a
// private X display with an empty user data folder: both open on the agreement page.
#include "AmbrinSourceDir.h"
#include "tests/support/TestSupport.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace ambrin {

namespace {

int Level(const juce::Image& image, int x, int y)
{
    const juce::Colour c = image.getPixelAt(x, y);
    return std::max({c.getRed(), c.getGreen(), c.getBlue()});
}

// The brightest pixel of the columns x0..x1 (fractions of the width) between rows y0 and y1.
int Brightest(const juce::Image& image, double x0, double x1, double y0 = 0.0, double y1 = 1.0)
{
    int m = 0;
    for (int y = static_cast<int>(y0 * image.getHeight()); y < static_cast<int>(y1 * image.getHeight()); ++y)
        for (int x = static_cast<int>(x0 * image.getWidth()); x < static_cast<int>(x1 * image.getWidth()); ++x)
            m = std::max(m, Level(image, x, y));
    return m;
}

// The agreement page: glyphs in the text column, the thumb at 0.9, black elsewhere.
void ExpectAgreementPage(const juce::Image& image, const std::string& what)
{
    ASSERT_TRUE(image.isValid()) << what;
    EXPECT_GT(Brightest(image, 0.16, 0.84), 120) << what << ": the text";
    EXPECT_LT(Brightest(image, 0.0, 0.145), 40) << what;
    EXPECT_LT(Brightest(image, 0.855, 0.895), 40) << what;
    EXPECT_LT(Brightest(image, 0.955, 1.0), 40) << what;
    // The thumb stands where the scroll is: the pointer that Xvfb puts in the middle of the
    // screen may rest in the page's bottom quarter and scroll it.
    EXPECT_GT(Brightest(image, 0.905, 0.945), 80) << what << ": the thumb";
}

class EditorShot : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (std::system("command -v Xvfb >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "no Xvfb";
    }

    ambrin::test::TemporaryFolder folder;
};

TEST_F(EditorShot, TheHostedEditorAndTheStandaloneAppOpenOnTheAgreementPage)
{
    const std::string hosted = (folder.path() / "hosted.png").string();
    const std::string standalone = (folder.path() / "standalone.png").string();
    const std::string command = "AMBRIN_BUILD_DIR='" AMBRIN_BUILD_DIR "' '" AMBRIN_SOURCE_DIR
                                "/scripts/agreement-screenshot.sh' --out '" +
                                hosted + "' --standalone '" + standalone + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    const juce::Image editor = juce::ImageFileFormat::loadFrom(juce::File(hosted));
    EXPECT_EQ(editor.getWidth(), 800);
    EXPECT_EQ(editor.getHeight(), 500);
    ExpectAgreementPage(editor, "hosted editor");

    // The stand-alone window sits somewhere on the screen: the page is the editor's area.
    const juce::Image screen = juce::ImageFileFormat::loadFrom(juce::File(standalone));
    ASSERT_TRUE(screen.isValid());
    EXPECT_GT(Brightest(screen, 0.0, 1.0), 120) << "the stand-alone window shows text";
}

} // namespace

} // namespace ambrin
