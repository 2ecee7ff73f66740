#pragma once

#include "engine/core/LockFreeRing.h"
#include "engine/grid/ParameterSlot.h"
#include "engine/modules/ModuleHostProcessor.h"
#include "engine/modules/TidewellModule.h"
#include "modules/control/ControllerRing.h"
#include "platform/MidiInputSystem.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ambrin {

class TidewellEngine;
struct LoadData;
struct TransportState;

// What the MIDI control module needs of the world around it: the system's MIDI inputs, the
// writer of preference files below the user data folder (an error text, empty on success; CR
// LF line ends) and a wall clock in milliseconds (null: the system's).
struct MIDIControlServices
{
    MidiInputSystem* inputs = nullptr; // null: no controllers at all
    std::function<std::string(const std::string& name, const std::string& text)> writeUserTextFile;
    std::function<std::int64_t()> clock;
};

// Outside MIDI controllers in the patch. The chosen input (or every input) sends control
// changes through a ring to the audio thread, where every controller number keeps a short
// history of its value and a latched copy that flips on each press. The ten slots are
// modulation sources that follow a controller plain, inverted or latched; two further
// controllers step to the previous and the next patch, repeating about once a second while
// held. The device and the patch-stepping controllers are preferences
// ("Preferences/midicontrol.txt"); the slots' assignment belongs to the patch.
//
// Threads: the inputs' callbacks on their MIDI thread (the ring's only producer); Process,
// ProcessAudio and ObserveFrame on the audio thread; the panel and the selectors on the
// user-interface thread under the processor's lock; device-list changes on the message
// thread. The device names, the open inputs and the selected name are guarded by their own
// lock, never taken on the audio thread.
class MIDIControlModule : public TidewellModule, public juce::MidiInputCallback
{
public:
    static constexpr int kSlots = 10;
    static constexpr int kControllers = 128;
    static constexpr int kHistory = 64;
    static constexpr int kDefaultPreviousController = 14;
    static constexpr int kDefaultNextController = 15;
    static constexpr int kControlKind = 2;
    static constexpr const char* kNoController = "No MIDI Controller";
    static constexpr const char* kAnyController = "Any MIDI Controller";
    static constexpr const char* kPreferenceFile = "Preferences/midicontrol.txt";

    // The last kHistory values of one controller, oldest first; the newest is what slots
    // following it read (the level of the modulation source).
    struct ControllerHistory : ModulationSource
    {
        float values[kHistory] = {};

        float Newest() const noexcept { return values[kHistory - 1]; }
        float Before() const noexcept { return values[kHistory - 2]; }
        void Push(float v) noexcept;
        void SetNewest(float v) noexcept;
        // Every value holds the newest one's bits: pushing it again changes nothing.
        bool Level() const noexcept { return level == kHistory; }

    private:
        // How many of the newest values hold the newest one's bits: a controller at rest
        // (nearly all of them, nearly always) shifts nothing once its history is level.
        int level = kHistory;
    };

    struct PatchStepEvent
    {
        std::int32_t direction = 0; // -1 previous, +1 next, 0 release
        std::int64_t time = 0;      // wall-clock milliseconds
    };

    struct SlotLearnRecord
    {
        std::int32_t slot = 0;
        ParameterSlot cell;
    };

    // The audio side: controller histories, the learning of controllers and patch stepping.
    class Processor
    {
    public:
        // One host block: the frame's controller changes, a requested toggle and the queued
        // messages update the controllers; then learning and stepping. Allocates nothing.
        void Process(const TidewellFrame* frame) noexcept;

        // A type-110 cell following controller n (1..127) in mode 0 plain, 1 inverted or 2
        // latched (other modes read the plain history).
        ParameterSlot SourceCell(int n, int mode) noexcept;

        ParameterSlot* audioRow = nullptr;
        ControllerMessageRing inputQueue;
        std::array<ControllerHistory, kControllers> raw;
        std::array<ControllerHistory, kControllers> latched;
        std::atomic<std::int32_t> previousController{kDefaultPreviousController};
        std::atomic<std::int32_t> nextController{kDefaultNextController};
        std::atomic<std::int32_t> toggleRequest{0};
        std::int64_t previousPressTime = 0;
        std::int64_t nextPressTime = 0;
        LockFreeRing<PatchStepEvent, 10> stepQueue;
        LockFreeRing<SlotLearnRecord, 10> learnQueue;
        std::function<std::int64_t()> clock;
        // Controllers whose plain or latched history is not level: only these and the ones
        // given a value in a block need their histories pushed.
        std::uint64_t moving[2] = {0, 0};

    private:
        void Learn(int controller) noexcept;
        void Step(int controller, int direction, std::int64_t& pressTime) noexcept;
    };

    class DeviceSelector final : public SlotMachineSelector
    {
    public:
        explicit DeviceSelector(MIDIControlModule* module_) noexcept : SlotMachineSelector(module_), module(module_) {}
        // A changed device count lays the wheel out anew.
        float GetHoverLevel(const SpriteEntry& rectangle, const InputSnapshot& mouse) override;
        int GetItemCount() override;
        std::string GetItemName(int index) override;
        void Select(int index) override;
        int GetCurrent() override;

