#pragma once

#include <cstdint>

namespace ambrin {

// The frame statistics of a sprite server: the frame rate smoothed over about a hundred frames,
// the rate the drawing time alone would allow, and the draw calls of the last frame. Times are
// in seconds of one clock; a clock that did not advance changes no rate.
struct FrameStatistics
{
    // A frame starting at t: updates the smoothed rate and answers the frame rate the system
    // should count with (at least 1).
    std::int32_t BeginFrame(double t) noexcept;
    // The frame that started at t ended at end.
    void EndFrame(double t, double end) noexcept;

    // The potential rate rounded to hundreds and the frame rate rounded, halves up, and the
    // draw-record count.
    void Read(std::int32_t& potentialFps, std::int32_t& fps, std::int32_t& drawRecords) const noexcept;

    double idleMs = 0.0;
    double totalMs = 0.0;
    double smoothedFps = 0.0;
    double potentialFps = 0.0;
    float frameInterval = 0.0f;
    double previousFrameStart = 0.0;
    double lastFrameStart = 0.0;
    std::int32_t drawRecords = 0;
};

} // namespace ambrin
