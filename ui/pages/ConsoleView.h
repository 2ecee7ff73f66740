#pragma once

#include "ui/pages/GlyphSet.h"
#include "ui/views/View.h"

#include <array>
#include <cstdint>

namespace ambrin {

class SecretTexture;

// The log console: the last lines of the log in a fixed-pitch grid of character sprites, grey
// on black, the newest line at the bottom, nothing wrapped. Logging is on while it is open.
// It takes the log queue's characters a frame at a time into a buffer of 9,999 characters
// (the rest waits in the queue) and keeps only the lines on screen and what follows them. Any
// click that no view above has handled closes it.
class ConsoleView : public View
{
public:
    static constexpr int kBufferRoom = 10000;
    static constexpr int kMaxText = kBufferRoom - 1;

    // rows: the lines on the page (40 from the preferences menu).
    ConsoleView(ModuleAPI* owner, std::int32_t rows);
    ~ConsoleView() override;

    bool Draw(const SpriteEntry& placement, InputSnapshot& input, const KeyPressList& keys) override;

    // Draws the lines, the last one in the bottom row; the offset of the topmost line drawn in
    // the buffer, -1 when nothing was drawn.
    int DrawLines(const SpriteEntry& placement);

    int GetTextLength() const noexcept { return length; }
    const char* GetText() const noexcept { return text.data(); }
    std::int32_t GetFrameCount() const noexcept { return frames; }
    const GlyphSet& GetGlyphs() const noexcept { return glyphs; }

private:
    SecretTexture* background = nullptr;
    GlyphSet glyphs;
    std::int32_t frames = 0;
    std::int32_t rows;
    std::int32_t currentRow = 0;
    std::array<char, kBufferRoom> text{};
    std::int32_t length = 0;
    std::int32_t idleFrames = 0;
};

} // namespace ambrin
