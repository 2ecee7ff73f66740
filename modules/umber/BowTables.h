#pragma once

#include <cstddef>
#include <cstdint>

namespace ambrin {

struct WavetableBanks;

// The bow-modulation tables' record stream. A record: note N, one unused byte, kind K, mode M,
// then by K the note's amplitude table, pitch table, pitch track and second amplitude table in
// one of five layouts (kind 1: amplitude and pitch tables; kind 4: 26 critical bands). Tables
// are 1024 rows by 128 columns; pitches are in cents on the MIDI scale.
//
// Outside the audio thread only: every record allocates its four tables.

// Frees the tables of notes 0 .. 127, then decodes the records one after another. Reads never
// pass size: a record that ends early leaves its note's tables empty (null) and ends decoding.
// A kind above 4 consumes its header and leaves four zero tables. Returns the records decoded
// whole.
int DecodeBowTableRecords(const std::uint8_t* data, std::size_t size, WavetableBanks& banks);

// The pitch of f Hz as a fractional MIDI note (12 log2(f / 6.875) - 3), 0 below 1 Hz; its
// nearest whole cents held to 0 .. 32768; and the frequency of a pitch in cents.
float BowPitch(double f) noexcept;
std::uint16_t BowCents(double f) noexcept;
double BowHz(double cents) noexcept;

// The critical band (0 .. 26) of f Hz by Traunmüller's formula, rounded.
int CriticalBand(double f) noexcept;

} // namespace ambrin
