#pragma once

#include "engine/api/ProductInfo.h"
#include "engine/core/LoadData.h"
#include "engine/core/NoteFrame.h"
#include "engine/core/SignalValue.h"
#include "engine/core/StateTextOutput.h"
#include "engine/modules/ModuleHostProcessor.h"
#include "engine/player/TidewellEngine.h"
#include "formats/ByteBuffer.h"
#include "formats/Notation.h"
#include "tests/engine/ModuleTestSupport.h"

#include <memory>
#include <string>

namespace ambrin::test {

// The main API as the fixed modules see it inside the program: a current patch record, the
// engine's tempo in the transport (the engine copies its setting there every block), a
// plug-in scan whose state tests set, and counted scan requests.
class ControlAPI : public FakeMainAPI
{
public:
    explicit ControlAPI(TidewellEngine& engine_) : engine(engine_) {}

    CurrentPatchInfo* GetCurrentPatch() override { return &patch; }
    TransportState GetTransport() override
    {
        TransportState t = transport;
        t.tempo = engine.tempo.load();
        return t;
    }
    bool NextScanMessage(std::string& message_, int* count) override
    {
        message_ = std::exchange(scanMessage, {});
        *count = knownPlugins;
        return scanning;
    }
    bool StartPluginScan() override
    {
        ++scansStarted;
        return true;
    }
    bool AbortPluginScan() override
    {
        ++scansAborted;
        return true;
    }

    TidewellEngine& engine;
    CurrentPatchInfo patch;
    bool scanning = false;
    int knownPlugins = 0;
    std::string scanMessage;
    int scansStarted = 0;
    int scansAborted = 0;
};

// A parsed module block: "state : { <entries> }".
inline std::unique_ptr<NotationNode> StateBlock(const std::string& entries)
{
    return ParseNotationText("state : {\n" + entries + "\n}");
}

// The processor's state text, rendered.
inline std::string SavedText(ModuleHostProcessor& processor)
{
    ByteBuffer buffer;
    StateTextOutput output{&buffer};
    if (!processor.SaveState(output, nullptr))
        return "<nothing>";
    return RenderStateText(buffer);
}

// The module of a processor as its own class.
template <class M>
M& ModuleOf(ModuleHostProcessor& processor)
{
    return *static_cast<M*>(processor.module);
}

} // namespace ambrin::test
