/*
 * Plays a folder of ".stereo" samples, and can walk through them one after another.
 * ScanSampleFolder builds a complete Entries list aside and swaps it in through an atomic shared
 * pointer, so the audio side sees either the old list or the new one. While walking is on,
 * ProcessFrame replaces the incoming frame with its own, which starts one entry's note per period.
 * ProcessAudio mixes the samples for whatever notes its frame carries and remembers by note id how
 * far each has played. The panel reaches ProcessFrame only through the walking and walkRestart
 * flags.
 */
#include "modules/control/AllNotesModule.h"

#include "engine/core/LoadData.h"
#include "engine/core/SignalValue.h"
#include "engine/core/StateTextOutput.h"
#include "engine/modules/ModuleFactory.h"
#include "engine/modules/Widgets.h"
#include "formats/ByteBuffer.h"
#include "formats/Notation.h"
#include "formats/ResourceLoader.h"
#include "formats/StereoSampleFile.h"
#include "modules/control/QuotedValue.h"
#include "render/SecretTexture.h"
#include "render/SpriteEntry.h"
#include "ui/core/InputSnapshot.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <thread>

namespace ambrin {

namespace {

namespace fs = std::filesystem;

std::string UpperCase(std::string s)
{
    // The unsigned char parameter matters: toupper is undefined for the negative values a plain
    // char can hold.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

// The ".stereo" files below folder, by full path compared upper-cased.
std::vector<std::string> SampleFiles(const std::string& folder)
{
    std::vector<std::string> files;
    // The file test and the increment share this code. The increment overwrites it before the loop
    // looks at it, so a file that cannot be tested is skipped and only a failed start or advance
    // ends the walk.
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end;
         !error && it != end; it.increment(error))
        if (it->is_regular_file(error) && it->path().extension() == ".stereo")
            files.push_back(it->path().string());
    // This order becomes the order of the walk. Paths that differ only in case are equal when
    // upper-cased, so the plain comparison settles their order.
    std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
        const std::string ua = UpperCase(a);
        const std::string ub = UpperCase(b);
        return ua != ub ? ua < ub : a < b;
    });
    return files;
}

} // namespace

int AllNotesModule::VelocitySelector::GetItemCount() { return static_cast<int>(module->Velocities().size()); }

std::string AllNotesModule::VelocitySelector::GetItemName(int index)
{
    // Works on one copy for both the range test and the lookup, since a scan may add velocities
    // between two calls.
    const std::vector<std::int32_t> v = module->Velocities();
    return index >= 0 && index < static_cast<int>(v.size()) ? std::to_string(v[static_cast<std::size_t>(index)]) : "?";
}

AllNotesModule::AllNotesModule(ModuleAPI& api_, const LoadData& state) : TidewellModule(api_, 2)
{
    // The empty list must be there first: ProcessFrame and ProcessAudio use the loaded pointer
    // without a null test.
    entries.store(std::make_shared<const Entries>());
    walkTexture = api.NewTexture(1);
    selectorTexture = api.NewTexture(1);
    LoadModuleState(*this, state);
}

AllNotesModule::~AllNotesModule() = default;

std::vector<std::int32_t> AllNotesModule::Velocities() const
{
    std::lock_guard<std::mutex> hold(sharedLock);
    return {velocities.begin(), velocities.end()};
}

std::string AllNotesModule::Folder() const
{
    std::lock_guard<std::mutex> hold(sharedLock);
    return folder;
}

