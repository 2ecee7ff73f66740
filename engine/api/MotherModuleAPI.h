#pragma once

#include "engine/api/AudioThreadRequests.h"
#include "engine/api/InterfaceServices.h"
#include "engine/api/ModuleAPI.h"
#include "engine/api/ProductInfo.h"
#include "engine/core/SpinLock.h"
#include "engine/player/LogQueue.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <string>
#include <vector>

namespace ambrin {

class TidewellPlayer;

// The main module API: the one implementation that does the work. A member of the
// application interface, which builds it first and hands it itself as owner; every
// module-side API forwards to it, and views and patch code call it directly. It reaches the
// engine, the player (the engine's first actor) and the interface's values and services
// through its owner, and holds the skin, the console log queue, the input record, the
// product record, the accepted import extensions, the message and the status text.
//
// Threads: Log and LogString may be called from every thread, the audio thread included;
// ReadLog only from the console view. On a real-time thread RunCommand and SetMessage only
// record the request (audioRequests), as ReloadCurrentPatch always does; the interface timer
// carries them out with RunAudioThreadRequests. The message and the status text are guarded by short
// locks of their own. Grid edits work on the edit copy from the user-interface side.
// Drawing does nothing here: a view that draws takes a module-side API (CreateChildAPI).
//
// Calls from modules and scripts are outside input: hosts, slots, places and table indices
// out of range give null, false or nothing.
class MotherModuleAPI : public ModuleAPI
{
public:
    // Fills the accepted extensions: "sfz", then one per importer script of the user data
    // folder's "Lua" folder (ImporterExtensions).
    MotherModuleAPI(InterfaceServices* owner, ProductInfo product);
    ~MotherModuleAPI() override;
    MotherModuleAPI(const MotherModuleAPI&) = delete;
    MotherModuleAPI& operator=(const MotherModuleAPI&) = delete;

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

    // Through urlOpener.
    void OpenURL(const std::string& url) override;
    void Download(const std::string& url, const std::string& folder, bool overwrite) override;
    int TranslateIndex(int index) override;
    FileTree* OpenPatchesTree() override;
    // The text after the name's last ".", lower-cased (the whole name when it has no "." or
    // ends in one), among the accepted extensions.
    bool IsKnownFileType(const std::string& fileName) override;
    bool IsGridLoopFree() override;

    int GetHostIndex() override;
    ProductInfo* GetProductInfo() override;
    bool GetAudioSettings(int* sampleRate, int* blockSize, int* hostBlockSize, int* bufferedSamples) override;
    // A copy of the player's loads taken at the call.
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
    // The bytes read as ISO 8859-1; a null text changes nothing.
    void SetStatusText(const char* text) override;
    bool TakeStatusText(juce::String& out) override;
    // Types 0 to 5, 8 and 9 queue their command; other types do nothing.
    void RunCommand(int value, int type, const std::string& text) override;
    // Reads the patch path under a try-lock of the player lock when the timer carries it out.
    void ReloadCurrentPatch() override;
    // Queued with the position; the command finds the node when it runs.
    void LoadPluginAt(ChainPosition position, int type, const std::string& name) override;
    void MovePluginTo(int moduleId, ChainPosition position, int type) override;

    void SetHighlightedSlot(int host, int slot) override;
    void HighlightOwnSlot(int slot) override;
    bool GetHighlightedSlot(int* host, int* slot) override;

    int GetBlockIndex() override;
    void SetBlockIndex(int index) override;
    TransportState GetTransport() override;
    void RequestTransport(int code) override;
    void Seek(bool enabled, double seconds) override;

    HostSettings* GetSkin() override;
    const HostSettings* GetSkin() const override;
    void SetDisplayGeometry(int width, int height, float scale) override;
    DisplaySize GetDisplayGeometry(float* scale) override;
    DisplaySize GetDisplaySize() override;

    SpriteEntry MakeDisplaySprite() override;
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
    std::uint32_t GetDrawColour() override;
    void SetDrawColour(std::uint32_t argb) override;
    void SetDrawColourSwapped(std::uint32_t abgr) override;
    void AddRectangle(float x, float y, float w, float h) override;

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
    bool HasRawVoices() override;
    void ResetRawVoices(int unused) override;
    void FeedRawVoice(int voice, bool unused, bool start, float frequency, float amplitude, float unusedValue) override;
    void RenderRawVoices(RawVoiceBlock* block, void* unusedA, void* unusedB) override;

    // The lower-cased extensions that the importer scripts of a folder add: for each file
    // "Import.<ext>.lua" of the folder itself (not below it), <ext>, the text between
    // "Import." and the last ".lua". In file-name order.
    static std::vector<std::string> ImporterExtensions(const std::string& folder);

    // Message thread (the interface timer): carries out the recorded requests in order. A
    // reload waits while the player lock is held (a load writes the patch path under it) and
    // holds back the requests after it until the next call.
    void RunAudioThreadRequests();

    InterfaceServices* owner;
    HostSettings skin;
    std::atomic<bool> loggingEnabled{false};
    LogQueue logQueue;
    SpriteEntry inputRecord;
    std::int32_t inputTag = 0;
    ProductInfo product;
    AudioThreadRequests audioRequests;
    std::vector<std::string> acceptedExtensions;
    // Opens URLs; tests replace it.
    bool (*urlOpener)(const std::string& url);

private:
    TidewellPlayer* Player() const;
    void Queue(CommandRequest request);

    // A reload request taken from audioRequests that waits for the player lock.
    bool reloadWaiting = false;
    SpinLock messageLock;
    std::string message;
    SpinLock statusLock;
    juce::String statusText;
    float status[100] = {};
    std::vector<SpriteEntry> noSprites;
    std::vector<ControlRegion> noRegions;
};

} // namespace ambrin
