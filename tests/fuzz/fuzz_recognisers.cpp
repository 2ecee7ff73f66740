// Feeds arbitrary samples to both recognisers, block by block, as the guitar input module
// does: whatever the audio (silence, clipping, NaN, denormals), the analysis, the search and
// the frame writer stay inside their arrays and the frame stays well formed.
#include "engine/core/NoteFrame.h"
#include "recognition/GuitarMonoRecognitionProcessor.h"
#include "recognition/GuitarRecognitionProcessor7.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Built once: a recogniser's construction plans FFTs. State carries over between inputs,
    // as it does between blocks.
    static auto poly = std::make_unique<ambrin::GuitarRecognitionProcessor7>(44100);
    static auto mono = std::make_unique<ambrin::GuitarMonoRecognitionProcessor>(48000);
    static ambrin::TidewellFrame polyFrame, monoFrame;
    if (size == 0)
        return 0;
    mono->SetModes(data[0] & 3, (data[0] >> 2) & 3);
    poly->SetModes((data[0] >> 4) & 3, (data[0] >> 6) & 3);
    float block[256] = {};
    std::size_t offset = 1;
    for (int round = 0; round < 8 && offset < size; ++round)
    {
        const std::size_t n = std::min(size - offset, sizeof block);
        std::memset(block, 0, sizeof block);
        std::memcpy(block, data + offset, n);
        offset += n;
        ambrin::RecognitionResult result;
        poly->Process(block, 256, 0, &polyFrame, &result);
        mono->Process(block, 256, 0, &monoFrame, &result);
        if (polyFrame.noteCount > 32 || monoFrame.noteCount > 32)
            std::abort();
    }
    return 0;
}
