#pragma once

#include "engine/api/SecretModuleAPI.h"
#include "engine/core/RecursivePriorityMutex.h"
#include "engine/modules/ModuleLibrary.h"
#include "engine/modules/OrvalisModule.h"
#include "engine/processors/Effect.h"

#include <memory>
#include <string>

namespace ambrin {

class TidewellModule;

// The processor between Effect and every module wrapper: it embeds the module's API, holds
// the module library and its two entry points, and answers programs and parameters with fixed
// values (a module's parameters live in the patch grid, not in its processor).
class ScriptedProcessor : public Effect
{
public:
    ScriptedProcessor(ModuleAPI* parent, const juce::String& name, const juce::String& description, int hostIndex);
    ~ScriptedProcessor() override;

    int GetNumPrograms() override { return 1; }
    juce::String GetProgramName(int) override { return {}; }
    juce::String GetCurrentProgramName() override { return currentProgramName; }
    void SetProgram(int index) override { currentProgramName = GetProgramName(index); }
    int GetNumParameters() override { return 0; }
    // One new group for every column but the first.
    void GetParameterLayout(int columns, std::vector<int>& layout) override;
    juce::String GetParameterName(int) override { return {}; }
    double GetParameter(int) override { return 0.0; }
    void SetParameter(int, double) override {}
    void SetStateChunk(const void*, int) override {}
    // The program name and a NUL byte.
    void GetStateChunk(juce::MemoryBlock& chunk) override;
    bool GetColour(int index, float& r, float& g, float& b) override;
    int GetNumPages(int) override { return 6; }
    // The effect's description with format name and category "NHX", which mark module
    // wrappers in the catalogue and the factory.
    void FillDescription(juce::PluginDescription& description) override;
    virtual bool ReservedToggle(bool b) { return !b; }
    virtual int GetModuleKind() { return 1; }

    SecretModuleAPI api;
    CreateOrvalisModuleFunction createEntry = nullptr;
    DestroyOrvalisModuleFunction destroyEntry = nullptr;
    TidewellModule* module = nullptr; // owned; destroyed by ModuleHostProcessor
    std::unique_ptr<ModuleLibrary> library;
    juce::String currentProgramName;
};

// The processor that wraps one module: forwards the processor operations to it, serialises
// its drawing and input behind a recursive priority-inheritance lock, and lets it observe each
// processed frame only when that lock is free, so the audio thread never waits for a panel.
// Without a module every operation keeps the processor defaults and draws nothing.
//
// A module comes from the program (a subclass constructor creates it on api and stores it in
// module) or from a module library (LoadLibraryModule).
class ModuleHostProcessor : public ScriptedProcessor
{
public:
    static constexpr int kDrawnSlots = 24;
    // Names this long or longer are shown as "... " and their last 26 characters.
    static constexpr int kLongTitle = 31;
    static constexpr int kTitleTail = 26;

    // The module processor classes pass their display name as both name and description.
    ModuleHostProcessor(ModuleAPI* parent, const juce::String& name, const juce::String& description, int hostIndex);

    // A wrapper whose module comes from the library at path (empty: the program's own image)
    // through its CreateOrvalisModule, given the wrapper's API and state. When the library is
    // refused, cannot be opened or makes no module, the wrapper has no module and the reason
    // goes to the parent API as a message. Never null.
    static std::unique_ptr<ModuleHostProcessor> LoadLibraryModule(ModuleAPI* parent, const char* name,
                                                                  const std::string& path, int hostIndex,
                                                                  const LoadData* state);

    // Destroys the module (through the library's destroy entry when it has one) before the
    // library is closed.
    ~ModuleHostProcessor() override;

    juce::String LoadResource(const juce::String& path) override;
    void SetStateChunk(const void* data, int size) override;
    bool SaveState(StateTextOutput& output, FileTree* files) override;
    bool LoadState(const LoadData& data) override;
    bool IsBypassed() override;
    bool UsesEngineParameters() override;
    bool FillEngineParameters(EngineParameters& parameters) override;
    int ReservedQueryD() override { return ReservedQueryB(); }
    TidewellFrame* ProcessFrame(TidewellFrame* frame) override;
    // The module's audio operation; then, when the lock is free at once, its ObserveFrame.
    // Null for a null frame (the module is not called). No blocking lock, no allocation.
    TidewellFrame* ProcessAudio(SignalValue* value, TidewellFrame* frame) override;
    int ReservedQueryE() override;
    // Marks every slot changed and redraws the name plate with the processor's title.
    void Refresh() override;
    // The module's panel; then every drawn slot that changed since it was last drawn, or whose
    // highlight changed, or all of them when the input asks for a full redraw.
    void Paint(const SpriteEntry& area, InputSnapshot& mouse, const KeyPressList& context, RenderLoop* input) override;
    bool HandleInput(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input) override;
    PanelStyle GetPanelStyle(int hostIndex, int perColumn) override;
    void SetSampleRate(int sampleRate, int blockLength) override;
    bool ReservedToggle(bool b) override;
    int GetModuleKind() override;

    // The title the name plate shows for a processor name.
    static juce::String PlateTitle(const juce::String& name);

    RecursivePriorityMutex lock;
    std::int32_t lastHighlightedSlot = -1;

private:
    struct LibraryTag
    {};
    ModuleHostProcessor(LibraryTag, ModuleAPI* parent, const char* name, const std::string& path, int hostIndex,
                        const LoadData* state);

    // Clears, redraws and copies slot i.
    void RedrawSlot(int i, bool highlighted);
};

} // namespace ambrin
