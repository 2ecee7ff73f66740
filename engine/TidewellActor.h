#pragma once

#include "engine/Processor2.h"

// The engine and the player. They share the processor operations up to ReservedFlagB; the
// processor-table operations after it (state chunks, buses, description) mean nothing for
// an actor and answer neutrally here. Actors add operations of their own; the engine answers
// false to ReservedFlagA and ReservedFlagB, the player keeps true.
class TidewellActor : public Processor2
{
public:
    void SetStateChunk(const void* data, int size) override {}
    int GetNumInputs() override { return 0; }
    int GetNumOutputs() override { return 0; }
    void GetStateChunk(juce::MemoryBlock& chunk) override {}
    void FillDescription(juce::PluginDescription& description) override {}
};
