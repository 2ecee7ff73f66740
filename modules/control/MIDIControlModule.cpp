/*
 * Turns control changes from outside MIDI inputs into values that patch slots follow and into
 * steps through patches. Input callbacks queue messages; on the audio thread ProcessAudio runs
 * Process, which pushes new values into the histories, then learns waiting controllers and detects
 * presses, and afterwards drains the step events this produced. Learned slots go through a second
 * queue to ObserveFrame, which writes them into the edit row that the selectors, loading and
 * saving also use. Controller number 0, or a slot cell that is not a Source, means waiting to
 * learn. The device list and open inputs have a lock of their own.
 */
#include "modules/control/MIDIControlModule.h"

#include "engine/core/LoadData.h"
#include "engine/core/NoteFrame.h"
#include "engine/core/StateTextOutput.h"
#include "engine/modules/ModuleFactory.h"
#include "engine/player/TidewellEngine.h"
#include "formats/ByteBuffer.h"
#include "formats/Notation.h"
#include "formats/NotationValues.h"
#include "formats/ResourceLoader.h"
#include "platform/UserDataFolder.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace ambrin {

namespace {

constexpr int kPatchLoadCommand = 3;
constexpr int kXtoneController = 7; // passes unchanged
constexpr std::int64_t kXtoneDebounceMs = 200;
constexpr std::int64_t kRepeatAfterMs = 1000;
constexpr std::int64_t kRepeatWindowMs = 2000;

// The program family's own ports: never opened as controllers.
constexpr std::string_view kFamilyNames[] = {"Virelo", "Dunmere", "Sorrel", "Ambrin", "Halvard"};
// A chosen device is refused when its name holds one of these anywhere.
constexpr std::string_view kRefusedNameParts[] = {"Virelo", "Dunmere", "Sorrel"};

// The "XTONE" foot switch sends momentary presses; its controllers become toggles. One table
// for the whole program, written only by the MIDI input threads.
struct XtoneToggles
{
    // Indexed by controller number alone, not by channel or device: two switches sending the same
    // number flip one shared state.
    std::atomic<bool> on[MIDIControlModule::kControllers] = {};
    // The time of the last flip of any controller, so one debounce period covers the whole table.
    std::atomic<std::int64_t> stamp{0};
};
XtoneToggles g_xtone;

// Folds ASCII letters only, whatever the locale; the bytes of other characters in a device name
// must match exactly.
char Lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) noexcept
{
    // Without this check the loop below would read past the end of a text shorter than the prefix.
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (Lower(text[i]) != Lower(prefix[i]))
            return false;
    return true;
}

bool ContainsIgnoringCase(std::string_view text, std::string_view part) noexcept
{
    // The bound is written as a sum because text.size() - part.size() would wrap around to a huge
    // number when the part is longer than the text.
    for (std::size_t i = 0; i + part.size() <= text.size(); ++i)
        if (StartsWithIgnoringCase(text.substr(i), part))
            return true;
    return false;
}

std::int64_t WallClockMilliseconds()
{
    using namespace std::chrono;
    // The system clock can be set forwards or backwards while running, which is why Step accepts
    // only a bounded span between two readings.
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// The same-thread rings keep their newest entries: a full ring gives up its oldest.
template <class Ring, class T>
void PushKeepingNewest(Ring& ring, const T& item) noexcept
{
    // The pop below takes an entry from the consumer's end, so this may be used only where one
    // thread both fills and drains the ring. The step and learn queues qualify, since both ends
    // run on the audio thread; the input queue, filled by the MIDI thread, does not.
    if (ring.Push(item))
        return;
    T oldest;
    if (ring.Pop(oldest))
        ring.Push(item);
}

// Controller 0 is left out because the number 0 stands for "waiting to learn" in the
// patch-stepping controllers and the selectors.
bool ValidController(int n) noexcept { return n >= 1 && n < MIDIControlModule::kControllers; }

} // namespace

