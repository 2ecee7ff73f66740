// The recording file's reader, apart from the recorder so that it can be fuzzed on its own.
#include "modules/control/NoteRecordingReader.h"

#include <algorithm>
#include <cmath>

namespace ambrin {

namespace LiveTracks {

namespace {

// Reads from a byte range; every read fails once the range is spent.
struct Reader
{
    // p and left move together: exactly left bytes can be read from p on.
    const std::uint8_t* p;
    std::size_t left;

    // Takes the low byte first, so 01 00 00 00 reads as 1. On failure neither v nor the position
    // changes.
    bool Int(std::int32_t& v) noexcept
    {
        if (left < 4)
            return false;
        std::uint32_t u = 0;
        for (int i = 0; i < 4; ++i)
            u |= static_cast<std::uint32_t>(p[i]) << (8 * i);
        v = static_cast<std::int32_t>(u);
        p += 4;
        left -= 4;
        return true;
    }
    // Neither checks the range nor moves on. The caller must first make sure with Has that the
    // codes are there, and pass them with Skip afterwards.
    std::uint16_t CodeAt(std::size_t i) const noexcept
    {
        return static_cast<std::uint16_t>((p[2 * i] << 8) | p[2 * i + 1]);
    }
    bool Has(std::size_t n) const noexcept { return left >= n; }
    void Skip(std::size_t n) noexcept
    {
        n = std::min(n, left);
        p += n;
        left -= n;
    }
};

} // namespace

// Undoes LevelCode to the nearest decibel: 100 gives 1 and 80 gives 0.1.
float RecordedLevel(std::uint16_t code) noexcept
{
    return code == 0 ? 0.0f : static_cast<float>(std::pow(10.0, (code - 100.0) / 20.0));
}

bool ReadRecordingFile(const std::uint8_t* bytes, std::size_t size, RecordingSink& sink)
{
    // A null pointer is treated as an empty range, whatever size says.
    Reader in{bytes, bytes != nullptr ? size : 0};
    std::int32_t version = 0;
    if (!in.Int(version) || version != 1)
        return false;
    std::int32_t tracksInFile = 0;
    if (!in.Int(tracksInFile))
        return true;
    constexpr std::size_t kArrays = 2 + RecordingSink::kHarmonics;
    // A negative count runs no turns and goes on to the curves; one that is too large ends at the
    // first header that cannot be read.
    for (std::int32_t t = 0; t < tracksInFile; ++t)
    {
        std::int32_t start = 0;
        std::int32_t n = 0;
        if (!in.Int(start) || !in.Int(n))
            return true;
        if (n <= 0)
            continue;
        // 26 bytes per frame, so 100 frames need 2600. The check below comes before AddTrack: a
        // header claiming more frames than the file holds asks for no storage.
        const std::size_t codes = 2 * kArrays * static_cast<std::size_t>(n);
        if (!in.Has(codes))
            return true; // the file ends inside this track: keep those before it
        float* pitch = nullptr;
        float* amplitude = nullptr;
        float* levels = nullptr;
        if (sink.AddTrack(start, n, pitch, amplitude, levels) && pitch != nullptr && amplitude != nullptr &&
            levels != nullptr)
        {
            const auto count = static_cast<std::size_t>(n);
            for (std::size_t i = 0; i < count; ++i)
            {
                pitch[i] = in.CodeAt(i) / 100.0f;
                amplitude[i] = in.CodeAt(count + i) / 100.0f;
                levels[i * 12] = 0.0f;
                // Pitch is array 0 and amplitude array 1, so harmonic h is array h + 1; harmonic 1
                // starts at code 2 * count.
                for (std::size_t h = 1; h <= RecordingSink::kHarmonics; ++h)
                    levels[i * 12 + h] = RecordedLevel(in.CodeAt((h + 1) * count + i));
            }
        }
        // Done whether or not the sink took the track, so that the next header is read from its
        // right place.
        in.Skip(codes);
    }
    for (int which = 0; which < 2; ++which)
    {
        std::int32_t c = 0;
        if (!in.Int(c))
            break;
        if (c <= 0)
            continue;
        // A curve cut off by the file's end still gives the values that are there; the rest of the
        // storage is left as it was.
        const std::size_t n = std::min(static_cast<std::size_t>(c), in.left);
        const std::size_t stored = std::min(n, RecordingSink::kCurveLength);
        if (float* curve = sink.Curve(which); curve != nullptr)
            for (std::size_t i = 0; i < stored; ++i)
                curve[i] = in.p[i] / 255.0f;
        in.Skip(n);
    }
    return true;
}

} // namespace LiveTracks

} // namespace ambrin
