// Feeds arbitrary spectra to the candidate analysis and everything that reads its record:
// the support test against sets drawn from the input, the harmonic attribution and the fit.
// Any read outside the record's arrays fails under AddressSanitizer.
#include "recognition/HarmonicAttribution.h"
#include "recognition/NoteSupport.h"
#include "recognition/PitchCandidates.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static auto record = std::make_unique<ambrin::PitchCandidates>();
    static ambrin::HarmonicTable owned;
    static ambrin::HarmonicLevelTable levels;
    float spectrum[1024] = {};
    std::uint64_t masks[4] = {};
    std::uint8_t flags = 0;
    if (size > 0)
        flags = data[0];
    const std::size_t maskBytes = size > 1 ? std::min<std::size_t>(size - 1, sizeof masks) : 0;
    std::memcpy(masks, data + 1, maskBytes);
    const std::size_t offset = 1 + maskBytes;
    if (size > offset)
        std::memcpy(spectrum, data + offset, std::min(size - offset, sizeof spectrum));

    auto& r = *record;
    ambrin::WhitenAndPickPeaks(r, spectrum, flags & 1 ? 48000 : 44100, flags & 2 ? 18 : 8, float(flags >> 2) * 0.1f);
    for (int i = 0; i < 64; ++i)
        r.onsetWeight[28 + i] = (masks[3] >> i) & 1 ? 1.0f : 0.0f;
    for (int note = 26; note <= 93; ++note)
        for (int m = 0; m < 3; ++m)
        {
            ambrin::IsNoteSupported(r, note, masks[m], (flags & 4) != 0);
            ambrin::HarmonicGapRatio(r, note, masks[m]);
        }
    for (int m = 0; m < 3; ++m)
    {
        ambrin::AttributeHarmonics(r, masks[m], owned, levels);
        ambrin::MaskFit(r, masks[m]);
    }
    return 0;
}
