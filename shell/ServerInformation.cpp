/*
 * A one-shot timer turns the downloaded text file into start-up items and further downloads. Its
 * first tick stops the timer, checks the file's size, parses the text as one notation entry and
 * walks the child sections that carry the running product's name. Patch entries go straight to the
 * module API's Download, while start-up items are gathered first and published together at the
 * end, both to this object and to the product. The address functions share one process-wide base
 * text behind a mutex.
 */
#include "shell/ServerInformation.h"

#include "engine/api/ModuleAPI.h"
#include "engine/api/ProductInfo.h"
#include "formats/ByteBuffer.h"
#include "formats/FileTree.h"
#include "formats/MotherFileTree.h"
#include "formats/Notation.h"
#include "formats/NotationValues.h"
#include "platform/UserDataFolder.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>

namespace ambrin {

namespace {

// A function-local static is built on first use, so the lock is ready even for a caller that runs
// during static initialisation.
std::mutex& AddressLock()
{
    static std::mutex lock;
    return lock;
}

// Hands out a reference to the shared text, so a caller must hold AddressLock for as long as it
// uses it.
std::string& AddressBase()
{
    // The environment can name another service (test hosts point it at the loopback host);
    // the download rules hold for it as for any address.
    static std::string base = [] {
        // The environment is read once, at the first access; a variable that is set but empty
        // counts as unset.
        const char* chosen = std::getenv(kServiceAddressVariable);
        return chosen != nullptr && *chosen != '\0' ? std::string(chosen) : DefaultServiceAddressBase();
    }();
    return base;
}

// The value of an entry of a "startup" or "patches" block: its single child's text without
// one pair of surrounding double quotes; empty unless the entry has exactly one child.
std::string ItemValue(const NotationNode& entry)
{
    if (entry.count() != 1)
        return {};
    std::string text = entry.child(0)->text;
    // The length test keeps a lone quote from serving as both ends: "Pad" in quotes gives Pad, two
    // quotes give an empty text, and one quote stays as it is.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        text = text.substr(1, text.size() - 2);
    return text;
}

} // namespace

std::string DefaultServiceAddressBase()
{
    return std::string("https://") + AMBRIN_SERVICE_HOST + "/services/serverinfo.txt?r=";
}

void SetServiceAddressBase(std::string base)
{
    const std::lock_guard guard(AddressLock());
    AddressBase() = std::move(base);
}

std::string ServiceAddressBase()
{
    const std::lock_guard guard(AddressLock());
    return AddressBase();
}

std::string ServerInformationAddress(int dayOfMonth) { return ServiceAddressBase() + std::to_string(dayOfMonth); }

int LocalDayOfMonth(std::time_t when)
{
    std::tm local{};
    if (localtime_r(&when, &local) == nullptr)
        return 0;
    return local.tm_mday;
}

ServerInformation::ServerInformation(ModuleAPI* api_) : api(api_) {}

ServerInformation::~ServerInformation() { stopTimer(); }

void ServerInformation::timerCallback()
{
    // A JUCE timer repeats until stopped, so it stops before any early return; otherwise the file
    // would be applied again every five seconds.
    stopTimer();
    ProductInfo* product = api != nullptr ? api->GetProductInfo() : nullptr;
    if (product == nullptr)
        return;

    const std::filesystem::path file = GetUserDataPath("Preferences/serverinfo.txt");
    std::error_code error;
    // A file that is missing, for instance because the download failed, sets the error code and
    // ends the work quietly below.
    const auto size = file.empty() ? 0 : std::filesystem::file_size(file, error);
    if (file.empty() || error || size > static_cast<std::uintmax_t>(kMaxFileBytes))
        return;
    const std::shared_ptr<FileTree> folder = MakeUserFileTree("Preferences");
    ByteBuffer text;
    if (folder == nullptr || !folder->ReadFile("serverinfo.txt", text).empty())
        return;
    api->Log("Reading serverinfo.txt", true);

    std::unique_ptr<NotationNode> root;
    {
        NotationReader reader(text);
        root = ParseNotationEntry(reader);
    }
    if (root == nullptr || root->count() == 0)
        return;

    std::vector<std::string> items;
    const std::string factory = "Patches/" + product->productName + "/Factory";
    for (const auto& section : root->children)
    {
        if (section->typeWord != product->productName)
            continue;
        // The gate is compared as text, not as a number: "2.1" admits "2.1.4", but a product at
        // "2" is refused because its text is shorter. No gate admits every version.
        const std::string gate = GetNotationValue(section.get(), "version", true);
        if (!gate.empty() && product->version.compare(0, gate.size(), gate) != 0)
            continue;
        for (const auto& entry : section->children)
        {
            if (entry->text == "startup")
                for (const auto& item : entry->children)
                    items.push_back(ItemValue(*item));
            else if (entry->text == "patches")
                for (const auto& patch : entry->children)
                    api->Download(ItemValue(*patch), factory, false);
        }
    }
    if (items.empty())
        return;
    startUpItems.insert(startUpItems.end(), items.begin(), items.end());
    // Items already listed for the product keep their place and the new ones follow them.
    std::vector<std::string> all = product->startUpItems.Get();
    all.insert(all.end(), items.begin(), items.end());
    product->startUpItems.Replace(std::move(all));
}

} // namespace ambrin
