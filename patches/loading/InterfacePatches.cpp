// The patch operations' own plumbing: log, waits, the records they read and the module ids
// of slots.

#include "patches/loading/InterfacePatches.h"

#include "engine/api/ModuleAPI.h"
#include "engine/api/ProductInfo.h"
#include "engine/player/TidewellPlayer.h"
#include "formats/XmlReader.h"
#include "platform/UserDataFolder.h"

#include <chrono>
#include <thread>

namespace ambrin {

InterfacePatches::InterfacePatches(TidewellEngine& owner, TidewellPlayer& p, ModuleAPI& mainApi, LogFunction log)
    : engine(owner), player(p), api(mainApi), logFunction(std::move(log))
{
    // The lambda keeps this, which stays valid because the class deletes its copy operations. The
    // member is public and may be replaced; BuildPreviousPatch reports an error text when it is
    // empty.
    importPreviousPatch = [this](const std::string& path, const XmlElementNode& root) {
        return ImportPreviousPatch(path, &root);
    };
}

InterfacePatches::~InterfacePatches() = default;

void InterfacePatches::Log(const std::string& text)
{
    if (logFunction)
        logFunction(text);
    else
        api.LogString(text, true);
}

void InterfacePatches::Sleep(int milliseconds)
{
    if (sleep)
        sleep(milliseconds);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

CurrentPatchInfo* InterfacePatches::PatchRecord() const { return api.GetCurrentPatch(); }

std::int32_t InterfacePatches::EditionCode() const
{
    // The record is fetched anew on each call; without one the code is 0.
    const ProductInfo* product = api.GetProductInfo();
    return product != nullptr ? product->editionCode : 0;
}

std::string InterfacePatches::ProductName() const
{
    const ProductInfo* product = api.GetProductInfo();
    return product != nullptr ? product->productName : std::string();
}

// Without a product record the name is empty, so the folder asked for is plain "Patches/".
std::string InterfacePatches::GetPatchesFolder() const { return GetUserDataFolder("Patches/" + ProductName()); }

std::int32_t InterfacePatches::ModuleIdOf(int slot) const
{
    // Slots from kModulePlaces up to the table size can hold a processor but have no place, so the
    // bound here is the smaller one. Callers see 0 for them, as for an emptied place, and
    // BuildPatchFile adds no tree node for 0.
    if (slot < 0 || slot >= TidewellPlayer::kModulePlaces)
        return 0;
    return player.modulePlaces[slot].moduleId.load();
}

} // namespace ambrin