// Reads every file on the calling thread and returns only when the new list is in use. Files that
// fail to load or parse are left out without a message.
void AllNotesModule::ScanSampleFolder(const std::string& path)
{
    {
        // Stored before the reading starts, so SaveState writes this path even if no file in it
        // can be used.
        std::lock_guard<std::mutex> hold(sharedLock);
        folder = path;
    }
    auto next = std::make_shared<Entries>();
    for (const std::string& file : SampleFiles(path))
    {
        // The listing gives full paths: the loader takes them as they are.
        ByteBuffer bytes;
        std::int32_t resourceKind = kResourceRaw;
        if (!ambrin::LoadResource(file, bytes, resourceKind).empty())
            continue;
        StereoSample sample;
        if (!ReadStereoSample(bytes.data(), static_cast<std::size_t>(bytes.length()), sample))
            continue;
        SampleEntry e;
        e.pitch = sample.pitch;
        e.velocity = sample.velocity;
        NoteOfSampleName(fs::path(file).stem().string(), e.pitch, e.velocity);
        // Taken before the move below, after which the size of sample.left can no longer be relied
        // on.
        e.leftLength = static_cast<std::int32_t>(sample.left.size());
        e.left = std::move(sample.left);
        e.right = std::move(sample.right);
        {
            // Held for one insertion only, so the panel never waits for a file to be read.
            std::lock_guard<std::mutex> hold(sharedLock);
            velocities.insert(e.velocity);
        }
        // The index is the size before push_back, so the first entry gets 0. An entry with a pitch
        // outside 0..127 still joins the list and takes a step of the walk, but ChooseEntry cannot
        // find it.
        if (e.pitch >= 0 && e.pitch < 128)
            next->byPitch[e.pitch].push_back(static_cast<std::int32_t>(next->list.size()));
        next->list.push_back(std::move(e));
    }
    // From here no reader can pick up the old list, so its use count can only fall. The wait is
    // bounded at 1000 sleeps of at least 1 ms, after which the scan goes on regardless.
    std::shared_ptr<const Entries> replaced = entries.exchange(std::move(next));
    // The audio thread holds a list for one block at most: wait for it here rather than let
    // it free the list.
    for (int i = 0; i < 1000 && replaced.use_count() > 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    busy = false;
}

// Picks the entry of this pitch whose velocity is nearest to the strike, cut to a whole number.
// With velocities 80 and 110, a strike of 99.7 becomes 99, the distances are 19 and 11, and 110
// wins. On a tie the earlier entry stays. The pointer leads into e, so the caller must keep the
// list alive while using it.
const AllNotesModule::SampleEntry* AllNotesModule::ChooseEntry(const Entries& e, int pitch, float strike) noexcept
{
    if (pitch < 0 || pitch >= 128)
        return nullptr;
    const int level = static_cast<int>(strike);
    const SampleEntry* chosen = nullptr;
    int best = kMostDistance;
    for (std::int32_t index : e.byPitch[pitch])
    {
        const SampleEntry& entry = e.list[static_cast<std::size_t>(index)];
        const int distance = std::abs(entry.velocity - level);
        if (distance < best)
        {
            best = distance;
            chosen = &entry;
        }
    }
    return chosen;
}

void AllNotesModule::SetWalking(bool on) noexcept
{
    // The restart goes up before walking; the other way round, a frame between the two would
    // continue from the old step.
    if (on)
        walkRestart = true;
    walking = on;
}

void AllNotesModule::DrawNamePlate(const std::string& title)
{
    TidewellModule::DrawNamePlate(title);
    PaintWalkButton();
}

void AllNotesModule::PaintWalkButton()
{
    if (walkTexture == nullptr)
        return;
    const HostSettings* skin = GetSkin();
    walkTexture->ClearLayers();
    walkTexture->PaintTextButton("WALK", walking ? 1 : 0, PainterSkin(skin), 1, 0);
}

void AllNotesModule::DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input)
{
    TidewellModule::DrawPanel(area, mouse, input);
    const SpriteEntry wheel = api.MakeSprite(0.1f, 0.15f, 0.8f, 0.15f, 0.0f, area);
    DrawSelectorWheel(velocitySelector, api, wheel, selectorTexture, mouse, GetSkin(), 0);
    const SpriteEntry button = api.MakeSprite(0.05f, 0.63f, 0.9f, 0.15f, 0.0f, area);
    api.AddTextureSpriteIn(0.0f, walking ? 1.0f : 0.0f, button, walkTexture);
    if (mouse.clicked != 0 && mouse.dragging == 0 && mouse.handled == 0 &&
        PointerInside(mouse, button.x, button.y, button.w, button.h))
    {
        // Marks the click as used, so that code which also tests handled does not act on it again.
        mouse.handled = 1;
        SetWalking(!walking);
        PaintWalkButton();
    }
}

bool AllNotesModule::SaveState(StateTextOutput& output, FileTree*)
{
    SaveSlotState(output, "enable", 0);
    // Only the path is saved; LoadState reads the samples from the folder again.
    output.buffer->AppendQuotedLine("folder : ", Folder().c_str());
    return true;
}

bool AllNotesModule::LoadState(const LoadData& data)
{
    if (data.stateTree == nullptr)
        return false;
    for (const auto& child : data.stateTree->children)
    {
        std::string path;
        if (child->text == "enable")
            LoadSlotState(child.get(), 0, ParameterSlot{});
        else if (child->text == "folder" && QuotedValue(child.get(), path) && !path.empty())
            ScanSampleFolder(path);
    }
    return true;
}

std::string AllNotesModule::LoadResource(const std::string& path)
{
    // Cleared on both ways out: here when the path is missing, which leaves the current list in
    // place, and otherwise at the end of ScanSampleFolder. An empty text means the folder was
    // scanned, even if it held no samples.
    busy = true;
    std::error_code error;
    if (path.empty() || !fs::exists(path, error))
    {
        busy = false;
        return path + " doesnt exist";
    }
    ScanSampleFolder(path);
    return {};
}

