#pragma once

#include "render/SpriteEntry.h"
#include "ui/views/View.h"

#include <array>
#include <functional>
#include <string>

namespace ambrin {

class MainComponent;
class SecretTexture;

// The pages the settings menu opens; each answers a new view (or null) that the menu pushes
// in its own place. Every page makes its drawing context from the interface's main API, since
// the menu and its context are deleted at the end of the frame that opens one.
struct PreferencePages
{
    std::function<View*()> audioDevices;
    std::function<View*()> graphics;
    std::function<View*()> directories;
    std::function<View*()> console;
    // Shows the user data folder in the desktop's file browser.
    std::function<void()> revealDataFolder;
};

// The settings menu: a centred column of buttons, each opening a settings page in the menu's
// place, showing the data folder, or closing the menu. It keeps no settings of its own.
//
// Sprite-server thread only.
class PreferencesView : public View
{
public:
    static constexpr int kButtonCount = 7;
    enum Button
    {
        kAudioDevices,
        kDataFolder,
        kDirectories,
        kLog,
        kPlugins, // built, never drawn
        kGraphics,
        kBack
    };

    PreferencesView(ModuleAPI* mainAPI, MainComponent* owner_, PreferencePages pages_);

    bool Draw(const SpriteEntry& parent, InputSnapshot& input, const KeyPressList& keys) override;

    // The cell of the row r in the placement (margins excluded).
    static SpriteEntry Cell(const SpriteEntry& parent, int row);
    // The row a button stands in; -1 for one never drawn.
    static int RowOf(int button) noexcept;

    SecretTexture* GetButton(int button) const noexcept { return buttons[static_cast<std::size_t>(button)]; }

private:
    void RunAction(int button);

    MainComponent* owner; // not owned
    PreferencePages pages;
    std::array<SecretTexture*, kButtonCount> buttons{};
    SecretTexture* background = nullptr;
};

} // namespace ambrin
