/*
 * Plays music files from a folder or a single loop file, and builds the processors that host these
 * players. For the backing track, LoadState or a caller fills the file list through ListFolder,
 * the selector offers it, and Select passes the chosen path to OpenFile. Two atomic flags,
 * listChanged and openMenu, leave work for the next DrawPanel, which resets the wheel or opens the
 * full list. The loop player has no list and adds tempos to its name plate. The two processors
 * load the state before they start the timer.
 */
#include "modules/control/BackingMediaModule.h"

#include "engine/core/LoadData.h"
#include "engine/core/StateTextOutput.h"
#include "engine/modules/ModuleFactory.h"
#include "engine/modules/SlotMachineSelectorView.h"
#include "engine/modules/Widgets.h"
#include "engine/player/TidewellEngine.h"
#include "formats/ByteBuffer.h"
#include "formats/Notation.h"
#include "modules/control/QuotedValue.h"
#include "render/SecretTexture.h"
#include "render/SpriteEntry.h"
#include "ui/views/RenderLoop.h"

#include <algorithm>

namespace ambrin {

namespace {

std::string FileNameOf(const std::string& path)
{
    return juce::File(juce::String::fromUTF8(path.c_str())).getFileName().toStdString();
}

} // namespace

int BackingMediaModule::FileSelector::GetItemCount() { return static_cast<int>(module->files.size()); }

std::string BackingMediaModule::FileSelector::GetItemName(int index)
{
    if (index < 0 || index >= GetItemCount())
        return {};
    return FileNameOf(module->files[static_cast<std::size_t>(index)]);
}

// Only leaves a request: the full list is pushed by DrawPanel, which has the RenderLoop this call
// lacks.
int BackingMediaModule::FileSelector::ReservedSelectorQuery()
{
    module->openMenu = true;
    return 1;
}

void BackingMediaModule::FileSelector::Select(int index)
{
    // An index from before the folder was listed again may lie beyond the new list; it is ignored.
    if (index >= 0 && index < GetItemCount())
        module->OpenFile(module->files[static_cast<std::size_t>(index)]);
}

int BackingMediaModule::FileSelector::GetCurrent()
{
    const auto player = module->CurrentPlayer();
    if (player == nullptr)
        return 0;
    // Only file names are compared, so a file of the same name opened from another folder counts
    // as listed. A result of 0 can thus mean the first file, no player or no match.
    const std::string name = FileNameOf(player->path);
    for (int i = 0; i < GetItemCount(); ++i)
        if (GetItemName(i) == name)
            return i;
    return 0;
}

BackingMediaModule::BackingMediaModule(ModuleAPI& api_, juce::AudioFormatManager* audioFormats)
    : MediaModule(api_, audioFormats)
{
    wheelTexture = api.NewTexture(1);
}

void BackingMediaModule::ListFolder(const std::string& path)
{
    // Kept even if the folder does not exist, so that SaveState writes it back unchanged; the list
    // is then empty.
    folder = path;
    files.clear();
    const juce::File dir(juce::String::fromUTF8(path.c_str()));
    if (dir.isDirectory())
    {
        juce::Array<juce::File> found = dir.findChildFiles(juce::File::findFiles, false, "*");
        found.sort();
        for (const juce::File& f : found)
        {
            // Lower case first, so that "Song.WAV" is listed as well.
            const juce::String extension = f.getFileExtension().toLowerCase();
            if (extension == ".wav" || extension == ".mp3" || extension == ".caf")
                files.push_back(f.getFullPathName().toStdString());
        }
    }
    // Set after the list is filled, so that the draw which takes the flag resets the wheel for the
    // new files.
    listChanged = true;
}

void BackingMediaModule::DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input)
{
    MediaModule::DrawPanel(area, mouse, input);
    // exchange takes the request exactly once. Without the reset the wheel would keep the scroll
    // position of the old list.
    if (listChanged.exchange(false))
    {
        fileSelector.wheel = ScrollState{};
        fileSelector.open = false;
    }
    const SpriteEntry wheel = api.MakeSprite(0.05f, 0.11f, 0.9f, 0.55f, 0.0f, area);
    DrawSelectorWheel(fileSelector, api, wheel, wheelTexture, mouse, GetSkin(), fileSelector.GetCurrent());
    // The flag is cleared before input is tested, so a request met by a null input is dropped
    // rather than kept for a later draw.
    if (openMenu.exchange(false) && input != nullptr)
        input->RequestPush(new SlotMachineSelectorView(&api, &fileSelector));
}

