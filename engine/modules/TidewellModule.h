#pragma once

#include "engine/api/ModuleAPI.h"
#include "engine/grid/ParameterSlot.h"
#include "engine/modules/OrvalisModule.h"
#include "ui/core/KeyPress.h"
#include "ui/core/PanelStyle.h"
#include "ui/core/ScrollState.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace ambrin {

class FileTree;
class RenderLoop;
class SecretTexture;
struct EngineParameters;
struct InputSnapshot;
struct LoadData;
struct NotationNode;
struct SignalValue;
struct StateTextOutput;
struct TidewellFrame;

// The base of every module: the logic of one patch entry. A module reads its parameters from
// its row of the patch grid (the audio copy on the audio thread) and writes them into the
// edit copy from the user interface, turns a note frame and audio into a new note frame,
// saves and loads its state, and draws its panel into textures of its module API. It never
// runs by itself: a ModuleHostProcessor wraps it and forwards the processor operations.
//
// The operations are virtual and kept in a fixed order (module libraries derive from this
// class): never reorder them, and add new operations only at the end. Texts are UTF-8; the
// contract needs no framework headers.
//
// Threads: ProcessFrame, ProcessAudio and ObserveFrame run on the audio thread; drawing and
// input on the user-interface thread under the wrapper's lock, which ObserveFrame only
// try-locks, so panel code and ObserveFrame never overlap.
class ORVALIS_VISIBLE TidewellModule : public OrvalisModule
{
public:
    static constexpr int kRowSlots = 100;
    static constexpr int kDrawnSlots = 24;

    // A selector of one of a few named values, drawn on a panel as a slot-machine wheel and
    // opened into a full list (SlotMachineSelectorView). Usually a member of its module.
    class ORVALIS_VISIBLE SlotMachineSelector
    {
    public:
        // visibleItems: the rows the wheel shows.
        explicit SlotMachineSelector(TidewellModule* owner, int visibleItems = 3) noexcept;

        // Clears the texture and draws the wheel's background.
        virtual void DrawWheel(SecretTexture* texture, const HostSettings* style);
        // The name of item row in its row of the wheel at the scroll offset; the centre row at
        // the full text level, the others dimmed.
        virtual void DrawWheelItem(int row, SecretTexture* texture, float offset, const HostSettings* style);
        // 1 when the mouse lies inside the rectangle (left and top edges included), else 0.
        virtual float GetHoverLevel(const SpriteEntry& rectangle, const InputSnapshot& mouse);
        virtual ~SlotMachineSelector() = default;
        virtual int GetItemCount() = 0;
        virtual std::string GetItemName(int index) = 0;
        // The click hook: non-zero when the selector took a click on its wheel itself.
        virtual int ReservedSelectorQuery() { return 0; }
        virtual void Select(int index) = 0;
        virtual int GetCurrent() = 0;

        // The wheel is laid out (DrawSelectorWheel). The list view clears it after a choice,
        // so the wheel lays itself out on the selector's current item again.
        bool open = false;
        // Wheel state, owned by the wheel drawing and scrolling (Widgets.h).
        ScrollState wheel;
        std::int32_t visibleItems;
        std::int32_t cachedIndex = -1;
        TidewellModule* owner; // not owned
    };

    // A selector drawn for dark panels: the other rows only a little dimmer than the centre.
    class ORVALIS_VISIBLE DarkSlotMachineSelector : public SlotMachineSelector
    {
    public:
        using SlotMachineSelector::SlotMachineSelector;

        void DrawWheelItem(int row, SecretTexture* texture, float offset, const HostSettings* style) override;
    };

    // Binds the module to its rows of the grid (host index from the API) and takes its 26
    // textures: the name plate, the body, then one per drawn slot. Reads no state.
    TidewellModule(ModuleAPI& api, int kind);
    virtual ~TidewellModule();
    TidewellModule(const TidewellModule&) = delete;
    TidewellModule& operator=(const TidewellModule&) = delete;

