#pragma once

#include <cstdint>

namespace ambrin {

class ModuleAPI;

// The physical size of the display and the frame rate, as the user interface's widgets and
// lists read them: list rows are 1.5 cm tall and a knob covers its range over 10 cm, so both
// need the display's pixels per inch; hold gestures last about a second of frames.

// Used wherever the display reports no usable density (many Linux set-ups report 0).
inline constexpr float kFallbackPixelsPerInch = 96.0f;

// ppi when it is a positive finite number, else the fallback.
float UsablePixelsPerInch(float ppi) noexcept;

// The display's pixels per inch as the sprite server last set it on the API, or the fallback.
float DisplayPixelsPerInch(ModuleAPI& api);

// The frame rate the sprite server measured: at least 1, 60 until it first sets one. Any
// thread may ask.
std::int32_t GetDisplayFrameRate() noexcept;
void SetDisplayFrameRate(std::int32_t framesPerSecond) noexcept;

} // namespace ambrin
