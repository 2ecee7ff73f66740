#pragma once

#include "ui/pages/GlyphSet.h"
#include "ui/views/View.h"

#include <string>
#include <string_view>

namespace ambrin {

class MainComponent;
class ModuleAPI;
class SecretTexture;

// The agreement text the page shows: plain ASCII 32 to 122 and line feeds.
std::string_view AgreementText() noexcept;

// The acceptance marker of this version: "EULA/<product>/<version>.txt" in the user data
// folder (the folder created when missing); empty when there is no user data folder or no
// product record.
std::string AgreementMarkerPath(ModuleAPI& api);

// The agreement page, the root view until this version's agreement has been accepted. It
// draws the text itself, one sprite per character from its glyph set, in a column from 0.15
// to 0.85 of the page's width, 30 lines at a time; the pointer resting in the page's top or
// bottom quarter scrolls it a line per frame, the wheel four lines per step. Once the end of
// the text is reached it shows "I ACCEPT"; a click there writes the marker and closes the
// page, so that the next root view built is the rack page. A marker that cannot be written is
// reported and the page stays at the end of the text.
class EULAView : public View
{
public:
    static constexpr float kScrollEnd = -63.0f;
    static constexpr float kThumbDivisor = -77.0f;
    static constexpr int kVisibleLines = 30;
    static constexpr int kWrapColumn = 70;

    // text: what the page shows (at most 10,000 bytes are kept).
    EULAView(ModuleAPI* owner, MainComponent* main, std::string_view text = AgreementText());

    bool Draw(const SpriteEntry& parent, InputSnapshot& input, const KeyPressList& keys) override;

    float GetScroll() const noexcept { return scroll; }
    void SetScroll(float value) noexcept { scroll = value; }
    SecretTexture* GetAcceptButton() const noexcept { return acceptButton; }
    const GlyphSet& GetGlyphs() const noexcept { return glyphs; }

    // The lines the text takes with the page's wrapping (a final line without a line feed
    // counts).
    static int CountLines(std::string_view text) noexcept;

private:
    // Writes the marker; false after reporting the failure.
    bool WriteMarker();

    MainComponent* main; // not owned
    SecretTexture* background = nullptr;
    GlyphSet glyphs;
    std::int32_t column = 0;
    std::int32_t line = 0;
    std::string text;
    float scroll = 0.0f;
    SecretTexture* acceptButton = nullptr;
    SecretTexture* thumb = nullptr;
};

} // namespace ambrin
