#pragma once

#include "engine/processors/Processor2.h"

namespace ambrin {

// The engine and the player: something prepared, suspended and run per block. They share
// the processor operations up to ReservedFlagB and answer the naming, program and parameter
// operations with fixed values; the processor-table operations after it (state chunks,
// buses, description) mean nothing for an actor and answer neutrally here. Actors add
// operations of their own after ActorValueA (the engine four, the player three); the engine
// answers false to ReservedFlagA and ReservedFlagB, the player keeps true.
class TidewellActor : public Processor2
{
public:
    juce::String GetName() override { return "actor"; }
    int GetNumPrograms() override { return 1; }
    juce::String GetProgramName(int index) override { return "default"; }
    void SetProgram(int index) override {}
    int GetNumParameters() override { return 0; }
    juce::String GetParameterName(int index) override { return {}; }
    double GetParameter(int index) override { return 0.0; }
    void SetParameter(int index, double value) override {}

    void SetStateChunk(const void* data, int size) override {}
    int GetNumInputs() override { return 0; }
    int GetNumOutputs() override { return 0; }
    void GetStateChunk(juce::MemoryBlock& chunk) override {}
    void FillDescription(juce::PluginDescription& description) override {}

    virtual double ActorValueA() { return 1.0; }
};

} // namespace ambrin
