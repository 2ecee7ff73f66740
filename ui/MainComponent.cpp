/*
 * Connects the editor's input and the application's services to the stack of views. Key runs
 * command keys and recordings, then records the key twice: in the queue that DrainKeys empties,
 * and as a last key that a single TakeKey call can claim. BeginFrame forms the snapshot and
 * requests a root view when the stack is empty; DrawView frames a view with that shared snapshot.
 * Pages come from a page factory that may be absent, so its pointer is checked before each use.
 */
#include "ui/MainComponent.h"

#include "engine/api/InterfaceServices.h"
#include "engine/api/ModuleAPI.h"
#include "engine/api/ProductInfo.h"
#include "engine/player/ShellServices.h"
#include "engine/player/TidewellEngine.h"
#include "platform/UserDataFolder.h"
#include "ui/PageFactory.h"
#include "ui/SpriteServer.h"
#include "ui/pages/EULAView.h"
#include "ui/views/View.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace ambrin {

namespace {

constexpr std::int32_t kLoadKey = 'L';
constexpr std::int32_t kClearKey = 'N';
constexpr std::int32_t kQuitKey = 'Q';
constexpr std::int32_t kSaveKey = 'S';

// Command types of ModuleAPI::RunCommand.
constexpr int kClearPatchCommand = 2;
constexpr int kLoadPatchCommand = 3;
constexpr int kSavePatchCommand = 4;

std::int64_t PackKey(std::int32_t keyCode, std::int32_t modifiers) noexcept
{
    // The casts to unsigned keep a negative key code from spreading its sign bits over the
    // modifiers. Command+L, code 76 with modifiers 8, packs to 8 * 2^32 + 76.
    return static_cast<std::int64_t>(static_cast<std::uint32_t>(keyCode)) |
           (static_cast<std::int64_t>(static_cast<std::uint32_t>(modifiers)) << 32);
}

// The recordings the function keys play: the ".wav", then the ".mp3", then the ".aif" files
// of the folder (not its sub-folders), each group by name.
std::vector<std::string> ListRecordings(const std::string& folder)
{
    std::vector<std::string> all;
    if (folder.empty())
        return all;
    for (const char* extension : {".wav", ".mp3", ".aif"})
    {
        std::vector<std::filesystem::path> group;
        std::error_code error;
        // The error_code overloads make a missing or unreadable folder end the loop instead of
        // throwing, so that group simply stays empty or short.
        for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        {
            std::error_code typeError;
            if (it->is_regular_file(typeError) && it->path().extension() == extension)
                group.push_back(it->path());
        }
        // Directory iteration has no specified order; sorting keeps each function key on the same
        // file as long as the folder does not change.
        std::sort(group.begin(), group.end(),
                  [](const auto& a, const auto& b) { return a.filename().string() < b.filename().string(); });
        for (const auto& path : group)
            all.push_back(path.string());
    }
    return all;
}

} // namespace

MainComponent::MainComponent(ModuleAPI& mainContext_, InterfaceServices* interface_, PageFactory* pages_)
    : RenderComponent(&mainContext_), quit([] {
          // Asks for an existing message manager only, so that quitting does not create one when
          // no message loop was ever set up.
          if (auto* messages = juce::MessageManager::getInstanceWithoutCreating())
              messages->stopDispatchLoop();
      }),
      interface(interface_), pages(pages_)
{
}

MainComponent::~MainComponent() = default;

// Without a sprite server the scale is a neutral 1 and the three queries below answer false.
float MainComponent::GetDisplayScale() { return spriteServer != nullptr ? spriteServer->GetDisplayScale() : 1.0f; }

bool MainComponent::GetAtlasFlag(int atlas) { return spriteServer != nullptr && spriteServer->GetAtlasFlag(atlas); }

bool MainComponent::AtlasesWereReset() { return spriteServer != nullptr && spriteServer->AtlasesWereReset(); }

// When there is no sprite server, a, b and c are left unwritten, so read them only after a true
// result.
bool MainComponent::GetRenderStatistics(int* a, int* b, int* c)
{
    return spriteServer != nullptr && spriteServer->GetRenderStatistics(a, b, c);
}

void MainComponent::OpenAudioSettings()
{
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr && audioSettings)
        juce::MessageManager::callAsync(audioSettings);
}

bool MainComponent::Key(std::int32_t keyCode, std::int32_t modifiers, std::int32_t character)
{
    // An equality, not a bit test: Command together with Shift or another modifier is no command
    // key and is only recorded below.
    const bool command = modifiers == Keys::kCommandModifier;
    if (command && keyCode == kLoadKey)
        mainContext->RunCommand(0, kLoadPatchCommand, {}); // no name: the load asks for a file
    else if (command && keyCode == kClearKey)
        mainContext->RunCommand(0, kClearPatchCommand, {});
    else if (command && keyCode == kSaveKey)
        mainContext->RunCommand(0, kSavePatchCommand, {});
    else if (command && keyCode == kQuitKey)
    {
        // Inside a host the message loop is the host's: only the stand-alone application quits.
        const ProductInfo* product = mainContext->GetProductInfo();
        if (product != nullptr && product->hostFormat == ProductInfo::kStandalone && quit)
            quit();
    }
    else if (keyCode >= Keys::kF1 && keyCode <= Keys::kF12)
        PlayRecording(keyCode - Keys::kF1);

    keyQueue.Push({keyCode, modifiers, character});
    lastCharacter.store(character, std::memory_order_relaxed);
    // Stored after the character and with release, so that a TakeKey whose acquire load sees this
    // key also sees its character or a newer one.
    lastKey.store(PackKey(keyCode, modifiers), std::memory_order_release);
    return true;
}

