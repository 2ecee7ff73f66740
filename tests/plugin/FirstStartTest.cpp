// A new user's first start of the stand-alone application on a 1280 x 800 screen with a default
// ALSA device (ALSA's null device) and nothing saved: the window fits the screen, the device
// runs at a block size the engine takes, the agreement reads whole, and accepting it shows the
// rack with no warning over it. Run by scripts/first-start.sh, which touches nothing but the
// agreement page.
#include "AmbrinSourceDir.h"
#include "tests/support/ScreenText.h"
#include "tests/support/TestSupport.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace ambrin {

namespace {

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Has(const std::vector<std::string>& words, const std::string& word)
{
    return std::find(words.begin(), words.end(), word) != words.end();
}

class FirstStart : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* tool : {"Xvfb", "xdotool"})
            if (std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) != 0)
                GTEST_SKIP() << "no " << tool;
        if (!screentext::Available())
            GTEST_SKIP() << "no tesseract";
    }

    ambrin::test::TemporaryFolder folder;
};

TEST_F(FirstStart, ANewUserOnALaptopScreenReachesTheRackWithoutTouchingTheSettings)
{
    const std::string out = (folder.path() / "shots").string();
    const std::string command = "AMBRIN_BUILD_DIR='" AMBRIN_BUILD_DIR "' '" AMBRIN_SOURCE_DIR
                                "/scripts/first-start.sh' '" +
                                out + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    // The whole window on the 1280 x 800 screen.
    int x = -1, y = -1, w = 0, h = 0;
    const std::string window = ReadFile(folder.path() / "shots" / "window.txt");
    const std::size_t position = window.find("Position: "), geometry = window.find("Geometry: ");
    ASSERT_NE(position, std::string::npos) << window;
    ASSERT_NE(geometry, std::string::npos) << window;
    ASSERT_EQ(std::sscanf(window.c_str() + position, "Position: %d,%d", &x, &y), 2) << window;
    ASSERT_EQ(std::sscanf(window.c_str() + geometry, "Geometry: %dx%d", &w, &h), 2) << window;
    EXPECT_GE(x, 0) << window;
    EXPECT_GE(y, 0) << window;
    EXPECT_LE(x + w, 1280) << window;
    EXPECT_LE(y + h, 800) << window;
    EXPECT_GE(h, 780) << "the window uses the screen's height: " << window;

    // The device at a block size the engine takes, said in the log.
    const std::string log = ReadFile(folder.path() / "shots" / "log.txt");
    EXPECT_NE(log.find("runs at 256 samples"), std::string::npos) << log;

    const auto read = [&](const char* name) {
        const juce::Image screen =
            juce::ImageFileFormat::loadFrom(juce::File(out).getChildFile(name)).getClippedImage({x, y, w, h});
        EXPECT_TRUE(screen.isValid()) << name;
        return screen.isValid() ? screentext::Normalised(screentext::Read(screen, 2, 3)) : std::vector<std::string>{};
    };

    // The agreement's opening words, those with the widest letters among them, read whole.
    const std::vector<std::string> agreement = read("agreement.png");
    for (const char* word : {"AMBRIN", "AGREEMENT", "SOFTWARE", "COMPUTER", "MEANS", "MAKES", "WITH", "LICENCE"})
        EXPECT_TRUE(Has(agreement, word)) << word;
    // Scrolled to its end, the page offers I ACCEPT.
    const std::vector<std::string> end = read("end.png");
    EXPECT_TRUE(Has(end, "ACCEPT"));

    // The rack: its modules' names, and no warning over it (settings the engine refuses, a
    // muted input).
    const std::vector<std::string> rack = read("rack.png");
    for (const char* word : {"CHAIN", "TRANSPOSER", "SUSTAINER"})
        EXPECT_TRUE(Has(rack, word)) << word;
    for (const char* word : {"BETA", "MUTED", "ACCEPT"})
        EXPECT_FALSE(Has(rack, word)) << word;
}

} // namespace

} // namespace ambrin
