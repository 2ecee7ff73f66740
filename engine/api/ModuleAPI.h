#pragma once

#include "engine/core/TransportState.h"
#include "engine/grid/ModuleTree.h"
#include "engine/grid/PatchGrid.h"
#include "render/SkinRecord.h"
#include "render/SpriteEntry.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace juce {
class String;
}

namespace ambrin {

class FileTree;
class RecursivePriorityMutex;
class SecretTexture;
struct CurrentPatchInfo;
struct ModuleSlotRecord;
struct ModuleTreeNode;
struct ParameterSlot;
struct ProductInfo;
struct StateTextOutput;

// The skin record: the display style every panel and texture maker reads, and the input
// settings kept with it. The main module API owns the one record; module-side APIs hand out
// the main API's.
struct HostSettings
{
    std::uint8_t first = 0;
    std::uint8_t flatStyle = 0;
    std::uint8_t lockedStyle = 0;
    // First level, text level, panel level, bright text level, fifth level.
    float styleLevels[5] = {0.65f, 0.65f, 0.2f, 0.6f, 0.3f};
    std::int32_t styleEnabled = 1; // also the font of knob and selector texts
    std::int32_t lowNote = 40;
    std::int32_t highNote = 103;
    float inputGain = 1.0f;
    float gate = 0.14f;
};

static_assert(offsetof(HostSettings, styleLevels) == 4);
static_assert(offsetof(HostSettings, styleEnabled) == 24);
static_assert(sizeof(HostSettings) == 44);

// The painters' view of a skin: flat flag, bar knobs (the locked desk style), the four upper
// levels and the font.
SkinRecord ToSkinRecord(const HostSettings& skin) noexcept;

// The skin a module's API gives, or the defaults when it gives none.
const HostSettings& SkinOrDefaults(const HostSettings* skin) noexcept;

// The painters' record of the skin a module's API gives, or the painters' own defaults when
// it gives none.
SkinRecord PainterSkin(const HostSettings* skin) noexcept;

// A rectangle of a frame's panel that controls one parameter slot, for the user interface's
// hit tests.
struct ControlRegion
{
    std::int32_t host = 0;
    std::int32_t slot = 0;
    std::int32_t kind = 0;
    SpriteEntry rectangle;
};

// One entry of a plug-in list of the module catalogue.
struct PluginListEntry
{
    std::string displayName;
    std::string fileOrIdentifier;
    std::string manufacturer;
    std::string category;
};

// The render target of the sine-voice bank: count samples (0..256) of both channels.
struct RawVoiceBlock
{
    static constexpr int kMaxSamples = 256;
    std::int32_t count = 0;
    float left[kMaxSamples];
    float right[kMaxSamples];
};

struct DisplaySize
{
    std::int32_t width = 0;
    std::int32_t height = 0;
};

struct NoteRange
{
    std::int32_t low = 0;
    std::int32_t high = 0;
};

// The one interface through which modules and views reach the rest of the system. The main
// implementation (one per program) does the work; each module gets a module-side
// implementation (SecretModuleAPI) that owns the module's drawing state and sine voices and
// passes everything else to the main one. The operations are kept in a fixed order (module
// libraries built outside the program call them through the table of virtual operations):
// never reorder them, and add new operations only at the end.
//
// Texts are 8-bit strings (UTF-8) unless they are framework strings. The interface needs no
// framework headers, so module libraries need not be built against the framework. Host indices are rows of
// the patch grid (0..99; module places 0..35); sprite coordinates are display pixels,
// coordinates inside textures are texture units 0..1.
class ModuleAPI
{
public:
    virtual ~ModuleAPI() = default;

    // Lifetime, messages, product and drawing list.
    virtual void HandleRequest(int code, int value, void* data) = 0;
    // Logs the text (forced) and keeps it as the message for the user.
    virtual void SetMessage(const std::string& text) = 0;
    // The message, which is left empty.
    virtual std::string TakeMessage() = 0;
    // A new module-side API (host index 0) whose parent is the main API; the caller owns it.
    virtual ModuleAPI* CreateChildAPI() = 0;
    virtual std::string GetProductName() = 0;
    virtual bool IsAppSandboxed() = 0;
    virtual std::string LookupText(const std::string& key) = 0;
    // Empties the frame's sprite list and control-region list.
    virtual void ClearSprites() = 0;
    virtual std::vector<SpriteEntry>& GetSprites() = 0;

    // Log. Log and LogString may be called from any thread, the audio thread included.
    virtual void SetLoggingEnabled(bool enabled) = 0;
    virtual bool IsLoggingEnabled() = 0;
    // When force or logging is enabled: the text and a line feed into the log queue.
    virtual void Log(const char* text, bool force) = 0;
    virtual void LogString(const std::string& text, bool force) = 0;
    // Takes one character of the log queue; false when it is empty.
    virtual bool ReadLog(char* out) = 0;
    virtual void SetDrawOption(int option) = 0;
    virtual float GetShare(int index) = 0;

