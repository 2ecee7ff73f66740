#pragma once

#include "engine/core/ControllerChange.h"
#include "engine/processors/Parameterized.h"
#include "ui/core/KeyPress.h"
#include "ui/core/PanelStyle.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace ambrin {

struct EngineParameters;
class FileTree;
struct InputSnapshot;
struct LoadData;
class RenderLoop;
struct SignalValue;
struct SpriteEntry;
struct StateTextOutput;
struct StereoBlock;
struct TidewellFrame;

// One entry of a processor's named-value list.
struct NamedValue
{
    juce::String name;
    double value;
};

// Every unit of work the engine schedules: the actors, every module wrapper, the built-in
// synthesisers, the tone family's analyser and hosted plug-ins. The operations are virtual
// and kept in a fixed order (module libraries built outside the program rely on it); never
// reorder them, and add new operations only in derived classes.
//
// Operations with a body carry the default behaviour that every processor keeps unless it
// overrides it; the pure ones have no default and every concrete class supplies them.
// Texts are returned by value; lists are appended to the caller's list.
class Processor2 : public Parameterized
{
public:
    // Written by the constructors of the concrete branches (20 for effects, 1 for synths).
    std::int32_t typeCode = 0;
    // Set by SetSampleRate; callers prepare a processor only while it is false, so it is
    // prepared once. Read from the user-interface thread, hence atomic.
    std::atomic<bool> prepared{false};

    ~Processor2() override = default;

    virtual juce::String GetName() = 0;
    virtual juce::String GetVendor() { return {}; }
    virtual int GetNumPrograms() = 0;
    virtual juce::String GetProgramName(int index) = 0;
    virtual juce::String GetCurrentProgramName() { return "Default"; }
    virtual void SetProgram(int index) = 0;
    // Appends GetProgramName of every program.
    virtual void GetProgramNames(juce::StringArray& names);
    // Returns an error text; empty means success.
    virtual juce::String LoadResource(const juce::String& path) { return "Invalid resource loaded"; }
    virtual int GetNumParameters() = 0;
    // Appends the panel layout: parameter indices in display order, -2 starting a new group
    // (column), -1 a break or empty cell inside a group.
    virtual void GetParameterLayout(int columns, std::vector<int>& layout);
    virtual juce::String GetParameterName(int index) = 0;
    virtual double GetParameter(int index) = 0;
    virtual void SetParameter(int index, double value) = 0;
    virtual void ParameterChanged() {}
    // Appends every parameter's name, an empty one as "Unnamed".
    virtual void GetParameterNames(juce::StringArray& names);
    // 1.0 plus the sum of all parameter values, in index order.
    virtual double GetParameterChecksum();
    virtual int ReservedQueryA() { return 0; }
    virtual void GetParameterRange(int index, double& min, double& max, double& step, bool& discrete);
    // The parameter's value with six decimals.
    virtual juce::String GetParameterText(int index);
    virtual juce::String GetParameterLabel(int index) { return {}; }
    virtual bool GetNamedValues(int list, std::vector<NamedValue>& values) { return false; }
    // Actor preparation and suspension.
    virtual void Prepare(int sampleRate, int blockSize) {}
    virtual void Suspend() {}
    // Actor work of one host block; -1 when the processor does no such work.
    virtual int Process(SignalValue* input, StereoBlock* output, int programChange,
                        const ControllerChangeList& controllerChanges, juce::AudioPlayHead* playHead, int sampleRate)
    {
        return -1;
    }
    virtual bool ReservedFlagA() { return true; }
    virtual bool ReservedFlagB() { return true; }
    // PluginDisplayName of the description that FillDescription fills.
    virtual juce::String GetDisplayName();
    virtual void SetStateChunk(const void* data, int size) = 0;
    // Writes the state text into output and files stored beside the patch text into files
    // (which may be null); true when the processor has state.
    virtual bool SaveState(StateTextOutput& output, FileTree* files) { return false; }
    virtual bool LoadState(const LoadData& data) { return false; }
    virtual bool IsBypassed() { return false; }
    virtual int ReservedQueryB() { return 0; }
    virtual int GetNumInputs() = 0;
    virtual int GetNumOutputs() = 0;
    virtual bool UsesEngineParameters() { return false; }
    virtual bool FillEngineParameters(EngineParameters& parameters) { return false; }
    virtual int ReservedQueryC() { return 0; }
    virtual int ReservedQueryD() { return 0; }
    virtual TidewellFrame* ProcessFrame(TidewellFrame* frame) { return frame; }
    virtual TidewellFrame* ProcessAudio(SignalValue* value, TidewellFrame* frame) { return nullptr; }
    virtual int ReservedQueryE() { return 0; }
    virtual int ReservedQueryF() { return 0; }
    virtual int ReservedQueryG() { return 0; }
    virtual void Refresh() {}
    // Panel drawing and input on the user-interface thread: the panel's area, the frame's
    // input snapshot, the frame's key events and the render component.
    virtual void Paint(const SpriteEntry& area, InputSnapshot& mouse, const KeyPressList& context, RenderLoop* input) {}
    virtual bool HandleInput(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input) { return false; }
    // Width 2.0 without parameters, else ceil(parameters / perColumn).
    virtual PanelStyle GetPanelStyle(int hostIndex, int perColumn);
    virtual void SetSampleRate(int sampleRate, int blockLength) { prepared = true; }
    virtual void GetStateChunk(juce::MemoryBlock& chunk) = 0;
    virtual int ReservedQueryH() { return 0; }
    virtual bool GetColour(int index, float& r, float& g, float& b) { return false; }
    // perPage without parameters, else ceil(parameters / perPage).
    virtual int GetNumPages(int perPage);
    virtual int ReservedQueryI() { return 0; }
    virtual void FillDescription(juce::PluginDescription& description) = 0;
    virtual void* ReservedPointerA() { return nullptr; }
};

} // namespace ambrin
