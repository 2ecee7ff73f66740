/*
 * Turns each note's pitch into an angle and a colour, strokes a ray and a second figure for it,
 * and ends with one level bar. Points go into the caller's buffers at a fixed block per note
 * index, so no note overwrites another's points. A stroke takes the colour set last, which is why
 * each figure sets its own first.
 */
#include "trackers/NoteStrip.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ambrin {

namespace {

constexpr std::uint32_t kRayAlpha = 0x3Cu << 24;
constexpr std::uint32_t kFanAlpha = 0x1Eu << 24;
constexpr std::uint32_t kLevelBarColour = 0xA0FFFFFFu;
constexpr float kTwelfth = 0.0833333358f;

float turn(double x) noexcept { return float(std::sin(2.0 * std::numbers::pi * x)); }

float turnCos(double x) noexcept { return float(std::cos(2.0 * std::numbers::pi * x)); }

std::uint32_t rgb(long r, long g, long b) noexcept
{
    return (std::uint32_t(r) << 16) | (std::uint32_t(g) << 8) | std::uint32_t(b);
}

} // namespace

// Only the pitch class matters, so octaves share a colour. Pitch 60 has fifths position 0, hue
// 4/12 and j just above 2, which gives (128, 255, 128). Pitch 67 has position 1, hue 3/12 and j
// about 1.5, which gives (128, 255, 191).
std::uint32_t NoteStripColour(float pitch) noexcept
{
    static constexpr int fifthsPosition[12] = {0, 7, 2, 9, 4, 11, 6, 1, 8, 3, 10, 5};
    const long n = std::isfinite(pitch) ? std::lround(pitch) : 0;
    const int c = int(((n % 12) + 12) % 12); // pitches below 0 stay on the wheel
    const int v = fifthsPosition[c];
    const float hue = float((28 - v) % 12) / 12.0f;
    // The small offset keeps a hue on a sextant boundary from rounding down into the sextant
    // before it.
    const float j = hue * 6.0f + 0.00001f;
    const float d = j - std::floor(j);
    const long hi = std::lround(255.0f);
    const long lo = std::lround(127.5f);
    const long up = std::lround((1.0f - 0.5f * (1.0f - d)) * 255.0f);
    const long down = std::lround((1.0f - 0.5f * d) * 255.0f);
    if (j < 1.0f)
        return rgb(lo, up, hi);
    if (j < 2.0f)
        return rgb(lo, hi, down);
    if (j < 3.0f)
        return rgb(up, hi, lo);
    if (j < 4.0f)
        return rgb(hi, down, lo);
    if (j < 5.0f)
        return rgb(hi, lo, up);
    return rgb(down, lo, hi);
}

void DrawNoteStrip(int style, NoteStripCanvas& canvas, int referenceNote, const float* pitches, const float* levels,
                   float inputLevel, int count, float* levelBarPoints, float* fanPoints, float* rayPoints)
{
    const bool straight = style == 30 || style == 100;
    const int notes = std::clamp(count, 0, kNoteStripNotes);
    for (int i = 0; i < notes; ++i)
    {
        const float p = pitches[i];
        const float a = levels[i];
        // The angle in turns: 0.05 at the reference note, less 1/250 per semitone. An octave
        // higher gives 0.05 - 0.048 = 0.002, almost level.
        const float e = float(double((p - float(referenceNote)) / -250.0f) + 0.05);
        const float s = turn(e);
        const std::uint32_t colour = NoteStripColour(p);

        canvas.SetDrawColour(kRayAlpha | colour);
        if (rayPoints != nullptr)
        {
            float* ray = rayPoints + 4 * i;
            if (straight)
            {
                ray[0] = 0.0f, ray[1] = 0.65f - 0.5f * s;
                ray[2] = 1.0f, ray[3] = 0.65f + 0.5f * s;
            }
            else
            {
                ray[0] = 0.33f, ray[1] = 0.65f;
                ray[2] = 1.0f, ray[3] = 0.65f + 2.0f * s;
            }
            canvas.StrokePolyline(ray, 2, 0, a * 0.0018f * 0.5f, 0.0f, 1.0f);
        }

        canvas.SetDrawColour(kFanAlpha | colour);
        const float w = std::min(std::max(a * 0.0001f, 0.01f) * 180.0f * 0.5f, 0.7f);
        if (fanPoints != nullptr)
        {
            float* fan = fanPoints + 8 * i;
            if (straight)
            {
                fan[0] = 0.0f, fan[1] = 0.65f - 0.5f * s;
                fan[2] = 1.0f, fan[3] = 0.65f + 0.5f * s;
                canvas.StrokePolyline(fan, 2, 0, 2.0f * w, 0.0f, 1.0f);
            }
            else
            {
                // An open outline: in from the right edge, round the left of the hub at (0.33,
                // 0.65) at radius 1/12, and out again. The two outer ends lie 0.001 turn either
                // side of the ray's angle.
                fan[0] = 1.0f, fan[1] = 0.65f + 2.0f * turn(double(e) + 0.001);
                fan[2] = 0.33f - turnCos(double(e) + 0.2) * kTwelfth, fan[3] = 0.65f - turn(double(e) + 0.2) * kTwelfth;
                fan[4] = 0.33f - turnCos(double(e) - 0.2) * kTwelfth, fan[5] = 0.65f - turn(double(e) - 0.2) * kTwelfth;
                fan[6] = 1.0f, fan[7] = 0.65f + 2.0f * turn(double(e) - 0.001);
                canvas.StrokePolyline(fan, 4, 0, w, 0.0f, 1.0f);
            }
        }
    }

    if (levelBarPoints != nullptr)
    {
        // The bar's ends are fixed and only its width follows the input, reaching the 0.2 cap at a
        // level of about 0.0017.
        canvas.SetDrawColour(kLevelBarColour);
        levelBarPoints[0] = 0.0f, levelBarPoints[1] = 0.8f;
        levelBarPoints[2] = 0.3f, levelBarPoints[3] = 0.65f;
        canvas.StrokePolyline(levelBarPoints, 2, 0, std::min(inputLevel * 120.0f, 0.2f), 0.0f, 1.0f);
    }
}

} // namespace ambrin
