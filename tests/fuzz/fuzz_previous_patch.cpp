// Feeds arbitrary bytes to the reader of previous-generation patches: the document check, the
// XML parser behind it, the value-tree conversion and the lookups the import makes, and the
// base-64 state reader. Whatever is decoded must fit the text it came from.
#include "patches/loading/PreviousPatchReading.h"
#include "platform/Base64Block.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::unique_ptr<juce::XmlElement> root = previous_patch::ParseDocumentBytes(data, size);
    if (root == nullptr)
        return 0;
    juce::MemoryBlock block;
    const juce::String text = root->getAllSubText();
    if (DecodeBase64Block(text, block) && block.getSize() > static_cast<std::size_t>(text.getNumBytesAsUTF8()))
        std::abort();
    previous_patch::XmlNumber(*root, "instrument-gain");
    const juce::ValueTree tree = previous_patch::SettingsTree(*root);
    for (const char* key : {"pellmark1", "pellmark1-state", "amp-cabinet-state", "reverb"})
    {
        const std::string value = previous_patch::GetChildValueText(tree, key);
        juce::MemoryBlock state;
        if (DecodeBase64Block(juce::String::fromUTF8(value.c_str()), state) && state.getSize() > value.size())
            std::abort();
    }
    previous_patch::GetChildValueText64(tree, "instrument-state");
    previous_patch::GetChildValueInt(tree, "pitch-shift");
    return 0;
}
