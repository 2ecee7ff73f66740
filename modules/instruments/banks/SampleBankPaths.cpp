/*
 * Turns the sample paths of regions into file locations and checks a bank for missing samples.
 * SampleBankFilesExist parses the bank and passes each region through ResolveSampleBankPath, whose
 * empty result counts as a missing file.
 */
#include "modules/instruments/banks/SampleBankPaths.h"

#include "modules/instruments/banks/BuiltInSampleBanks.h"
#include "modules/instruments/banks/SfzReader.h"
#include "platform/UserDataFolder.h"

#include <algorithm>
#include <system_error>

namespace ambrin {

namespace fs = std::filesystem;

fs::path ResolveSampleBankPath(const std::string& bankPath, const std::string& samplePath)
{
    if (samplePath.empty())
        return {};
    const bool builtIn = IsBuiltInSampleBank(bankPath);
    const fs::path bank(bankPath);
    if (!builtIn && !bank.is_absolute())
        return {};
    fs::path p;
    if (samplePath == "~" || samplePath.starts_with("~/"))
    {
        const fs::path home = HomeFolder();
        if (home.empty())
            return {};
        // Skips "~/", while the min keeps a bare "~", one character long, from being cut past its
        // end.
        p = home / samplePath.substr(std::min<std::size_t>(2, samplePath.size()));
    }
    else
        p = samplePath;
    if (p.is_relative())
    {
        if (builtIn)
            return {};
        p = bank.parent_path() / p;
    }
    std::error_code ec;
    // The weak form accepts a path whose last parts do not exist, so a missing sample still
    // resolves and is noticed by the later file test.
    const fs::path resolved = fs::weakly_canonical(p, ec);
    if (ec)
        return {};
    return resolved;
}

bool SampleBankFilesExist(const std::string& bankPath)
{
    SampleGroupList groups;
    ParseSFZ(bankPath, groups);
    for (const SampleGroup& g : groups)
        for (const SampleRegion& r : g.regions)
        {
            const fs::path p = ResolveSampleBankPath(bankPath, r.path);
            std::error_code ec;
            if (p.empty() || !fs::is_regular_file(p, ec))
                return false;
        }
    return true;
}

} // namespace ambrin
