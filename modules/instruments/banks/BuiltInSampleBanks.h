#pragma once

#include <array>
#include <string>
#include <string_view>

// The six instruments that are part of the program: SFZ texts addressed by fixed paths that name
// no real file. Their samples live in the original platform's sampler library, so on a machine
// without it every sample is missing.

namespace ambrin {

// Cello, Sax, Brass, Bassoon, Flute, Clarinet: the order in which paths are matched.
inline constexpr std::array<std::string_view, 6> kBuiltInSampleBankPaths = {
    "/Quenby/Cello.sfz",   "/Quenby/Sax.sfz",   "/Quenby/Brass.sfz",
    "/Quenby/Bassoon.sfz", "/Quenby/Flute.sfz", "/Quenby/Clarinet.sfz",
};

// The folder every built-in text names as its default path.
inline constexpr std::string_view kBuiltInSampleFolder =
    "/Library/Application Support/GarageBand/Instrument Library/Sampler/Sampler Files/";

// The text of the built-in instrument at exactly this path, or null. The texts are made once,
// on the first call, and live as long as the process.
const std::string* BuiltInSampleBankText(std::string_view path);

bool IsBuiltInSampleBank(std::string_view path) noexcept;

} // namespace ambrin