void MIDIControlModule::ControllerHistory::Push(float v) noexcept
{
    // Bits are compared rather than values: a NaN, which never equals itself, can still become
    // level, and 0.0 and -0.0 count as different.
    const bool same = std::bit_cast<std::uint32_t>(v) == std::bit_cast<std::uint32_t>(Newest());
    if (same && level == kHistory)
        return; // shifting a level history in its own value changes nothing
    std::memmove(values, values + 1, sizeof(float) * (kHistory - 1));
    values[kHistory - 1] = v;
    outputLevel.store(v, std::memory_order_relaxed);
    // A change restarts the run at 1, so 63 further pushes of the same value make the history
    // level at 64. The early return above keeps the count from passing kHistory.
    level = same ? level + 1 : 1;
}

void MIDIControlModule::ControllerHistory::SetNewest(float v) noexcept
{
    // Replaces the newest value without shifting, so Before still gives the value of the previous
    // push. A changed value is a run of one, whatever the older entries hold.
    if (std::bit_cast<std::uint32_t>(v) != std::bit_cast<std::uint32_t>(Newest()))
        level = 1;
    values[kHistory - 1] = v;
    outputLevel.store(v, std::memory_order_relaxed);
}

ParameterSlot MIDIControlModule::Processor::SourceCell(int n, int mode) noexcept
{
    // The clamp keeps the index inside the arrays for any n, while the cell below records n as it
    // was given.
    const int k = std::clamp(n, 0, kControllers - 1);
    ParameterSlot cell;
    cell.type = SlotType::Source;
    // Modes 0 and 1 point at the same plain history; the inversion is not done here but left to
    // whoever reads sourceMode. Only mode 2 gets a different source.
    cell.sourceObject = mode == 2 ? static_cast<ModulationSource*>(&latched[k]) : &raw[k];
    cell.sourceNumber = n;
    cell.sourceMode = mode;
    cell.spareWord = 0;
    return cell;
}

void MIDIControlModule::Processor::Process(const TidewellFrame* frame) noexcept
{
    float values[kControllers];
    for (int c = 0; c < kControllers; ++c)
        values[c] = raw[c].Newest();
    int touched = 0;
    // Starts from the histories still moving, because a changed value must be pushed again in the
    // next block even without a new message. Otherwise Newest and Before would go on differing,
    // and the same press would be detected in every block.
    std::uint64_t given[2] = {moving[0], moving[1]}; // the controllers to push this block
    const auto give = [&](int c, float v) {
        values[c] = v;
        given[c / 64] |= std::uint64_t(1) << (c % 64);
        touched = c;
    };

    if (frame != nullptr)
        for (const ControllerChange& change : frame->controllerChanges)
            if (ValidController(change.controller))
                give(change.controller, std::clamp(static_cast<float>(change.value) / 127.0f, 0.0f, 1.0f));

    // The exchange takes a request exactly once; 0 means none. The toggle works on values[], so it
    // flips what this block's frame changes have already set, and a queued message below can still
    // override it.
    const int toggle = toggleRequest.exchange(0);
    if (toggle >= 1 && toggle <= 9)
        give(toggle, values[toggle] > 0.5f ? 0.0f : 1.0f);

    ControllerMessage message;
    // Several messages for one controller make a single push per block, holding the last value.
    // Data 64 gives 64 / 127 = 0.504 and counts as pressed against the 0.5 threshold; 63 gives
    // 0.496 and does not.
    while (inputQueue.Pop(message))
        if (message.IsControlChange() && ValidController(message.data1))
            give(message.data1, std::min(static_cast<float>(message.data2) / 127.0f, 1.0f));

    // A controller left out has level histories and its newest value again: its pushes would
    // change nothing, and a level history has no rising edge.
    for (int word = 0; word < 2; ++word)
        for (std::uint64_t bits = given[word]; bits != 0; bits &= bits - 1)
        {
            // The number is rebuilt from word and bit: bit 0 of word 1 is controller 64. The
            // loop's step clears the lowest set bit of its own copy, so changing moving[word]
            // inside the loop is harmless.
            const int c = 64 * word + std::countr_zero(bits);
            raw[c].Push(values[c]);
            // The latched copy first repeats its own value to stay in step with the plain history;
            // a press then overwrites just that new entry. The flip therefore falls in the same
            // block as the press, with the old state still in Before.
            latched[c].Push(latched[c].Newest());
            if (raw[c].Newest() > 0.5f && raw[c].Before() <= 0.5f)
                latched[c].SetNewest(latched[c].Newest() >= 0.5f ? 0.0f : 1.0f);
            const std::uint64_t bit = std::uint64_t(1) << (c % 64);
            // The bit is cleared only when both histories are level. After a last change that
            // takes 63 more blocks, and from then on the controller costs nothing until it is
            // given a value again.
            moving[word] = raw[c].Level() && latched[c].Level() ? moving[word] & ~bit : moving[word] | bit;
        }

    // Only the controller given a value last in this block is learned. Learning comes before
    // stepping, so the calls below already use a controller learned here.
    if (touched > 0)
        Learn(touched);
    Step(previousController.load(), -1, previousPressTime);
    Step(nextController.load(), +1, nextPressTime);
}

