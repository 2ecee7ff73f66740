#pragma once

// Zero-latency partitioned FFT convolution of one channel with a fixed impulse response.
//
// Two stages: the head convolves with the first 2 x tailBlock samples of the response in
// partitions of the head block (recomputed on every call, so any count gives output at once);
// the tail convolves with the rest in partitions of tailBlock. The tail runs one step per
// tailBlock input samples and its result is first needed one tailBlock later, so the step can
// run on another thread: the audio thread calls waitForTailProcessing() before it takes the
// previous result and startTailProcessing() once the next input block is in place; the
// worker then calls runTailStep(). Without overrides the step runs inline.
//
// Everything is allocated by init(); process() and runTailStep() allocate nothing.

#include "kits/fft/FourierTransform.h"

#include <complex>
#include <cstddef>
#include <memory>

namespace ambrin::convolution {

// Uniformly partitioned overlap-add convolver with zero latency: each call transforms the
// partly filled input block and adds the sum of the older blocks' products, computed once
// per block.
class UniformConvolver
{
public:
    // Partition of `block` samples (power of two, >= 1); response ir[0 .. length).
    bool init(std::size_t block, const float* ir, std::size_t length);
    void reset() noexcept;
    // Adds the convolution of in[0 .. count) to out (any count).
    void processAdd(const float* in, float* out, std::size_t count) noexcept;
    std::size_t block() const noexcept { return blockSize; }
    std::size_t partitions() const noexcept { return partitionCount; }
    bool active() const noexcept { return partitionCount > 0; }

private:
    using Complex = std::complex<float>;
    void sumOlderBlocks() noexcept;

    std::size_t blockSize = 0;
    std::size_t bins = 0;
    std::size_t partitionCount = 0;
    std::size_t current = 0; // slot of the block being filled in the delay line
    std::size_t fill = 0;
    std::unique_ptr<fft::RealFFT<float>> transform;
    fft::AlignedBuffer<Complex> responses; // partitionCount x bins, scaled by 1 / (2 block)
    fft::AlignedBuffer<Complex> delayLine; // partitionCount x bins
    fft::AlignedBuffer<Complex> olderSum;
    fft::AlignedBuffer<Complex> spectrum;
    fft::AlignedBuffer<float> input;   // 2 block, second half zeros
    fft::AlignedBuffer<float> result;  // 2 block
    fft::AlignedBuffer<float> overlap; // block
};

class TwoStageConvolver
{
public:
    TwoStageConvolver() = default;
    virtual ~TwoStageConvolver() = default;
    TwoStageConvolver(const TwoStageConvolver&) = delete;
    TwoStageConvolver& operator=(const TwoStageConvolver&) = delete;

    // False only when a block size is 0. Block sizes are rounded up to powers of two.
    bool init(std::size_t headBlock, std::size_t tailBlock, const float* ir, std::size_t length);
    void reset() noexcept;
    // out = in convolved with the response; any count, in and out may be the same array.
    void process(const float* in, float* out, std::size_t count) noexcept;
    // The tail's background step: convolves the handed-over input block.
    void runTailStep() noexcept;

    bool hasTail() const noexcept { return tail.active(); }

protected:
    virtual void startTailProcessing() { runTailStep(); }
    virtual void waitForTailProcessing() {}

private:
    void processChunk(const float* in, float* out, std::size_t count) noexcept;

    UniformConvolver head;
    UniformConvolver tail;
    std::size_t tailBlockSize = 0;
    std::size_t tailFill = 0;
    fft::AlignedBuffer<float> headScratch; // head block, copy of the input chunk
    fft::AlignedBuffer<float> tailInput;   // filling on the audio thread
    fft::AlignedBuffer<float> tailPlaying; // the tail's output for the current block
    fft::AlignedBuffer<float> stepInput;   // handed to the step
    fft::AlignedBuffer<float> stepOutput;  // written by the step
};

} // namespace ambrin::convolution
