/*
 * Registers the CAF format with a JUCE format manager, reads a generated file through the
 * resulting reader, then calls the format directly with bytes it must refuse. The direct calls
 * also check who owns the stream after a refusal.
 */
#include "platform/CafAudioFormat.h"
#include "tests/platform/CafFixtures.h"

#include <gtest/gtest.h>

#include <memory>

namespace ambrin {

using namespace caftest;

TEST(CafAudioFormat, AFormatManagerOpensCafBesideItsOwnFormats)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // The manager takes ownership of the format, so it isn't deleted here.
    formats.registerFormat(new CafAudioFormat(), false);
    EXPECT_NE(formats.findFormatForFileExtension(".caf"), nullptr);

    const std::string file = StereoFile(kFormats[6], 300); // float32 big-endian
    // The stream refers to the bytes without copying them, so file must outlive the reader.
    std::unique_ptr<juce::AudioFormatReader> reader(
        formats.createReaderFor(std::make_unique<juce::MemoryInputStream>(file.data(), file.size(), false)));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->getFormatName(), "CAF file");
    EXPECT_EQ(reader->sampleRate, 48000.0);
    EXPECT_EQ(reader->lengthInSamples, 300);
    EXPECT_EQ(reader->numChannels, 2u);
    juce::AudioBuffer<float> buffer(2, 100);
    // Starts at frame 250 of 300, so 50 samples are real and the rest silence. 250 % 64 is 58,
    // giving 0.90625 on the left.
    ASSERT_TRUE(reader->read(&buffer, 0, 100, 250, true, true));
    EXPECT_EQ(buffer.getSample(0, 0), static_cast<float>((250 % 64) / 64.0));
    EXPECT_EQ(buffer.getSample(1, 0), static_cast<float>(-(250 % 64) / 128.0));
    EXPECT_EQ(buffer.getSample(0, 60), 0.0f) << "past the end";

    // Other bytes are left to the other formats, and to nothing when none knows them.
    CafAudioFormat caf;
    const std::string notCaf = "RIFF----WAVE";
    auto* stream = new juce::MemoryInputStream(notCaf.data(), notCaf.size(), false);
    EXPECT_EQ(caf.createReaderFor(stream, false), nullptr);
    // Only the four-byte file type was consumed before the refusal.
    EXPECT_EQ(stream->getPosition(), 4) << "the caller still owns the stream";
    delete stream;
    // Forty bytes end inside the 32-byte description, whose body starts at byte 20.
    const std::string cut = file.substr(0, 40);
    EXPECT_EQ(caf.createReaderFor(new juce::MemoryInputStream(cut.data(), cut.size(), false), true), nullptr);
}

} // namespace ambrin