void MainComponent::PlayRecording(int number)
{
    TidewellEngine* engine = interface != nullptr ? interface->engine : nullptr;
    if (engine == nullptr)
        return;
    // The folder is listed anew on each function key, so added or removed files count at once.
    const std::vector<std::string> files = ListRecordings(GetUserDataFolder("Recordings"));
    // F3 arrives as number 2 and therefore needs at least three recordings; with fewer, the
    // transport is left alone.
    if (number >= static_cast<int>(files.size()))
        return;
    if (engine->audioInput != nullptr)
        engine->audioInput->SetInputFile(juce::String::fromUTF8(files[static_cast<std::size_t>(number)].c_str()));
    engine->StartTransport();
}

bool MainComponent::TakeKey(std::int32_t keyCode, std::int32_t modifiers, std::int32_t character)
{
    // A packed 0 stands for no pending key, so without this test a query for 0 and 0 would match
    // the empty state.
    if (keyCode == 0 && modifiers == 0)
        return false;
    std::int64_t last = lastKey.load(std::memory_order_acquire);
    if (last != PackKey(keyCode, modifiers))
        return false;
    const std::int32_t lastChar = lastCharacter.load(std::memory_order_relaxed);
    // A 0 on either side means there is no character to compare, and the code and modifiers alone
    // decide.
    if (character != 0 && lastChar != 0 && character != lastChar)
        return false;
    // A key that arrived meanwhile stays pending.
    if (!lastKey.compare_exchange_strong(last, 0, std::memory_order_acq_rel))
        return false;
    lastCharacter.store(0, std::memory_order_relaxed);
    return true;
}

void MainComponent::BeginFrame(int, int, bool formInput, bool rebuild)
{
    // Done before the early return below, because views already on the stack need a fresh snapshot
    // in every frame too.
    if (formInput)
        raw.FormSnapshot(snapshot, previousRaw);

    if (rebuild)
        DestroyStack();
    else if (GetStackSize() > 0)
        return;

    View* root = nullptr;
    // The sandbox test comes first, so the marker file is not looked up there.
    if (mainContext->IsAppSandboxed() || AgreementAccepted())
    {
        rackScroll = ScrollState{};
        rackScroll.minimum = -1.0;
        rackScroll.maximum = 1.0;
        root = pages != nullptr ? pages->MakeRackPage() : nullptr;
    }
    else
        root = pages != nullptr ? pages->MakeAgreementPage() : nullptr;
    RequestPush(root);
}

bool MainComponent::AgreementAccepted()
{
    const std::string marker = AgreementMarkerPath(*mainContext);
    std::error_code error;
    // With the error argument a failed lookup yields false instead of an exception, which leads to
    // the agreement page.
    return !marker.empty() && std::filesystem::is_regular_file(marker, error);
}

std::vector<SpriteEntry>& MainComponent::DrawView(const SpriteEntry& parent, View& view, const KeyPressList& keys)
{
    mainContext->SetHighlightedSlot(0, -1);
    // The removal is only queued, so the view still exists when its sprites are returned below.
    if (!view.Frame(parent, snapshot, keys))
        RequestRemove(&view);
    return view.GetSprites();
}

View* MainComponent::CreateView(std::int32_t type, std::int32_t index)
{
    if (pages == nullptr)
        return nullptr;
    switch (type)
    {
    case 1: return pages->MakePreferencesPage();
    case 3: return pages->MakePluginView(index, false);
    case 4: return pages->MakePluginView(index, true);
    case 5: return pages->MakeAudioDevicesPage();
    default: return nullptr;
    }
}

View* MainComponent::OpenFileSelector(int, const std::string& folder)
{
    return pages != nullptr ? pages->MakeFileSelector(folder) : nullptr;
}

HostSettings* MainComponent::GetStyle()
{
    // Without a skin record the base class's style stands in. SetStyle writes through this same
    // pointer, so its changes land in whichever record is answered here.
    HostSettings* style = mainContext->GetSkin();
    return style != nullptr ? style : RenderComponent::GetStyle();
}

void MainComponent::SetStyle(const HostSettings& style)
{
    HostSettings* target = GetStyle();
    target->first = style.first;
    target->flatStyle = style.flatStyle;
    target->lockedStyle = style.lockedStyle;
    std::copy(std::begin(style.styleLevels), std::end(style.styleLevels), std::begin(target->styleLevels));
    target->styleEnabled = style.styleEnabled;
}

} // namespace ambrin
