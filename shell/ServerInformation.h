#pragma once

#include "engine/api/WebAddresses.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace ambrin {

class ModuleAPI;

// The service that the program asks once per start for its server information file is
// AMBRIN_SERVICE_HOST.

// The address of the server information file without the day of the month: HTTPS on the
// service host, the path "services/serverinfo.txt" and the query "r=". A process-wide setting,
// taken from the environment variable below when that is set; tests point it at a loopback
// address.
inline constexpr const char* kServiceAddressVariable = "AMBRIN_SERVICE_ADDRESS";
std::string DefaultServiceAddressBase();
void SetServiceAddressBase(std::string base);
std::string ServiceAddressBase();

// The address of the server information file: the setting followed by the day of the month
// (1 to 31, 0 when unknown).
std::string ServerInformationAddress(int dayOfMonth);

// The day of the month of the time in local time; 0 when the local time cannot be had.
int LocalDayOfMonth(std::time_t when);

// Reads "Preferences/serverinfo.txt" once, a while after start (the interface has queued its
// download by then), and applies the sections of the running product: startup items for the
// user interface and factory patches downloaded into "Patches/<product>/Factory". A section
// is an entry whose type word is the product name; its optional "version" gate must begin the
// product's version text. Runs on the message thread.
class ServerInformation : public juce::Timer
{
public:
    static constexpr int kDelayMilliseconds = 5000;
    // A larger file is not read: the service's file is a few lines.
    static constexpr std::int64_t kMaxFileBytes = 256 * 1024;

    explicit ServerInformation(ModuleAPI* api);
    ~ServerInformation() override;

    void Start() { startTimer(kDelayMilliseconds); }
    void timerCallback() override;

    // The startup items applied, in file order.
    const std::vector<std::string>& StartUpItems() const noexcept { return startUpItems; }

private:
    ModuleAPI* api;
    std::vector<std::string> startUpItems;
};

} // namespace ambrin
