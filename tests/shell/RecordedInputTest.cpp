/*
 * Checks how a recorded WAV file stands in for live input: the key lookup from a companion text,
 * looped reading with silence as the fallback, and the installing and removing of recordings in
 * ShellAudioSystem. The fixture writes both kinds of file into a temporary folder, and each left
 * sample encodes its own index, so a test can tell from the data which position was read. The last
 * test depends on its order of calls, because shared ownership decides when a removed recording
 * may go.
 */
#include "shell/AudioSystemFile.h"
#include "tests/support/TestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace ambrin {

namespace {

class RecordedInput : public ::testing::Test
{
protected:
    ambrin::test::TemporaryFolder folder;

    // A stereo recording whose left channel counts samples 0, 1, 2 ... and whose right is -1.
    std::string WriteRecording(const std::string& name, int samples) const
    {
        const std::string path = (folder / name).string();
        juce::WavAudioFormat wav;
        // The writer owns the stream and completes the file when it is destroyed, so the recording
        // is ready only once this function has returned.
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(new juce::FileOutputStream(juce::File(path)), 48000.0, 2, 32, {}, 0));
        juce::AudioBuffer<float> buffer(2, samples);
        for (int i = 0; i < samples; ++i)
        {
            // Dividing by a power of two keeps these small indices exact in a float, so
            // multiplying by 65536 gives the index back.
            buffer.setSample(0, i, static_cast<float>(i) / 65536.0f);
            buffer.setSample(1, i, -1.0f);
        }
        writer->writeFromAudioSampleBuffer(buffer, 0, samples);
        return path;
    }

    void WriteText(const std::string& path, const std::string& text) const { std::ofstream(path) << text; }
};

} // namespace

TEST_F(RecordedInput, TheKeyIsTheSegmentAtThePosition)
{
    const std::string path = WriteRecording("take.wav", 1000);
    WriteText(path + ".sfz", "<region> pitch_keycenter=60 offset=0 end=22050\n"
                             "<region> pitch_keycenter=62 offset=22050 end=44100\n");
    const AudioSystemFile file(path);
    ASSERT_TRUE(file.Opened());
    EXPECT_EQ(file.LengthInSamples(), 1000);
    // A segment's end is exclusive: 22050 belongs to the second region and 44100 to none.
    // Positions past the 1000 recorded samples still have a key, since the lookup follows the text
    // and not the length of the audio.
    for (const auto& [position, key] : std::vector<std::pair<std::int64_t, int>>{
             {0, 60}, {22049, 60}, {22050, 62}, {44099, 62}, {44100, -1}, {-1, -1}, {1LL << 40, -1}})
        EXPECT_EQ(file.KeyAt(position), key) << position;

    // Without its companion text the key is always -1.
    const AudioSystemFile bare(WriteRecording("bare.wav", 100));
    EXPECT_TRUE(bare.Segments().empty());
    EXPECT_EQ(bare.KeyAt(0), -1);
}

TEST_F(RecordedInput, PlaysInALoopAndSilenceWithoutARecording)
{
    AudioSystemFile file(WriteRecording("take.wav", 300));
    std::vector<float> left(256), right(256);
    file.Read(left.data(), right.data(), 256);
    file.Read(left.data(), right.data(), 256); // samples 256..299, then 0..211
    // 300 - 256 = 44 samples remain before the wrap, so index 44 holds sample 0 and index 255
    // holds sample 255 - 44 = 211.
    EXPECT_FLOAT_EQ(left[0] * 65536.0f, 256.0f);
    EXPECT_FLOAT_EQ(left[43] * 65536.0f, 299.0f);
    EXPECT_FLOAT_EQ(left[44], 0.0f);
    EXPECT_FLOAT_EQ(left[255] * 65536.0f, 211.0f);
    EXPECT_FLOAT_EQ(right[100], -1.0f);

    for (const std::string& unusable : {(folder / "missing.wav").string(), folder.path().string()})
    {
        AudioSystemFile none(unusable);
        EXPECT_FALSE(none.Opened()) << unusable;
        EXPECT_EQ(none.LengthInSamples(), 0);
        // Filling with 1 first shows that Read writes the zeros itself.
        std::fill(left.begin(), left.end(), 1.0f);
        none.Read(left.data(), right.data(), 256);
        EXPECT_EQ(left[0], 0.0f);
        EXPECT_EQ(left[255], 0.0f);
    }
    const std::string text = (folder / "notes.txt").string();
    WriteText(text, "not audio");
    EXPECT_FALSE(AudioSystemFile(text).Opened());
}

TEST_F(RecordedInput, TheAudioSystemInstallsReplacesAndRemovesRecordings)
{
    ShellAudioSystem audio("Ambrin", nullptr);
    EXPECT_FALSE(audio.SetInputFile({})) << "nothing to remove";

    const std::string path = WriteRecording("take.wav", 100);
    // For a path the result tells whether the file opened; for an empty path, whether there was a
    // recording to remove.
    EXPECT_TRUE(audio.SetInputFile(path));
    std::shared_ptr<AudioSystemFile> playing = audio.InputFile();
    ASSERT_NE(playing, nullptr);
    EXPECT_EQ(playing->Path(), path);

    // An unusable path is still installed, in place of the one before.
    EXPECT_FALSE(audio.SetInputFile((folder / "missing.wav").string()));
    ASSERT_NE(audio.InputFile(), nullptr);
    EXPECT_FALSE(audio.InputFile()->Opened());

    EXPECT_TRUE(audio.SetInputFile({}));
    EXPECT_FALSE(audio.SetInputFile({}));
    EXPECT_EQ(audio.InputFile(), nullptr);

    // A recording still in use by a frame is kept until that frame lets it go, and is then
    // destroyed by the message thread's release, never by the removal.
    audio.ReleaseRetiredInputs();
    // Only take.wav is still held, because playing shares it; the unusable recording had no other
    // owner and went with the release.
    EXPECT_EQ(audio.HeldInputs(), 1u);
    EXPECT_EQ(playing.use_count(), 2);
    playing.reset();
    audio.ReleaseRetiredInputs();
    EXPECT_EQ(audio.HeldInputs(), 0u);
}

} // namespace ambrin
