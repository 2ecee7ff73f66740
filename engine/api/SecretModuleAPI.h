#pragma once

#include "engine/api/ModuleAPI.h"
#include "engine/api/RawVoiceBank.h"
#include "render/SecretTexture.h"

#include <cstdint>
#include <vector>

namespace ambrin {

// The module API a module is constructed with: one per module wrapper (embedded in it), or
// made by CreateChildAPI for a view that draws. It owns the module's drawing context (200
// textures, the frame's sprite list, the current colour, the frame's control regions) and
// its sine voices, knows the module's host index, and passes every other operation to its
// parent, the main API, which it never owns.
//
// Threads: the drawing state is used by the module's panel code under its wrapper's lock
// (the sprite servers read textures and sprites within the same frame); the sine voices by
// the module's audio processing. Everything else carries the parent's rules.
//
// Calls from modules and scripts are outside input: host indices, slots, places and voice
// numbers out of range give null, 0, false or nothing instead of reaching the parent.
class SecretModuleAPI : public ModuleAPI
{
public:
    static constexpr int kTextureCount = 200;
    // The first texture number handed out; lower numbers are never handed out.
    static constexpr int kFirstTexture = 7;
    static constexpr int kModulePlaces = 36;

    // Sets the fields only; calls nothing on the parent.
    SecretModuleAPI(ModuleAPI* parent, int hostIndex);
    ~SecretModuleAPI() override;
    SecretModuleAPI(const SecretModuleAPI&) = delete;
    SecretModuleAPI& operator=(const SecretModuleAPI&) = delete;

    void HandleRequest(int code, int value, void* data) override;
    void SetMessage(const std::string& text) override;
    std::string TakeMessage() override;
    ModuleAPI* CreateChildAPI() override;
    std::string GetProductName() override;
    bool IsAppSandboxed() override;
    std::string LookupText(const std::string& key) override;
    void ClearSprites() override;
    std::vector<SpriteEntry>& GetSprites() override;

    void SetLoggingEnabled(bool enabled) override;
    bool IsLoggingEnabled() override;
    void Log(const char* text, bool force) override;
    void LogString(const std::string& text, bool force) override;
    bool ReadLog(char* out) override;
    void SetDrawOption(int option) override;
    float GetShare(int index) override;

    void OpenURL(const std::string& url) override;
    void Download(const std::string& url, const std::string& folder, bool overwrite) override;
    int TranslateIndex(int index) override;
    FileTree* OpenPatchesTree() override;
    bool IsKnownFileType(const std::string& fileName) override;
    bool IsGridLoopFree() override;

    int GetHostIndex() override;
    ProductInfo* GetProductInfo() override;
    bool GetAudioSettings(int* sampleRate, int* blockSize, int* hostBlockSize, int* bufferedSamples) override;
    float* GetPlayerStatus() override;
    int GetEngineCounter() override;
    CurrentPatchInfo* GetCurrentPatch() override;

    ModuleSlotRecord* FindModuleSlotRecord(int moduleId) override;
    ModuleSlotRecord* GetModuleSlotRecord(int index) override;
    void ListModuleSlots(std::map<std::uint32_t, ModuleSlotRecord*>& places) override;
    bool SaveModuleState(int tableIndex, StateTextOutput& output, FileTree* tree) override;

    bool StartPluginScan() override;
    bool NextScanMessage(std::string& message, int* count) override;
    bool AbortPluginScan() override;
    std::vector<PluginListEntry> ListPlugins(int category) override;
    std::vector<ControlRegion>& GetControlRegions() override;

    RecursivePriorityMutex* GetPlayerLock() override;
    void SetStatusText(const char* text) override;
    bool TakeStatusText(juce::String& out) override;
    void RunCommand(int value, int type, const std::string& text) override;
    void ReloadCurrentPatch() override;
    void LoadPluginAt(ChainPosition position, int type, const std::string& name) override;
    void MovePluginTo(int moduleId, ChainPosition position, int type) override;

    // The host argument is ignored: a module highlights only its own slots.
    void SetHighlightedSlot(int host, int slot) override;
    void HighlightOwnSlot(int slot) override;
    bool GetHighlightedSlot(int* host, int* slot) override;

    int GetBlockIndex() override;
    void SetBlockIndex(int index) override;
    TransportState GetTransport() override;
    void RequestTransport(int code) override;
    void Seek(bool enabled, double seconds) override;

    // Both forms answer the parent's read-only skin.
    HostSettings* GetSkin() override;
    const HostSettings* GetSkin() const override;
    void SetDisplayGeometry(int width, int height, float scale) override;
    DisplaySize GetDisplayGeometry(float* scale) override;
    DisplaySize GetDisplaySize() override;