    virtual void DrawNamePlate(const std::string& title);
    // True makes the wrapper's Paint skip the whole panel.
    virtual bool SkipsPainting(const SpriteEntry& area, InputSnapshot& mouse, const KeyPressList& context);
    // The panel's sprites: name plate and body, and for panel kinds 2 and 3 slot 7's toggle.
    virtual void DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input);
    virtual void RenderPanel(const SpriteEntry& area, InputSnapshot& mouse, const KeyPressList& context,
                             RenderLoop* input);
    // Called after ProcessAudio with its result, when the wrapper's lock was free.
    virtual void ObserveFrame(TidewellFrame* frame);
    // Writes the state text; files stored beside the patch go into tree (may be null, and a
    // module that stores files then writes nothing and answers false).
    virtual bool SaveState(StateTextOutput& output, FileTree* tree);
    virtual bool LoadState(const LoadData& data);
    virtual bool LoadBinaryState(const void* data, int size);
    // An error text; empty when the resource was taken.
    virtual std::string LoadResource(const std::string& path);
    virtual bool IsBypassed();
    // code: what an owner hands to the modules it embeds (the input modules pass their
    // tracker's edition code); the processor passes 0.
    virtual void Prepare(int code, int sampleRate, int blockLength);
    virtual int HandleRequest(int code, int value, void* data);
    virtual bool UsesEngineParameters();
    virtual bool FillEngineParameters(EngineParameters& parameters);
    virtual TidewellFrame* ProcessFrame(TidewellFrame* frame);
    virtual TidewellFrame* ProcessAudio(SignalValue* value, TidewellFrame* frame);
    // Runs the samples through ProcessAudio in whole blocks of 256 (a remainder stays as it
    // is). Null when no block ran; otherwise the last result, which may be the working frame
    // kept by the module until the next call.
    virtual TidewellFrame* ProcessBuffer(float* samples, int length);
    virtual void Invalidate();
    virtual int ReservedModuleQuery();
    // True when slots may have changed.
    virtual bool HandleInput(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input);
    // Whether edit-row slot index differs from the copy last drawn.
    virtual bool SlotChanged(int index);
    virtual void DrawSlotText(int index, SecretTexture* texture, bool highlighted, const std::string& label);
    virtual void DrawSlot(int index, SecretTexture* texture, bool highlighted);
    virtual const HostSettings* GetSkin();
    virtual PanelStyle GetPanelStyle();
    virtual bool ReservedModuleToggle(bool b);
    // Sets the slot's type and its value, clamped to 0..1, in the type's value field.
    virtual void SetSlotValue(int index, int type, float value);

    // The slot's state entry under name: its value, or the cable block when it is a cable.
    bool SaveSlotState(StateTextOutput& output, std::string_view name, int slot);
    // Sets edit-row slot from a parsed entry: a number (into defaultCell's value field) or a
    // cable into this slot. True when the entry was understood.
    bool LoadSlotState(const NotationNode* entry, int slot, ParameterSlot defaultCell);

    ModuleAPI& api;                    // owned by the wrapper
    std::int32_t kind;                 // category code, the wrapper's GetModuleKind
    ParameterSlot* editRow;            // 100 cells of the edit copy, or null
    ParameterSlot slotCopy[kRowSlots]; // the row as last drawn
    ParameterSlot* audioRow;           // 100 cells of the audio copy, or null
    SecretTexture* slotTextures[kDrawnSlots];
    SecretTexture* namePlateTexture;
    SecretTexture* bodyTexture;
    void* spare = nullptr;
    float bypassLevel = 0.0f; // panel kind 3: whether slot 7 is on

private:
    // The skin record, or the defaults when the API has none.
    const HostSettings& Skin();
    // Value of edit-row slot index at the published beat clock.
    float SlotValue(int index) const noexcept;
    // Logs integer fields of a cable entry that lie outside 32 bits (they read as absent).
    void LogOutOfRangeIntegers(const NotationNode* holder);

    std::unique_ptr<TidewellFrame> bufferFrame; // ProcessBuffer's working frame
};

} // namespace ambrin