TidewellFrame* AllNotesModule::ProcessFrame(TidewellFrame* frame)
{
    if (frame == nullptr || !walking.load(std::memory_order_relaxed))
        return frame;
    // Switched on: the next frame begins the step of entry 0.
    if (walkRestart.exchange(false))
    {
        // The increment below brings the counter to kPeriod, which resets it to 0 and moves the
        // index from -1 to 0.
        stepCounter = kPeriod - 1;
        entryIndex = -1;
        ownFrame.noteCount = 0;
    }
    ++stepCounter;
    ownFrame.CarryOver(*frame);
    if (stepCounter >= kPeriod)
    {
        stepCounter = 0;
        ++entryIndex;
    }
    // The last kSilentFrames frames of a step carry no notes, which leaves a pause before the next
    // entry.
    if (stepCounter >= kPeriod - kSilentFrames)
        ownFrame.noteCount = 0;
    const std::shared_ptr<const Entries> list = entries.load();
    // Past the last entry the index keeps rising and no note starts; the walk begins again only
    // when it is switched on anew.
    if (entryIndex >= 0 && entryIndex < static_cast<int>(list->list.size()))
    {
        const SampleEntry& e = list->list[static_cast<std::size_t>(entryIndex)];
        const auto P = static_cast<float>(e.pitch);
        const auto V = static_cast<float>(e.velocity);
        if (stepCounter == 0)
        {
            const std::int32_t id = TakeNoteId();
            // An entry outside these limits, such as one of pitch 5, starts no note but still
            // takes its whole period.
            if (e.pitch >= 11 && e.pitch <= 127 && e.velocity > 0 && ownFrame.noteCount <= 31)
            {
                NoteRecord& n = ownFrame.notes[ownFrame.noteCount++];
                n = NoteRecord::Prefilled(id, P, V);
                n.note = e.pitch;
                n.startLevel = V;
                // The loop below raises this to 1 within the same frame, the lowest age
                // ProcessAudio plays, and 256 * (1 - 1) puts the start at sample 0.
                n.age = 0;
            }
        }
        for (int i = 0; i < ownFrame.noteCount; ++i)
        {
            NoteRecord& n = ownFrame.notes[i];
            n.pitchRing.Append(P);
            n.levelRing.Append(V);
            n.brightnessRing.Append(0.5f);
            ++n.age;
        }
    }
    return &ownFrame;
}

TidewellFrame* AllNotesModule::ProcessAudio(SignalValue* value, TidewellFrame* frame)
{
    if (value == nullptr || frame == nullptr)
        return frame;
    const int count = ClampSignalCount(value->count);
    StereoBlock* out = value->ToStereo();
    // Cleared because the notes are added to the block; whatever audio came in is dropped.
    std::fill(std::begin(out->left), std::end(out->left), 0.0f);
    std::fill(std::begin(out->right), std::end(out->right), 0.0f);
    const std::shared_ptr<const Entries> list = entries.load();
    int kept = 0;
    for (int k = 0; k < frame->noteCount && k < TidewellFrame::kMaxNotes; ++k)
    {
        const NoteRecord& note = frame->notes[k];
        if (note.age < 1)
            continue;
        // A note seen before goes on where it was; a new one starts where its age puts it.
        std::int32_t position = 256 * (note.age - 1);
        // The age counts only for an id not found here: a note first met at age 3 starts at 256 *
        // 2 = 512.
        for (int p = 0; p < placeCount; ++p)
            if (places[p].id == note.id)
            {
                position = places[p].position;
                break;
            }
        const SampleEntry* e = ChooseEntry(*list, note.note, note.startLevel);
        // A block is played only if it ends before the sample does. With 1000 samples and blocks
        // of 256, those at 0, 256 and 512 play; at 768 the sum is 1024, so the note stays silent
        // and its position stands still.
        if (e != nullptr && position >= 0 && position + count < e->leftLength)
        {
            const float* left = e->left.data() + position;
            const float* right = e->right.data() + position;
            for (int i = 0; i < count; ++i)
            {
                out->left[i] += left[i];
                out->right[i] += right[i];
            }
            position += count;
        }
        nextPlaces[kept++] = {note.id, position};
    }
    // Copied only after the loop, which still searches the old places. Notes absent from this
    // frame are forgotten here.
    std::copy_n(nextPlaces, kept, places);
    placeCount = kept;
    return frame;
}

AllNotesProcessor::AllNotesProcessor(ModuleAPI& parent, int hostIndex, const LoadData& state)
    : ModuleHostProcessor(&parent, "All Notes", "All Notes", hostIndex)
{
    module = std::make_unique<AllNotesModule>(api, state).release();
}

} // namespace ambrin
