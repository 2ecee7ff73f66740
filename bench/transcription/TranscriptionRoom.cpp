#include "TranscriptionRoom.h"

#include "kits/atk/IIRFilters.h"
#include "kits/convolution/TwoStageConvolver.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace ambrin::transcription {

namespace {

constexpr std::size_t kConvolutionBlock = 4096;

// Draws from a Mersenne Twister of a fixed seed, the same on every standard library.
class Draws
{
public:
    explicit Draws(std::uint32_t seed) : engine(seed) {}
    double Between(double lo, double hi) { return lo + (hi - lo) * Unit(); }
    // Standard normal, by Box and Muller.
    double Normal()
    {
        const double u = 1.0 - Unit(); // (0, 1]
        const double v = Unit();
        return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * M_PI * v);
    }

private:
    double Unit() { return double(engine()) / 4294967296.0; }
    std::mt19937 engine;
};

// A first-order shelf of `db` at `hz` (the geometric middle of its slope): below it for a low
// shelf, above it for a high one; unity on the other side.
atk::IIRDesign Shelf(bool low, double hz, double db, double rate)
{
    const double g = std::sqrt(std::pow(10.0, db / 20.0));
    // In p = s / w0: a low shelf (p + g) / (p + 1 / g), a high shelf (g p + 1) / (p / g + 1).
    const double num[2] = {low ? g : 1.0, low ? 1.0 : g};
    const double den[2] = {low ? 1.0 / g : 1.0, low ? 1.0 : 1.0 / g};
    return atk::BilinearTransform(num, den, 1, 1.0 / std::tan(M_PI * hz / rate));
}

void Filter(const atk::IIRDesign& d, float* x, std::size_t n)
{
    double state = 0.0; // transposed direct form II, first order
    for (std::size_t i = 0; i < n; ++i)
    {
        const double in = x[i];
        const double out = d.b[0] * in + state;
        state = d.b[1] * in - d.a[1] * out;
        x[i] = float(out);
    }
}

} // namespace

Room RoomOf(std::size_t instrument, std::uint32_t seed)
{
    Draws draw(seed + 7919u * std::uint32_t(instrument + 1));
    Room room;
    room.decaySeconds = draw.Between(0.3, 0.6);
    room.mixDb = draw.Between(-18.0, -12.0);
    room.preDelaySeconds = draw.Between(0.002, 0.008);
    room.lowShelfHz = draw.Between(150.0, 300.0);
    room.lowShelfDb = draw.Between(1.0, 3.0);
    room.highShelfHz = draw.Between(4000.0, 8000.0);
    room.highShelfDb = draw.Between(-5.0, -2.0);
    return room;
}

std::vector<float> RoomResponse(const Room& room, double rate, std::uint32_t seed)
{
    Draws draw(seed);
    const auto length = std::size_t(room.decaySeconds * rate);
    const auto silent = std::size_t(room.preDelaySeconds * rate);
    std::vector<float> h(std::max(length, silent + 1), 0.0f);
    double energy = 0.0;
    for (std::size_t i = silent; i < h.size(); ++i)
    {
        // 60 dB down after decaySeconds.
        const double t = double(i - silent) / rate;
        const double v = draw.Normal() * std::pow(10.0, -3.0 * t / room.decaySeconds);
        h[i] = float(v);
        energy += v * v;
    }
    const double scale = energy > 0.0 ? 1.0 / std::sqrt(energy) : 0.0;
    for (float& v : h)
        v = float(v * scale);
    return h;
}

void PlayInRoom(std::vector<float>& x, double rate, const PhraseSet& set, std::uint32_t seed)
{
    for (std::size_t i = 0; i < set.instruments.size(); ++i)
    {
        const Instrument& instrument = set.instruments[i];
        const auto first = std::min(x.size(), std::size_t(instrument.start * rate));
        const auto last = std::min(x.size(), std::size_t(instrument.end * rate));
        if (first >= last)
            continue;
        const Room room = RoomOf(i, seed);
        const std::vector<float> h = RoomResponse(room, rate, seed + std::uint32_t(i));
        convolution::UniformConvolver convolver;
        convolver.init(kConvolutionBlock, h.data(), h.size());
        // The section's own room; its tail dies within the section's closing silence.
        std::vector<float> wet(last - first, 0.0f);
        convolver.processAdd(x.data() + first, wet.data(), wet.size());
        const float gain = float(std::pow(10.0, room.mixDb / 20.0));
        for (std::size_t k = 0; k < wet.size(); ++k)
            x[first + k] += gain * wet[k];
        Filter(Shelf(true, room.lowShelfHz, room.lowShelfDb, rate), x.data() + first, last - first);
        Filter(Shelf(false, room.highShelfHz, room.highShelfDb, rate), x.data() + first, last - first);
    }
    Draws draw(seed ^ 0x9e3779b9u);
    const double rms = std::pow(10.0, kNoiseDbfs / 20.0);
    for (float& v : x)
        v = float(v + rms * draw.Normal());
}

} // namespace ambrin::transcription
