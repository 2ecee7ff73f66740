/*
 * Wraps one module as a processor: calls go to the module when there is one and to the
 * ScriptedProcessor defaults otherwise. The module is either stored by a subclass or made in the
 * library constructor, which opens the library, finds its entry points and calls the create entry
 * with the embedded api. Refresh, Paint and HandleInput hold one lock while they touch the slot
 * copies and textures. ProcessAudio only tries that lock after the module has produced its frame.
 * Destruction runs the other way round: module first, then library, then api.
 */
#include "engine/modules/ModuleHostProcessor.h"

#include "engine/modules/TidewellModule.h"
#include "render/SecretTexture.h"
#include "ui/views/RenderLoop.h"

#include <cstring>
#include <mutex>

namespace ambrin {

namespace {

// Refresh stores this in field a of the slot copies to mark the slots as changed for the next
// Paint.
constexpr float kSlotChangedMark = -0.42f;

} // namespace

ScriptedProcessor::ScriptedProcessor(ModuleAPI* parent, const juce::String& name_, const juce::String& description_,
                                     int hostIndex)
    : Effect(name_, description_), api(parent, hostIndex)
{
}

// Does not touch module, which the derived destructor has already destroyed. Members go in reverse
// order of declaration, so the library closes while api still exists.
ScriptedProcessor::~ScriptedProcessor() = default;

void ScriptedProcessor::GetParameterLayout(int columns, std::vector<int>& layout)
{
    // Appends to layout without clearing it: 4 columns add three entries, 1 or 0 columns add none.
    for (int i = 1; i < columns; ++i)
        layout.push_back(-2);
}

void ScriptedProcessor::GetStateChunk(juce::MemoryBlock& chunk)
{
    const char* text = currentProgramName.toRawUTF8();
    // Appends the bytes without a length, so the NUL that follows marks the end; an empty name
    // gives a chunk of one byte.
    chunk.append(text, std::strlen(text));
    const char nul = 0;
    chunk.append(&nul, 1);
}

bool ScriptedProcessor::GetColour(int, float& r, float& g, float& b)
{
    r = g = b = 0.5f;
    return true;
}

void ScriptedProcessor::FillDescription(juce::PluginDescription& out)
{
    // The base fills the record first, because the two fields below must replace what it wrote.
    Effect::FillDescription(out);
    out.pluginFormatName = "NHX";
    out.category = "NHX";
}

ModuleHostProcessor::ModuleHostProcessor(ModuleAPI* parent, const juce::String& name_, const juce::String& description_,
                                         int hostIndex)
    : ScriptedProcessor(parent, name_, description_, hostIndex)
{
}

ModuleHostProcessor::ModuleHostProcessor(LibraryTag, ModuleAPI* parent, const char* name_, const std::string& path,
                                         int hostIndex, const LoadData* state)
    : ScriptedProcessor(parent, juce::String::fromUTF8(name_ != nullptr ? name_ : ""), "description", hostIndex)
{
    std::string error;
    // Open leaves error empty on success, so the test at the end reports whichever step failed
    // first. The library stays open even if no module comes out of it.
    library = ModuleLibrary::Open(path, error);
    if (library != nullptr)
    {
        createEntry = reinterpret_cast<CreateOrvalisModuleFunction>(library->Find(kCreateOrvalisModuleSymbol));
        destroyEntry = reinterpret_cast<DestroyOrvalisModuleFunction>(library->Find(kDestroyOrvalisModuleSymbol));
        if (createEntry == nullptr)
            error = "Module library " + path + " has no " + kCreateOrvalisModuleSymbol;
        else
        {
            // api is a base class member and so already constructed here; the module may keep its
            // address because the wrapper outlives it.
            module = createEntry(&api, state);
            if (module == nullptr)
                error = "Module library " + path + " made no module";
        }
    }
    if (!error.empty() && parent != nullptr)
        parent->SetMessage(error);
}

std::unique_ptr<ModuleHostProcessor> ModuleHostProcessor::LoadLibraryModule(ModuleAPI* parent, const char* name,
                                                                            const std::string& path, int hostIndex,
                                                                            const LoadData* state)
{
    // Uses new directly because the tagged constructor is private and std::make_unique could not
    // reach it.
    return std::unique_ptr<ModuleHostProcessor>(
        new ModuleHostProcessor(LibraryTag{}, parent, name, path, hostIndex, state));
}

ModuleHostProcessor::~ModuleHostProcessor()
{
    if (module != nullptr)
    {
        // The module's destructor may be code inside the library, which is still mapped here since
        // the library member is released later, by the base destructor. Modules made by the
        // program have no destroy entry and are deleted directly.
        if (destroyEntry != nullptr)
            destroyEntry(module);
        else
            delete module;
        module = nullptr;
    }
}

juce::String ModuleHostProcessor::LoadResource(const juce::String& path)
{
    if (module == nullptr)
        return ScriptedProcessor::LoadResource(path);
    return juce::String::fromUTF8(module->LoadResource(path.toStdString()).c_str());
}

void ModuleHostProcessor::SetStateChunk(const void* data, int size)
{
    if (module != nullptr)
        module->LoadBinaryState(data, size);
}

bool ModuleHostProcessor::SaveState(StateTextOutput& output, FileTree* files)
{
    return module != nullptr ? module->SaveState(output, files) : ScriptedProcessor::SaveState(output, files);
}

bool ModuleHostProcessor::LoadState(const LoadData& data)
{
    return module != nullptr ? module->LoadState(data) : ScriptedProcessor::LoadState(data);
}

bool ModuleHostProcessor::IsBypassed()
{
    return module != nullptr ? module->IsBypassed() : ScriptedProcessor::IsBypassed();
}

bool ModuleHostProcessor::UsesEngineParameters()
{
    return module != nullptr ? module->UsesEngineParameters() : ScriptedProcessor::UsesEngineParameters();
}

bool ModuleHostProcessor::FillEngineParameters(EngineParameters& parameters)
{
    return module != nullptr ? module->FillEngineParameters(parameters)
                             : ScriptedProcessor::FillEngineParameters(parameters);
}

TidewellFrame* ModuleHostProcessor::ProcessFrame(TidewellFrame* frame)
{
    return module != nullptr ? module->ProcessFrame(frame) : ScriptedProcessor::ProcessFrame(frame);
}

TidewellFrame* ModuleHostProcessor::ProcessAudio(SignalValue* value, TidewellFrame* frame)
{
    // Without a module the frame passes through unchanged, null included.
    if (module == nullptr)
        return frame;
    if (frame == nullptr)
        return nullptr;
    // Runs outside the lock, so it can overlap with Paint or HandleInput on another thread; only
    // ObserveFrame below is kept apart from them.
    TidewellFrame* result = module->ProcessAudio(value, frame);
    if (result == nullptr)
        return nullptr;
    // A frame that arrives while the panel is being drawn is not observed.
    if (lock.try_lock())
    {
        module->ObserveFrame(result);
        lock.unlock();
    }
    return result;
}

int ModuleHostProcessor::ReservedQueryE()
{
    return module != nullptr ? module->ReservedModuleQuery() : ScriptedProcessor::ReservedQueryE();
}

juce::String ModuleHostProcessor::PlateTitle(const juce::String& name)
{
    // A path is cut to its file name without the last extension: "/mods/Saw.v2.cpp" gives
    // "Saw.v2". Titles made this way are not shortened further.
    if (name.startsWithChar('/') || name.startsWithChar('~'))
        return name.fromLastOccurrenceOf("/", false, false).upToLastOccurrenceOf(".", false, false);
    // A name of 30 characters is kept whole; one of 31 becomes 4 + 26 = 30 characters, so the
    // result is never longer than 30.
    if (name.length() >= kLongTitle)
        return "... " + name.getLastCharacters(kTitleTail);
    return name;
}

void ModuleHostProcessor::Refresh()
{
    if (module == nullptr)
        return;
    std::lock_guard<RecursivePriorityMutex> hold(lock);
    for (ParameterSlot& copy : module->slotCopy)
        copy.a = kSlotChangedMark;
    module->DrawNamePlate(PlateTitle(GetName()).toStdString());
}

void ModuleHostProcessor::RedrawSlot(int i, bool highlighted)
{
    // The callers, Paint and HandleInput, have checked module and hold the lock. DrawSlot is
    // called even when the slot has no texture.
    SecretTexture* texture = module->slotTextures[i];
    if (texture != nullptr)
        texture->ClearLayers();
    module->DrawSlot(i, texture, highlighted);
    // Records the values just drawn, which later change tests compare against; without an edit row
    // the old copy stays.
    if (module->editRow != nullptr)
        module->slotCopy[i] = module->editRow[i];
}

void ModuleHostProcessor::Paint(const SpriteEntry& area, InputSnapshot& mouse, const KeyPressList& context,
                                RenderLoop* input)
{
    if (module == nullptr)
        return;
    std::lock_guard<RecursivePriorityMutex> hold(lock);
    if (module->SkipsPainting(area, mouse, context))
        return;
    api.ClearSprites();
    module->RenderPanel(area, mouse, context, input);
    const bool full = input != nullptr && input->NeedsFullRedraw() == 1;
    int host = 0, slot = -1;
    // A highlight in another host counts as none: with host index 2, a highlight on host 3, slot 5
    // gives -1, which matches no slot.
    const int highlighted = api.GetHighlightedSlot(&host, &slot) && host == api.GetHostIndex() ? slot : -1;
    // The last test is true only for a slot that gained or lost the highlight: when it moves from
    // 3 to 5, slots 3 and 5 are redrawn, and slot 4 is not.
    for (int i = 0; i < kDrawnSlots; ++i)
        if (full || module->SlotChanged(i) || (i == highlighted) != (i == lastHighlightedSlot))
            RedrawSlot(i, i == highlighted);
    // Stored after the loop, which still needs the previous value.
    lastHighlightedSlot = highlighted;
}

bool ModuleHostProcessor::HandleInput(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input)
{
    if (module == nullptr)
        return false;
    std::lock_guard<RecursivePriorityMutex> hold(lock);
    // Slots are examined only if the module reports a change, and then just the changed ones are
    // redrawn, without waiting for the next Paint.
    const bool changed = module->HandleInput(area, mouse, input);
    if (changed)
        for (int i = 0; i < kDrawnSlots; ++i)
            if (module->SlotChanged(i))
                RedrawSlot(i, false);
    return changed;
}

PanelStyle ModuleHostProcessor::GetPanelStyle(int hostIndex, int perColumn)
{
    return module != nullptr ? module->GetPanelStyle() : ScriptedProcessor::GetPanelStyle(hostIndex, perColumn);
}

void ModuleHostProcessor::SetSampleRate(int sampleRate, int blockLength)
{
    // Set even when there is no module to prepare.
    prepared = true;
    if (module != nullptr)
        module->Prepare(0, sampleRate, blockLength);
}

bool ModuleHostProcessor::ReservedToggle(bool b)
{
    return module != nullptr ? module->ReservedModuleToggle(b) : ScriptedProcessor::ReservedToggle(b);
}

int ModuleHostProcessor::GetModuleKind()
{
    return module != nullptr ? module->kind : ScriptedProcessor::GetModuleKind();
}

} // namespace ambrin
