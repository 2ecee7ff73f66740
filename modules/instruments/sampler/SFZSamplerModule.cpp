/*
 * Plays notes from the groups of one sample bank, spread over a few layers. The constructor reads
 * the bank's group list and restores the state; LoadGroup then reads a group's samples away from
 * the audio thread and publishes the finished group through the exchange. ProcessAudio takes the
 * published groups for one block, lets the voice engine call ChooseRegion, and reports the oldest
 * group still in use so that older ones can be released. The loader thread shares its request
 * fields with the panel under loaderLock, while the audio thread is reached through atomics and
 * the exchange. State text refers to groups by name.
 */
#include "modules/instruments/sampler/SFZSamplerModule.h"

#include "engine/core/LoadData.h"
#include "engine/core/SignalValue.h"
#include "engine/core/StateTextOutput.h"
#include "engine/core/TransportState.h"
#include "engine/grid/SlotEvaluation.h"
#include "formats/ByteBuffer.h"
#include "formats/Notation.h"
#include "formats/NotationValues.h"
#include "formats/TextCase.h"
#include "modules/instruments/banks/BankNumbers.h"
#include "modules/instruments/banks/ExsReader.h"
#include "modules/instruments/banks/SampleBankPaths.h"
#include "modules/instruments/banks/SfzReader.h"
#include "modules/instruments/sampler/ConsolidatedBank.h"
#include "render/SecretTexture.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <new>

