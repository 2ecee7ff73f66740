#pragma once

// A "Viduvu" built by name through the program's factory table, fed blocks of a tone with
// note frames as the player hands them on: one record per note, one frame older per block.

#include "engine/core/NoteFrame.h"
#include "engine/core/SignalValue.h"
#include "modules/umber/viduvu/ViduvuModule.h"
#include "tests/engine/PlayerTestSupport.h"
#include "tests/modules/instruments/InstrumentPatchRig.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace ambrin::test {

// Harmonics h = 1 .. of f0 with the given amplitudes, plus a constant.
struct HarmonicTone
{
    double f0 = 440.0;
    std::vector<double> amplitudes{0.1, 0.1, 0.1, 0.1, 0.1};
    double offset = 0.0;

    double At(long n, double rate) const
    {
        double x = offset;
        for (std::size_t h = 0; h < amplitudes.size(); ++h)
            x += amplitudes[h] * std::sin(2.0 * std::numbers::pi * f0 * static_cast<double>(h + 1) * n / rate);
        return x;
    }
};

struct ViduvuRig
{
    explicit ViduvuRig(int rate_ = 48000, int block_ = 256) : rate(rate_), block(block_)
    {
        factory.api.rate = rate;
        processor = factory.Create("Viduvu");
        host = dynamic_cast<ModuleHostProcessor*>(processor.get());
        module = host != nullptr ? dynamic_cast<Viduvu::ViduvuModule*>(host->module) : nullptr;
        factory.Publish();
        if (host != nullptr)
            host->SetSampleRate(rate, block);
        frame.frameMs = static_cast<float>(block * 1000.0 / rate);
    }

    // The frame holds these notes from now on, each new (age 1).
    void Notes(const std::vector<Recognised>& notes) { WriteRecognisedFrame(frame, notes); }
    void NoNotes() { frame.noteCount = 0; }

    void SetSlot(int slot, float v)
    {
        factory.EditRow()[slot].StoreValue(v);
        factory.Publish();
    }

    // blocks of the tone (mono in, as the output stage hands a chain the input); the output
    // is appended to left and right.
    void Play(const HarmonicTone& tone, int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            SignalValue value(block);
            MonoBlock* m = value.ToMono();
            for (int i = 0; i < block; ++i)
                m->samples[i] = static_cast<float>(tone.At(played + i, rate));
            played += block;
            host->ProcessAudio(&value, &frame);
            lastKind = value.kind;
            if (const StereoBlock* s = value.AsStereo())
            {
                left.insert(left.end(), s->left, s->left + block);
                right.insert(right.end(), s->right, s->right + block);
            }
            else if (const MonoBlock* mono = value.AsMono())
            {
                left.insert(left.end(), mono->samples, mono->samples + block);
                right.insert(right.end(), mono->samples, mono->samples + block);
            }
            for (int n = 0; n < frame.noteCount; ++n)
                ++frame.notes[n].age;
        }
    }

    int rate;
    int block;
    RatedFactory factory;
    std::unique_ptr<Processor2> processor;
    ModuleHostProcessor* host = nullptr;
    Viduvu::ViduvuModule* module = nullptr;
    TidewellFrame frame;
    long played = 0;
    SignalKind lastKind = SignalKind::Empty;
    std::vector<float> left;
    std::vector<float> right;
};

} // namespace ambrin::test
