#pragma once

#include "formats/DirectoriesText.h"
#include "formats/Notation.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace ambrin {

struct HostSettings;

// The user preferences kept in the folder "Preferences" of the user data folder, all in the
// object notation: "virelo 3.txt" (input gain and gate, written back at shut-down),
// "directories.txt" (named folders), "style.txt" (display depth) and "network.txt" (the remote
// display). A file that is missing, unreadable or gives no top-level entry changes nothing; a
// file whose top-level type word differs in any character is ignored whole.
//
// Value texts: an entry counts when it has exactly one value; one pair of surrounding double
// quotes is removed. An entry that does not count reads as the empty text, or 0 as a number.

// The host-wide input settings of the input modules (0..1 each).
struct InputPreferences
{
    float inputGain = 1.0f;
    float gate = 0.14f;
};

// The part of the panel style record that the display depth sets: three flag bytes (the
// second is the flat flag), five levels and the style switch.
struct DisplayStyle
{
    std::array<std::uint8_t, 3> flags;
    std::array<float, 5> levels;
    std::int32_t styleEnabled;

    bool operator==(const DisplayStyle&) const = default;
};

inline constexpr DisplayStyle kDefaultDisplayStyle{{0, 0, 0}, {0.65f, 0.65f, 0.2f, 0.6f, 0.3f}, 1};
inline constexpr DisplayStyle kFlatDisplayStyle{{0, 1, 0}, {0.4f, 0.55f, 0.15f, 0.5f, 0.25f}, 1};

// Everything the preference files set, with the start values.
struct Preferences
{
    InputPreferences input;
    DisplayStyle style = kDefaultDisplayStyle;
    std::map<std::string, std::string> directories;
    bool remoteDisplay = false;
};

// "virelo 3.txt": every entry of the top-level block in order. "input gain" is read as a
// decimal integer in twentieths (20 is 1.0), clamped to 0..1, a value with no leading number
// or outside 32 bits giving 0; "gate" as a decimal number, not clamped, 0 without a leading
// number. Other entries are ignored.
void ReadInputPreferences(const NotationNode* file, InputPreferences& input);

// "directories.txt" of type word "Directories": directories[entry name] = value text, a later
// entry replacing an earlier one.
void ReadDirectoryPreferences(const NotationNode* file, std::map<std::string, std::string>& directories);

// "style.txt" of type word "Style": each entry "depth" (the last decides) with the value
// "default" or "flat" sets that style; other values and entries change nothing.
void ReadStylePreferences(const NotationNode* file, DisplayStyle& style);

// The desk edition ("Virelo Desk" exactly) always shows the locked desk style: the second and
// third flags set and the style switch off, the levels as they are.
void ApplyEditionStyle(std::string_view productName, DisplayStyle& style);

// The display style and the input settings into the main module API's skin record.
void ApplyToSkin(const Preferences& values, HostSettings& skin);

// "network.txt" of type word "Server": any entry named "name" (whatever its value) switches
// the remote display on, except in a product whose name ends with " Remote".
void ReadNetworkPreferences(const NotationNode* file, std::string_view productName, bool& remoteDisplay);

// Reads the files in the order "virelo 3.txt", "directories.txt", "style.txt" (then the
// edition style, whether or not it was read), "network.txt". Creates the folder "Preferences"
// when missing.
void ReadPreferenceFiles(std::string_view productName, Preferences& values);

// The text of "virelo 3.txt" with line feeds: the input gain in twentieths to the nearest
// integer (halves up) and the gate with two decimals, each line indented by the notation's
// printer.
std::string InputPreferencesText(const InputPreferences& input);

// Writes "Preferences/virelo 3.txt" with CR LF line ends. Returns WriteUserTextFile's error
// text, empty on success.
std::string SaveInputPreferences(const InputPreferences& input);

// Writes "Preferences/directories.txt" with CR LF line ends; WriteUserTextFile's error text.
std::string SaveDirectoryPreferences(std::map<std::string, std::string>& directories);

} // namespace ambrin
