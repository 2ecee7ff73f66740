#pragma once

// Drives a recogniser the way the guitar input module does: 256-sample blocks, scaled by
// the module's input convention, into the recogniser's own note frame.

#include "engine/core/NoteFrame.h"
#include "recognition/RecognitionProcessor.h"
#include "tests/recognition/RecognitionFixtures.h"

#include <functional>
#include <memory>

namespace ambrin::test {

// The main recogniser's samples are the input times 0.1; the secondary one gets them times
// 0.5 again.
inline constexpr double kMainInputScale = 0.1;
inline constexpr double kSecondaryInputScale = 0.05;

template <typename Recogniser>
struct RecogniserDriver
{
    int rate;
    std::unique_ptr<Recogniser> recogniser;
    TidewellFrame frame;
    RecognitionResult result;
    ToneGenerator tone;
    int blocks = 0;
    int frames = 0;
    // Applied to each block after the tone, e.g. to add noise.
    std::function<void(float*, int)> shape;

    RecogniserDriver(int sampleRate, double scale, int followPitch = 0, int matchByPitch = 0)
        : rate(sampleRate), recogniser(std::make_unique<Recogniser>(sampleRate)), tone(sampleRate, {}, 10, scale)
    {
        recogniser->SetModes(followPitch, matchByPitch);
        recogniser->SetThreshold(0.15f);
    }

    void Play(std::vector<double> notes) { tone.notes = std::move(notes); }

    // One block; true when it produced a frame.
    bool Step()
    {
        auto block = tone.Block(256);
        if (shape)
            shape(block.data(), 256);
        result = RecognitionResult{};
        ++blocks;
        const bool produced = recogniser->Process(block.data(), 256, 0, &frame, &result);
        frames += produced;
        return produced;
    }

    // Steps for the given time; calls each() after every produced frame.
    template <typename Each>
    void Run(double seconds, Each&& each)
    {
        const int count = int(seconds * rate / 256.0);
        for (int i = 0; i < count; ++i)
            if (Step())
                each();
    }

    void Run(double seconds)
    {
        Run(seconds, [] {});
    }
};

} // namespace ambrin::test