void MIDIControlModule::Processor::Learn(int controller) noexcept
{
    // One touch fills one waiting place: first the next-patch controller, then the previous-patch
    // one, then the lowest free slot.
    if (nextController.load() == 0)
    {
        nextController.store(controller);
        return;
    }
    if (previousController.load() == 0)
    {
        previousController.store(controller);
        return;
    }
    if (audioRow == nullptr)
        return;
    for (int slot = 0; slot < kSlots; ++slot)
        if (audioRow[slot].type != SlotType::Source)
        {
            // The audio thread does not write the slot into its own row; the cell is queued for
            // the edit row. Until that reaches audioRow the slot still looks free, so a further
            // touch queues another record for the same slot and the later one wins.
            SlotLearnRecord record;
            record.slot = slot;
            record.cell = SourceCell(controller, 0);
            PushKeepingNewest(learnQueue, record);
            return;
        }
}

void MIDIControlModule::Processor::Step(int controller, int direction, std::int64_t& pressTime) noexcept
{
    // Controller 0, still waiting to learn, passes this check but does nothing: Process never
    // gives it a value, so its history stays at zero and shows no edge.
    if (controller < 0 || controller >= kControllers)
        return;
    const bool on = raw[controller].Newest() > 0.5f;
    const bool wasOn = raw[controller].Before() > 0.5f;
    if (on && !wasOn)
    {
        const std::int64_t now = clock();
        PushKeepingNewest(stepQueue, PatchStepEvent{direction, now});
        pressTime = now;
    }
    else if (!on && wasOn)
    {
        // A release is reported with direction 0, whichever way the controller steps; it is what
        // makes ProcessAudio send the steps summed so far.
        PushKeepingNewest(stepQueue, PatchStepEvent{0, clock()});
        pressTime = 0;
    }
    else if (on)
    {
        // Held: about one repeat a second. A press time of 0 (learned while held) never
        // repeats, so the clock need not be read.
        if (pressTime == 0)
            return;
        const std::int64_t now = clock();
        // The repeat counts from the last step, not from the first press. Pressed at 5000, a block
        // at 6005 finds 1005 ms, steps and moves the press time to 6005, so the next repeat comes
        // after 7005. A clock set back gives a negative span, and one that jumps two seconds or
        // more falls outside the window; neither makes a step.
        const std::int64_t held = now - pressTime;
        if (held > kRepeatAfterMs && held < kRepeatWindowMs)
        {
            PushKeepingNewest(stepQueue, PatchStepEvent{direction, now});
            pressTime = now;
        }
    }
    else
        pressTime = 0;
}

float MIDIControlModule::DeviceSelector::GetHoverLevel(const SpriteEntry& rectangle, const InputSnapshot& mouse)
{
    const int count = GetItemCount();
    if (count != cachedCount)
    {
        // An open wheel was laid out for the old number of entries, so it is closed before the
        // base class works with the new count.
        cachedCount = count;
        open = false;
    }
    return SlotMachineSelector::GetHoverLevel(rectangle, mouse);
}

