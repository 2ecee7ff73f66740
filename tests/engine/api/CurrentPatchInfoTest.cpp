// The record of the loaded patch is shared by the patch-loading thread, the host's thread (the
// saved state names the patch) and the frames of the user interface (which raise the rows):
// run here on real threads at once, also under ThreadSanitizer.
#include "engine/api/ProductInfo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace ambrin {

namespace {

TEST(CurrentPatchInfoTest, LoadsSavesAndFramesShareTheRecordWithoutARace)
{
    CurrentPatchInfo patch;
    EXPECT_TRUE(patch.path.empty());
    EXPECT_EQ(patch.rows, 2);

    const std::string paths[] = {"/patches/A.patch", "/patches/a much longer name than a short string holds.patch"};
    constexpr int kRounds = 2000;
    std::atomic<bool> loading{true};
    std::thread loader([&] {
        for (int i = 0; i < kRounds; ++i)
        {
            patch.path = paths[i % 2];
            patch.serial = i + 1;
            patch.rows = 1;
        }
        loading = false;
    });
    std::thread frames([&] {
        while (loading)
            patch.rows += 1;
    });
    int unknownNames = 0;
    while (loading)
    {
        const std::string saved = patch.path;
        if (saved != paths[0] && saved != paths[1] && !saved.empty())
            ++unknownNames;
    }
    loader.join();
    frames.join();
    EXPECT_EQ(unknownNames, 0) << "every name read is one that was written whole";
    EXPECT_TRUE(patch.path == paths[(kRounds - 1) % 2]);
    EXPECT_EQ(patch.serial, kRounds);

    patch.path.clear();
    EXPECT_TRUE(patch.path.empty());
}

} // namespace

} // namespace ambrin
