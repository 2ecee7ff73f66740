#pragma once

#include "engine/core/LockFreeRing.h"
#include "engine/core/NoteFrame.h"
#include "engine/modules/ChoiceSelector.h"
#include "engine/modules/ModuleHostProcessor.h"
#include "engine/modules/TidewellModule.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace ambrin {

// The on-screen keyboard: one note at a time played with the pointer, the height on the key
// giving strike, pressure and brightness, added to the frame beside the recognised notes. It
// also shows the frame's notes on its keys ("KEYS"), or their exact pitch and brightness
// ("4D MPE"). It has no state text.
//
// Threads: the panel (sprite-server thread, under the processor's lock) pushes touches into
// a lock-free ring that the audio operation drains; the audio side owns the held note. The
// lowest displayed note is an atomic; the display frame is written by ObserveFrame under the
// processor's try-lock and read by the panel under the lock.
class KeyboardModule : public TidewellModule
{
public:
    static constexpr int kFollowerSlot = 1;
    static constexpr std::uint32_t kPanelColour = 0xff95a0f0;
    static constexpr int kMaxInputNotes = 7; // the touched note joins frames of at most this many

    // One touch: strike 0 releases. Packed into a single lock-free word: the brightness in
    // 1/65535 steps.
    struct TouchEvent
    {
        std::int16_t note = 0;
        std::uint16_t brightnessCode = 0;
        float strike = 0.0f;

        static TouchEvent Make(int note, float strike, float brightness) noexcept;
        float Brightness() const noexcept { return brightnessCode / 65535.0f; }
    };
    static_assert(sizeof(TouchEvent) == 8);

    // 100 slots, one always free. A full ring loses its oldest touch; the panel discards it
    // while the audio thread may be popping.
    using TouchQueue = LockFreeRing<TouchEvent, 100, RingFullPolicy::DropOldest>;

    // "KEYS" or "4D MPE": only what the panel shows.
    class TypeSelector final : public ChoiceSelector
    {
    public:
        TypeSelector(KeyboardModule* module, std::int32_t& type) noexcept : ChoiceSelector(module, kItems, type) {}
        static constexpr const char* kItems[] = {"KEYS", "4D MPE"};
    };

    // The keyboard inside a panel rectangle: octaves, the keyboard rectangle (aspect 1.65
    // per octave, centred) and the keys in its right 90 %.
    struct Layout
    {
        int octaves = 1;
        float x = 0, y = 0, w = 0, h = 0;
        float keyLeft = 0;
        float keyWidth = 0; // all keys
        float slot = 0;     // one white key's share
    };

    // A key under a point: its note (-1 for none), how far down the key the point lies (0 at
    // the top, 1 at the bottom) and whether it is black.
    struct KeyHit
    {
        int note = -1;
        float p = 0.0f;
        bool black = false;
    };

    explicit KeyboardModule(ModuleAPI& api);

    static Layout ComputeLayout(const SpriteEntry& panel) noexcept;
    // Black keys are tested first: they win where they overlap white ones.
    static KeyHit KeyAt(const Layout& layout, int lowestNote, float x, float y) noexcept;
    // The centre of a note's key, in pixels; the note must lie on the keyboard.
    static float KeyCentre(const Layout& layout, int lowestNote, int note) noexcept;
    // The C the keys start at for a frame whose lowest note is lowest: the highest C of at
    // least 36 strictly below it, else 24.
    static int LowestDisplayedNote(int lowest) noexcept;

    // Draws the key textures in the skin's style.
    void DrawNamePlate(const std::string& title) override;
    void DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* views) override;
    void ObserveFrame(TidewellFrame* frame) override;
    // The touches, the held note, and the input frame with the held note added. No
    // allocation.
    TidewellFrame* ProcessAudio(SignalValue* value, TidewellFrame* frame) override;
    PanelStyle GetPanelStyle() override;

    // User-interface side.
    void PushTouch(int note, float strike, float brightness) noexcept;

    std::int32_t type = 0;
    TypeSelector typeSelector{this, type};
    std::atomic<std::int32_t> lowestNote{36};
    std::int32_t heldKey = 0; // user-interface side
    TouchQueue touchQueue;
    struct
    {
        std::int32_t note = 0;
        float strike = 0.0f;
        float brightness = 0.0f;
    } currentTouch; // audio side
    TidewellFrame heldFrame;
    TidewellFrame outputFrame;
    TidewellFrame displayFrame;
    std::uint8_t rebuildTextures = 1;

    SecretTexture* whiteTexture;
    SecretTexture* whitePressedTexture;
    SecretTexture* blackTexture;
    SecretTexture* blackPressedTexture;
    SecretTexture* octaveTexture;
    SecretTexture* markerTexture;
    SecretTexture* typeTexture;
    SecretTexture* backgroundTexture;

private:
    void DrawNotes(const Layout& layout, int lowest, InputSnapshot& mouse);
    void HandlePointer(const SpriteEntry& area, const Layout& layout, int lowest, InputSnapshot& mouse);
};

class KeyboardProcessor : public ModuleHostProcessor
{
public:
    KeyboardProcessor(ModuleAPI& api, int hostIndex);
};

} // namespace ambrin