int MIDIControlModule::DeviceSelector::GetItemCount() { return static_cast<int>(module->DeviceNames().size()); }

std::string MIDIControlModule::DeviceSelector::GetItemName(int index)
{
    // One copy serves both the range check and the read. Asking twice could straddle a device-list
    // change on another thread and leave the index out of range.
    const auto names = module->DeviceNames();
    return index >= 0 && index < static_cast<int>(names.size()) ? names[static_cast<std::size_t>(index)]
                                                                : std::string();
}

void MIDIControlModule::DeviceSelector::Select(int index)
{
    // DeviceNames has released devicesLock by the time it returns, which matters because
    // SelectDevice takes the same lock and a std::mutex cannot be locked twice by one thread.
    const auto names = module->DeviceNames();
    if (index >= 0 && index < static_cast<int>(names.size()))
        module->SelectDevice(names[static_cast<std::size_t>(index)]);
}

int MIDIControlModule::DeviceSelector::GetCurrent()
{
    const auto names = module->DeviceNames();
    const auto found = std::find(names.begin(), names.end(), module->SelectedDevice());
    // A selected device that is not in the list shows as entry 0, but the selected name itself is
    // kept.
    return found == names.end() ? 0 : static_cast<int>(found - names.begin());
}

std::string MIDIControlModule::CCSelector::GetItemName(int k)
{
    if (k == 0)
        return "LEARN CC";
    if (!ValidController(k))
        return {};
    char text[8];
    std::snprintf(text, sizeof text, "CC %03d", k);
    return text;
}

int MIDIControlModule::CCSelector::ReservedSelectorQuery()
{
    module->pendingListSelector = index;
    return 1;
}

void MIDIControlModule::CCSelector::Select(int k)
{
    Processor& p = *module->processor;
    // Choosing entry 0 stores 0 here, which makes Learn take the next controller touched.
    if (index == 0 || index == 1)
    {
        (index == 0 ? p.previousController : p.nextController).store(std::clamp(k, 0, kControllers - 1));
        return;
    }
    ParameterSlot* row = module->editRow;
    const int slot = index - 2;
    if (row == nullptr || slot < 0 || slot >= kSlots)
        return;
    if (!ValidController(k))
    {
        row[slot] = ParameterSlot{}; // waits to learn
        return;
    }
    // A slot keeps its inverted or latched mode when only its controller changes. A cell that is
    // no Source, or has a mode outside 0 to 2, starts as plain.
    int mode = 0;
    if (row[slot].type == SlotType::Source && row[slot].sourceMode >= 0 && row[slot].sourceMode <= 2)
        mode = row[slot].sourceMode;
    module->AssignSlot(slot, k, mode);
}

int MIDIControlModule::CCSelector::GetCurrent()
{
    const Processor& p = *module->processor;
    if (index == 0)
        return p.previousController.load();
    if (index == 1)
        return p.nextController.load();
    const ParameterSlot* row = module->editRow;
    const int slot = index - 2;
    if (row == nullptr || slot < 0 || slot >= kSlots || row[slot].type != SlotType::Source)
        return 0;
    return row[slot].sourceNumber;
}

std::string MIDIControlModule::LatchSelector::GetItemName(int k)
{
    switch (k)
    {
    case 0: return " - ";
    case 1: return "INVERT";
    case 2: return "LATCH";
    default: return {};
    }
}

void MIDIControlModule::LatchSelector::Select(int k)
{
    const ParameterSlot* row = module->editRow;
    const int slot = index - 2;
    // Selectors 0 and 1 give slots -2 and -1 and stop here. A slot still waiting to learn has no
    // controller to attach a mode to, so the choice is ignored.
    if (row == nullptr || slot < 0 || slot >= kSlots || row[slot].type != SlotType::Source || k < 0 || k > 2)
        return;
    module->AssignSlot(slot, row[slot].sourceNumber, k);
}

