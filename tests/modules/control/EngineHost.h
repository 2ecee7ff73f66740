#pragma once

// A host for control modules run through the engine: its play head plays (or stops) at 120 BPM
// from a quarter-note position the test moves, and the main API answers the engine's transport.

#include "tests/engine/PlayerTestSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace ambrin::test {

class HostHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying(playing);
        info.setBpm(120.0);
        info.setPpqPosition(ppq);
        return info;
    }
    bool playing = true;
    double ppq = 0.0;
};

class EngineAPI : public FakeMainAPI
{
public:
    explicit EngineAPI(TidewellEngine& e) : engine(e) {}
    TransportState GetTransport() override { return engine.GetTransport(); }
    TidewellEngine& engine;
};

} // namespace ambrin::test
