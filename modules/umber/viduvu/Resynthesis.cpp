#include "modules/umber/viduvu/Resynthesis.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ambrin {

namespace Viduvu {

void ClearNoiseBank(HarmonicNoiseBank& bank) noexcept
{
    for (BandFilter& f : bank.filters)
        f.s1 = f.s2 = 0.0;
    bank.levels.fill(0.0f);
}

void SetNoiseBankPitch(HarmonicNoiseBank& bank, double rate, double note) noexcept
{
    const double f = 6.875 * std::pow(2.0, (note + 3.0) / 12.0);
    std::array<double, kNoiseBands> centres{};
    for (int k = 1; k < kNoiseBands; ++k)
        centres[static_cast<std::size_t>(k)] = std::min(k * f, 22000.0);
    centres[0] = centres[1] * 0.5;
    for (int k = 0; k < kNoiseBands; ++k)
    {
        BandFilter& b = bank.filters[static_cast<std::size_t>(k)];
        const double angle = std::numbers::pi * centres[static_cast<std::size_t>(k)] / rate;
        b.g = std::tan(angle);
        b.q = std::sqrt(static_cast<float>(std::tan(angle))) / 0.7071f;
        b.a1 = 1.0 / (1.0 + b.g * (b.g + b.q));
        b.a2 = b.g * b.a1;
        b.a3 = b.g * b.a2;
    }
}

std::uint32_t NoiseHash(std::uint32_t y) noexcept
{
    y ^= 0x3622ef09u;
    y ^= y >> 17;
    y *= 0xed5ad4bbu;
    y ^= y >> 11;
    y *= 0xac4c1b51u;
    y ^= y >> 15;
    y *= 0x31848babu;
    y ^= y >> 14;
    return y;
}

void RenderNoiseBands(HarmonicNoiseBank& bank, float* out, int count, const Spectrum& s3, double x,
                      std::uint32_t& counter) noexcept
{
    count = std::max(count, 0);
    std::fill(out, out + count, 0.0f);
    for (int i = 1; i <= kNoisyHarmonics; ++i)
    {
        const int hi = RoundBin((i + 0.5) * x);
        if (hi > kSpectrumBins - 1)
            break;
        const int lo = i == 1 ? hi : RoundBin((i - 0.5) * x);
        if (hi < 0 || lo < 0)
            break;
        const float h = (s3[static_cast<std::size_t>(lo)] + s3[static_cast<std::size_t>(hi)]) * 0.5f;
        const float centre = static_cast<float>(i) * static_cast<float>(x);
        const int c = std::clamp(static_cast<int>(std::floor(centre + 0.5f)), 0, kSpectrumBins - 1);
        const float r = bank.levels[static_cast<std::size_t>(c)];
        BandFilter& f = bank.filters[static_cast<std::size_t>(i)];
        for (int j = 0; j < count; ++j)
        {
            const std::uint32_t u = NoiseHash(counter + static_cast<std::uint32_t>(j) + 1u);
            const float n = static_cast<float>(u) * 2.3283064365386963e-10f * 2.0f - 1.0f;
            const double e = n - f.s2;
            const double band = f.a1 * f.s1 + f.a2 * e;
            const double low = f.s2 + f.a2 * f.s1 + f.a3 * e;
            f.s1 = 2.0 * band - f.s1;
            f.s2 = 2.0 * low - f.s2;
            const float level = r + static_cast<float>(j) * (h - r) / static_cast<float>(count);
            out[j] = static_cast<float>(out[j] + 2.0 * level * band);
        }
        counter += static_cast<std::uint32_t>(count);
        bank.levels[static_cast<std::size_t>(c)] = h;
    }
}

double NoiseBankNote(double hz) noexcept { return hz >= 1.0 ? 12.0 * std::log2(hz / 6.875) - 3.0 : 0.0; }

int LevelClass(int level) noexcept { return level < 64 ? 0 : level < 111 ? 1 : 2; }

void CaptureTable::Capture(int note, int level, std::int32_t age) noexcept
{
    if (note >= 0 && note < kCaptureNotes)
        cells[static_cast<std::size_t>(note)][static_cast<std::size_t>(LevelClass(level))] = age;
}

std::int32_t CaptureTable::At(int note, int levelClass) const noexcept
{
    if (note < 0 || note >= kCaptureNotes || levelClass < 0 || levelClass >= kLevelClasses)
        return 0;
    return cells[static_cast<std::size_t>(note)][static_cast<std::size_t>(levelClass)];
}

} // namespace Viduvu

} // namespace ambrin
