#pragma once

#include "render/SpriteEntry.h"
#include "ui/views/View.h"

#include <cstdint>
#include <string>

namespace ambrin {

class InterfaceServices;
class MainComponent;
class SecretTexture;
struct InputSnapshot;

// What the settings pages share: a translucent black backdrop, the lighting entry, and
// buttons and fields placed by fractions of the page that light up under the pointer. Each
// page's drawing context is made from the interface's main API.
//
// Sprite-server thread only.
class SettingsPage : public View
{
public:
    SettingsPage(ModuleAPI* mainAPI_, MainComponent* owner_, InterfaceServices* interface_);

    // Writes text with its NUL byte to name in the preferences folder of the user data
    // folder, replacing the file; the error text, empty on success.
    static std::string WritePreferenceFile(const char* name, const std::string& text);

    // The fraction (fx, fy, fw, fh) of the placement, in pixels.
    static SpriteEntry Place(const SpriteEntry& parent, float fx, float fy, float fw, float fh);

protected:
    // The lighting entry of the background shader.
    void DrawLighting();
    void DrawBackground(const SpriteEntry& parent);
    // The texture as a sprite at r (sized to it for kind 0), lit while the pointer is in r.
    // True on a click in r that no view above has handled.
    bool DrawButton(SpriteEntry r, SecretTexture* texture, const InputSnapshot& input);
    // Paints a failed save's error text into the message texture.
    void ShowError(const std::string& error);
    // The message texture under the buttons, while it holds a text.
    void DrawMessage(const SpriteEntry& parent);
    // The texture at r, with r's depth.
    void DrawField(SpriteEntry r, SecretTexture* texture);

    ModuleAPI* mainAPI;           // not owned; what pages opened from here draw with
    MainComponent* owner;         // not owned
    InterfaceServices* interface; // not owned; may be null
    SecretTexture* background = nullptr;
    SecretTexture* message = nullptr; // a failed save's error text

public:
    SecretTexture* GetMessage() const noexcept { return message; }
};

} // namespace ambrin