    // URLs, downloads and files.
    virtual void OpenURL(const std::string& url) = 0;
    // Queues a download into a folder of the user data folder; returns at once.
    virtual void Download(const std::string& url, const std::string& folder, bool overwrite) = 0;
    virtual int TranslateIndex(int index) = 0;
    // A new tree on the product's patches folder; the caller owns it.
    virtual FileTree* OpenPatchesTree() = 0;
    virtual bool IsKnownFileType(const std::string& fileName) = 0;
    virtual bool IsGridLoopFree() = 0;

    // Host index, product, audio settings and player status.
    virtual int GetHostIndex() = 0;
    virtual ProductInfo* GetProductInfo() = 0;
    // hostBlockSize and bufferedSamples may be null.
    virtual bool GetAudioSettings(int* sampleRate, int* blockSize, int* hostBlockSize, int* bufferedSamples) = 0;
    // The player's 100 processing loads.
    virtual float* GetPlayerStatus() = 0;
    virtual int GetEngineCounter() = 0;
    virtual CurrentPatchInfo* GetCurrentPatch() = 0;

    // Module places.
    virtual ModuleSlotRecord* FindModuleSlotRecord(int moduleId) = 0;
    virtual ModuleSlotRecord* GetModuleSlotRecord(int index) = 0;
    virtual void ListModuleSlots(std::map<std::uint32_t, ModuleSlotRecord*>& places) = 0;
    virtual bool SaveModuleState(int tableIndex, StateTextOutput& output, FileTree* tree) = 0;

    // Plug-in scan and list.
    virtual bool StartPluginScan() = 0;
    virtual bool NextScanMessage(std::string& message, int* count) = 0;
    virtual bool AbortPluginScan() = 0;
    virtual std::vector<PluginListEntry> ListPlugins(int category) = 0;
    virtual std::vector<ControlRegion>& GetControlRegions() = 0;

    // Player lock, status text and commands (queued to the application interface).
    virtual RecursivePriorityMutex* GetPlayerLock() = 0;
    virtual void SetStatusText(const char* text) = 0;
    virtual bool TakeStatusText(juce::String& out) = 0;
    virtual void RunCommand(int value, int type, const std::string& text) = 0;
    // Queues a load of the current patch (the edition's default when none is loaded). By
    // default a patch command with ReloadPatchName; the main API defers it to the interface
    // timer so that any thread, the audio thread included, may ask.
    virtual void ReloadCurrentPatch();
    // What ReloadCurrentPatch loads, read without a lock: the caller holds the player lock.
    std::string ReloadPatchName();

    // Highlighted slot.
    virtual void SetHighlightedSlot(int host, int slot) = 0;
    virtual void HighlightOwnSlot(int slot) = 0;
    virtual bool GetHighlightedSlot(int* host, int* slot) = 0;

    // Transport.
    virtual int GetBlockIndex() = 0;
    virtual void SetBlockIndex(int index) = 0;
    virtual TransportState GetTransport() = 0;
    // 1 start, 2 or 3 stop.
    virtual void RequestTransport(int code) = 0;
    virtual void Seek(bool enabled, double seconds) = 0;

    // Skin and display geometry. The first GetSkin is the modifiable form, the second the
    // read-only form that modules use.
    virtual HostSettings* GetSkin() = 0;
    virtual const HostSettings* GetSkin() const = 0;
    virtual void SetDisplayGeometry(int width, int height, float scale) = 0;
    virtual DisplaySize GetDisplayGeometry(float* scale) = 0;
    virtual DisplaySize GetDisplaySize() = 0;

    // Sprites and drawing.
    virtual SpriteEntry MakeDisplaySprite() = 0;
    virtual SpriteEntry MakeSprite(float x, float y, float w, float h, float aspect, const SpriteEntry& parent) = 0;
    virtual void AddSprite(const SpriteEntry& sprite) = 0;
    virtual void AddColouredSprite(const SpriteEntry& sprite) = 0;
    virtual void AddTextureSprite(float x, float y, float w, float h, float aspect, const SpriteEntry& parent,
                                  SecretTexture* texture) = 0;
    virtual void AddHighlightedTextureSprite(float x, float y, float w, float h, float aspect, float highlight,
                                             const SpriteEntry& parent, SecretTexture* texture) = 0;
    virtual void AddTextureSpriteIn(float aspect, float highlight, const SpriteEntry& rectangle,
                                    SecretTexture* texture) = 0;
    // The sprite, then a curve entry over count values that must stay valid until the sprite
    // list has been drawn.
    virtual void AddCurve(float thickness, float b, float c, const SpriteEntry& sprite, const float* values,
                          int count) = 0;
    virtual void AddScaledCurve(float thickness, float s, float b, float c, const SpriteEntry& sprite,
                                const float* values, int count) = 0;
    virtual void AddCurveOfKind(float thickness, float b, float c, const SpriteEntry& sprite, const float* values,
                                int count, int flag) = 0;
    virtual std::uint32_t GetDrawColour() = 0;
    virtual void SetDrawColour(std::uint32_t argb) = 0;
    // The colour with red and blue exchanged.
    virtual void SetDrawColourSwapped(std::uint32_t abgr) = 0;
    virtual void AddRectangle(float x, float y, float w, float h) = 0;

