/*
 * Carries whole signals through a processor in blocks and joins the results, so tests can compare
 * vectors sample by sample. The processor keeps its state between blocks and also between calls: a
 * caller who wants a silent start has to prepare it again first.
 */
#pragma once

// Runs signals through an effect module's processor block by block, as the output stage does.

#include "engine/core/NoteFrame.h"
#include "engine/core/SignalValue.h"
#include "engine/modules/ModuleHostProcessor.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace ambrin::test {

// x through the processor as mono blocks of the given length.
inline std::vector<float> RunMono(ModuleHostProcessor& processor, const std::vector<float>& x, int block = 256)
{
    std::vector<float> y(x.size());
    TidewellFrame frame;
    for (std::size_t start = 0; start < x.size(); start += static_cast<std::size_t>(block))
    {
        // The last block may be shorter: 44400 samples in blocks of 256 end with one of 112. The
        // block length must be above 0 or the loop would not advance.
        const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(block), x.size() - start));
        SignalValue value(n);
        MonoBlock* mono = value.ToMono();
        std::copy_n(x.data() + start, n, mono->samples);
        processor.ProcessAudio(&value, &frame);
        // Reads through the pointer taken before processing, so the processor has to leave the
        // value mono; one that turns mono into stereo is run through RunStereo.
        std::copy_n(mono->samples, n, y.data() + start);
    }
    return y;
}

struct StereoSignal
{
    std::vector<float> left, right;
};

inline StereoSignal RunStereo(ModuleHostProcessor& processor, const StereoSignal& x, int block = 256)
{
    // The left length rules both channels, so right must be at least as long.
    StereoSignal y{std::vector<float>(x.left.size()), std::vector<float>(x.left.size())};
    TidewellFrame frame;
    for (std::size_t start = 0; start < x.left.size(); start += static_cast<std::size_t>(block))
    {
        const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(block), x.left.size() - start));
        SignalValue value(n);
        StereoBlock* stereo = value.ToStereo();
        std::copy_n(x.left.data() + start, n, stereo->left);
        std::copy_n(x.right.data() + start, n, stereo->right);
        processor.ProcessAudio(&value, &frame);
        std::copy_n(stereo->left, n, y.left.data() + start);
        std::copy_n(stereo->right, n, y.right.data() + start);
    }
    return y;
}

// amplitude sin(2 pi f n / rate), n = 0 .. length - 1.
inline std::vector<float> Sine(double f, double rate, std::size_t length, double amplitude)
{
    std::vector<float> x(length);
    for (std::size_t n = 0; n < length; ++n)
        x[n] = static_cast<float>(amplitude * std::sin(2.0 * 3.141592653589793 * f * static_cast<double>(n) / rate));
    return x;
}

} // namespace ambrin::test
