#pragma once

// The instrument description of the Quenpler sampler, in the object notation:
//
//   NAME : Instrument
//   {
//     source : "BANK-PATH"
//     LAYER-NAME : Layer { program : GROUP  pitch : 40 .. 84  strike : 1 .. 128  gain : -6dB ... }
//   }
//
// Sources are read in order into one group list; a layer's "program" copies the regions of the
// last group of that name read so far. No framework code, so the reader runs under the
// sanitizers and the fuzzer.

#include "modules/instruments/banks/SampleBank.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ambrin {

struct QuenplerLayer
{
    std::string program;
    std::int32_t pitchLow = 0; // MIDI notes, high exclusive
    std::int32_t pitchHigh = 0;
    std::int32_t strikeLow = 0; // strikes, high exclusive
    std::int32_t strikeHigh = 0;
    double delay = 0.0;            // seconds; read, not applied
    double attack = 0.0;           // seconds; read, not applied
    double gain = 1.0;             // linear; read, not applied
    std::int32_t articulation = 0; // 0 any, 1 staccato, 2 legato
    std::vector<SampleRegion> regions;
    // The bank the regions came from: their relative sample paths resolve against its folder.
    std::string bankPath;
};

// How the reader reads the banks that "source" entries name. Each appends the bank's groups;
// readExs answers false when the bank could not be read.
struct QuenplerBankReaders
{
    std::function<bool(const std::string& path, SampleGroupList& groups)> readExs;
    std::function<void(const std::string& path, SampleGroupList& groups)> readSfz;
};

// The layers of a description text. descriptionPath is the description file's absolute path:
// a relative source path resolves against its folder (ResolveSampleBankPath).
// A text that does not open with a name, ":", "Instrument" and "{" gives no layers. A layer
// whose range does not fit a 32-bit integer is left out, with a line naming it in refusals
// (when given).
std::vector<QuenplerLayer> ReadQuenplerDescription(std::string_view text, const std::string& descriptionPath,
                                                   const QuenplerBankReaders& readers,
                                                   std::vector<std::string>* refusals = nullptr);

// The value readers of a layer's entries. Range texts of fewer than four characters give 0, 0.
// False, with the bounds unchanged, when a bound does not fit a 32-bit integer.
bool ReadQuenplerRange(std::string_view text, std::int32_t& low, std::int32_t& high);
// "Nms" as seconds, clamped to 0..10; false (field unchanged) without "ms".
bool ReadQuenplerMilliseconds(std::string_view text, double& seconds);
// "NdB" as a linear gain of at most 1, 0 at -100 dB and below; false without "dB".
bool ReadQuenplerGain(std::string_view text, double& gain);

} // namespace ambrin