    SpriteEntry MakeDisplaySprite() override;
    // As PlaceSprite, except that a negative h spans upward from y (a fraction, never pixels).
    SpriteEntry MakeSprite(float x, float y, float w, float h, float aspect, const SpriteEntry& parent) override;
    void AddSprite(const SpriteEntry& sprite) override;
    void AddColouredSprite(const SpriteEntry& sprite) override;
    void AddTextureSprite(float x, float y, float w, float h, float aspect, const SpriteEntry& parent,
                          SecretTexture* texture) override;
    void AddHighlightedTextureSprite(float x, float y, float w, float h, float aspect, float highlight,
                                     const SpriteEntry& parent, SecretTexture* texture) override;
    void AddTextureSpriteIn(float aspect, float highlight, const SpriteEntry& rectangle,
                            SecretTexture* texture) override;
    void AddCurve(float thickness, float b, float c, const SpriteEntry& sprite, const float* values,
                  int count) override;
    void AddScaledCurve(float thickness, float s, float b, float c, const SpriteEntry& sprite, const float* values,
                        int count) override;
    void AddCurveOfKind(float thickness, float b, float c, const SpriteEntry& sprite, const float* values, int count,
                        int flag) override;
    std::uint32_t GetDrawColour() override { return drawColour; }
    void SetDrawColour(std::uint32_t argb) override { drawColour = argb; }
    void SetDrawColourSwapped(std::uint32_t abgr) override;
    void AddRectangle(float x, float y, float w, float h) override;

    // Null once the textures are used up (after texture number 199), with a log line.
    SecretTexture* NewTexture(int mode) override;
    SecretTexture* LoadImageTexture(const std::string& path, int frame, int frameCount) override;
    SecretTexture* NewLabelTexture(const char* text) override;
    SecretTexture* NewButtonTexture(const char* text) override;
    SecretTexture* NewImageButtonTexture(float x, float y, float w, float h, const char* file) override;
    SecretTexture* NewDarkTextButtonTexture(const char* text) override;
    SecretTexture* NewLightTextButtonTexture(const char* text) override;
    SecretTexture* NewPaintedButtonTexture(const char* text, const HostSettings* skin, int style) override;
    void InvalidateTextures() override;
    void AddControlRegion(const ControlRegion& region) override;
    void RegisterSlotControl(int host, int slot, const SpriteEntry& rectangle) override;

    void SetInputRecord(int tag, const SpriteEntry& record) override;
    bool GetInputRecord(int* tag, SpriteEntry* record) override;

    bool IsModuleBypassed(int tableIndex) override;
    void SetModuleColour(int host, std::uint32_t argb) override;
    ParameterSlot* GetEditRow(int host) override;
    ParameterSlot* GetAudioRow(int host) override;
    ModuleTreeNode* GetModuleTree() override;
    int GetSlotControlKind(int host, int slot) override;
    void SetSlotControlKind(int host, int slot, int kind) override;
    CableSource FindCableSource(const ParameterSlot* cell) override;
    bool IsCableSource(const ParameterSlot* cell) override;
    void DisconnectSlot(int host, int index, int kind) override;
    bool ConnectSlot(int a, int b, int c, int d) override;
    bool PublishGrid() override;

    void SetInputGain(float gain) override;
    float GetInputGain() override;
    void SetGate(float gate) override;
    float GetGate() override;
    void SetNoteRange(int low, int high) override;
    NoteRange GetNoteRange() override;

    bool SetRawVoiceRate(int unused, double sampleRate) override;
    bool HasRawVoices() override { return true; }
    void ResetRawVoices(int unused) override;
    // A voice above 127 is logged and changes nothing; a negative voice is ignored.
    void FeedRawVoice(int voice, bool unused, bool start, float frequency, float amplitude, float unusedValue) override;
    void RenderRawVoices(RawVoiceBlock* block, void* unusedA, void* unusedB) override;

    // The number the next NewTexture hands out (kTextureCount when they are used up).
    int NextTextureNumber() const noexcept { return textureCursor; }
    const RawVoiceBank& RawVoices() const noexcept { return rawVoices; }

private:
    // Host 0 stands for the module's own host.
    int OwnHost(int host) const noexcept { return host == 0 ? hostIndex : host; }
    // The parent's read-only skin, or the defaults when it has none.
    const HostSettings& Skin() const;
    // The standard look of the ready-made buttons on layer 0.
    void DrawStandardButton(DrawCommandBuffer& layer, float upperY, float lowerHeight);
    // The standard look drawn whatever the style, and a text over the whole button.
    SecretTexture* NewTextButtonTexture(const char* text, std::uint32_t textColour);

    ModuleAPI* parent;
    SecretTexture textures[kTextureCount];
    std::int32_t textureCursor = kFirstTexture;
    std::uint32_t drawColour = 0xff000000;
    std::int32_t drawOption = 0;
    std::int32_t shareCounts[100] = {};
    std::int32_t hostIndex;
    std::vector<SpriteEntry> sprites;
    std::vector<ControlRegion> controlRegions;
    RawVoiceBank rawVoices;
};

} // namespace ambrin
