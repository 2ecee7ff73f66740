#pragma once

// The plug-in's own state inside the state that JUCE's VST3 hosting hands out: an XML document
// whose "IComponent" element holds the component's state in base64. The JUCE plug-in wrapper
// appends its private data after the plug-in's bytes, so a plug-in state is a prefix of the
// component state.

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstring>
#include <memory>

namespace ambrin::host {

// The component's state in a host state; empty when there is none.
inline juce::MemoryBlock ComponentState(const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock component;
    const std::unique_ptr<juce::XmlElement> xml =
        juce::AudioProcessor::getXmlFromBinary(hostState.getData(), static_cast<int>(hostState.getSize()));
    if (xml != nullptr)
        if (const juce::XmlElement* element = xml->getChildByName("IComponent"))
            if (!component.fromBase64Encoding(element->getAllSubText()))
                component.reset();
    return component;
}

// The plug-in's own bytes in a component state: JUCE's VST3 wrapper appends a zero int64, its
// private data, that data's size as an int64 and "JUCEPrivateData". Without that trailer the
// component state is returned as it is.
inline juce::MemoryBlock OwnState(const juce::MemoryBlock& component)
{
    static constexpr char kMagic[] = "JUCEPrivateData";
    constexpr std::size_t kMagicSize = sizeof kMagic - 1;
    const auto* bytes = static_cast<const char*>(component.getData());
    const std::size_t size = component.getSize();
    if (size < kMagicSize + 16 || std::memcmp(bytes + size - kMagicSize, kMagic, kMagicSize) != 0)
        return component;
    juce::int64 privateSize = 0;
    std::memcpy(&privateSize, bytes + size - kMagicSize - 8, 8);
    const auto trailer = static_cast<juce::int64>(kMagicSize) + 16 + privateSize;
    if (privateSize < 0 || trailer > static_cast<juce::int64>(size))
        return component;
    return juce::MemoryBlock(bytes, size - static_cast<std::size_t>(trailer));
}

// A host state that gives the component exactly these bytes.
inline juce::MemoryBlock HostStateWithComponent(const void* data, std::size_t size)
{
    juce::XmlElement xml("VST3PluginState");
    xml.createNewChildElement("IComponent")->addTextElement(juce::MemoryBlock(data, size).toBase64Encoding());
    juce::MemoryBlock hostState;
    juce::AudioProcessor::copyXmlToBinary(xml, hostState);
    return hostState;
}

// The patch that the plug-in's state names: the text after the header up to the first NUL;
// empty when the state has no such header or names no patch.
inline juce::String PatchNameInState(const juce::MemoryBlock& component)
{
    static constexpr const char* kHeader = "com.quenby.virelo.patch : ";
    const juce::String header(kHeader);
    const auto* bytes = static_cast<const char*>(component.getData());
    const auto size = component.getSize();
    const auto headerSize = static_cast<std::size_t>(header.length());
    if (size <= headerSize || std::memcmp(bytes, kHeader, headerSize) != 0)
        return {};
    std::size_t end = headerSize;
    while (end < size && bytes[end] != '\0')
        ++end;
    return juce::String::fromUTF8(bytes + headerSize, static_cast<int>(end - headerSize));
}

} // namespace ambrin::host
