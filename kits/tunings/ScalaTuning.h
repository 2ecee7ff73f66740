#pragma once

// Scala scales (.scl), keyboard mappings (.kbm) and the tuning built from the two.
//
// The files are outside input (shared and downloaded), so every reader bounds what it is told:
// at most kMaxTones tones, kMaxKeys mapping entries, key numbers inside the tuning's key range,
// positive ratios and finite numbers. A count above what the text holds is an error, never an
// allocation of the claimed size. Failures are returned as error texts (empty means success);
// nothing here throws.
//
// Frequencies cover keys -256..255; a key beyond that range takes the nearest end. A key that
// the mapping leaves unmapped ("x"), or one outside its first..last range, has no frequency:
// FrequencyOf returns 0 Hz for it, so a caller makes no note from it.

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace ambrin {

namespace Tunings {

constexpr int kMaxTones = 1024;
constexpr int kMaxKeys = 128;
constexpr int kLowestKey = -256;
constexpr int kHighestKey = 255;
constexpr int kKeyRange = kHighestKey - kLowestKey + 1;
constexpr std::size_t kMaxFileBytes = 1 << 20;

struct Tone
{
    enum class Kind
    {
        Cents,
        Ratio
    };
    Kind kind = Kind::Ratio;
    double cents = 0.0;
    long long ratioNumerator = 1;
    long long ratioDenominator = 1;
    std::string text = "1/1";
    double octaveFraction = 1.0; // cents / 1200 + 1
    int line = 0;

    static Tone FromCents(double c);
};

struct Scale
{
    std::string name;
    std::string description;
    std::string rawText;
    int count = 0;
    std::vector<Tone> tones;
};

struct KeyboardMapping
{
    int count = 0; // 0: linear, every key is the next scale degree
    int firstMidi = 0;
    int lastMidi = 127;
    int middleNote = 60;
    int tuningConstantNote = 60;
    double tuningFrequency = 261.62556530059874;
    int octaveDegrees = 0; // 0: the scale's last tone is the formal octave
    std::vector<int> keys; // scale degrees, -1 for an unmapped key
    std::string rawText;
    std::string name;
};

// The built-in 12-tone equal-tempered scale text.
extern const char* const kBuiltInScaleText;

std::string ParseScaleText(std::string_view text, Scale& out);
std::string ParseMappingText(std::string_view text, KeyboardMapping& out);
std::string ReadScaleFile(const std::string& path, Scale& out);
std::string ReadMappingFile(const std::string& path, KeyboardMapping& out);

KeyboardMapping DefaultMapping();
Scale BuiltInScale(); // named "Scale from patch", as any scale parsed from held text

class Tuning
{
public:
    Tuning(); // the built-in scale with the default mapping

    // Builds a tuning; refused (error text, `out` unchanged) for a scale without tones, a mapping
    // with more keys than the scale has tones, a mapped key beyond the scale, an unmapped
    // tuning-constant key, or fields out of range.
    static std::string Build(const Scale& scale, const KeyboardMapping& mapping, Tuning& out);

    double FrequencyOf(int key) const noexcept;

private:
    std::array<double, kKeyRange> frequencies{};
};

} // namespace Tunings

} // namespace ambrin
