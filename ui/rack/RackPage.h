#pragma once

#include "ui/pages/PatchStepperView.h"
#include "ui/views/View.h"

#include <atomic>
#include <functional>
#include <memory>

namespace ambrin {

class MainComponent;
class SecretTexture;

// The root page once the agreement is accepted: a dark background, the news panel that slides
// in at start, and the modules view that shows the patch, framed inside the rack's frame. Once
// per frame it also looks at the rest of the system: unsuitable audio settings bring up the
// buffer-size warning, messages become warning pages or download suggestions, a full texture
// atlas is logged; and it takes the rack's keys.
//
// Sprite-server thread only.
class RackPage : public View
{
public:
    static constexpr std::uint32_t kBackgroundColour = 0xFF0D0D0D;
    static constexpr std::uint32_t kPanelSpriteColour = 0xFF607050;

    // stepRequest: where the MIDI controller's patch-step request is read (none: no stepping).
    RackPage(ModuleAPI* owner, MainComponent& main_, PatchStepSource stepRequest_ = {});
    // Discards a pending action without running it.
    ~RackPage() override;

    bool Draw(const SpriteEntry& parent, InputSnapshot& input, const KeyPressList& keys) override;
    void Key(const Keys::KeyPress& key);

    View* GetModulesView() const noexcept { return modules.get(); }
    bool HasPendingAction() const noexcept { return static_cast<bool>(pendingAction); }
    SecretTexture* GetRow(int i) const noexcept { return rows[i]; }
    SecretTexture* GetOKButton() const noexcept { return okButton; }

    // Whether the news panel has opened by itself in this process (once per run).
    static std::atomic<bool>& PanelOpened() noexcept;

private:
    void DrawPanel(const SpriteEntry& d, InputSnapshot& input);
    void CheckSystem();
    bool WarningShown() const;

    MainComponent& main;
    bool standalone = false;
    std::unique_ptr<View, void (*)(View*)> modules{nullptr, &View::Destroy};
    SecretTexture* rows[4] = {};
    SecretTexture* okButton = nullptr;
    SecretTexture* background = nullptr;
    std::function<void()> pendingAction;
    PatchStepSource stepRequest;
    bool atlasFull = false;
};

} // namespace ambrin
