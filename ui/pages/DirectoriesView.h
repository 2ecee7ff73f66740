#pragma once

#include "ui/pages/SettingsPage.h"

#include <array>
#include <functional>
#include <string>

namespace ambrin {

// The content folders page: one row per named folder with a button that asks for a new one
// and a field that shows it, "CLEAR ALL", and "APPLY", which saves "directories.txt" in the
// preferences folder. The folders live in the interface's directories map, read and written
// under its lock, since the folder command stores its choice from a thread of its own.
//
// Sprite-server thread only.
class DirectoriesView : public SettingsPage
{
public:
    static constexpr int kRows = 4;
    // Screen order.
    static constexpr std::array<const char*, kRows> kRowKeys{"samplebanks", "cabinets", "reverbs", "backingtracks"};
    static constexpr std::array<const char*, kRows> kRowTexts{"SFZ SAMPLEBANKS", "CABINETS", "REVERBS",
                                                              "BACKING TRACKS"};

    // reveal shows a folder in the desktop's file browser.
    DirectoriesView(ModuleAPI* mainAPI_, MainComponent* owner_, InterfaceServices* interface_,
                    std::function<void(const std::string&)> reveal_);

    bool Draw(const SpriteEntry& parent, InputSnapshot& input, const KeyPressList& keys) override;

    // Writes "directories.txt"; the tree's error text, empty on success.
    std::string Save();

    SecretTexture* GetRowButton(int row) const noexcept { return rowButtons[static_cast<std::size_t>(row)]; }
    SecretTexture* GetField(int row) const noexcept { return fields[static_cast<std::size_t>(row)]; }

private:
    std::string Folder(const char* key);

    std::function<void(const std::string&)> reveal;
    SecretTexture* clearAll = nullptr;
    std::array<SecretTexture*, kRows> rowButtons{};
    std::array<SecretTexture*, kRows> fields{};
    SecretTexture* apply = nullptr;
};

} // namespace ambrin