int MIDIControlModule::LatchSelector::GetCurrent()
{
    const ParameterSlot* row = module->editRow;
    const int slot = index - 2;
    if (row == nullptr || slot < 0 || slot >= kSlots || row[slot].type != SlotType::Source)
        return 0;
    return row[slot].sourceMode;
}

MIDIControlModule::MIDIControlModule(ModuleAPI& api_, TidewellEngine& engine_, const LoadData& state,
                                     MIDIControlServices services_)
    : TidewellModule(api_, 2), backgroundTexture(api_.NewTexture(SecretTexture::kDrawnTexture)),
      previousCaption(api_.NewTexture(SecretTexture::kDrawnTexture)),
      nextCaption(api_.NewTexture(SecretTexture::kDrawnTexture)),
      deviceTexture(api_.NewTexture(SecretTexture::kDrawnTexture)), engine(engine_),
      processor(std::make_unique<Processor>()), services(std::move(services_))
{
    // The selectors live in arrays and are built without arguments, so their owner, module and
    // index are filled in here, before anything can call them.
    for (int i = 0; i < 12; ++i)
    {
        ccTextures[static_cast<std::size_t>(i)] = api.NewTexture(SecretTexture::kDrawnTexture);
        latchTextures[static_cast<std::size_t>(i)] = api.NewTexture(SecretTexture::kDrawnTexture);
        for (SlotMachineSelector* s : {static_cast<SlotMachineSelector*>(&ccSelectors[static_cast<std::size_t>(i)]),
                                       static_cast<SlotMachineSelector*>(&latchSelectors[static_cast<std::size_t>(i)])})
            s->owner = this;
        ccSelectors[static_cast<std::size_t>(i)].module = this;
        ccSelectors[static_cast<std::size_t>(i)].index = i;
        latchSelectors[static_cast<std::size_t>(i)].module = this;
        latchSelectors[static_cast<std::size_t>(i)].index = i;
    }
    // The row and the clock must be set before ReadPreferences, which may open an input; from then
    // on the MIDI thread can call ReceiveMessage, which reads the clock.
    processor->audioRow = audioRow;
    processor->clock = services.clock ? services.clock : std::function<std::int64_t()>(WallClockMilliseconds);

    for (int slot = 0; slot < kSlots; ++slot)
    {
        // Slots 1 to 9 start on the controller of their own number. Slot 0 cannot, as controller 0
        // is not valid, and starts on 64.
        AssignSlot(slot, slot == 0 ? 64 : slot, 0);
        api.SetSlotControlKind(0, slot, kControlKind);
    }

    RefreshDeviceList();
    if (services.inputs != nullptr)
        deviceWatch = services.inputs->WatchDeviceList([this] { OnDeviceListChanged(); });
    ReadPreferences();
    // Comes after the defaults above, so that what the patch holds replaces them.
    LoadModuleState(*this, state);
}

MIDIControlModule::~MIDIControlModule()
{
    // The watch ends first: a report arriving after the inputs are closed could open them again
    // while "Any MIDI Controller" is selected.
    deviceWatch.reset();
    {
        std::lock_guard<std::mutex> hold(devicesLock);
        for (auto& input : openInputs)
            input->Stop();
        openInputs.clear();
    }
    // Cells that still read this module's histories would point at freed memory once the
    // grid is published again; a module built in its place has written its own already.
    const auto first = reinterpret_cast<std::uintptr_t>(processor.get());
    // The histories are stored inside the Processor object itself, so an address range is enough
    // to tell this module's sources from those of any other.
    const auto end = first + sizeof(Processor);
    if (editRow != nullptr)
        for (int slot = 0; slot < kSlots; ++slot)
        {
            const auto source = reinterpret_cast<std::uintptr_t>(editRow[slot].sourceObject);
            if (editRow[slot].type == SlotType::Source && source >= first && source < end)
                editRow[slot] = ParameterSlot{};
        }
}

