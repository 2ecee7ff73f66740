/*
 * Lets modules and child APIs run against a main API with no audio device or display. Grid calls
 * go to a PatchGridCopies member, so slot edits, cables and publishing use the grid's own code.
 * Other calls write public fields or append to public lists, which a test can fill beforehand or
 * read afterwards, and the rest do nothing or return fixed answers.
 */
#pragma once

#include "engine/api/ModuleAPI.h"
#include "engine/api/ProductInfo.h"
#include "engine/api/SecretModuleAPI.h"
#include "engine/core/TransportState.h"
#include "engine/grid/PatchGrid.h"

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace ambrin::test {

// A main module API for tests: the grid, skin, display, highlight, control kinds, log and
// message that module-side APIs and modules reach through their parent, kept in plain fields.
// Drawing does nothing here, as on the main API.
class FakeMainAPI : public ModuleAPI
{
public:
    // A child API that reports its destruction.
    class Child : public SecretModuleAPI
    {
    public:
        // parent_ must not be null, and it must outlive the child, because the destructor counts
        // down through the same pointer.
        Child(FakeMainAPI* parent_) : SecretModuleAPI(parent_, 0), owner(parent_) { ++owner->childrenAlive; }
        ~Child() override { --owner->childrenAlive; }
        FakeMainAPI* owner;
    };

    // controlKinds has no initialiser, so its values would be indeterminate without this fill. It
    // goes row by row because the array has two dimensions, and leaves each slot at kind 7.
    FakeMainAPI()
    {
        for (auto& row : controlKinds)
            std::fill(std::begin(row), std::end(row), 7);
    }

    // Only the pointer in data is kept, so what it points to may be gone by the time a test reads
    // the list.
    void HandleRequest(int code, int value, void* data) override { requests.emplace_back(code, value, data); }
    void SetMessage(const std::string& text) override
    {
        // Forced, so the message reaches logLines even while logging is off.
        LogString(text, true);
        message = text;
    }
    // Returns the message and empties it, so a second call gives an empty string. Two SetMessage
    // calls in a row leave only the later text here, but both in the log.
    std::string TakeMessage() override { return std::exchange(message, {}); }
    // Nothing here keeps the pointer, so the caller must delete the child; childrenAlive stays
    // raised until then.
    ModuleAPI* CreateChildAPI() override { return new Child(this); }
    std::string GetProductName() override { return "Ambrin"; }
    bool IsAppSandboxed() override { return false; }
    std::string LookupText(const std::string& key) override { return key == "Patches" ? "/tmp/patches" : ""; }
    void ClearSprites() override {}
    // The interface wants a reference, so an empty member backs it. The Add calls below leave it
    // empty.
    std::vector<SpriteEntry>& GetSprites() override { return noSprites; }

    void SetLoggingEnabled(bool enabled) override { loggingEnabled = enabled; }
    bool IsLoggingEnabled() override { return loggingEnabled; }
    void Log(const char* text, bool force) override
    {
        // An unforced line is dropped while loggingEnabled is false, its starting value. The text
        // is copied, so the caller's buffer need not last.
        if (force || loggingEnabled)
            logLines.emplace_back(text);
    }
    void LogString(const std::string& text, bool force) override { Log(text.c_str(), force); }
    bool ReadLog(char*) override { return false; }
    void SetDrawOption(int) override {}
    float GetShare(int) override { return 0.0f; }

    void OpenURL(const std::string& url) override { openedUrls.push_back(url); }
    void Download(const std::string&, const std::string&, bool) override {}
    int TranslateIndex(int index) override { return index; }
    FileTree* OpenPatchesTree() override { return nullptr; }
    bool IsKnownFileType(const std::string&) override { return false; }
    bool IsGridLoopFree() override { return grid.IsGridLoopFree(); }

    int GetHostIndex() override { return 0; }
    ProductInfo* GetProductInfo() override { return &product; }
    // The last two pointers are ignored and their targets stay as the caller had them; the first
    // two must not be null. 256 samples at 48000 Hz make a block of about 5.3 ms.
    bool GetAudioSettings(int* sampleRate, int* blockSize, int*, int*) override
    {
        *sampleRate = 48000;
        *blockSize = 256;
        return true;
    }
    // Hands out the array itself, so values a test puts in loads are what the caller reads, at
    // indices 0 to 99.
    float* GetPlayerStatus() override { return loads; }
    int GetEngineCounter() override { return 0; }
    CurrentPatchInfo* GetCurrentPatch() override { return nullptr; }

    // Both lookups find nothing and ListModuleSlots leaves its map untouched, so code under test
    // has to cope with a null record.
    ModuleSlotRecord* FindModuleSlotRecord(int) override { return nullptr; }
    ModuleSlotRecord* GetModuleSlotRecord(int) override { return nullptr; }
    void ListModuleSlots(std::map<std::uint32_t, ModuleSlotRecord*>&) override {}
    bool SaveModuleState(int, StateTextOutput&, FileTree*) override { return false; }

    bool StartPluginScan() override { return true; }
    bool NextScanMessage(std::string& message_, int* count) override
    {
        // Both outputs are set although the answer is false, so a caller does not read stale text
        // or an old count.
        message_.clear();
        *count = 0;
        return false;
    }
    bool AbortPluginScan() override { return true; }
    std::vector<PluginListEntry> ListPlugins(int) override { return {}; }
    std::vector<ControlRegion>& GetControlRegions() override { return noRegions; }

    // This is the mutex the grid itself exposes, so locking through the API and locking through
    // grid.GridLock() exclude each other.
    RecursivePriorityMutex* GetPlayerLock() override { return &grid.GridLock(); }
    void SetStatusText(const char*) override {}
    bool TakeStatusText(juce::String&) override { return false; }
    // The command is recorded, not carried out; a test checks the value, type and text in
    // commands.
    void RunCommand(int value, int type, const std::string& text) override { commands.emplace_back(value, type, text); }
    void LoadPluginAt(ChainPosition, int, const std::string&) override {}
    void MovePluginTo(int, ChainPosition, int) override {}

    void SetHighlightedSlot(int host, int slot) override
    {
        highlightedHost = host;
        highlightedSlot = slot;
    }
    // Fills in host 0, so HighlightOwnSlot(5) reads back as host 0, slot 5.
    void HighlightOwnSlot(int slot) override { SetHighlightedSlot(0, slot); }
    bool GetHighlightedSlot(int* host, int* slot) override
    {
        *host = highlightedHost;
        *slot = highlightedSlot;
        // True even before anything was highlighted, when both outputs are 0.
        return true;
    }

    int GetBlockIndex() override { return transport.blockIndex; }
    void SetBlockIndex(int index) override { transport.blockIndex = index; }
    TransportState GetTransport() override { return transport; }
    // Keeps only the latest code and leaves transport as it is. A test that needs the transport to
    // move must change that field itself.
    void RequestTransport(int code) override { transportRequest = code; }
    void Seek(bool, double) override {}

    // Both overloads return the same object, and the gain, gate and note range calls below read
    // and write it too, so a change by either route shows in the other.
    HostSettings* GetSkin() override { return &skin; }
    const HostSettings* GetSkin() const override { return &skin; }
    void SetDisplayGeometry(int width, int height, float scale) override
    {
        displayWidth = width;
        displayHeight = height;
        displayScale = scale;
    }
    DisplaySize GetDisplayGeometry(float* scale) override
    {
        *scale = displayScale;
        return {displayWidth, displayHeight};
    }
    DisplaySize GetDisplaySize() override { return {displayWidth, displayHeight}; }

    SpriteEntry MakeDisplaySprite() override
    {
        // Needed only because GetDisplayGeometry writes through its pointer; the value is not
        // used. With the default fields the sprite is 1000 wide and 700 high, and its other
        // members keep their SpriteEntry defaults.
        float scale;
        const DisplaySize size = GetDisplayGeometry(&scale);
        SpriteEntry s;
        s.w = static_cast<float>(size.width);
        s.h = static_cast<float>(size.height);
        return s;
    }
    SpriteEntry MakeSprite(float x, float y, float w, float h, float aspect, const SpriteEntry& parent) override
    {
        return PlaceSprite(x, y, w, h, aspect, parent);
    }
    void AddSprite(const SpriteEntry&) override {}
    void AddColouredSprite(const SpriteEntry&) override {}
    void AddTextureSprite(float, float, float, float, float, const SpriteEntry&, SecretTexture*) override {}
    void AddHighlightedTextureSprite(float, float, float, float, float, float, const SpriteEntry&,
                                     SecretTexture*) override
    {
    }
    void AddTextureSpriteIn(float, float, const SpriteEntry&, SecretTexture*) override {}
    void AddCurve(float, float, float, const SpriteEntry&, const float*, int) override {}
    void AddScaledCurve(float, float, float, float, const SpriteEntry&, const float*, int) override {}
    void AddCurveOfKind(float, float, float, const SpriteEntry&, const float*, int, int) override {}
    std::uint32_t GetDrawColour() override { return 0xffffffff; }
    void SetDrawColour(std::uint32_t) override {}
    void SetDrawColourSwapped(std::uint32_t) override {}
    void AddRectangle(float, float, float, float) override {}

    // The texture makers from here down return null. Code under test may pass that to the drawing
    // calls above, which ignore it, but must not dereference it.
    SecretTexture* NewTexture(int) override { return nullptr; }
    SecretTexture* LoadImageTexture(const std::string&, int, int) override { return nullptr; }
    SecretTexture* NewLabelTexture(const char*) override { return nullptr; }
    SecretTexture* NewButtonTexture(const char*) override { return nullptr; }
    SecretTexture* NewImageButtonTexture(float, float, float, float, const char*) override { return nullptr; }
    SecretTexture* NewDarkTextButtonTexture(const char*) override { return nullptr; }
    SecretTexture* NewLightTextButtonTexture(const char*) override { return nullptr; }
    SecretTexture* NewPaintedButtonTexture(const char*, const HostSettings*, int) override { return nullptr; }
    void InvalidateTextures() override {}
    void AddControlRegion(const ControlRegion&) override {}
    void RegisterSlotControl(int, int, const SpriteEntry&) override {}

    void SetInputRecord(int, const SpriteEntry&) override {}
    bool GetInputRecord(int*, SpriteEntry*) override { return false; }

    // True for every host, so a caller that branches on this takes its bypassed path.
    bool IsModuleBypassed(int) override { return true; }
    void SetModuleColour(int host, std::uint32_t argb) override { colours.emplace_back(host, argb); }
    ParameterSlot* GetEditRow(int host) override { return grid.GetEditRow(host); }
    ParameterSlot* GetAudioRow(int host) override { return grid.GetAudioRow(host); }
    ModuleTreeNode* GetModuleTree() override { return nullptr; }
    // The indices go straight into the array: host must be below PatchGrid::kRows and slot below
    // PatchGrid::kSlots, neither negative.
    int GetSlotControlKind(int host, int slot) override { return controlKinds[host][slot]; }
    void SetSlotControlKind(int host, int slot, int kind) override { controlKinds[host][slot] = kind; }
    CableSource FindCableSource(const ParameterSlot* cell) override { return grid.FindCableSource(cell); }
    // A cell is a source when a cable cell in the edit grid points at it. The search covers slots
    // 0 to 19 of the rows from 1 up and compares addresses, so a cell with equal contents
    // elsewhere does not match.
    bool IsCableSource(const ParameterSlot* cell) override
    {
        for (int host = 1; host < PatchGrid::kRows; ++host)
            for (int slot = 0; slot < 20; ++slot)
            {
                // A reference, not a copy, so each step only looks at the cell in place.
                const ParameterSlot& c = grid.EditGrid().cells[host][slot];
                if (c.type == SlotType::Cable && c.cableTarget == cell)
                    return true;
            }
        return false;
    }
    void DisconnectSlot(int host, int index, int kind) override
    {
        // Recorded before the grid acts, so the list shows each request, including one that
        // changes nothing.
        disconnects.emplace_back(host, index, kind);
        // The beat comes from publishedTransport, not from the transport field that GetTransport
        // returns.
        grid.DisconnectSlot(host, index, kind, static_cast<float>(publishedTransport.BeatClock()));
    }
    // Connections leave no record here, unlike disconnects; a test checks the result or the grid.
    bool ConnectSlot(int a, int b, int c, int d) override { return grid.ConnectSlot(a, b, c, d); }
    bool PublishGrid() override
    {
        // Edits made through GetEditRow are handed on here; the answer is true whatever the grid
        // did.
        grid.PublishGrid();
        return true;
    }

    void SetInputGain(float gain) override { skin.inputGain = gain; }
    float GetInputGain() override { return skin.inputGain; }
    void SetGate(float gate) override { skin.gate = gate; }
    float GetGate() override { return skin.gate; }
    void SetNoteRange(int low, int high) override
    {
        // Stored as given, with no ordering or clamping: a low of 60 with a high of 40 reads back
        // the same way.
        skin.lowNote = low;
        skin.highNote = high;
    }
    NoteRange GetNoteRange() override { return {skin.lowNote, skin.highNote}; }

    bool SetRawVoiceRate(int, double) override { return false; }
    bool HasRawVoices() override { return false; }
    void ResetRawVoices(int) override {}
    void FeedRawVoice(int, bool, bool, float, float, float) override {}
    void RenderRawVoices(RawVoiceBlock*, void*, void*) override {}

    PatchGridCopies grid;
    ProductInfo product{"Ambrin", "test", ProductInfo::kStandalone, 30, {}}; // the bowed-strings edition
    HostSettings skin;
    TransportState transport;
    // Filled by the constructor; the other plain number fields have initialisers.
    int controlKinds[PatchGrid::kRows][PatchGrid::kSlots];
    float loads[100] = {};
    int displayWidth = 1000;
    int displayHeight = 700;
    float displayScale = 80.0f;
    int highlightedHost = 0;
    int highlightedSlot = 0;
    int transportRequest = 0;
    // Back at 0 once every Child made on this parent is gone, which lets a test check that modules
    // free their APIs.
    int childrenAlive = 0;
    bool loggingEnabled = false;
    std::string message;
    std::vector<std::string> logLines;
    std::vector<std::string> openedUrls;
    std::vector<std::tuple<int, int, void*>> requests;
    std::vector<std::tuple<int, int, std::string>> commands;
    std::vector<std::tuple<int, int, int>> disconnects;
    std::vector<std::pair<int, std::uint32_t>> colours;
    std::vector<SpriteEntry> noSprites;
    std::vector<ControlRegion> noRegions;
};

} // namespace ambrin::test
