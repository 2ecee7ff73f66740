/*
 * Hands decoded audio to a real-time reader without decoding on its thread. The constructor
 * decodes the start of the file into a head buffer; where read-ahead is needed, useTimeSlice
 * decodes the rest into a ring on another thread. Seek asks for a new run by number and Read uses
 * the ring only once that number is acknowledged, while consumedTo and writtenEnd tell each side
 * how far the other has come. Positions are in frames at the engine's rate.
 */
#include "modules/control/MediaStream.h"

#include <algorithm>
#include <cmath>

namespace ambrin {

// The reader must not be null; its ownership passes to readerSource.
MediaStream::MediaStream(std::unique_ptr<juce::AudioFormatReader> reader, double engineRate_) : engineRate(engineRate_)
{
    fileRate = reader->sampleRate;
    const std::int64_t fileLength = reader->lengthInSamples;
    readerSource = std::make_unique<juce::AudioFormatReaderSource>(reader.release(), true);
    positionable = readerSource.get();
    output = readerSource.get();
    // Equal rates bypass the resampler. The ratio is file frames per engine frame, so 44100 played
    // at 48000 gives 0.91875. The resampler does not own readerSource.
    if (fileRate > 0.0 && std::abs(fileRate - engineRate) > 1e-9)
    {
        resampler = std::make_unique<juce::ResamplingAudioSource>(readerSource.get(), false, 2);
        resampler->setResamplingRatio(fileRate / engineRate);
        output = resampler.get();
    }
    output->prepareToPlay(kChunkFrames, engineRate);
    scratch.setSize(2, kChunkFrames);
    // Converted to engine frames: 441000 frames at 44100 Hz become 480000 at 48000 Hz.
    total = fileRate > 0.0 ? static_cast<std::int64_t>(static_cast<double>(fileLength) * engineRate / fileRate) : 0;
    headLength = std::min(total, static_cast<std::int64_t>(kHeadSeconds * engineRate));

    headLeft.resize(static_cast<std::size_t>(headLength));
    headRight.resize(static_cast<std::size_t>(headLength));
    // Fills the head in chunks no larger than scratch; Decode moves decodePosition along, which
    // ends at headLength.
    for (std::int64_t done = 0; done < headLength;)
    {
        const int n = static_cast<int>(std::min<std::int64_t>(kChunkFrames, headLength - done));
        Decode(n);
        std::copy_n(scratch.getReadPointer(0), n, headLeft.data() + done);
        std::copy_n(scratch.getReadPointer(1), n, headRight.data() + done);
        done += n;
    }
    if (NeedsReadAhead())
    {
        ringLeft.assign(kRingFrames, 0.0f);
        ringRight.assign(kRingFrames, 0.0f);
    }
    // The first run continues where the head ends; the decoder already stands there.
    runStart = headLength;
    requestedStart.store(headLength);
    consumedTo.store(headLength);
    requestedRun.store(0, std::memory_order_release);
}

// The stream must be off the decoding thread by now, as useTimeSlice uses output.
MediaStream::~MediaStream() { output->releaseResources(); }

// Overwrites scratch from its start, so count must not exceed kChunkFrames and the caller copies
// the frames out before the next call.
void MediaStream::Decode(int count)
{
    juce::AudioSourceChannelInfo info(&scratch, 0, count);
    output->getNextAudioBlock(info);
    decodePosition += count;
}

void MediaStream::SeekDecoder(std::int64_t position)
{
    // Decoding straight on keeps the resampler's state, so the head and the first run join without
    // a break.
    if (position == decodePosition)
        return;
    positionable->setNextReadPosition(
        static_cast<juce::int64>(std::llround(static_cast<double>(position) * fileRate / engineRate)));
    // Drops input buffered from the old place, which would otherwise sound at the start of the new
    // one.
    if (resampler != nullptr)
        resampler->flushBuffers();
    decodePosition = position;
}

void MediaStream::RequestRun(std::int64_t start) noexcept
{
    runStart = start;
    consumedTo.store(start, std::memory_order_relaxed);
    requestedStart.store(start, std::memory_order_relaxed);
    // Stored last with release: a decoder that sees the new number also sees its start. Raising
    // runWanted makes Read ignore the ring until this run is acknowledged.
    requestedRun.store(++runWanted, std::memory_order_release);
}

void MediaStream::Seek(std::int64_t position) noexcept
{
    readPosition = std::max<std::int64_t>(position, 0);
    if (!NeedsReadAhead())
        return;
    // For a position inside the head the run starts at the head's end, so the head plays while the
    // decoder fills the ring.
    const std::int64_t start = std::max(readPosition, headLength);
    // A run that starts there and of which nothing was read yet serves as it is.
    if (start == runStart && consumedTo.load(std::memory_order_relaxed) == runStart)
        return;
    RequestRun(start);
}

// Each pass copies from one source, so a block can cross from head to ring: with 512 frames wanted
// and 200 left in the head, 200 come from the head and 312 from the ring if they are ready.
void MediaStream::Read(float* left, float* right, int count) noexcept
{
    int done = 0;
    while (done < count)
    {
        const std::int64_t p = readPosition;
        const int wanted = count - done;
        int k = 0;
        if (p >= total)
            k = 0;
        else if (p < headLength)
        {
            k = static_cast<int>(std::min<std::int64_t>(wanted, headLength - p));
            std::copy_n(headLeft.data() + p, k, left + done);
            std::copy_n(headRight.data() + p, k, right + done);
        }
        else if (acknowledgedRun.load(std::memory_order_acquire) == runWanted && p >= runStart)
        {
            // The run number was checked first, so writtenEnd belongs to this run. It can lie
            // behind p after frames were skipped; the clamp turns that into 0.
            const std::int64_t available = writtenEnd.load(std::memory_order_acquire) - p;
            k = static_cast<int>(std::clamp<std::int64_t>(std::min(available, total - p), 0, wanted));
            for (int i = 0; i < k; ++i)
            {
                const auto at = static_cast<std::size_t>((p + i) % kRingFrames);
                left[done + i] = ringLeft[at];
                right[done + i] = ringRight[at];
            }
            // Released only after the copy, because the decoder may overwrite these frames as soon
            // as it sees the new value.
            if (k > 0)
                consumedTo.store(p + k, std::memory_order_release);
        }
        if (k == 0)
        {
            // Past the end, or the decoder is behind: silence. The frames skipped are given
            // up, so the decoder, writing on through them, catches up with the reads.
            std::fill(left + done, left + count, 0.0f);
            std::fill(right + done, right + count, 0.0f);
            readPosition = p + wanted;
            if (p >= headLength && p < total)
                consumedTo.store(readPosition, std::memory_order_release);
            return;
        }
        readPosition = p + k;
        done += k;
    }
}

std::int64_t MediaStream::FramesReady() const noexcept
{
    const std::int64_t p = readPosition;
    if (p >= total)
        return 0;
    // The run's frames count only if it starts where the head ends; otherwise they do not follow
    // on from it.
    if (p < headLength)
        return headLength - p + (runStart == headLength ? FramesReadyInRun(headLength) : 0);
    return FramesReadyInRun(p);
}

std::int64_t MediaStream::FramesReadyInRun(std::int64_t from) const noexcept
{
    // Until the run is acknowledged, writtenEnd may still describe the previous one.
    if (acknowledgedRun.load(std::memory_order_acquire) != runWanted || from < runStart)
        return 0;
    return std::clamp<std::int64_t>(writtenEnd.load(std::memory_order_acquire) - from, 0, total - from);
}

// The result is the wait in milliseconds before the next call: 0 while there is more to decode, 10
// when the ring is full or the file is finished, 100 when there is nothing to read ahead.
int MediaStream::useTimeSlice()
{
    if (!NeedsReadAhead())
        return 100;
    const std::uint32_t run = requestedRun.load(std::memory_order_acquire);
    if (run != runServed || acknowledgedRun.load(std::memory_order_relaxed) != run)
    {
        const std::int64_t start = requestedStart.load(std::memory_order_relaxed);
        SeekDecoder(start);
        cursor = start;
        writtenEnd.store(start, std::memory_order_relaxed);
        runServed = run;
        // Acknowledged only after writtenEnd is reset, so Read cannot take an old end for frames
        // of this run.
        acknowledgedRun.store(run, std::memory_order_release);
    }
    // Free room is the ring's size less the frames written but not yet read. Without this limit
    // the decoder would overwrite frames still waiting to be read.
    const std::int64_t space = consumedTo.load(std::memory_order_acquire) + kRingFrames - cursor;
    const std::int64_t n = std::min({space, total - cursor, static_cast<std::int64_t>(kChunkFrames)});
    if (n <= 0)
        return 10;
    Decode(static_cast<int>(n));
    const float* l = scratch.getReadPointer(0);
    const float* r = scratch.getReadPointer(1);
    for (std::int64_t i = 0; i < n; ++i)
    {
        // The absolute position picks the place, as in Read, so neither side needs to share an
        // index.
        const auto at = static_cast<std::size_t>((cursor + i) % kRingFrames);
        ringLeft[at] = l[i];
        ringRight[at] = r[i];
    }
    cursor += n;
    // Published after the samples are in the ring, so Read never takes frames that are not yet
    // written.
    writtenEnd.store(cursor, std::memory_order_release);
    return 0;
}

} // namespace ambrin