void MIDIControlModule::AssignSlot(int slot, int controller, int mode)
{
    if (editRow != nullptr && slot >= 0 && slot < kSlots)
        editRow[slot] = processor->SourceCell(controller, mode);
}

bool MIDIControlModule::IsFamilyPort(const std::string& name)
{
    // Only the start of the name counts: "ambrin out" is a family port, "My Ambrin" is not.
    return std::any_of(std::begin(kFamilyNames), std::end(kFamilyNames),
                       [&](std::string_view family) { return StartsWithIgnoringCase(name, family); });
}

std::vector<std::string> MIDIControlModule::DeviceNames()
{
    std::lock_guard<std::mutex> hold(devicesLock);
    return deviceNames;
}

std::string MIDIControlModule::SelectedDevice()
{
    std::lock_guard<std::mutex> hold(devicesLock);
    return selectedName;
}

void MIDIControlModule::SelectDevice(const std::string& name)
{
    std::lock_guard<std::mutex> hold(devicesLock);
    selectedName = name;
    OpenDevicesLocked();
}

void MIDIControlModule::RefreshDeviceList()
{
    std::lock_guard<std::mutex> hold(devicesLock);
    RefreshDeviceListLocked();
}

void MIDIControlModule::RefreshDeviceListLocked()
{
    // The fixed entries are always present, first and last, so the list has at least two names
    // even without any MIDI inputs.
    std::vector<std::string> names{kNoController};
    if (services.inputs != nullptr)
        for (const MidiInputDeviceInfo& device : services.inputs->AvailableDevices())
            if (!IsFamilyPort(device.name))
                names.push_back(device.name);
    names.emplace_back(kAnyController);
    deviceNames = std::move(names);
}

void MIDIControlModule::OpenDevices()
{
    std::lock_guard<std::mutex> hold(devicesLock);
    OpenDevicesLocked();
}

void MIDIControlModule::OpenDevicesLocked()
{
    // Every input is closed even if it is wanted again, so choosing the same device anew reopens
    // it.
    for (auto& input : openInputs)
        input->Stop();
    openInputs.clear();
    if (services.inputs == nullptr || selectedName == kNoController)
        return;
    const bool any = selectedName == kAnyController;
    for (const MidiInputDeviceInfo& device : services.inputs->AvailableDevices())
    {
        // The preference file stores the name as QuotableText renders it, so a name read back may
        // differ from the system's spelling; either form matches. The loop does not stop at a
        // match: two devices of the same name are both opened.
        const bool wanted =
            any ? !IsFamilyPort(device.name)
                : (device.name == selectedName || QuotableText(device.name) == selectedName) &&
                      std::none_of(std::begin(kRefusedNameParts), std::end(kRefusedNameParts),
                                   [&](std::string_view part) { return ContainsIgnoringCase(device.name, part); });
        if (!wanted)
            continue;
        std::unique_ptr<MidiInputPort> input = services.inputs->Open(device.identifier, *this);
        if (input == nullptr)
            continue;
        // A port without a name is dropped before it is started, so it never delivers a message.
        const std::string name = input->GetName();
        if (name.empty())
            continue;
        api.LogString("Opening MIDI controller: " + name, true);
        input->Start();
        openInputs.push_back(std::move(input));
    }
}

void MIDIControlModule::OnDeviceListChanged()
{
    std::lock_guard<std::mutex> hold(devicesLock);
    // With one named device selected, a report renews only the list; the open inputs stay as they
    // are.
    if (selectedName == kAnyController)
        OpenDevicesLocked();
    RefreshDeviceListLocked();
}

void MIDIControlModule::handleIncomingMidiMessage(juce::MidiInput* source, const juce::MidiMessage& message)
{
    ReceiveMessage(source != nullptr && source->getName() == "XTONE", message);
}

