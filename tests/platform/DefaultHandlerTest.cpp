#include "platform/DefaultHandler.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <thread>

namespace ambrin {

namespace {

// The handler is found on the search path and given the text as one argument: shell syntax
// in it stays text.
TEST(DefaultHandlerTest, TheTargetReachesTheHandlerAsOneArgumentUninterpreted)
{
    ambrin::test::TemporaryFolder folder;
    const std::filesystem::path handler = folder / "xdg-open";
    const std::filesystem::path record = folder / "argument";
    const std::filesystem::path injected = folder / "injected";
    // The script writes a .part file and renames it, so the record is complete as soon as it
    // exists. The old PATH stays behind the folder because the script needs mv.
    ambrin::test::writeFile(handler, "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \"" + record.string() +
                                         ".part\" && mv \"" + record.string() + ".part\" \"" + record.string() +
                                         "\"\n");
    ::chmod(handler.c_str(), 0755);
    const char* path = std::getenv("PATH");
    ambrin::test::ScopedEnvironment search("PATH", folder.path().string() + ":" + (path != nullptr ? path : ""));

    const std::string target =
        "https://example.org/?q=1\"; touch " + injected.string() + "; echo \"$(touch " + injected.string() + ")";
    ASSERT_TRUE(OpenWithDefaultHandler(target));
    // Waits up to 500 times 10 ms, about 5 s, as the handler may still be running when the call
    // returns.
    for (int wait = 0; wait < 500 && !std::filesystem::exists(record); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The script's $# gives the 1; a target split at its spaces would give a higher count.
    EXPECT_EQ(ambrin::test::readFile(record), "1|" + target);
    EXPECT_FALSE(std::filesystem::exists(injected));
    EXPECT_FALSE(OpenWithDefaultHandler(""));
}

} // namespace

} // namespace ambrin
