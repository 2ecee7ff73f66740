#pragma once

// A sampled violin for tests (RenderedInstrument.h with General MIDI program 41). Tests skip
// when fluidsynth or the sound font is missing (ViolinRendererAvailable).

#include "tests/support/RenderedInstrument.h"

#include <filesystem>
#include <string>
#include <vector>

namespace ambrin::test {

inline constexpr const char* kViolinSoundFont = kGeneralMidiSoundFont;
inline constexpr int kViolinProgram = 40; // General MIDI 41, violin

// A short line of eight notes (G3 up to A4 and back to E4), re-bowed and legato steps, for
// the goldens and benchmarks.
inline std::vector<PlayedNote> ViolinLine()
{
    return {{55, 0.2, 0.7}, {57, 0.9, 0.5}, {59, 1.4, 0.5}, {62, 2.2, 0.9},
            {64, 3.1, 0.7}, {67, 4.3, 0.6}, {69, 5.0, 0.5}, {64, 5.5, 0.5}};
}

inline bool ViolinRendererAvailable() { return InstrumentRendererAvailable(); }

// The violin line as a MIDI file (General MIDI program 41).
inline void WriteViolinMidiFile(const std::vector<PlayedNote>& notes, const std::filesystem::path& path)
{
    WriteInstrumentMidiFile(kViolinProgram, notes, {}, path);
}

// The notes rendered at `rate` through files in `folder`; empty when rendering fails.
inline std::vector<float> RenderViolin(const std::vector<PlayedNote>& notes, int rate,
                                       const std::filesystem::path& folder)
{
    return RenderInstrument(kViolinProgram, notes, {}, rate, folder, "violin");
}

} // namespace ambrin::test