void MIDIControlModule::ReceiveMessage(bool fromXtone, const juce::MidiMessage& message) noexcept
{
    const std::uint8_t* data = message.getRawData();
    const int size = message.getRawDataSize();
    // Messages of a single byte carry no controller or program number. Two-byte ones are accepted,
    // with the third byte taken as 0.
    if (data == nullptr || size < 2)
        return;
    ControllerMessage m{data[0], data[1], size > 2 ? data[2] : std::uint8_t{0}, 0};
    if (!m.IsControlChange() && !m.IsProgramChange())
        return;
    if (m.IsControlChange() && fromXtone && m.data1 != kXtoneController)
    {
        const int n = m.data1 & 0x7F;
        const std::int64_t now = processor->clock();
        // Flipped on at 1000 ms, a message at 1150 leaves the toggle alone and merely sends 127
        // again; one at 1201 or later flips it. The incoming data value is not looked at.
        if (now - g_xtone.stamp.load() > kXtoneDebounceMs)
        {
            g_xtone.stamp.store(now);
            g_xtone.on[n].store(!g_xtone.on[n].load());
        }
        // The message is rebuilt on its own channel with the toggle's state as its value, so the
        // audio side handles it like any other controller.
        m = {static_cast<std::uint8_t>(0xB0 | (m.status & 0x0F)), static_cast<std::uint8_t>(n),
             static_cast<std::uint8_t>(g_xtone.on[n].load() ? 127 : 0), 0};
    }
    processor->inputQueue.Push(m);
}

TidewellFrame* MIDIControlModule::ProcessAudio(SignalValue*, TidewellFrame* frame)
{
    processor->Process(frame);
    PatchStepEvent event;
    // Steps add up until a release: a press of next and two repeats make 3, and the release sends
    // "+3". Both controllers share the sum, so one step each way cancels to 0 and the release
    // sends nothing.
    while (processor->stepQueue.Pop(event))
    {
        if (event.direction > 0)
            ++patchStepCount;
        else if (event.direction < 0)
            --patchStepCount;
        else if (patchStepCount != 0)
        {
            char text[16]; // short: the command's text stays in its inline storage
            std::snprintf(text, sizeof text, "%+d", patchStepCount);
            api.RunCommand(0, kPatchLoadCommand, text);
            patchStepCount = 0;
        }
        // Publishes the running sum after each event; a release that sent a command leaves 0 here.
        engine.pendingPatchStep.exchange(patchStepCount);
    }
    return frame;
}

void MIDIControlModule::ObserveFrame(TidewellFrame*)
{
    SlotLearnRecord record;
    // Records are taken out even when there is no edit row, so stale assignments do not wait in
    // the queue.
    while (processor->learnQueue.Pop(record))
        if (editRow != nullptr && record.slot >= 0 && record.slot < kSlots)
            editRow[record.slot] = record.cell;
}

bool MIDIControlModule::SaveState(StateTextOutput& output, FileTree*)
{
    if (output.buffer == nullptr)
        return false;
    ByteBuffer& b = *output.buffer;
    if (editRow != nullptr)
        for (int slot = 0; slot < kSlots; ++slot)
        {
            const ParameterSlot& cell = editRow[slot];
            if (cell.type != SlotType::Source)
                continue;
            b.AppendString(("cc" + std::to_string(slot + 1)).c_str());
            b.DropLastByte();
            b.AppendString(" : Modulation");
            b.AppendString("\n");
            b.AppendString("{\n");
            b.AppendIntLine("cc : ", cell.sourceNumber);
            // Plain mode is left unwritten because LoadState reads a missing latch entry as 0.
            if (cell.sourceMode > 0)
                b.AppendIntLine("latch : ", cell.sourceMode);
            b.AppendString("}\n");
        }

    // The preferences go with every save; a failure is shown, the patch is still saved.
    GetUserDataFolder("Preferences");
    // Without a writer the text is not produced at all and the result counts as success.
    const std::string error =
        services.writeUserTextFile ? services.writeUserTextFile(kPreferenceFile, PreferenceText()) : std::string();
    if (!error.empty())
        api.SetMessage(error);
    return true;
}

