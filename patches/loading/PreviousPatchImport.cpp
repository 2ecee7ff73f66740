// The import of previous-generation patches into the four-chain layout.
#include "patches/loading/InterfacePatches.h"

#include "engine/api/ModuleAPI.h"
#include "engine/core/LoadData.h"
#include "engine/grid/ModuleTree.h"
#include "engine/player/TidewellPlayer.h"
#include "engine/processors/Processor2.h"
#include "patches/loading/PreviousPatchReading.h"
#include "platform/Base64Block.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <utility>

namespace ambrin {

namespace {

// Slot of the first chain's head; a module's child index in that chain is its slot minus this, so
// slot 7 becomes child 2.
constexpr int kFirstChainHead = 5;
// The first chain ends at slot 11; only the guarded steps can pass slot 10.
constexpr int kLastSlotBeforeLimit = 10;

// A mixer level: the products in double precision, the rest in single precision.
float MixerLevel(double gain, double share)
{
    // Negative products count as 0, which keeps the square root defined. A gain of 1 with a share
    // of 0.25 gives 0.7 times 0.5, or 0.35; the cap at 1 takes effect once the product passes
    // about 2.04.
    const auto product = static_cast<float>(std::max(0.0, gain * share));
    return std::min(1.0f, 0.7f * std::sqrt(product));
}

} // namespace

// Creates one module from its name and its Base64 state. The result tells the caller whether the
// slot was filled, and so whether to link it into the tree and move on. An empty name or
// "Keyboard" gives false without adding to errors; a failed creation gives false, appends its
// message and logs it.
bool InterfacePatches::ImportModule(int slot, const std::string& moduleName, const std::string& stateText,
                                    std::string& errors)
{
    if (moduleName.empty() || moduleName == "Keyboard")
        return false;
    juce::MemoryBlock bytes;
    if (stateText.size() >= 3)
        DecodeBase64Block(stateText, bytes);
    // state only points into bytes, so bytes must stay alive and unchanged until CreateModule
    // returns. Without decoded bytes it keeps its defaults, and the module is created without
    // saved state.
    LoadData state;
    if (bytes.getSize() > 0)
    {
        state.rawState = static_cast<const std::uint8_t*>(bytes.getData());
        state.rawStateSize = static_cast<std::int32_t>(bytes.getSize());
    }
    const std::string error = CreateModule(slot, moduleName, state, true);
    if (error.empty())
        return true;
    errors += error + ". ";
    Log(moduleName + " in host " + std::to_string(slot) + ": " + error);
    return false;
}

std::string InterfacePatches::ImportPreviousPatch(const std::string& name, const XmlElementNode* root)
{
    using namespace previous_patch;
    // Held to the end, so other holders of this lock see either the state before the import or the
    // finished patch, not the steps between. The reset comes before the root check, so a missing
    // root still leaves the player reset under the new name.
    const std::lock_guard<RecursivePriorityMutex> hold(player.playerLock);
    ResetPatch(name);
    if (root == nullptr)
        return "Could not parse .opatch file";

    const double instrumentGain = XmlNumber(*root, "instrument-gain");
    const double ampGain = XmlNumber(*root, "amp-gain");
    const double masterMix = XmlNumber(*root, "master-mix");
    const XmlElementNode& settings = *root;
    const auto text = [&settings](const char* key) { return GetChildValueText(settings, key); };
    const auto text64 = [&settings](const char* key) { return GetChildValueText64(settings, key); };

    // The modules every import gets, whatever the settings say. They are created directly, so
    // their failures do not enter the returned text.
    const std::pair<int, const char*> fixedModules[] = {
        {34, "Patch Settings"}, {33, "Keyboard"}, {1, "Virelo 3"}, {5, "Chain"},
        {12, "Chain"},          {19, "Chain"},    {26, "Mixer"},   {27, "Chain"},
    };
    for (const auto& [slot, module] : fixedModules)
        CreateModule(slot, module, {}, false);

    ModuleTreeNode tree;
    tree.SetChild(0, ModuleIdOf(1));
    // Sized before the references below are taken, since a later resize of this vector could leave
    // them dangling. Children 1 to 3 are the chains headed by slots 5, 12 and 19; child 4 is the
    // mixer at 26, with the chain at 27 as its own child 1.
    tree.children.resize(5);
    ModuleTreeNode& first = tree.children[1];
    ModuleTreeNode& second = tree.children[2];
    ModuleTreeNode& master = tree.children[4];
    first.SetChild(0, ModuleIdOf(5));
    second.SetChild(0, ModuleIdOf(12));
    tree.children[3].SetChild(0, ModuleIdOf(19));
    master.SetChild(0, ModuleIdOf(26));
    master.SetChild(1, ModuleIdOf(27));

    PatchGrid& grid = player.grid.EditGrid();
    // The mix splits the two gains between the mixer's first two cells: at 0.25 with both gains 1,
    // the levels are 0.35 and about 0.61.
    grid.cells[26][0].StoreValue(MixerLevel(instrumentGain, masterMix));
    grid.cells[26][1].StoreValue(MixerLevel(ampGain, 1.0 - masterMix));

    CreateModule(6, "Dynamics", {}, false);
    first.SetChild(1, ModuleIdOf(6));

    std::string errors;
    // The next free slot of the first chain, after the head at 5 and "Dynamics" at 6. It moves on
    // only when a module was created, so a skipped or failed one leaves no gap.
    int next = 7;
    const auto place = [&](ModuleTreeNode& chain, int slot, int head) {
        chain.SetChild(slot - head, ModuleIdOf(slot));
    };
    const auto processor = [this](int slot) { return player.processorTable[slot].Get(); };

    if (const int semitones = GetChildValueInt(settings, "pitch-shift"); semitones != 0)
    {
        if (ImportModule(7, "Transpose", {}, errors))
        {
            // Division truncates toward zero, so both parts keep the sign of the shift: -14 gives
            // -1 octave and -2 semitones, stored as 0.25 and about 0.417. A part of 0 maps to the
            // centre, 0.5.
            const int octaves = semitones / 12;
            const int rest = semitones - 12 * octaves;
            if (const auto transpose = processor(7))
            {
                transpose->SetParameter(0, octaves * 0.25 + 0.5);
                transpose->SetParameter(1, rest / 24.0 + 0.5);
            }
            place(first, 7, kFirstChainHead);
            next = 8;
        }
    }
    if (const int sustain = GetChildValueInt(settings, "sustain"); sustain > 0)
    {
        if (ImportModule(next, "Sustain", {}, errors))
        {
            if (const auto sustainer = processor(next))
                sustainer->SetParameter(0, sustain / 100.0);
            place(first, next, kFirstChainHead);
            ++next;
        }
    }

    bool firstChainFull = false;
    for (const char* key : {"pellmark1", "pellmark2", "pellmark3"})
    {
        if (ImportModule(next, text(key), text((std::string(key) + "-state").c_str()), errors))
        {
            place(first, next, kFirstChainHead);
            // With "Transpose" and "Sustain" in 7 and 8, the three keys take 9, 10 and 11, and the
            // chain is full. Only the third key can get that far; if any earlier module is absent,
            // it lands at 10 or below and slot 11 stays free.
            firstChainFull = std::string(key) == "pellmark3" && next > kLastSlotBeforeLimit;
            ++next;
        }
    }
    if (!firstChainFull)
    {
        bool instrumentLast = false;
        if (ImportModule(next, text64("instrument"), text64("instrument-state"), errors))
        {
            place(first, next, kFirstChainHead);
            instrumentLast = next > kLastSlotBeforeLimit;
            ++next;
        }
        // An instrument in slot 11 leaves no room for its effect, which would otherwise go to 12,
        // the head of the second chain. If the instrument was not created, the effect may take the
        // slot it would have had.
        if (!instrumentLast &&
            ImportModule(next, text64("instrument-effect"), text64("instrument-effect-state"), errors))
            place(first, next, kFirstChainHead);
    }

    struct Fixed
    {
        int slot;
        const char* key;
        bool suffixed;
        int head;
    };
    // These slots are fixed, unlike those of the first chain: a module that fails does not shift
    // the ones after it. The head gives the child index, so 14 becomes child 2 of the second chain
    // and 28 child 2 of the mixer, after the chain at 27.
    static constexpr Fixed kFixedPlaces[] = {
        {13, "stomp-effect", true, 12}, {14, "amp", true, 12},           {15, "amp-effect", true, 12},
        {16, "amp-cabinet", false, 12}, {28, "master-effect", true, 26}, {29, "reverb-cabinet", false, 26},
        {31, "reverb", false, 26},
    };
    for (const Fixed& f : kFixedPlaces)
    {
        const std::string stateKey = std::string(f.key) + "-state";
        // The flag picks the reader for both the module name and its state, so the two are always
        // fetched the same way.
        const std::string module = f.suffixed ? text64(f.key) : text(f.key);
        const std::string state = f.suffixed ? text64(stateKey.c_str()) : text(stateKey.c_str());
        if (ImportModule(f.slot, module, state, errors))
            place(f.head == 12 ? second : master, f.slot, f.head);
    }

    // Installed last, once the modules it refers to have been tried; the references into the tree
    // must not be used after the move.
    InstallTree(std::move(tree));
    return errors;
}

} // namespace ambrin
