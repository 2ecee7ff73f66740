/*
 * Holds the process-wide edition code, product name and patch counter, with atomics for the
 * numbers and a mutex for the text.
 */
#include "engine/api/ProductInfo.h"

#include "platform/UserDataFolder.h"

#include <atomic>
#include <mutex>

namespace ambrin {

namespace {

std::atomic<std::int32_t> editionCode{0};
std::atomic<std::int32_t> patchCounter{1};

// Built on first use, so a call during another file's static initialisation finds it ready.
std::mutex& ProductNameLock()
{
    static std::mutex lock;
    return lock;
}

std::string& ProductName()
{
    static std::string name;
    return name;
}

} // namespace

void SetProcessProduct(std::int32_t code, const std::string& productName)
{
    editionCode.store(code);
    const std::lock_guard guard(ProductNameLock());
    ProductName() = productName;
}

std::int32_t ProcessEditionCode() noexcept { return editionCode.load(); }

std::string ProcessProductName()
{
    const std::lock_guard guard(ProductNameLock());
    return ProductName();
}

std::int32_t NextPatchSerial() noexcept { return patchCounter.fetch_add(1); }

// Works on a copy of the name, so the name lock is already released during the folder call.
std::string GetPatchesFolder() { return GetUserDataFolder("Patches/" + ProcessProductName()); }

} // namespace ambrin
