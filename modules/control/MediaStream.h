#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace ambrin {

// An audio file's sound as stereo samples at the engine's rate, for the audio thread to read
// without ever touching the file. The first seconds are decoded into memory when the stream
// is made, so that a start near the beginning or a rewind plays at once; the rest is decoded
// ahead by a background thread (a juce::TimeSliceThread running this client) into a ring.
// Rate conversion happens on the decoding side.
//
// Threads: the constructor runs where the file is opened (it reads the file). Seek and Read
// run on the audio thread only: they take no lock, allocate nothing and never wait; a read
// the decoder has not yet reached plays silence and asks the decoder to continue from where
// the read ends. useTimeSlice runs on the decoding thread only. The ring between them has one
// producer (the decoder) and one consumer (the audio thread); the consumer alone asks for a
// new run of decoding, and reads a run only after the decoder has acknowledged it.
class MediaStream final : public juce::TimeSliceClient
{
public:
    static constexpr double kHeadSeconds = 3.0;
    static constexpr int kRingFrames = 1 << 17;
    static constexpr int kChunkFrames = 4096;

    MediaStream(std::unique_ptr<juce::AudioFormatReader> reader, double engineRate);
    ~MediaStream() override;
    MediaStream(const MediaStream&) = delete;
    MediaStream& operator=(const MediaStream&) = delete;

    // Length in frames at the engine's rate, as the file's length times engine rate / file
    // rate, rounded down.
    std::int64_t TotalLength() const noexcept { return total; }
    std::int64_t HeadLength() const noexcept { return headLength; }
    // Whether anything lies beyond the decoded head (the stream then needs a decoding thread).
    bool NeedsReadAhead() const noexcept { return headLength < total; }
    double FileRate() const noexcept { return fileRate; }

    // Audio thread. The next read starts at position (frames at the engine's rate).
    void Seek(std::int64_t position) noexcept;
    // Audio thread. count frames from the read position into left and right, which then moves
    // on by count; silence past the end and where the decoder is behind.
    void Read(float* left, float* right, int count) noexcept;
    std::int64_t ReadPosition() const noexcept { return readPosition; }
    // Audio thread. Frames from the read position on that a read would find decoded.
    std::int64_t FramesReady() const noexcept;

    // Decoding thread: decodes the next chunk of the current run into the ring. Answers the
    // milliseconds until it wants to run again.
    int useTimeSlice() override;

private:
    std::int64_t FramesReadyInRun(std::int64_t from) const noexcept;
    // Audio thread: asks the decoder for a new run from start.
    void RequestRun(std::int64_t start) noexcept;
    // Decoding side: frames from the decode position on into scratch (channels 0 and 1).
    void Decode(int count);
    void SeekDecoder(std::int64_t position);

    std::unique_ptr<juce::AudioFormatReaderSource> readerSource;
    std::unique_ptr<juce::ResamplingAudioSource> resampler; // when the rates differ
    juce::PositionableAudioSource* positionable = nullptr;
    juce::AudioSource* output = nullptr; // the resampler or the reader source
    juce::AudioBuffer<float> scratch;
    double fileRate = 0.0;
    double engineRate = 0.0;
    std::int64_t total = 0;
    std::int64_t headLength = 0;
    std::vector<float> headLeft, headRight;
    std::vector<float> ringLeft, ringRight;

    // Decoding thread only.
    std::int64_t decodePosition = 0; // engine frames the decoder's sources stand at
    std::int64_t cursor = 0;         // the next frame of the run to write
    std::uint32_t runServed = 0;

    // Audio thread only.
    std::int64_t readPosition = 0;
    std::int64_t runStart = 0;
    std::uint32_t runWanted = 0;

    // Between the two.
    std::atomic<std::uint32_t> requestedRun{0};
    std::atomic<std::int64_t> requestedStart{0};
    std::atomic<std::uint32_t> acknowledgedRun{~0u};
    std::atomic<std::int64_t> writtenEnd{0}; // the run's frames below this are in the ring
    std::atomic<std::int64_t> consumedTo{0}; // the run's frames below this may be overwritten
};

} // namespace ambrin
