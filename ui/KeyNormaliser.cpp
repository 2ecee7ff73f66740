/*
 * Turns a framework key press into the views' key record by comparing its code and modifier flags
 * one by one, so that views need not know the framework's values.
 */
#include "ui/KeyNormaliser.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace ambrin {

std::int32_t NormaliseKeyCode(int code) noexcept
{
    using K = juce::KeyPress;
    // 'a' (97) becomes 'A' (65); the typed case survives in the record's text character.
    if (code >= 'a' && code <= 'z')
        return code - 'a' + 'A';
    // The framework's key codes are variables rather than compile-time constants, so they cannot
    // be switch labels.
    if (code == K::returnKey)
        return Keys::kEnter;
    if (code == K::escapeKey)
        return Keys::kEscape;
    if (code == K::backspaceKey || code == K::deleteKey)
        return Keys::kDelete;
    if (code == K::upKey)
        return Keys::kUp;
    if (code == K::downKey)
        return Keys::kDown;
    if (code == K::leftKey)
        return Keys::kLeft;
    if (code == K::rightKey)
        return Keys::kRight;
    static const int functionKeys[] = {K::F1Key, K::F2Key, K::F3Key, K::F4Key,  K::F5Key,  K::F6Key,
                                       K::F7Key, K::F8Key, K::F9Key, K::F10Key, K::F11Key, K::F12Key};
    // The views' codes run without gaps: F5, at index 4, becomes 63236 + 4 = 63240.
    for (int i = 0; i < 12; ++i)
        if (code == functionKeys[i])
            return Keys::kF1 + i;
    return code;
}

std::int32_t NormaliseModifiers(int flags) noexcept
{
    std::int32_t out = 0;
    if ((flags & juce::ModifierKeys::shiftModifier) != 0)
        out |= Keys::kShiftModifier;
    if ((flags & juce::ModifierKeys::altModifier) != 0)
        out |= Keys::kAltModifier;
    if ((flags & juce::ModifierKeys::ctrlModifier) != 0)
        out |= Keys::kCommandModifier;
    return out;
}

Keys::KeyPress NormaliseKey(const juce::KeyPress& key)
{
    return {NormaliseKeyCode(key.getKeyCode()), NormaliseModifiers(key.getModifiers().getRawFlags()),
            static_cast<std::int32_t>(key.getTextCharacter())};
}

} // namespace ambrin
