/*
 * Checks the bytes of a saved plug-in state in both directions, without a processor or an
 * interface. One table gives MakeBlob a patch and an editor size and compares the whole result;
 * the other gives ReadBlob hand-written bytes and compares each restored part. A state is the
 * header, the patch name and a NUL, then a window entry if there is a size to keep, then closing
 * NULs.
 */
#include "shell/PluginState.h"
#include "tests/shell/PluginStateSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace ambrin {

using namespace shelltest;

// A rejected size drops the whole window entry, so two NULs follow the name at once. One side is
// enough to cause it, as 3000 x 500 and 800 x 2000 show.
TEST(PluginStateBlob, HoldsThePatchAndASizeWorthKeeping)
{
    struct Case
    {
        std::string patch;
        int width, height;
        std::string expected;
    } cases[] = {
        {"AMBRIN MINI", 800, 500, kMini},
        {"", 800, 500, kHeader + Bytes("\0window : [800, 500]\0\0")},
        {"/p/x.patch", 201, 201, kHeader + Bytes("/p/x.patch\0window : [201, 201]\0\0")},
        {"AMBRIN MINI", 200, 500, kHeader + Bytes("AMBRIN MINI\0\0")}, // 200 opens, is not kept
        {"AMBRIN MINI", 3000, 500, kHeader + Bytes("AMBRIN MINI\0\0")},
        {"AMBRIN MINI", 800, 2000, kHeader + Bytes("AMBRIN MINI\0\0")},
        {"AMBRIN MINI", 0, 0, kHeader + Bytes("AMBRIN MINI\0\0")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plugin_state::MakeBlob(c.patch, c.width, c.height), c.expected)
            << c.patch << " " << c.width << "x" << c.height;
    // 26 bytes of header, 11 of name, one NUL, 19 of window entry and two NULs make 59, so a NUL
    // lost from the literal would show.
    EXPECT_EQ(kMini.size(), 59u);
}

// A bad window entry costs only the size; the state stays valid and the patch is still named. The
// area counts too: 100 x 500 is 50000 pixels and passes, 150 x 200 is 30000 and does not.
TEST(PluginStateBlob, ReadsOnlyWhatItsHeaderAndWindowEntryAllow)
{
    struct Case
    {
        const char* what;
        std::string blob;
        bool valid;
        std::string patch;
        bool hasSize;
        int width, height;
    } cases[] = {
        {"a saved state", kMini, true, "AMBRIN MINI", true, 800, 500},
        {"wrong header", std::string("com.quenby.virelo.patcX : AMBRIN MINI").append(Bytes("\0\0")), false, "", false,
         0, 0},
        {"header only", kHeader, false, "", false, 0, 0},
        {"short header", kHeader.substr(0, 10), false, "", false, 0, 0},
        {"empty name", kHeader + Bytes("\0"), true, "", false, 0, 0},
        {"no NUL at all", kHeader + "My Patch", true, "My Patch", false, 0, 0},
        {"no window entry", kHeader + Bytes("P\0something else entirely\0\0"), true, "P", false, 0, 0},
        {"small but many pixels", kHeader + Bytes("P\0window : [100, 500]\0\0"), true, "P", true, 100, 500},
        {"too few pixels", kHeader + Bytes("P\0window : [150, 200]\0\0"), true, "P", false, 0, 0},
        {"too wide", kHeader + Bytes("P\0window : [3000, 500]\0\0"), true, "P", false, 0, 0},
        {"no comma", kHeader + Bytes("P\0window : [800 500]\0\0"), true, "P", false, 0, 0},
        {"rest too short", kHeader + Bytes("P\0window : [9999]\0\0\0\0\0\0"), true, "P", false, 0, 0},
        {"letters", kHeader + Bytes("P\0window : [abc, def]\0\0"), true, "P", false, 0, 0},
        {"overflowing width", kHeader + Bytes("P\0window : [99999999999999999999, 500]\0\0"), true, "P", false, 0, 0},
        {"overflowing height", kHeader + Bytes("P\0window : [800, 99999999999999999999]\0\0"), true, "P", false, 0, 0},
        {"blanks before digits", kHeader + Bytes("P\0window : [  640,   480]\0\0"), true, "P", true, 640, 480},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const plugin_state::Restored r = plugin_state::ReadBlob(c.blob.data(), c.blob.size());
        EXPECT_EQ(r.valid, c.valid);
        EXPECT_EQ(r.patch, c.patch);
        EXPECT_EQ(r.hasSize, c.hasSize);
        if (c.hasSize)
        {
            EXPECT_EQ(r.width, c.width);
            EXPECT_EQ(r.height, c.height);
        }
    }
    EXPECT_FALSE(plugin_state::ReadBlob(nullptr, 100).valid);
}

} // namespace ambrin
