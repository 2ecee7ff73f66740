#pragma once

#include "engine/player/ShellServices.h"
#include "shell/NoteSegments.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ambrin {

// A recording that stands in for the live input, with the note segments of its companion
// text (the recording's file name with ".sfz" appended). The recording is decoded whole when
// the object is built, so the audio thread copies samples and never reads the file.
//
// Immutable once built, except for what the audio thread advances while it plays it: the
// position and the loop's read point.
class AudioSystemFile
{
public:
    // Decodes the recording at path (any format the platform's decoders open) and reads its
    // companion text when there is one. A path that is missing, a folder or undecodable
    // leaves an object without samples (Opened false): it plays silence with length 0.
    explicit AudioSystemFile(std::string path);

    bool Opened() const noexcept { return opened; }
    const std::string& Path() const noexcept { return path; }
    std::int64_t LengthInSamples() const noexcept { return static_cast<std::int64_t>(left.size()); }
    const std::vector<NoteSegment>& Segments() const noexcept { return segments; }

    // The key of the first segment with offset <= samplePosition < end; -1 when none.
    std::int32_t KeyAt(std::int64_t samplePosition) const noexcept;

    // Audio thread: the next count samples of both channels, starting again at the beginning
    // when the recording ends (silence without samples). A mono recording fills both.
    void Read(float* leftOut, float* rightOut, int count) noexcept;

    // Samples handed to the engine since installation; not wrapped when the recording loops.
    // Audio thread only.
    std::int64_t position = 0;

private:
    std::string path;
    bool opened = false;
    std::vector<float> left;
    std::vector<float> right;
    std::vector<NoteSegment> segments;
    std::int64_t readPoint = 0; // audio thread: the loop's next sample
};

// The external audio system that the application interface builds: the base's settings and
// the recorded input.
//
// Threads: a recording is installed on the message thread; the engine may end it from the
// audio thread (a transport stop). The audio thread takes its reference once per frame, so a
// replacement never destroys a recording it is reading. Every installed recording is also
// held here until the message thread sees that nothing else does (ReleaseRetiredInputs), so
// no recording is ever destroyed on the audio thread.
class ShellAudioSystem final : public ExternalAudioSystem
{
public:
    using ExternalAudioSystem::ExternalAudioSystem;

    // With a path (message thread): installs a new recording in place of the previous one,
    // also when it cannot be opened; true when it could. Empty (any thread): removes the
    // recording; true when one was installed.
    bool SetInputFile(const juce::String& path) override;

    // The recording now installed, or null. Any thread.
    std::shared_ptr<AudioSystemFile> InputFile() const noexcept { return inputFile.load(); }

    // Message thread: destroys the recordings no longer installed nor in use.
    void ReleaseRetiredInputs();
    std::size_t HeldInputs() const noexcept { return held.size(); }

private:
    std::atomic<std::shared_ptr<AudioSystemFile>> inputFile;
    std::vector<std::shared_ptr<AudioSystemFile>> held; // message thread only
};

} // namespace ambrin