std::string MIDIControlModule::PreferenceText()
{
    ByteBuffer b;
    const auto line = [&b](const char* text) {
        b.AppendString(text);
        b.DropLastByte();
        b.AppendString("");
        b.AppendString("\n");
    };
    line("midicontrol : MIDI Control");
    line("{");
    const std::string device = SelectedDevice();
    if (!device.empty())
    {
        b.AppendString("device : ");
        b.DropLastByte();
        // Appended piece by piece: g++ 12 warns falsely on a literal + temporary string.
        b.AppendString("\"");
        b.DropLastByte();
        b.AppendString(QuotableText(device).c_str());
        b.DropLastByte();
        b.AppendString("\"");
        b.AppendString("\n");
    }
    // A controller waiting to learn is written as 0. ReadPreferences does not accept 0 as a
    // controller, so the next start has the default, 14 or 15, instead of a learning state.
    b.AppendIntLine("prev patch : ", processor->previousController.load());
    b.AppendIntLine("next patch : ", processor->nextController.load());
    line("}");
    return RenderStateText(b);
}

void MIDIControlModule::ReadPreferences()
{
    ByteBuffer buffer;
    if (!LoadUserResource(kPreferenceFile, buffer).empty())
        return;
    const auto root = ParseNotationText(std::string_view(buffer.data(), static_cast<std::size_t>(buffer.length())));
    if (root == nullptr)
        return;
    for (const auto& entry : root->children)
    {
        if (entry->count() != 1)
            continue;
        const std::string& value = entry->child(0)->text;
        // Text that is not a number becomes 0 and, like any number outside 1 to 127, yields the
        // fallback.
        const auto controller = [&](int fallback) {
            const int n = NotationTextToInt(value).value_or(0);
            return ValidController(n) ? n : fallback;
        };
        // Selecting a device in this chain opens it at once. The size test there keeps a lone
        // quote mark, which is both front and back, from making size() - 2 wrap around.
        if (entry->text == "prev patch")
            processor->previousController.store(controller(kDefaultPreviousController));
        else if (entry->text == "next patch")
            processor->nextController.store(controller(kDefaultNextController));
        else if (entry->text == "device" && value.size() >= 2 && value.front() == '"' && value.back() == '"')
            SelectDevice(value.substr(1, value.size() - 2));
    }
}

bool MIDIControlModule::LoadState(const LoadData& data)
{
    const NotationNode* tree = data.stateTree;
    if (tree == nullptr)
        return false;
    int k = 0;
    for (const auto& entry : tree->children)
    {
        if (entry->typeWord != "Modulation")
            continue;
        if (k >= kSlots)
            break;
        // A block without a cc entry falls back to its own position. For the first block that is
        // 0, which is not valid, so slot 0 keeps the assignment it already had.
        const int cc = ReadIntChild(entry.get(), "cc", k);
        if (ValidController(cc))
        {
            const int latch = ReadIntChild(entry.get(), "latch", 0);
            AssignSlot(k, cc, latch);
        }
        ++k;
    }
    // Loading may change what the wheels show, so none is left open over the old choice.
    deviceSelector.open = false;
    for (auto& s : ccSelectors)
        s.open = false;
    for (auto& s : latchSelectors)
        s.open = false;
    return true;
}

PanelStyle MIDIControlModule::GetPanelStyle()
{
    PanelStyle style;
    style.width = 2.0f;
    style.colour = 0xFF000000;
    return style;
}

MIDIControlProcessor::MIDIControlProcessor(ModuleAPI& parent, TidewellEngine& engine, int hostIndex,
                                           const LoadData& state, MIDIControlServices services)
    : ModuleHostProcessor(&parent, "MIDI Control", "MIDI Control", hostIndex)
{
    // Built in the body because the module needs the base class's own api member, not the parent
    // passed in. The release gives the base's module pointer the object; nothing in this class
    // deletes it.
    module = std::make_unique<MIDIControlModule>(api, engine, state, std::move(services)).release();
}

} // namespace ambrin