bool BackingMediaModule::SaveState(StateTextOutput& output, FileTree*)
{
    SaveSlotState(output, "enable", kEnableSlot);
    ByteBuffer& b = *output.buffer;
    b.AppendQuotedLine("folder : ", folder.c_str());
    if (const auto player = CurrentPlayer(); player != nullptr && !player->path.empty())
        b.AppendQuotedLine("file : ", player->path.c_str());
    return true;
}

bool BackingMediaModule::LoadState(const LoadData& data)
{
    // Without a tree nothing is changed, neither player nor folder.
    if (data.stateTree == nullptr)
        return false;
    LoadMediaState(data.stateTree);
    for (const auto& child : data.stateTree->children)
    {
        std::string path;
        // Entries that hold no quoted path are skipped without failing the load. Each ListFolder
        // call clears the list, so the last of several folders stays.
        if (child->text == "folder" && QuotedValue(child.get(), path) && !path.empty())
            ListFolder(path);
    }
    return true;
}

LoopMediaModule::LoopMediaModule(ModuleAPI& api_, juce::AudioFormatManager* audioFormats, bool savesFile_)
    : MediaModule(api_, audioFormats), savesFile(savesFile_)
{
}

// The prefix ends in a blank and each tempo brings its own, so 90 and 120 give "BPM:  90 120" with
// two blanks after the colon. An empty list leaves the bare prefix.
std::string LoopMediaModule::TempoText(const std::vector<int>& candidates)
{
    std::string text = "BPM: ";
    for (int tempo : candidates)
    {
        text += ' ';
        text += std::to_string(tempo);
    }
    return text;
}

void LoopMediaModule::DrawNamePlate(const std::string& title)
{
    // The base draws first, so the tempo text goes on top of its plate.
    MediaModule::DrawNamePlate(title);
    const auto player = CurrentPlayer();
    if (player == nullptr || namePlateTexture == nullptr)
        return;
    DrawCommandBuffer& layer = namePlateTexture->GetLayer(kColourLayer);
    const HostSettings* skin = GetSkin();
    layer.SetColour(GreyColour(skin != nullptr ? skin->styleLevels[0] : 0.65f));
    layer.DrawText(TempoText(player->tempoCandidates).c_str(), 1, 0, 0.0f, 0.55f, 1.0f, 0.4f);
}

bool LoopMediaModule::SaveState(StateTextOutput& output, FileTree*)
{
    SaveSlotState(output, "enable", kEnableSlot);
    // With savesFile false only the enable slot is written, even while a file is open.
    if (const auto player = CurrentPlayer(); savesFile && player != nullptr && !player->path.empty())
        output.buffer->AppendQuotedLine("file : ", player->path.c_str());
    return true;
}

BackingTrackProcessor::BackingTrackProcessor(ModuleAPI& parent, TidewellEngine& engine, int hostIndex,
                                             const LoadData& state)
    : ModuleHostProcessor(&parent, "Backing Track", "Backing Track", hostIndex)
{
    auto* media = new BackingMediaModule(api, engine.audioFormats.get());
    module = media;
    LoadModuleState(*media, state);
    // Started last, so that no timer tick comes before the saved state has been loaded.
    media->startTimer(MediaModule::kTimerMs);
}

BackingLoopProcessor::BackingLoopProcessor(ModuleAPI& parent, TidewellEngine& engine, int hostIndex,
                                           const LoadData& state)
    : ModuleHostProcessor(&parent, "Backing Loop", "Backing Loop", hostIndex)
{
    auto* media = new LoopMediaModule(api, engine.audioFormats.get(), true);
    module = media;
    LoadModuleState(*media, state);
    media->startTimer(MediaModule::kTimerMs);
}

std::unique_ptr<TidewellModule> MakeLoopPlayer(ModuleAPI& api, TidewellEngine& engine, const juce::File& file)
{
    // Passing false keeps the file out of the state, and no state is loaded here: the file comes
    // straight from the argument. The caller owns the returned module.
    auto loop = std::make_unique<LoopMediaModule>(api, engine.audioFormats.get(), false);
    loop->OpenFile(file.getFullPathName().toStdString());
    loop->startTimer(MediaModule::kTimerMs);
    return loop;
}

} // namespace ambrin
