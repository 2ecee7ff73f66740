#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ambrin {

// A bank of complex one-pole resonators: per band a group of three slightly detuned
// resonators (order 3) that turn a real signal into one complex value per band and an estimate
// of where the signal's frequency lies inside the band. The spectrum display and the tone
// family's analyser each own one of 256 bands.
//
// Coefficients and states are laid out for four-wide arithmetic: for each group of four bands,
// for each of the three stages, the four real parts and then the four imaginary parts, so one
// complex multiply-add serves four bands.
//
// Threads: made and set up where its owner is prepared (Setup allocates nothing), advanced and
// read on the audio thread.
class FilterBank
{
public:
    static constexpr std::size_t kMaxBands = 1024;
    static constexpr std::size_t kStages = 3;
    static constexpr std::size_t kLanes = 4;
    static constexpr std::size_t kValues = kMaxBands * kStages * 2;

    // Order 1, bands in use and capacity as given (at most kMaxBands), capacity zero gains and
    // cleared states: the state in which both owners create their bank before Setup.
    explicit FilterBank(std::size_t bands = 256, std::size_t capacity = 256);

    // Coefficients and gains for the bands' centre frequencies (*centres, Hz). Refuses an even
    // order, any order but 3 (the layout holds three stages), fewer than two bands without
    // bandwidths and a non-positive rate, leaving the bank unchanged and returning false.
    // Bands beyond the capacity are not set up.
    bool Setup(const double* const* centres, std::size_t bandCount, std::size_t order, float sampleRate);

    // One input sample into every stage of every band in use: state = coefficient * state + x.
    // Does nothing unless the order is 3.
    void Update(float x) noexcept;

    // One complex value per band (state1 - 0.5 state0 - 0.5 state2, scaled by 4 / gain) and,
    // when deviations is not null, the band's frequency deviation estimate. Never reads beyond
    // the capacity; a band that was not set up reads 0.
    void ReadBands(std::complex<float>* out, int unused, std::size_t bandCount, float* deviations) const noexcept;

    // Index of the real part of band b, stage s in coefficients and states; the imaginary part
    // lies kLanes further on.
    static constexpr std::size_t RealIndex(std::size_t band, std::size_t stage) noexcept
    {
        return ((band / kLanes) * kStages + stage) * 2 * kLanes + band % kLanes;
    }

    std::complex<float> Coefficient(std::size_t band, std::size_t stage) const noexcept;
    std::complex<float> State(std::size_t band, std::size_t stage) const noexcept;

    alignas(16) float coefficients[kValues] = {};
    alignas(16) float states[kValues] = {};
    std::int64_t half = 0;
    std::int64_t order = 1;
    std::int64_t bands;
    std::int64_t capacity;
    double spareA = 8.0;
    double spareB = 8.0;
    // Optional per-band bandwidth divisors (width = rate / bandwidths[k]); read only in Setup.
    const double* bandwidths = nullptr;
    std::vector<float> gains;
    bool spareFlag = true;
};

} // namespace ambrin
