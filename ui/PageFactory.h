#pragma once

#include <cstdint>
#include <string>

namespace ambrin {

class View;

// Builds the pages the main component opens by itself: the root views and the pages of its
// view factory. Each answers a new view that the caller pushes, or null.
class PageFactory
{
public:
    virtual ~PageFactory() = default;

    virtual View* MakeRackPage() = 0;
    virtual View* MakeAgreementPage() = 0;
    virtual View* MakePreferencesPage() = 0;
    // The plug-in view of the processor at index; flag as the plug-in view factory takes it.
    virtual View* MakePluginView(std::int32_t index, bool flag) = 0;
    virtual View* MakeAudioDevicesPage() = 0;
    virtual View* MakeFileSelector(const std::string& folder) = 0;
};

} // namespace ambrin