    // Textures and control regions.
    virtual SecretTexture* NewTexture(int mode) = 0;
    // One frame of a horizontal film strip of frameCount frames; null when the file cannot
    // be read as PNG or JPEG.
    virtual SecretTexture* LoadImageTexture(const std::string& path, int frame, int frameCount) = 0;
    virtual SecretTexture* NewLabelTexture(const char* text) = 0;
    virtual SecretTexture* NewButtonTexture(const char* text) = 0;
    virtual SecretTexture* NewImageButtonTexture(float x, float y, float w, float h, const char* file) = 0;
    virtual SecretTexture* NewDarkTextButtonTexture(const char* text) = 0;
    virtual SecretTexture* NewLightTextButtonTexture(const char* text) = 0;
    virtual SecretTexture* NewPaintedButtonTexture(const char* text, const HostSettings* skin, int style) = 0;
    virtual void InvalidateTextures() = 0;
    virtual void AddControlRegion(const ControlRegion& region) = 0;
    virtual void RegisterSlotControl(int host, int slot, const SpriteEntry& rectangle) = 0;

    // Input record.
    virtual void SetInputRecord(int tag, const SpriteEntry& record) = 0;
    virtual bool GetInputRecord(int* tag, SpriteEntry* record) = 0;

    // Module table, grid rows and cables. Rows are 100 cells.
    virtual bool IsModuleBypassed(int tableIndex) = 0;
    virtual void SetModuleColour(int host, std::uint32_t argb) = 0;
    virtual ParameterSlot* GetEditRow(int host) = 0;
    virtual ParameterSlot* GetAudioRow(int host) = 0;
    virtual ModuleTreeNode* GetModuleTree() = 0;
    virtual int GetSlotControlKind(int host, int slot) = 0;
    virtual void SetSlotControlKind(int host, int slot, int kind) = 0;
    virtual CableSource FindCableSource(const ParameterSlot* cell) = 0;
    virtual bool IsCableSource(const ParameterSlot* cell) = 0;
    // Replaces a cable by a plain cell of type kind holding its current value.
    virtual void DisconnectSlot(int host, int index, int kind) = 0;
    // A cable from (a, b) into (c, d), or, when c is 32, from (32, d) into (a, b).
    virtual bool ConnectSlot(int a, int b, int c, int d) = 0;
    virtual bool PublishGrid() = 0;

    // Input settings.
    virtual void SetInputGain(float gain) = 0;
    virtual float GetInputGain() = 0;
    virtual void SetGate(float gate) = 0;
    virtual float GetGate() = 0;
    virtual void SetNoteRange(int low, int high) = 0;
    virtual NoteRange GetNoteRange() = 0;

    // Raw voices: per audio block ResetRawVoices, FeedRawVoice per sounding voice, then
    // RenderRawVoices. The unnamed arguments are accepted and not used.
    virtual bool SetRawVoiceRate(int unused, double sampleRate) = 0;
    virtual bool HasRawVoices() = 0;
    virtual void ResetRawVoices(int unused) = 0;
    virtual void FeedRawVoice(int voice, bool unused, bool start, float frequency, float amplitude,
                              float unusedValue) = 0;
    virtual void RenderRawVoices(RawVoiceBlock* block, void* unusedA, void* unusedB) = 0;

    // Module commands for a chain position named by its chain head and an index, which the
    // command finds in the tree when it runs (a patch load meanwhile replaces the nodes, so no
    // node is ever held): LoadPluginAt (type 6) creates the named module there, MovePluginTo
    // (type 7) moves a module there; a move to index -1 removes the module, and a position
    // whose chain is gone by then moves nothing.
    virtual void LoadPluginAt(ChainPosition position, int type, const std::string& name) = 0;
    virtual void MovePluginTo(int moduleId, ChainPosition position, int type) = 0;
};

// The placement rule of sprites: (x, y) are fractions of the parent's rectangle; a size is 0,
// a fraction of the parent's (positive) or pixels (negative); a non-zero aspect then narrows
// or lowers the rectangle to width / height = aspect, centred in the space given. The result
// is kind 0, highlight 0.5, no texture, colour 0.
SpriteEntry PlaceSprite(float x, float y, float w, float h, float aspect, const SpriteEntry& parent) noexcept;

// The aspect step of the placement rule alone; nothing for aspect 0.
void FitSpriteToAspect(SpriteEntry& sprite, float aspect) noexcept;

} // namespace ambrin
