/*
 * Loads a recording and its note segments into memory, then plays it in a loop as input. The
 * constructor does the file work; Read and KeyAt afterwards use only the vectors it filled.
 * SetInputFile swaps recordings through two references: the atomic one that the audio thread
 * loads, and the one in held, which keeps the object alive until ReleaseRetiredInputs finds it
 * unshared.
 */
#include "shell/AudioSystemFile.h"

#include "platform/AudioFileDecoder.h"
#include "platform/FileBytes.h"

#include <algorithm>
#include <filesystem>
#include <new>
#include <system_error>

namespace ambrin {

namespace {

constexpr int kDecodeRun = 65536;

bool IsRegularFile(const std::string& path)
{
    // The overload with an error code makes a missing or unreadable path answer false instead of
    // throwing.
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

} // namespace

AudioSystemFile::AudioSystemFile(std::string filePath) : path(std::move(filePath))
{
    std::vector<char> bytes;
    if (IsRegularFile(path) && ReadFileBytes(path, bytes))
    {
        if (std::unique_ptr<AudioSampleSource> source = OpenAudioData(bytes.data(), bytes.size()))
        {
            const std::int64_t length = std::max<std::int64_t>(0, source->LengthInSamples());
            try
            {
                left.resize(static_cast<std::size_t>(length));
                right.resize(static_cast<std::size_t>(length));
                opened = true;
                // Runs keep each count within an int: 150000 samples go as 65536, 65536 and 18928.
                // The first failed run ends the loop through opened.
                for (std::int64_t start = 0; opened && start < length; start += kDecodeRun)
                {
                    const int count = static_cast<int>(std::min<std::int64_t>(kDecodeRun, length - start));
                    opened = source->Read(start, count, left.data() + start, right.data() + start);
                }
            }
            catch (const std::bad_alloc&)
            {
                opened = false;
            }
            // Swapping with an empty vector gives the memory back, which clear() would not;
            // LengthInSamples is then 0 and Read plays silence.
            if (!opened)
            {
                // A recording too large for memory, or one that fails to read, is no recording.
                std::vector<float>().swap(left);
                std::vector<float>().swap(right);
            }
        }
    }

    const std::string companion = path + ".sfz";
    std::vector<char> text;
    if (IsRegularFile(companion) && ReadFileBytes(companion, text))
        segments = ReadNoteSegments(std::string_view(text.data(), text.size()));
}

std::int32_t AudioSystemFile::KeyAt(std::int64_t samplePosition) const noexcept
{
    for (const NoteSegment& segment : segments)
        if (segment.offset <= samplePosition && samplePosition < segment.end)
            return segment.key;
    return -1;
}

void AudioSystemFile::Read(float* leftOut, float* rightOut, int count) noexcept
{
    const std::int64_t length = LengthInSamples();
    if (length == 0)
    {
        std::fill_n(leftOut, count, 0.0f);
        std::fill_n(rightOut, count, 0.0f);
        return;
    }
    for (int done = 0; done < count;)
    {
        if (readPoint >= length)
            readPoint = 0;
        // Each run stops at the end of the request or of the recording, whichever is nearer. With
        // 5 samples, readPoint 3 and count 7, it copies 2, wraps and copies 5.
        const int run = static_cast<int>(std::min<std::int64_t>(count - done, length - readPoint));
        std::copy_n(left.data() + readPoint, run, leftOut + done);
        std::copy_n(right.data() + readPoint, run, rightOut + done);
        readPoint += run;
        done += run;
    }
}

bool ShellAudioSystem::SetInputFile(const juce::String& newPath)
{
    if (newPath.isEmpty())
    {
        // Any thread: the recording stays held here, so dropping this reference frees nothing.
        return inputFile.exchange(nullptr) != nullptr;
    }
    auto file = std::make_shared<AudioSystemFile>(newPath.toStdString());
    const bool opened = file->Opened();
    ReleaseRetiredInputs();
    // Held before it is installed: otherwise the audio thread could take and drop the last
    // reference.
    held.push_back(file);
    inputFile.store(std::move(file));
    ReleaseRetiredInputs();
    return opened;
}

void ShellAudioSystem::ReleaseRetiredInputs()
{
    // Held by nothing else: neither installed nor in a frame of the audio thread, and no new
    // reference can appear since it is no longer installed.
    std::erase_if(held, [](const std::shared_ptr<AudioSystemFile>& file) { return file.use_count() == 1; });
}

} // namespace ambrin
