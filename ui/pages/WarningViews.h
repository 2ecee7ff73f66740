#pragma once

#include "render/SpriteEntry.h"
#include "ui/views/View.h"

#include <string>

namespace ambrin {

class MainComponent;
class SecretTexture;

// A notice over whatever lies below it: up to three lines in a dark box and one button. The
// plain form closes on its "OK" button; clicks elsewhere do nothing.
//
// Sprite-server thread only.
class WarningView : public View
{
public:
    WarningView(ModuleAPI* api, MainComponent* owner_, const std::string& message);

    bool Draw(const SpriteEntry& parent, InputSnapshot& input, const KeyPressList& keys) override;

    // Paints the three line textures. A first text alone is the page's message: it flows over
    // the rows, one line of it to a row while it fits them at their size, else whole over the
    // three rows' area (its first texture drawn there) at the largest size that holds it.
    void SetLines(const std::string& text1, const std::string& text2, const std::string& text3);

    const std::string& FirstText() const noexcept { return first; }
    // Where the last frame put the box and the button, in pixels.
    const SpriteEntry& LastBox() const noexcept { return box; }
    const SpriteEntry& LastButton() const noexcept { return buttonRect; }
    SecretTexture* GetButton() const noexcept { return button; }
    SecretTexture* GetLine(int i) const noexcept { return lines[i]; }
    // The text painted into line texture i, and whether the first one holds the whole message
    // over the rows' area.
    const std::string& PaintedLine(int i) const noexcept { return painted[i]; }
    bool IsSpread() const noexcept { return spread; }

protected:
    // The largest rectangle of the aspect centred in the parent.
    static SpriteEntry FitBox(const SpriteEntry& parent, float aspect);
    // Lighting after the pointer, then the background over the parent.
    void DrawBackdrop(const SpriteEntry& parent, const InputSnapshot& input);
    // The lines at lineX, lineW (shares of the box's width) and the button at the rectangle (shares).
    void DrawBox(const SpriteEntry& parent, float aspect, float lineW, float bx, float by, float bw, float bh);
    // Line textures painted with the layout value, a text to a row.
    void PaintLines(const std::string& text1, const std::string& text2, const std::string& text3, int layout);
    void PaintLine(int i, const std::string& text, int layout);
    static bool ClickedIn(const InputSnapshot& input, const SpriteEntry& r);

    MainComponent* owner; // not owned
    SecretTexture* background = nullptr;
    SecretTexture* lines[3] = {};
    SecretTexture* button = nullptr;
    std::string first, second, third;
    std::string painted[3];
    bool spread = false;
    // A row's width over its height (0.9 of a 2.5 : 1 box by a quarter of it) and the height of
    // the rows' area, in shares of the box.
    float rowAspect = 0.9f * 2.5f / 0.25f;
    float spreadHeight = 0.7f;
    SpriteEntry box;
    SpriteEntry buttonRect;
};

// Two lines and a button that opens a download page; any click closes it.
class DownloadPluginWarningView : public WarningView
{
public:
    DownloadPluginWarningView(ModuleAPI* api, MainComponent* owner_, const std::string& line1, const std::string& line2,
                              const std::string& buttonText, const std::string& url_);

    bool Draw(const SpriteEntry& parent, InputSnapshot& input, const KeyPressList& keys) override;

protected:
    std::string url;
};

// The download page of the outside effects package, at its maker's products page.
class BYODWarningView : public DownloadPluginWarningView
{
public:
    BYODWarningView(ModuleAPI* api, MainComponent* owner_, const std::string& message);
};

// Explains what is wrong with the host's audio settings while anything is; closes itself in
// the first frame in which nothing is. In the stand-alone application its button replaces it
// with the audio devices page.
class BufferSizeWarningView : public WarningView
{
public:
    BufferSizeWarningView(ModuleAPI* api, MainComponent* owner_, bool standalone_);

    bool Draw(const SpriteEntry& parent, InputSnapshot& input, const KeyPressList& keys) override;

    // The message for sample rate r, host block b and backlog q; empty when all is well.
    static std::string Message(bool standalone, int r, int b, int q);
    const std::string& ShownText() const noexcept { return shown; }

private:
    bool standalone;
    std::string shown;
};

} // namespace ambrin
