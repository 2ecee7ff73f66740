#include "modules/umber/radovudur/RadovUdurState.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace RadovUdur {

namespace {

constexpr std::uint32_t kXmlMagic = 0x21324356;

} // namespace

std::optional<StateAttributes> ReadStateXml(const void* data, int size)
{
    if (data == nullptr || size <= 8)
        return std::nullopt;
    const auto* bytes = static_cast<const char*>(data);
    if (juce::ByteOrder::littleEndianInt(bytes) != kXmlMagic)
        return std::nullopt;
    const int length = static_cast<int>(juce::ByteOrder::littleEndianInt(bytes + 4));
    if (length <= 0)
        return std::nullopt;
    // The framework's XML reader runs past the end of text that is not valid UTF-8.
    const int textBytes = std::min(size - 8, length);
    if (!juce::CharPointer_UTF8::isValidString(bytes + 8, textBytes))
        return std::nullopt;
    const std::unique_ptr<juce::XmlElement> xml = juce::parseXML(juce::String::fromUTF8(bytes + 8, textBytes));
    if (xml == nullptr || !xml->hasTagName("Radovudur"))
        return std::nullopt;
    StateAttributes a;
    a.noisegate = xml->getDoubleAttribute("noisegate", 1.0);
    a.bassCut = xml->getDoubleAttribute("bassCutInt", 1.0);
    a.midGain = xml->getDoubleAttribute("midGain", 1.0);
    a.drive = xml->getDoubleAttribute("gain", 1.0);
    a.driveTone = xml->getDoubleAttribute("driveToneInt", 1.0);
    a.limiter = xml->getDoubleAttribute("limiter", 1.0);
    a.level = xml->getDoubleAttribute("level", 1.0);
    a.midFreq = xml->getIntAttribute("midFreq", 1);
    return a;
}

bool ReadModuleState(const void* data, int size, std::array<float, 7>& slots, bool& setsSlots) noexcept
{
    setsSlots = false;
    if (data == nullptr || size <= 4)
        return false;
    float version = 0.0f;
    std::memcpy(&version, data, sizeof version);
    if (!std::isfinite(version) || std::floor(version + 0.5f) != 1.0f)
        return false;
    if (size != static_cast<int>(sizeof(float) * (1 + slots.size())))
        return true;
    std::array<float, 7> read{};
    std::memcpy(read.data(), static_cast<const unsigned char*>(data) + sizeof(float), sizeof(float) * read.size());
    for (float v : read)
        if (!std::isfinite(v))
            return false;
    for (std::size_t i = 0; i < read.size(); ++i)
        slots[i] = std::clamp(read[i], 0.0f, 1.0f);
    setsSlots = true;
    return true;
}

} // namespace RadovUdur