namespace ambrin {

namespace {

// The cast holds because each selector of this module is constructed with an SFZSamplerModule as
// its owner.
SFZSamplerModule& Owner(TidewellModule* owner) { return *static_cast<SFZSamplerModule*>(owner); }

struct SlotName
{
    const char* name;
    int slot;
};

// The entry names of the state text. SaveState writes the same words, so a name changed here must
// change there too.
constexpr SlotName kSlotNames[] = {
    {"enable", SFZSamplerModule::kEnableSlot},         {"gain", SFZSamplerModule::kGainSlot},
    {"strike", SFZSamplerModule::kStrikeSlot},         {"pressure", SFZSamplerModule::kPressureSlot},
    {"brightness", SFZSamplerModule::kBrightnessSlot}, {"glide", SFZSamplerModule::kGlideSlot}};

} // namespace

// ---------------------------------------------------------------------------------------------
// Selectors

ParameterSlot SFZSamplerModule::NoteFollowingSlot(std::int32_t type) noexcept
{
    ParameterSlot s;
    s.type = type;
    s.a = 0.5f;
    s.t1 = 0.25f;
    s.b = 0.0f;
    s.t2 = 0.5f;
    s.c = 0.5f;
    s.t3 = 1.0f;
    s.d = 0.15f;
    return s;
}

// Item 0 stands for no group, so group i of the bank is item i + 1.
int SFZSamplerModule::GroupSelector::GetItemCount() { return 1 + static_cast<int>(Owner(owner).Groups().size()); }

std::string SFZSamplerModule::GroupSelector::GetItemName(int index)
{
    const SampleGroupList& groups = Owner(owner).Groups();
    if (index == 0)
        return "-";
    if (index < 1 || index > static_cast<int>(groups.size()))
        return {};
    return groups[static_cast<std::size_t>(index - 1)].name;
}

int SFZSamplerModule::GroupSelector::ReservedSelectorQuery()
{
    // A click opens the full list; the wheel itself does not step (a step would load a group).
    Owner(owner).listRequest.store(layer);
    return 1;
}

void SFZSamplerModule::GroupSelector::Select(int index) { Owner(owner).ChooseGroup(layer, index); }

int SFZSamplerModule::GroupSelector::GetCurrent()
{
    // Holding the shared pointer keeps the group alive while its name is compared, even if the
    // loader publishes another one meanwhile.
    const std::shared_ptr<const Group> group = Owner(owner).LayerGroup(layer);
    if (group == nullptr)
        return 0;
    // A loaded group does not record its place in the bank, so the item is found again by name.
    const SampleGroupList& groups = Owner(owner).Groups();
    for (std::size_t i = 0; i < groups.size(); ++i)
        if (groups[i].name == group->name)
            return 1 + static_cast<int>(i);
    return 0;
}

std::string SFZSamplerModule::StrikeTriggerSelector::GetItemName(int index)
{
    if (index == 0)
        return "ANY STRIKE";
    if (index < 0 || index >= 10)
        return {};
    return "STRIKE > " + std::to_string(10 * index);
}

void SFZSamplerModule::StrikeTriggerSelector::Select(int index)
{
    // Item 0 stores 0, which lets every strike through because ChooseRegion never works with a
    // strike below 1.
    if (index >= 0 && index < 10)
        Owner(owner).LayerAt(layer).strikeLow.store(10 * index);
}

int SFZSamplerModule::StrikeTriggerSelector::GetCurrent()
{
    // State text can set bounds that are not multiples of ten: 45 shows as item 4, the initial 1
    // as item 0, and 128 is held at item 9.
    const std::int32_t bound = Owner(owner).LayerAt(layer).strikeLow.load();
    if (bound < -9)
        return 0;
    return std::min(9, bound / 10);
}

std::string SFZSamplerModule::InertSelector::GetItemName(int index)
{
    if (index < 0 || index >= 10)
        return {};
    // With a step of 10, item 3 of the fade-in selector reads "FADE-IN AT 30 MS"; the selectors
    // with anyFirst replace item 0 by their fixed text.
    if (anyFirst && index == 0)
        return any;
    char text[48];
    std::snprintf(text, sizeof text, format, index * step);
    return text;
}

SFZSamplerModule::Layer::Layer(SFZSamplerModule* module, int index_)
    : index(index_), pitchTrigger(module, "PITCH > %d", 10, true, "ANY PITCH"), strikeTrigger(module, index_),
      brightnessTrigger(module, "BRIGHT > %d", 10, true, "ANY BRIGHT"), groupSelector(module, index_),
      fadeIn(module, "FADE-IN AT %d MS", 10, false, ""), fadeOut(module, "FADE-OUT AT %d MS", 10, false, "")
{
    // The API may hand back null, so users of these pointers test them first, as the module's
    // constructor does.
    for (SecretTexture*& t : textures)
        t = module->api.NewTexture(1);
}

// ---------------------------------------------------------------------------------------------
// Construction

SFZSamplerModule::SFZSamplerModule(ModuleAPI& api_, const juce::File& bank, const LoadData& state,
                                   juce::AudioFormatManager* formats_)
    : TidewellModule(api_, 0), bankPath(bank.getFullPathName().toStdString()), formats(formats_)
{
    const HostSettings* skin = GetSkin();
    const float level = skin != nullptr ? skin->styleLevels[0] : 0.65f;
    for (int l = 0; l < kLayers; ++l)
    {
        // A Layer holds an atomic and cannot be copied or moved, hence one allocation for each.
        layers[static_cast<std::size_t>(l)] = std::make_unique<Layer>(this, l);
        // The region map's bars: white keys a little lighter than the panel, black keys darker.
        Layer& layer = *layers[static_cast<std::size_t>(l)];
        if (SecretTexture* light = layer.textures[kLightRegionTexture])
            light->FillGrey(0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, std::clamp(level + 0.1f, 0.0f, 1.0f));
        if (SecretTexture* dark = layer.textures[kDarkRegionTexture])
            dark->FillGrey(0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, std::clamp(level - 0.1f, 0.0f, 1.0f));
    }
    fillTexture = api.NewTexture(1);
    captionTexture = api.NewTexture(1);
    spareTexture = api.NewTexture(1);

    if (editRow != nullptr)
    {
        // These values are the starting point that LoadState overwrites entry by entry; a slot the
        // state does not mention keeps what is set here.
        editRow[kEnableSlot].StoreValue(1.0f);
        editRow[kStrikeSlot] = NoteFollowingSlot(SlotType::Strike);
        editRow[kPressureSlot] = NoteFollowingSlot(SlotType::Pressure);
        editRow[kBrightnessSlot] = NoteFollowingSlot(SlotType::Brightness);
        editRow[kGlideSlot].StoreValue(0.5f);
        editRow[kGainSlot].StoreValue(0.5f);
    }
    api.SetSlotControlKind(0, kEnableSlot, 7);
    for (int slot : {kStrikeSlot, kPressureSlot, kBrightnessSlot, kGlideSlot})
        api.SetSlotControlKind(0, slot, 6);

    // Only the .sfz reader is given this list. A path with none of the three endings, such as the
    // empty path of no bank, leaves groups empty.
    std::vector<std::string> refusals;
    if (EndsWithIgnoringCase(bankPath, ".exs"))
        ParseEXS(bankPath, groups);
    else if (EndsWithIgnoringCase(bankPath, ".sfz"))
        ParseSFZ(bankPath, groups, &refusals);
    else if (EndsWithIgnoringCase(bankPath, ".caf"))
        ReadConsolidatedBank(bankPath, ConsolidatedRegionListFolder(), formats, groups);
    if (!refusals.empty())
    {
        // The first is the user's message; every one goes to the log.
        for (std::size_t i = 1; i < refusals.size(); ++i)
            api.LogString(std::string(kRegionRefused) + refusals[i], true);
        api.SetMessage(std::string(kRegionRefused) + refusals[0] + (refusals.size() > 1 ? " (more in the log)" : ""));
    }

    int rate = 0, blockSize = 0, hostBlock = 0, buffered = 0;
    // Without audio settings there is no rate to resample to, so construction ends here with no
    // state restored and no group loaded.
    if (!api.GetAudioSettings(&rate, &blockSize, &hostBlock, &buffered))
        return;
    // Must come before the state is restored, since LoadLayer takes the rate for its samples from
    // this field.
    sampleRate.store(rate);

    // A state tree is preferred to raw state. With neither, the bank's first group goes into layer
    // 0 so that a new module can sound at once.
    if (state.stateTree != nullptr)
        LoadState(state);
    else if (state.rawState != nullptr)
        LoadBinaryState(state.rawState, state.rawStateSize);
    else if (!groups.empty() && !LoadGroup(0, 0, rate))
        return;

    if (fillTexture != nullptr)
        fillTexture->FillGrey(0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, std::clamp(level - 0.05f, 0.0f, 1.0f));
    if (captionTexture != nullptr)
        captionTexture->PaintText(kCaption, 1, 1, FloatRect{0.0f, 0.0f, 1.0f, 1.0f}, 1.0f);
}

SFZSamplerModule::~SFZSamplerModule()
{
    {
        // The flag is set under the lock so that the loader cannot test it, miss the change and
        // then sleep through the wake-up. The join below waits for the loader's current pass over
        // the layers, because loaderStop is looked at only between passes.
        std::lock_guard<std::mutex> guard(loaderLock);
        loaderStop = true;
    }
    loaderWake.notify_all();
    if (loader.joinable())
        loader.join();
}

// ---------------------------------------------------------------------------------------------
// Groups

bool SFZSamplerModule::LoadGroup(int layer, int groupIndex, double rate)
{
    if (layer < 0 || layer >= kLayers || groupIndex < 0 || groupIndex >= static_cast<int>(groups.size()))
        return false;
    // Voices that start between this request and the publishing below may still take regions of
    // the old group. Their recorded generation is counted in ProcessAudio, which keeps that group
    // from being reported as unused.
    RequestVoiceRemoval();

    // A bank from outside can ask for more sample memory than there is: that load fails too.
    std::shared_ptr<Group> group;
    std::string why;
    try
    {
        group = ReadGroup(groupIndex, rate, why);
    }
    catch (const std::bad_alloc&)
    {
        // From here running out of memory is handled like an unreadable sample: a message, and the
        // layer's group untouched.
        group = nullptr;
        why = "not enough memory for the group's samples";
    }
    if (group == nullptr)
    {
        api.SetMessage(std::string(kLoadError) + ": " + why);
        return false;
    }
    // Numbered before publishing, because the audio thread reads the generation as soon as it can
    // see the group and the group is const from then on.
    group->generation = exchange.NextGeneration();
    exchange.Publish(layer, std::move(group));
    return true;
}

std::shared_ptr<SFZSamplerModule::Group> SFZSamplerModule::ReadGroup(int groupIndex, double rate,
                                                                     std::string& why) const
{
    auto group = std::make_shared<Group>();
    const SampleGroup& source = groups[static_cast<std::size_t>(groupIndex)];
    group->name = source.name;
    // The samples are loaded into this copy, so the bank's own list stays as it was read. Once
    // published, the vector must not grow or shrink: voices keep pointers to its elements.
    group->regions = source.regions;
    for (SampleRegion& region : group->regions)
    {
        // The first region that fails ends the whole load, so a group is never published with some
        // of its samples missing.
        if (region.path.empty())
        {
            why = "a region names no sample";
            return nullptr;
        }
        if (formats == nullptr)
        {
            why = region.path + ": no audio formats to read it with";
            return nullptr;
        }
        const std::filesystem::path file = ResolveSampleBankPath(bankPath, region.path);
        if (file.empty())
        {
            why = region.path + ": no folder to find it from";
            return nullptr;
        }
        std::string reason;
        if (!LoadRegionSamplesFromFile(region, file.string(), *formats, &reason))
        {
            why = file.string() + ": " + reason;
            return nullptr;
        }
    }
    // Done here, on the loading thread, so the audio thread receives data already at the engine's
    // rate.
    ResampleRegions(group->regions, rate);
    return group;
}

void SFZSamplerModule::ChooseGroup(int layer, int item)
{
    if (layer < 0 || layer >= kLayers || item < 0 || item > static_cast<int>(groups.size()))
        return;
    if (item == 0)
    {
        // No voice removal is requested on this path. Voices already sounding keep their regions,
        // and their generation keeps the group counted as in use.
        exchange.Publish(layer, nullptr);
        return;
    }
    std::lock_guard<std::mutex> guard(loaderLock);
    if (loaderStop)
        return;
    // There is one place per layer, so a newer choice replaces one the loader has not begun. Item
    // 3 is stored as group 2.
    pendingLoads[static_cast<std::size_t>(layer)] = item - 1;
    // The thread is started by the first choice only. It cannot pass the lock in LoaderLoop until
    // this function lets go of it.
    if (!loader.joinable())
        loader = std::thread([this] { LoaderLoop(); });
    loaderWake.notify_all();
}

void SFZSamplerModule::LoaderLoop()
{
    std::unique_lock<std::mutex> lock(loaderLock);
    for (;;)
    {
        // The condition is tested again after each wake-up, so a choice made while the loader was
        // busy is found without a fresh signal.
        loaderWake.wait(lock, [this] {
            return loaderStop || std::any_of(pendingLoads.begin(), pendingLoads.end(), [](int p) { return p >= 0; });
        });
        if (loaderStop)
            break;
        for (int layer = 0; layer < kLayers; ++layer)
        {
            // Taking the request and resetting it to -1 in one step under the lock means a choice
            // made during the load counts as a new one.
            const int group = std::exchange(pendingLoads[static_cast<std::size_t>(layer)], -1);
            if (group < 0)
                continue;
            // The lock is released while samples are read, so ChooseGroup does not hold up the
            // panel. The request is already cleared by then, and loaderBusy is what tells
            // WaitForGroupLoads that work is still going on.
            loaderBusy = true;
            lock.unlock();
            LoadGroup(layer, group, sampleRate.load());
            lock.lock();
            loaderBusy = false;
        }
        loaderIdle.notify_all();
    }
    // Wakes waiters on shutdown as well; their condition accepts loaderStop.
    loaderIdle.notify_all();
}

void SFZSamplerModule::WaitForGroupLoads()
{
    std::unique_lock<std::mutex> lock(loaderLock);
    // If no choice was ever made there is no thread to signal loaderIdle, so an unstarted loader
    // counts as idle.
    loaderIdle.wait(lock, [this] {
        return loaderStop || !loader.joinable() ||
               (!loaderBusy && std::none_of(pendingLoads.begin(), pendingLoads.end(), [](int p) { return p >= 0; }));
    });
}

// A counter instead of a flag, so nobody has to reset it: the audio thread compares it with the
// last value it handled, and several requests before one block lead to a single clearing.
void SFZSamplerModule::RequestVoiceRemoval() noexcept { removalRequests.fetch_add(1, std::memory_order_acq_rel); }

void SFZSamplerModule::CollectRetiredGroups() { exchange.CollectRetired(); }

std::shared_ptr<const SFZSamplerModule::Group> SFZSamplerModule::LayerGroup(int layer) const
{
    if (layer < 0 || layer >= kLayers)
        return nullptr;
    return exchange.Current(layer);
}

int SFZSamplerModule::HeldGroupCount() const { return exchange.HeldCount(); }

// ---------------------------------------------------------------------------------------------
// Region choice and processing

void SFZSamplerModule::ChooseRegion(SamplerVoice& voice)
{
    // Strike and brightness are rounded to the nearest whole number and held within 1 to 127: a
    // level of 63.5 gives 64, and a brightness of 0.5 also gives 64. Two searches follow, a strict
    // one layer by layer and then a looser one over the layers together.
    const int s = std::clamp(static_cast<int>(std::floor(voice.level + 0.5)), 1, 127);
    const int k = voice.note;
    const int b = std::clamp(static_cast<int>(std::floor(voice.brightness * 127.0 + 0.5)), 1, 127);
    // Gives the layer's group only if the layer has one and the note lies within the layer's
    // bounds. Both searches use it, so the looser one still respects the panel's strike threshold.
    auto qualifying = [&](int l) -> const Group* {
        const Group* g = blockGroups[static_cast<std::size_t>(l)];
        const Layer& layer = *layers[static_cast<std::size_t>(l)];
        if (g == nullptr)
            return nullptr;
        const std::int32_t strikeLow = layer.strikeLow.load(std::memory_order_relaxed);
        const bool inside = s >= strikeLow && s <= layer.strikeHigh && k >= layer.noteLow && k <= layer.noteHigh &&
                            b >= layer.brightnessLow && b <= layer.brightnessHigh;
        return inside ? g : nullptr;
    };
    auto take = [&](const SampleRegion& region, const Group& group) {
        // Adding only within the reserved capacity keeps push_back from allocating on the audio
        // thread. The generation is stored with the pointer because it is what keeps the region's
        // group alive.
        if (voice.regions.size() < voice.regions.capacity())
        {
            voice.regions.push_back(&region);
            voice.groupGeneration = group.generation;
        }
    };

    // The first layer with a fitting region wins, even if a later layer has a closer one. Within a
    // layer the nearest key centre is taken: for note 60, a centre of 57 beats 64. Equal distances
    // leave the earlier region in place, and centres 100 or more keys away are not considered.
    for (int l = 0; l < kLayers; ++l)
    {
        const Group* g = qualifying(l);
        if (g == nullptr)
            continue;
        const SampleRegion* best = nullptr;
        int bestDistance = 100;
        for (const SampleRegion& r : g->regions)
            if (r.loKey <= k && k <= r.hiKey && r.loVel <= s && s <= r.hiVel &&
                std::abs(k - r.keyCenter) < bestDistance)
            {
                best = &r;
                bestDistance = std::abs(k - r.keyCenter);
            }
        // If the nearest region has a key centre of 0 or less, this layer is given up and the next
        // one is tried.
        if (best != nullptr && best->keyCenter > 0)
        {
            take(*best, *g);
            return;
        }
    }

    // Reached when no layer gave a region. The regions' own strike ranges are now ignored: with
    // strike 90 and a region that ends at 80, that region can still sound if its key range fits.
    // The nearest centre across the layers wins, with no limit on distance.
    const SampleRegion* best = nullptr;
    const Group* bestGroup = nullptr;
    float bestDistance = std::numeric_limits<float>::max();
    for (int l = 0; l < kLayers; ++l)
        if (const Group* g = qualifying(l))
            for (const SampleRegion& r : g->regions)
                if (r.loKey <= k && k <= r.hiKey && static_cast<float>(std::abs(k - r.keyCenter)) < bestDistance)
                {
                    best = &r;
                    bestGroup = g;
                    bestDistance = static_cast<float>(std::abs(k - r.keyCenter));
                }
    // If nothing fits here either, the voice is left without a region from this call.
    if (best != nullptr && best->keyCenter >= 1)
        take(*best, *bestGroup);
}

bool SFZSamplerModule::IsBypassed()
{
    if (audioRow == nullptr)
        return false;
    // The slot is evaluated at the current beat, so a slot whose value changes over time can
    // switch the module on and off.
    return ParameterSlot::Evaluate(&audioRow[kEnableSlot], static_cast<float>(api.GetTransport().beatPosition)) < 0.5f;
}

// Later group loads read this rate, both on the loader thread and in LoadLayer.
void SFZSamplerModule::Prepare(int, int rate, int) { sampleRate.store(rate); }

TidewellFrame* SFZSamplerModule::ProcessFrame(TidewellFrame* frame) { return frame; }

TidewellFrame* SFZSamplerModule::ProcessAudio(SignalValue* value, TidewellFrame* frame)
{
    if (value == nullptr || frame == nullptr)
        return frame;
    const double beat = api.GetTransport().beatPosition;
    // Acquire pairs with the increment in RequestVoiceRemoval. Clearing comes before the engine
    // runs, so a cleared voice adds nothing to this block.
    const std::uint32_t removals = removalRequests.load(std::memory_order_acquire);
    if (removals != removalsDone)
    {
        engine.voices.Clear();
        removalsDone = removals;
    }
    // Fills blockGroups, which ChooseRegion reads during engine.Process. The raw pointers are for
    // use only until EndBlock.
    const std::uint64_t block = exchange.BeginBlock(blockGroups);

    SamplerBlockOptions options;
    const float v =
        audioRow != nullptr ? ParameterSlot::Evaluate(&audioRow[kGainSlot], static_cast<float>(beat)) : 0.5f;
    // A slot value of 0.5 is 0 dB and leaves the level alone; 1 gives +10 dB, a factor of about
    // 3.16, and 0 gives -10 dB, about 0.32.
    options.outputGain = std::pow(10.0, std::clamp((v - 0.5) * 20.0, -10.0, 10.0) / 20.0);
    options.evaluateNewVoices = true;
    options.safetyClamp = true;
    const double rate = sampleRate.load(std::memory_order_relaxed);
    engine.Process(value, *frame, audioRow, rate, beat, options, [this](SamplerVoice& voice) { ChooseRegion(voice); });
    UpdatePanelValues(*frame, value->count, beat);

    // Which groups this block played: exchanged groups older than all of them can go.
    std::uint64_t oldest = GroupExchange<Group, kLayers>::kNoneInUse;
    for (const Group* g : blockGroups)
        if (g != nullptr)
            oldest = std::min(oldest, g->generation);
    // Voices are counted too, since one may still play a group its layer has already given up.
    // With layers at generations 5 and 7 and a voice at 3, the oldest is 3. Generation 0 is
    // skipped, as it is the value from before a group is numbered.
    for (int i = 0; i < engine.voices.Count(); ++i)
        if (const std::uint64_t generation = engine.voices.At(i).groupGeneration; generation != 0)
            oldest = std::min(oldest, generation);
    // Has to follow the last use of the block's groups, because it allows other threads to release
    // those older than oldest.
    exchange.EndBlock(block, oldest);
    return frame;
}

void SFZSamplerModule::UpdatePanelValues(const TidewellFrame& frame, int n, double beat) noexcept
{
    // Stands in when the frame has no notes, so that the slots below always have a note to be
    // evaluated against.
    static const NoteRecord kSilentNote{};
    const NoteRecord* loudest = &kSilentNote;
    float loudestLevel = -1.0f;
    const int notes = std::min(frame.noteCount, TidewellFrame::kMaxNotes);
    for (int i = 0; i < notes; ++i)
    {
        // Levels below 1 count as 1, so among very quiet notes the first one is kept.
        const float level = std::max(frame.notes[i].levelRing.Latest(), 1.0f);
        if (level > loudestLevel)
        {
            loudestLevel = level;
            loudest = &frame.notes[i];
        }
    }
    const double rate = sampleRate.load(std::memory_order_relaxed);
    for (int i = 0; i < kPanelValues; ++i)
    {
        float out = 0.0f;
        // The sample offset passed on grows by n for each step of the note's age: with n = 256, an
        // age of 1 gives 0 and an age of 3 gives 512.
        const bool produced =
            audioRow != nullptr && EvaluateSlot(&audioRow[kStrikeSlot + i], loudest, &out, 1, (loudest->age - 1) * n,
                                                static_cast<float>(rate), static_cast<float>(beat));
        panelValues[static_cast<std::size_t>(i)].store(produced ? out : 0.0f, std::memory_order_relaxed);
    }
}

float SFZSamplerModule::PanelValue(int slot) const noexcept
{
    const int i = slot - kStrikeSlot;
    // Undoes the offset used when storing: slot 2 is entry 0 and the gain slot 9 is entry 7. Slots
    // outside the stored range read as 0.
    return i >= 0 && i < kPanelValues ? panelValues[static_cast<std::size_t>(i)].load(std::memory_order_relaxed) : 0.0f;
}

// ---------------------------------------------------------------------------------------------
// State text

bool SFZSamplerModule::SaveState(StateTextOutput& output, FileTree*)
{
    if (output.buffer == nullptr)
        return false;
    const auto typeOf = [this](int slot) { return editRow != nullptr ? editRow[slot].type : -1; };
    SaveSlotState(output, "enable", kEnableSlot);
    SaveSlotState(output, "gain", kGainSlot);
    // A slot still following its note is left out, here and for the next two, because the
    // constructor gives a new module that same type.
    if (typeOf(kStrikeSlot) != SlotType::Strike)
        SaveSlotState(output, "strike", kStrikeSlot);
    if (typeOf(kPressureSlot) != SlotType::Pressure)
        SaveSlotState(output, "pressure", kPressureSlot);
    if (typeOf(kBrightnessSlot) != SlotType::Brightness)
        SaveSlotState(output, "brightness", kBrightnessSlot);
    SaveSlotState(output, "glide", kGlideSlot);

    ByteBuffer& b = *output.buffer;
    for (int l = 0; l < kLayers; ++l)
    {
        // Held for the whole entry, so the name stays valid if the loader publishes another group
        // during saving. An empty layer writes nothing.
        const std::shared_ptr<const Group> group = LayerGroup(l);
        if (group == nullptr)
            continue;
        b.AppendString(("layer" + std::to_string(l) + " :").c_str());
        b.AppendString("\n");
        b.AppendString("{\n");
        b.AppendQuotedLine("group : ", group->name.c_str());
        const std::int32_t strikeLow = layers[static_cast<std::size_t>(l)]->strikeLow.load();
        // Bounds of 0 and 1 let every strike through and need no entry. The written 128 is an
        // exclusive end, matching the layer's inclusive 127.
        if (strikeLow >= 2)
            b.AppendTextLine("strike : ", (std::to_string(strikeLow) + " .. 128").c_str());
        b.AppendString("}\n");
    }
    return true;
}

bool SFZSamplerModule::LoadState(const LoadData& data)
{
    const NotationNode* tree = data.stateTree;
    if (tree == nullptr)
        return false;
    for (const auto& child : tree->children)
    {
        if (child == nullptr)
            continue;
        // Entries with unknown names match neither loop and are passed over.
        for (const SlotName& key : kSlotNames)
            if (child->text == key.name)
                LoadSlotState(child.get(), key.slot, ParameterSlot{});
        for (int l = 0; l < kLayers; ++l)
            if (child->text == "layer" + std::to_string(l))
                LoadLayer(child.get(), l);
    }
    return true;
}

void SFZSamplerModule::LoadLayer(const NotationNode* layerState, int layer)
{
    if (layerState == nullptr || layer < 0 || layer >= kLayers)
        return;
    for (const auto& child : layerState->children)
    {
        if (child == nullptr)
            continue;
        if (child->text == "group")
        {
            const std::string quoted = GetEntryValue(child.get(), false);
            // Needs both quotes and at least one character between them; otherwise the entry is
            // ignored and the layer keeps its group.
            if (quoted.size() < 3 || quoted.front() != '"' || quoted.back() != '"')
                continue;
            const std::string name = quoted.substr(1, quoted.size() - 2);
            for (std::size_t i = 0; i < groups.size(); ++i)
                if (groups[i].name == name)
                {
                    // Loads on the calling thread, so the samples are in place when this returns.
                    // The search ends at the first group of that name even if its load fails.
                    LoadGroup(layer, static_cast<int>(i), sampleRate.load());
                    break;
                }
        }
        else if (child->text == "strike")
        {
            const std::string text = GetEntryValue(child.get(), false);
            // Only the part before ".." is read: "30 .. 128" gives 30. Without ".." find returns
            // npos and the whole text is used.
            const LeadingInteger bound =
                ReadLeadingInteger(std::string_view(text).substr(0, text.find("..")), 0, LeadingSign::PlusMinus, true);
            // The limits are checked before narrowing to 32 bits. A missing or out-of-range number
            // leaves the bound as it was.
            if (bound.digits && bound.value >= 1 && bound.value <= 128)
                layers[static_cast<std::size_t>(layer)]->strikeLow.store(static_cast<std::int32_t>(bound.value));
        }
    }
}

} // namespace ambrin
