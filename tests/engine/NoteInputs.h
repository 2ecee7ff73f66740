#pragma once

#include "engine/core/NoteFrame.h"

#include <cstdint>

namespace ambrin::test {

// The input frame of a note transform under a test's control: notes start (age 1), move,
// age by one frame and end, as a tracker's frames would show them. Nothing allocates.
class NoteInputs
{
public:
    // A note in its first frame: newest pitch, strike (also its newest pressure) and
    // brightness; MIDI note the rounded pitch unless given. Harmonic k holds k times 100 Hz
    // and the levels 0.1 k and 0.2 k.
    NoteRecord& Start(std::int32_t id, float pitch, float strike = 50.0f, float brightness = 0.3f,
                      std::int32_t midi = -1)
    {
        NoteRecord& r = frame.notes[frame.noteCount++];
        r = NoteRecord::Prefilled(id, pitch, strike);
        if (midi >= 0)
            r.note = midi;
        r.flag = 5;
        r.pitchRing.Append(pitch);
        r.levelRing.Append(strike);
        r.brightnessRing.Append(brightness);
        r.auxRing.Append(0.25f);
        for (int k = 0; k < kHarmonicCount; ++k)
            r.harmonics[k] = {100.0 * (k + 1), 0.1f * static_cast<float>(k + 1), 0.2f * static_cast<float>(k + 1)};
        return r;
    }

    // One frame later: every note one older, its newest values unchanged.
    void Next() noexcept
    {
        for (int i = 0; i < frame.noteCount; ++i)
            ++frame.notes[i].age;
    }

    // New newest values of a sounding note.
    void Move(std::int32_t id, float pitch, float pressure, float brightness = 0.3f) noexcept
    {
        if (NoteRecord* r = Find(id))
        {
            r->pitchRing.Append(pitch);
            r->levelRing.Append(pressure);
            r->brightnessRing.Append(brightness);
        }
    }

    void End(std::int32_t id) noexcept
    {
        for (int i = 0; i < frame.noteCount; ++i)
            if (frame.notes[i].id == id)
            {
                frame.RemoveNote(i);
                return;
            }
    }

    NoteRecord* Find(std::int32_t id) noexcept
    {
        for (int i = 0; i < frame.noteCount; ++i)
            if (frame.notes[i].id == id)
                return &frame.notes[i];
        return nullptr;
    }

    TidewellFrame frame;
};

} // namespace ambrin::test
