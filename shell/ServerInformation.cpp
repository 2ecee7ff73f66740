#include "shell/ServerInformation.h"

#include <cstdlib>
#include <mutex>

namespace {

std::mutex& AddressLock()
{
    static std::mutex lock;
    return lock;
}

std::string& AddressBase()
{
    // The environment can name another service (test hosts point it at the loopback host);
    // the download rules hold for it as for any address.
    static std::string base = [] {
        const char* chosen = std::getenv(kServiceAddressVariable);
        return chosen != nullptr && *chosen != '\0' ? std::string(chosen) : DefaultServiceAddressBase();
    }();
    return base;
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
