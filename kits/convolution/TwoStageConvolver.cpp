/*
 * Convolves a stream with a fixed impulse response in the frequency domain, splitting the response
 * between two uniformly partitioned convolvers. Each input chunk goes through the head at once and
 * is also gathered for the tail; a full tail block is exchanged for the previous step's result,
 * which then plays over the next block. Until init has run, process writes silence. Between
 * startTailProcessing and the following waitForTailProcessing, the step's input and output buffers
 * belong to whichever thread runs the step.
 */
#include "kits/convolution/TwoStageConvolver.h"

#include <algorithm>
#include <cstring>

namespace ambrin::convolution {

namespace {

std::size_t nextPowerOfTwo(std::size_t n) noexcept
{
    std::size_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

// Smallest head partition: below it the per-call transforms cost more than they save.
constexpr std::size_t kMinimumHeadPartition = 64;

} // namespace

bool UniformConvolver::init(std::size_t block, const float* ir, std::size_t length)
{
    blockSize = nextPowerOfTwo(std::max<std::size_t>(block, 1));
    bins = blockSize + 1;
    // Rounds up, so a short last piece gets its own zero-padded partition: 1000 samples in blocks
    // of 256 give 4 partitions, the last holding 232 samples.
    partitionCount = ir != nullptr ? (length + blockSize - 1) / blockSize : 0;
    transform = std::make_unique<fft::RealFFT<float>>(2 * blockSize);
    // With zero partitions the convolver is inactive and processAdd returns before it touches the
    // transform.
    if (!transform->isValid())
        partitionCount = 0;
    const std::size_t slots = std::max<std::size_t>(partitionCount, 1);
    responses = fft::AlignedBuffer<Complex>(slots * bins);
    delayLine = fft::AlignedBuffer<Complex>(slots * bins);
    olderSum = fft::AlignedBuffer<Complex>(bins);
    spectrum = fft::AlignedBuffer<Complex>(bins);
    input = fft::AlignedBuffer<float>(2 * blockSize);
    result = fft::AlignedBuffer<float>(2 * blockSize);
    overlap = fft::AlignedBuffer<float>(blockSize);

    // Folding the factor into the responses saves processAdd a scaling pass after each inverse
    // transform.
    const float scale = 1.0f / static_cast<float>(2 * blockSize);
    for (std::size_t p = 0; p < partitionCount; ++p)
    {
        const std::size_t start = p * blockSize;
        const std::size_t n = std::min(blockSize, length - start);
        std::fill(input.begin(), input.end(), 0.0f);
        std::copy(ir + start, ir + start + n, input.data());
        Complex* h = responses.data() + p * bins;
        transform->forward(input.data(), h);
        for (std::size_t k = 0; k < bins; ++k)
            h[k] *= scale;
    }
    reset();
    return true;
}

void UniformConvolver::reset() noexcept
{
    delayLine.clear();
    olderSum.clear();
    input.clear();
    overlap.clear();
    current = 0;
    fill = 0;
}

void UniformConvolver::sumOlderBlocks() noexcept
{
    std::fill(olderSum.begin(), olderSum.end(), Complex{});
    float* acc = reinterpret_cast<float*>(olderSum.data());
    for (std::size_t j = 1; j < partitionCount; ++j)
    {
        // Partition j pairs with the block from j blocks ago; adding partitionCount keeps the
        // unsigned difference from wrapping. With 4 partitions, current 1 and j 3, the slot is (1
        // + 4 - 3) % 4 = 2.
        const std::size_t slot = (current + partitionCount - j) % partitionCount;
        const float* x = reinterpret_cast<const float*>(delayLine.data() + slot * bins);
        const float* h = reinterpret_cast<const float*>(responses.data() + j * bins);
        for (std::size_t k = 0; k < 2 * bins; k += 2)
        {
            acc[k] += x[k] * h[k] - x[k + 1] * h[k + 1];
            acc[k + 1] += x[k] * h[k + 1] + x[k + 1] * h[k];
        }
    }
}

void UniformConvolver::processAdd(const float* in, float* out, std::size_t count) noexcept
{
    if (partitionCount == 0)
        return;
    while (count > 0)
    {
        const std::size_t n = std::min(count, blockSize - fill);
        // The older blocks stay fixed while the current one fills, so their sum is computed once
        // at its start and reused by later partial calls.
        if (fill == 0)
            sumOlderBlocks();
        std::memcpy(input.data() + fill, in, n * sizeof(float));

        Complex* x = delayLine.data() + current * bins;
        // Transforms the whole block again, with zeros where samples are still to come. Those
        // cannot affect earlier outputs because the convolution is causal, so the results from
        // fill to fill + n are already final.
        transform->forward(input.data(), x);
        const Complex* h = responses.data();
        for (std::size_t k = 0; k < bins; ++k)
            spectrum[k] = olderSum[k] + x[k] * h[k];
        transform->inverse(spectrum.data(), result.data());

        for (std::size_t i = 0; i < n; ++i)
            out[i] += result[fill + i] + overlap[fill + i];
        fill += n;
        in += n;
        out += n;
        count -= n;

        if (fill == blockSize)
        {
            // The second half is the part that rings into the next block. It is saved only now,
            // since earlier results lacked the block's remaining samples.
            std::memcpy(overlap.data(), result.data() + blockSize, blockSize * sizeof(float));
            std::fill(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(blockSize), 0.0f);
            current = (current + 1) % partitionCount;
            fill = 0;
        }
    }
}

bool TwoStageConvolver::init(std::size_t headBlock, std::size_t tailBlock, const float* ir, std::size_t length)
{
    if (headBlock == 0 || tailBlock == 0)
        return false;
    tailBlockSize = nextPowerOfTwo(tailBlock);
    // The head partition never exceeds the tail block: with a tail block of 512, a head block of
    // 16 gives 64 and one of 1000 gives 512.
    const std::size_t partition = std::min(nextPowerOfTwo(std::max(headBlock, kMinimumHeadPartition)), tailBlockSize);
    // The tail's first result is due one tail block after its input block is complete, so
    // the head covers the first two tail blocks of the response.
    const std::size_t headLength = std::min(length, 2 * tailBlockSize);
    head.init(partition, ir, ir != nullptr ? headLength : 0);
    const bool withTail = ir != nullptr && length > headLength;
    tail.init(tailBlockSize, withTail ? ir + headLength : nullptr, withTail ? length - headLength : 0);

    headScratch = fft::AlignedBuffer<float>(partition);
    const std::size_t tailBuffer = withTail ? tailBlockSize : 0;
    tailInput = fft::AlignedBuffer<float>(tailBuffer);
    tailPlaying = fft::AlignedBuffer<float>(tailBuffer);
    stepInput = fft::AlignedBuffer<float>(tailBuffer);
    stepOutput = fft::AlignedBuffer<float>(tailBuffer);
    tailFill = 0;
    return true;
}

void TwoStageConvolver::reset() noexcept
{
    head.reset();
    tail.reset();
    tailInput.clear();
    tailPlaying.clear();
    stepInput.clear();
    stepOutput.clear();
    tailFill = 0;
}

void TwoStageConvolver::process(const float* in, float* out, std::size_t count) noexcept
{
    const std::size_t chunk = std::max<std::size_t>(headScratch.size(), 1);
    while (count > 0)
    {
        std::size_t n = std::min(count, chunk);
        // Stops at the tail block's end, so processChunk never writes past tailInput and swaps
        // buffers exactly on the boundary.
        if (tail.active())
            n = std::min(n, tailBlockSize - tailFill);
        processChunk(in, out, n);
        in += n;
        out += n;
        count -= n;
    }
}

void TwoStageConvolver::processChunk(const float* in, float* out, std::size_t count) noexcept
{
    if (headScratch.size() == 0)
    {
        std::fill(out, out + count, 0.0f);
        return;
    }
    std::memcpy(headScratch.data(), in, count * sizeof(float)); // in may be out
    std::fill(out, out + count, 0.0f);
    head.processAdd(headScratch.data(), out, count);
    if (!tail.active())
        return;

    for (std::size_t i = 0; i < count; ++i)
        out[i] += tailPlaying[tailFill + i];
    std::memcpy(tailInput.data() + tailFill, headScratch.data(), count * sizeof(float));
    tailFill += count;
    if (tailFill == tailBlockSize)
    {
        // The order matters: the finished result must be copied out before the new step clears
        // stepOutput, and stepInput must be filled before that step starts. With a tail block of
        // 512, input 0 to 511 is handed over at 512, collected at 1024 and played from there,
        // matching the 1024 response samples the head covers.
        waitForTailProcessing();
        std::memcpy(tailPlaying.data(), stepOutput.data(), tailBlockSize * sizeof(float));
        std::memcpy(stepInput.data(), tailInput.data(), tailBlockSize * sizeof(float));
        startTailProcessing();
        tailFill = 0;
    }
}

void TwoStageConvolver::runTailStep() noexcept
{
    if (!tail.active())
        return;
    // processAdd accumulates into its output, so the previous step's result has to be cleared
    // first.
    stepOutput.clear();
    tail.processAdd(stepInput.data(), stepOutput.data(), tailBlockSize);
}

} // namespace ambrin::convolution
