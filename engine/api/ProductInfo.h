#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace ambrin {

// The startup items of the server information: filled once on the message thread, read by the
// user interface's thread. The whole list is swapped in under a lock that readers take too.
class StartUpItemList
{
public:
    StartUpItemList() = default;
    StartUpItemList(const StartUpItemList& other) : items(other.Get()) {}
    StartUpItemList& operator=(const StartUpItemList& other)
    {
        if (this != &other)
            Replace(other.Get());
        return *this;
    }

    std::vector<std::string> Get() const
    {
        const std::lock_guard guard(lock);
        return items;
    }
    bool Empty() const
    {
        const std::lock_guard guard(lock);
        return items.empty();
    }
    void Replace(std::vector<std::string> replacement)
    {
        const std::lock_guard guard(lock);
        items.swap(replacement);
    }

private:
    mutable std::mutex lock;
    std::vector<std::string> items;
};

// What the program is and how it runs, filled by the application interface at start and
// handed out by the module API.
struct ProductInfo
{
    static constexpr std::int32_t kStandalone = 1; // host format of the stand-alone application

    std::string productName;
    std::string version;
    std::int32_t hostFormat = 0;  // 1 stand-alone, 2 VST3, 3 Audio Unit, 4 Audio Unit v3, 0 other
    std::int32_t editionCode = 0; // 10 guitar, 17 hexaphonic guitar, 30 bowed strings
    StartUpItemList startUpItems; // news lines of the server information
};

// A text written on one thread and read whole on others: every read and write copies it
// under a short lock of its own, held for the copy alone, so a reader never sees half of it
// and never waits for more than a copy.
class SharedText
{
public:
    SharedText() = default;
    SharedText(const SharedText&) = delete;
    SharedText& operator=(const SharedText&) = delete;
    SharedText& operator=(std::string text)
    {
        const std::lock_guard guard(lock);
        value.swap(text);
        return *this;
    }

    std::string Get() const
    {
        const std::lock_guard guard(lock);
        return value;
    }
    operator std::string() const { return Get(); }
    void clear() { *this = std::string(); }
    bool empty() const
    {
        const std::lock_guard guard(lock);
        return value.empty();
    }
    friend bool operator==(const SharedText& a, std::string_view b)
    {
        const std::lock_guard guard(a.lock);
        return a.value == b;
    }

private:
    mutable std::mutex lock;
    std::string value;
};

// The patch loaded now, kept by the application interface and written by patch loading (on
// its thread), read by the host's thread when it saves its state and by the user interface's
// frames.
struct CurrentPatchInfo
{
    SharedText path;                     // empty before any patch was loaded
    std::atomic<std::int32_t> serial{0}; // from a program-wide counter at each load
    std::uint8_t flag = 0;
    // The module rows the rack shows (1 to 3; 7 for the desk layout), also the pixel size the
    // sprite servers read every frame; a frame that runs short of graphics memory raises it.
    std::atomic<std::int32_t> rows{2};
};

// The small patch an edition starts with: "VIRELO MINI" for the guitar edition (10), "VIRELO
// HEX MINI" for the hexaphonic one (17), "AMBRIN MINI" for this, the bowed-strings edition
// (30), and for any other code.
inline const char* EditionDefaultPatch(std::int32_t editionCode)
{
    switch (editionCode)
    {
    case 10: return "VIRELO MINI";
    case 17: return "VIRELO HEX MINI";
    default: return "AMBRIN MINI";
    }
}

// Process-wide values of the running edition, set by each application interface as it starts
// (the most recent one wins) and read by module creation, patch loading and the patch
// commands. Any thread may read them.
void SetProcessProduct(std::int32_t editionCode, const std::string& productName);
std::int32_t ProcessEditionCode() noexcept;
std::string ProcessProductName();

// The next number of the process-wide patch counter: 1 first, then one more at each call.
std::int32_t NextPatchSerial() noexcept;

// The folder "Patches/" + the process's product name in the user data folder, created when
// missing; empty when there is no user data folder.
std::string GetPatchesFolder();

} // namespace ambrin
