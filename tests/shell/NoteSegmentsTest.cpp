/*
 * Feeds short region texts to ReadNoteSegments and compares the segments it returns, in order,
 * with the expected ones; a mismatch names its case and the remaining cases still run.
 */
#include "shell/NoteSegments.h"

#include <gtest/gtest.h>

#include <vector>

namespace ambrin {

TEST(NoteSegments, AreTheRegionsOfTheCompanionTextInOrder)
{
    struct Case
    {
        const char* what;
        const char* text;
        // Written as offset, end, pitch_keycenter: the second region of the first case gives
        // {22050, 44100, 62}. A value the region leaves out reads as 0, and one too large for 32
        // bits, such as 99999999999, stops at 2147483647.
        std::vector<NoteSegment> segments;
    } cases[] = {
        {"two regions",
         "<region> sample=take.wav pitch_keycenter=60 offset=0 end=22050\n"
         "<region> sample=take.wav pitch_keycenter=62 offset=22050 end=44100\n",
         {{0, 22050, 60}, {22050, 44100, 62}}},
        {"a group keeps the earlier segments",
         "<group> <region> pitch_keycenter=40 end=10 <group> lokey=1 <region> pitch_keycenter=41 offset=10 end=20",
         {{0, 10, 40}, {10, 20, 41}}},
        {"keys before the first region are ignored",
         "sample=x.wav pitch_keycenter=70 offset=5 <region> end=9",
         {{0, 9, 0}}},
        {"quoted parts stay one token, unknown tokens are skipped",
         "<region>\tsample=\"my take.wav\" volume=-3 pitch_keycenter=55\r\noffset=100 end=200 loop_start=1 loop_end=2",
         {{100, 200, 55}}},
        {"malformed numbers read as 0 or up to the first non-digit",
         "<region> pitch_keycenter=abc offset=12x end=  30 <region> pitch_keycenter=-5 end=99999999999",
         {{12, 0, 0}, {0, 2147483647, -5}}}, // "end=" and "30" are two tokens
        {"default path and nothing else", "default_path=samples/", {}},
        {"empty", "", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadNoteSegments(c.text), c.segments) << c.what;
}

} // namespace ambrin
