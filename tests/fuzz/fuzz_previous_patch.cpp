// Feeds arbitrary bytes to the reader of previous-generation patches: the bounded XML reader,
// the lookups the import makes and the base-64 state reader. Whatever is decoded must fit the
// text it came from.
#include "patches/loading/PreviousPatchReading.h"
#include "platform/Base64Block.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace ambrin;
    XmlElementNode root;
    if (!previous_patch::ParseDocumentBytes(data, size, root).empty())
        return 0;
    previous_patch::XmlNumber(root, "instrument-gain");
    for (const char* key : {"pellmark1", "pellmark1-state", "amp-cabinet-state", "reverb"})
    {
        const std::string value = previous_patch::GetChildValueText(root, key);
        juce::MemoryBlock state;
        if (DecodeBase64Block(juce::String::fromUTF8(value.c_str()), state) && state.getSize() > value.size())
            std::abort();
    }
    for (const XmlElementNode& child : root.children)
        for (const auto& [name, value] : child.attributes)
        {
            juce::MemoryBlock block;
            if (DecodeBase64Block(juce::CharPointer_UTF8(value.c_str()), block) && block.getSize() > value.size())
                std::abort();
        }
    previous_patch::GetChildValueText64(root, "instrument-state");
    previous_patch::GetChildValueInt(root, "pitch-shift");
    return 0;
}
