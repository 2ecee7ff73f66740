#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ambrin {

// The editor's look-and-feel: the framework's own, with the program's typefaces read from the
// resource archive under the names the program's texts use. Any other name, and a name whose
// entry is missing or unreadable, gets the fallback: the system's default sans-serif face (the
// embedded bold sans where the system has none). No name ever resolves to an empty typeface.
// Installed as the default, it draws the framework's own windows, menus and dialogs too.
class VLLookAndFeel : public juce::LookAndFeel_V4
{
public:
    // The archive is read during construction only; null reads nothing (every name falls back).
    explicit VLLookAndFeel(juce::ZipFile* archive);
    ~VLLookAndFeel() override;

    // "bebas", "Optima", "Prosto-One" and "Xolonium", compared exactly; anything else, the
    // fallback.
    juce::Typeface::Ptr getTypefaceForFont(const juce::Font& font) override;

    // The typeface of an archive entry, or null when the entry is missing or holds no glyphs.
    static juce::Typeface::Ptr ReadTypeface(juce::ZipFile& archive, const juce::String& entryName);

private:
    juce::Typeface::Ptr OrFallback(const juce::Typeface::Ptr& face) const { return face != nullptr ? face : fallback; }

    juce::Typeface::Ptr bebas;
    juce::Typeface::Ptr prostoOne;
    juce::Typeface::Ptr xolonium;
    juce::Typeface::Ptr optima;
    juce::Typeface::Ptr fallback;
};

} // namespace ambrin
