#pragma once

// The input panels' note strip: for up to six current notes a short line (the ray) and a
// fainter figure (a fan, or in the straight style a wider second line) at an angle that
// follows the pitch, coloured by the note's place on the circle of fifths, and a level bar
// for the input level. Coordinates are normalised to the strip's box (0..1).

#include <cstdint>

namespace ambrin {

// Where the strip draws: the module's drawing calls bound to the strip's box. The panel's
// implementation forwards to ModuleAPI::SetDrawColour and ModuleAPI::StrokePolyline with
// that placement, which record the draw commands.
class NoteStripCanvas
{
public:
    virtual ~NoteStripCanvas() = default;
    virtual void SetDrawColour(std::uint32_t argb) = 0;
    virtual void StrokePolyline(const float* points, int count, int flags, float width, float a, float b) = 0;
};

inline constexpr int kNoteStripNotes = 6;

// Pastel colour of a note (0x00RRGGBB): notes a fifth apart get neighbouring hues and no
// channel falls below 128.
std::uint32_t NoteStripColour(float pitch) noexcept;

// Draws the first min(count, 6) notes of pitches/levels and the level bar. Style 30 or 100 is
// the straight style, any other the fan style; referenceNote is the pitch at the base angle.
// The point buffers are the caller's (they must outlive the recorded commands): 4 floats per
// note for rays, 8 per note for fans, 4 for the level bar; a null buffer skips its figure.
void DrawNoteStrip(int style, NoteStripCanvas& canvas, int referenceNote, const float* pitches, const float* levels,
                   float inputLevel, int count, float* levelBarPoints, float* fanPoints, float* rayPoints);

} // namespace ambrin
