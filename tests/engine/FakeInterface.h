#pragma once

#include "engine/api/InterfaceServices.h"

#include <string>
#include <vector>

namespace ambrin::test {

// The application interface as the main module API and the main component see it, recording
// what it is asked.
class FakeInterface : public InterfaceServices
{
public:
    void QueueCommand(const CommandRequest& request) override { requests.push_back(request); }
    void StartPluginScanner() override { ++scannerStarts; }
    PluginScanProgress* PluginScanner() override { return scan; }
    void WriteLogFile(const std::string& text) override { logFile.push_back(text); }

    std::vector<CommandRequest> requests;
    int scannerStarts = 0;
    PluginScanProgress* scan = nullptr;
    std::vector<std::string> logFile;
};

} // namespace ambrin::test
