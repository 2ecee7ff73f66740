/*
 * Asks the host's context for its application interface, copies the name into a local UTF-16
 * buffer and turns it into a juce::String.
 */
#include "shell/Vst3HostName.h"

#include <pluginterfaces/vst/ivsthostapplication.h>

namespace ambrin {

juce::String Vst3HostName(Steinberg::FUnknown* hostContext)
{
    if (hostContext == nullptr)
        return {};
    void* found = nullptr;
    if (hostContext->queryInterface(Steinberg::Vst::IHostApplication_iid, &found) != Steinberg::kResultOk ||
        found == nullptr)
        return {};
    auto* host = static_cast<Steinberg::Vst::IHostApplication*>(found);
    Steinberg::Vst::String128 name{};
    const bool named = host->getName(name) == Steinberg::kResultOk;
    // Balances the reference queryInterface added; released before the check so that both returns
    // below are covered.
    host->release();
    if (!named)
        return {};
    name[127] = 0; // a host may fill all 128 units
    return juce::String(juce::CharPointer_UTF16(reinterpret_cast<const juce::CharPointer_UTF16::CharType*>(name)));
}

} // namespace ambrin