        std::int32_t cachedCount = 0;

    private:
        MIDIControlModule* module;
    };

    // Index 0 the previous-patch controller, 1 the next-patch controller, 2..11 slots 0..9.
    class CCSelector final : public SlotMachineSelector
    {
    public:
        CCSelector() noexcept : SlotMachineSelector(nullptr) {}
        // "LEARN CC", "CC 001" .. "CC 127".
        int GetItemCount() override { return kControllers; }
        std::string GetItemName(int index) override;
        // Asks the panel to open the full list.
        int ReservedSelectorQuery() override;
        void Select(int index) override;
        int GetCurrent() override;

        MIDIControlModule* module = nullptr;
        std::int32_t index = 0;
    };

    // " - ", "INVERT", "LATCH" for slots 0..9 (indices 2..11); indices 0 and 1 do nothing.
    class LatchSelector final : public SlotMachineSelector
    {
    public:
        LatchSelector() noexcept : SlotMachineSelector(nullptr) {}
        int GetItemCount() override { return 3; }
        std::string GetItemName(int index) override;
        void Select(int index) override;
        int GetCurrent() override;

        MIDIControlModule* module = nullptr;
        std::int32_t index = 0;
    };

    MIDIControlModule(ModuleAPI& api, TidewellEngine& engine, const LoadData& state, MIDIControlServices services);
    // Stops the device-list reports and closes every input.
    ~MIDIControlModule() override;

    // "No MIDI Controller", the inputs but the program family's own ports, "Any MIDI
    // Controller".
    void RefreshDeviceList();
    // Closes every input, then opens what the selected name calls for.
    void OpenDevices();
    // Message thread: a changed device list. "Any MIDI Controller" opens new inputs at once.
    void OnDeviceListChanged();
    // The selected device name, and choosing one (then OpenDevices).
    std::string SelectedDevice();
    void SelectDevice(const std::string& name);
    std::vector<std::string> DeviceNames();

    // MIDI input thread. Control and program changes go into the input queue (a full queue
    // loses its oldest); control changes from the "XTONE" foot switch become toggles.
    void handleIncomingMidiMessage(juce::MidiInput* source, const juce::MidiMessage& message) override;
    void ReceiveMessage(bool fromXtone, const juce::MidiMessage& message) noexcept;

    void DrawNamePlate(const std::string& title) override;
    bool SkipsPainting(const SpriteEntry& area, InputSnapshot& mouse, const KeyPressList& keys) override;
    void RenderPanel(const SpriteEntry& area, InputSnapshot& mouse, const KeyPressList& keys,
                     RenderLoop* views) override;
    // Copies learned assignments into the edit row.
    void ObserveFrame(TidewellFrame* frame) override;
    // One "ccN : Modulation" block per controller slot; rewrites the preference file.
    bool SaveState(StateTextOutput& output, FileTree* tree) override;
    bool LoadState(const LoadData& data) override;
    // Process, then the patch steps: a release queues the summed steps as one load command.
    TidewellFrame* ProcessAudio(SignalValue* value, TidewellFrame* frame) override;
    void DrawSlot(int index, SecretTexture* texture, bool highlighted) override;
    PanelStyle GetPanelStyle() override;

    // The text of the preference file, line feeds (the writer makes them CR LF).
    std::string PreferenceText();
    // Reads the preference file; a missing or unreadable one leaves the defaults.
    void ReadPreferences();

    // Whether a device name belongs to the program family's own ports.
    static bool IsFamilyPort(const std::string& name);

    // The edit-row cell of slot i following controller n in mode (see Processor::SourceCell).
    void AssignSlot(int slot, int controller, int mode);

    SecretTexture* backgroundTexture;
    SecretTexture* previousCaption;
    SecretTexture* nextCaption;
    SecretTexture* deviceTexture;
    std::array<SecretTexture*, 12> ccTextures{};
    std::array<SecretTexture*, 12> latchTextures{};
    std::int32_t pendingListSelector = -1;
    std::array<CCSelector, 12> ccSelectors;
    std::array<LatchSelector, 12> latchSelectors;
    TidewellEngine& engine;
    DeviceSelector deviceSelector{this};
    std::unique_ptr<Processor> processor;
    std::int32_t patchStepCount = 0;

private:
    MIDIControlServices services;
    std::mutex devicesLock; // deviceNames, openInputs, selectedName
    std::string selectedName;
    std::vector<std::string> deviceNames;
    std::vector<std::unique_ptr<MidiInputPort>> openInputs;
    std::unique_ptr<MidiDeviceListWatch> deviceWatch;

    void RefreshDeviceListLocked();
    void OpenDevicesLocked();
};

class MIDIControlProcessor : public ModuleHostProcessor
{
public:
    MIDIControlProcessor(ModuleAPI& api, TidewellEngine& engine, int hostIndex, const LoadData& state,
                         MIDIControlServices services);
};

} // namespace ambrin
