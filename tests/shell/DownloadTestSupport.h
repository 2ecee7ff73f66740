#pragma once

// Downloads through the interface object from a loopback test server.

#include "shell/InterfaceCommands.h"
#include "tests/shell/InterfaceTestSupport.h"
#include "tests/support/LoopbackHttpServer.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace ambrin {

namespace shelltest {

class DownloadTest : public InterfaceTest
{
protected:
    using Answer = ambrin::test::LoopbackHttpServer::Answer;

    void SetUp() override
    {
        vi = Make();
        Drain(); // the start's own server-information request
    }

    // Runs every queued download to its end; the console's lines meanwhile.
    TextLines Drain()
    {
        EXPECT_TRUE(TickUntil(*vi, [&] { return !vi->Commands().HasDownloadWork(); }));
        return ConsoleLines(*vi);
    }

    TextLines Download(const std::string& address, const std::string& folder, bool overwrite)
    {
        vi->MainApi().Download(address, folder, overwrite);
        return Drain();
    }

    static bool Has(const TextLines& lines, const std::string& line)
    {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    // The names in a folder of the user data folder.
    std::vector<std::string> Listing(const std::string& folder) const
    {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(Data(folder), error))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    ambrin::test::LoopbackHttpServer server;
    std::unique_ptr<VireloInterface> vi;
};

} // namespace shelltest

} // namespace ambrin
