#pragma once

// The text of a note frame for the trackers' golden digests (GoldenDigest.h): per note its id
// relative to the run's first, MIDI note, latest pitch to 1e-4, latest level to 1e-3 and age.

#include "engine/core/NoteFrame.h"

#include <cmath>
#include <cstdint>
#include <string>

namespace ambrin::test {

inline void AddFrameNotes(const char* tag, const TidewellFrame& frame, std::int32_t firstId, std::string& text)
{
    text += tag;
    for (int i = 0; i < frame.noteCount; ++i)
    {
        const NoteRecord& n = frame.notes[i];
        text += ' ' + std::to_string(n.id - firstId) + ':' + std::to_string(n.note) + ':' +
                std::to_string(std::lround(n.pitchRing.Latest() / 1e-4)) + ':' +
                std::to_string(std::lround(n.levelRing.Latest() / 1e-3)) + ':' + std::to_string(n.age);
    }
}

} // namespace ambrin::test
