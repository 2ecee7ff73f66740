/*
 * Runs the loader on real files: each test writes content into a temporary folder, loads it by
 * path and compares the error text, the kind and the bytes. Audio files are encoded by JUCE or
 * built by hand, and must come back as 32-bit floats of the first channel, cut to whole blocks of
 * 256 samples. The last tests reach the loader by two other ways, a MotherFileTree over a folder
 * and the user data folder, which an environment variable moves into the temporary one.
 */
#include "formats/ResourceLoader.h"
#include "formats/ByteBuffer.h"
#include "formats/MotherFileTree.h"
#include "tests/formats/ByteBufferText.h"
#include "tests/formats/CompressionTestSupport.h"
#include "tests/support/TestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace ambrin {

namespace {

namespace fs = std::filesystem;
using ambrin::test::ScopedEnvironment;
using ambrin::test::TemporaryFolder;
using ambrin::test::writeFile;

using ambrin::test::Bytes;

std::vector<float> Floats(const ByteBuffer& b)
{
    // The division drops any bytes after the last whole float, so tests check the buffer's length
    // separately.
    std::vector<float> v(static_cast<std::size_t>(b.length()) / 4);
    const auto* p = reinterpret_cast<const unsigned char*>(b.data());
    for (std::size_t i = 0; i < v.size(); ++i)
    {
        const std::uint32_t bits =
            p[4 * i] | (p[4 * i + 1] << 8) | (p[4 * i + 2] << 16) | (std::uint32_t{p[4 * i + 3]} << 24);
        // Copying the bits keeps the exact float; a plain conversion would turn the integer into a
        // number of that size.
        std::memcpy(&v[i], &bits, 4);
    }
    return v;
}

// Left: a 220 Hz sine at half scale; right: a different tone, so a mix-up shows.
float Left(int i) { return 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 220.0 * i / 48000.0)); }
float Right(int i) { return 0.25f * static_cast<float>(std::sin(2.0 * M_PI * 1234.0 * i / 48000.0)); }

// An audio file written by the framework's writer for the format.
std::string AudioFile(juce::AudioFormat& format, int channels, int samples, int bits)
{
    juce::AudioBuffer<float> audio(channels, samples);
    for (int i = 0; i < samples; ++i)
    {
        audio.setSample(0, i, Left(i));
        if (channels > 1)
            audio.setSample(1, i, Right(i));
    }
    juce::MemoryBlock block;
    {
        // The writer owns the stream, and the inner scope destroys both before the block is read.
        // Only then is the file's header complete and the block cut to the bytes written.
        std::unique_ptr<juce::AudioFormatWriter> writer(format.createWriterFor(
            new juce::MemoryOutputStream(block, false), 48000.0, static_cast<unsigned>(channels), bits, {}, 0));
        // The function returns a string, so ASSERT cannot be used; the exception makes the calling
        // test fail.
        if (writer == nullptr)
            throw std::runtime_error("no writer");
        writer->writeFromAudioSampleBuffer(audio, 0, samples);
    }
    return std::string(static_cast<const char*>(block.getData()), block.getSize());
}

// Every test gets a temporary folder of its own, so names can repeat between tests. Load writes
// the content under the given name and loads it again by its full path, which means that the
// name's extension takes part in choosing the decoder.
class ResourceLoaderTest : public ::testing::Test
{
protected:
    TemporaryFolder temp;

    std::string Load(const std::string& name, const std::string& content, ByteBuffer& out, std::int32_t& kind)
    {
        writeFile(temp / name, content);
        return LoadResource((temp / name).string(), out, kind);
    }
};

TEST_F(ResourceLoaderTest, ErrorTexts)
{
    fs::create_directories(temp / "folder");
    const std::string folder = (temp / "folder").string(), missing = (temp / "missing").string();
    struct Case
    {
        std::string path;
        std::string content; // written when not empty
        std::string text;
    };
    // A folder and an empty path give the same text as a missing file. The xz content is 11
    // characters, one short of a stream header, so it fails with nothing decoded.
    const Case cases[] = {
        {folder, "", "File does not exist: " + folder},
        {missing, "", "File does not exist: " + missing},
        {"", "", "File does not exist: "},
        {(temp / "x.ZST").string(), "not zstd at all", "Unknown compression format"},
        {(temp / "y.zst").string(), ambrin::test::ZstdFrame("abc", false), "Decompression size unknown."},
        {(temp / "z.xz").string(), "0123456789a", "Decoding failed after 0bytes"},
    };
    for (const Case& c : cases)
    {
        // Empty content means that nothing is written, which the first three cases need, as one
        // path is a folder and the others must stay absent.
        if (!c.content.empty())
            writeFile(c.path, c.content);
        ByteBuffer out;
        std::int32_t kind = -1;
        EXPECT_EQ(LoadResource(c.path, out, kind), c.text) << c.path;
        EXPECT_EQ(out.length(), 0) << c.path;
    }
}

TEST_F(ResourceLoaderTest, KindsAndContent)
{
    const std::string text = ambrin::test::CompressibleBytes(10000);
    struct Case
    {
        const char* name;
        std::string content;
        std::int32_t kind;
    };
    // An empty file loads without error, unlike a missing one. The entry "blob" has no extension,
    // so its kind can only come from the zstd frame inside.
    const Case cases[] = {
        {"notes.txt", text, kResourceRaw},
        {"empty.txt", "", kResourceRaw},
        {"blob", ambrin::test::ZstdFrame(text), kResourceZstd},
        {"prefs.ZST", ambrin::test::ZstdFrame(text), kResourceZstd},
        {"table.xz", ambrin::test::XzStream(text), kResourceXz},
    };
    for (const Case& c : cases)
    {
        ByteBuffer out;
        std::int32_t kind = -1;
        EXPECT_EQ(Load(c.name, c.content, out, kind), "") << c.name;
        EXPECT_EQ(kind, c.kind) << c.name;
        // Raw files must come back byte for byte, the compressed ones as the text that went into
        // them.
        EXPECT_EQ(Bytes(out), c.kind == kResourceRaw ? c.content : text) << c.name;
    }

    ByteBuffer unknown;
    EXPECT_EQ(DecodeResourceData("xyz", 3, 77, unknown), "");
    EXPECT_EQ(Bytes(unknown), "xyz") << "an unknown kind is raw";

    // A frame that does not record its size arrives as it is.
    const std::string unsized = ambrin::test::ZstdFrame(text, false);
    ByteBuffer out;
    std::int32_t kind = -1;
    // The same frame under a ".zst" name is an error in ErrorTexts above. Without the extension
    // the kind is raw, so no decoder sees it.
    EXPECT_EQ(Load("blob2", unsized, out, kind), "");
    EXPECT_EQ(kind, kResourceRaw);
    EXPECT_EQ(Bytes(out), unsized);
}

TEST_F(ResourceLoaderTest, AStreamOfTheXzToolLoadsBackIdentical)
{
    // The tool is a program outside the build, so its absence skips the test and does not fail it.
    if (!ambrin::test::HaveTool("xz"))
        GTEST_SKIP() << "the xz tool is not installed";
    const std::string random = ambrin::test::RandomBytes(1 << 20, 5);
    writeFile(temp / "random.bin", random);
    // One and two threads give different block headers: the threaded mode records the block's
    // sizes there, so both layouts are read.
    for (const char* threads : {"-T1", "-T2"})
    {
        const fs::path xz = temp / (std::string("random") + threads + ".xz");
        // The paths stand in single quotes, so a space in the temporary folder's name does not
        // split them in the shell.
        ASSERT_TRUE(ambrin::test::Run("xz " + std::string(threads) + " -c '" + (temp / "random.bin").string() +
                                      "' > '" + xz.string() + "'"));
        ByteBuffer out;
        std::int32_t kind = -1;
        EXPECT_EQ(LoadResource(xz.string(), out, kind), "") << threads;
        EXPECT_EQ(kind, kResourceXz);
        EXPECT_TRUE(Bytes(out) == random) << threads;
    }
}

TEST_F(ResourceLoaderTest, AudioArrivesAsTheFirstChannelInWholeBlocks)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    struct Case
    {
        const char* name;
        juce::AudioFormat* format;
        int channels;
        int samples;
        int bits;
        float tolerance;
    };
    // The tolerance is one step of the sample format: 1/32768 at 16 bits, 1/8388608 at 24 bits,
    // and none at 32 bits. The 255 samples of the short file fill no block, so nothing is compared
    // there.
    const Case cases[] = {
        {"stereo.wav", &wav, 2, 1000, 32, 0.0f},
        {"mono.wav", &wav, 1, 1000, 16, 1.0f / 32768},
        {"stereo.aif", &aiff, 2, 700, 24, 1.0f / 8388608},
        {"flac-inside.wav", &flac, 2, 600, 16, 1.0f / 32768}, // opened by content, whatever its name
        {"short.wav", &wav, 2, 255, 16, 0.0f},
    };
    for (const Case& c : cases)
    {
        ByteBuffer out;
        std::int32_t kind = -1;
        EXPECT_EQ(Load(c.name, AudioFile(*c.format, c.channels, c.samples, c.bits), out, kind), "") << c.name;
        EXPECT_EQ(kind, kResourceAudio) << c.name;
        const std::vector<float> samples = Floats(out);
        // The integer division comes first and rounds down to whole blocks: 700 samples give 2 *
        // 256 = 512, which is 2048 bytes.
        ASSERT_EQ(out.length(), c.samples / 256 * 256 * 4) << c.name;
        for (std::size_t i = 0; i < samples.size(); ++i)
            ASSERT_NEAR(samples[i], Left(static_cast<int>(i)), c.tolerance) << c.name << " " << i;
    }

    // Our own reader takes linear PCM in a CAF file: 300 big-endian 16-bit mono samples of 0.5.
    auto be = [](std::uint64_t v, int n) {
        std::string s;
        for (int i = n - 1; i >= 0; --i)
            s += static_cast<char>((v >> (8 * i)) & 0xff);
        return s;
    };
    std::string samples;
    // 0x4000 is 16384, and 16384 / 32768 is 0.5, which a float holds exactly.
    for (int i = 0; i < 300; ++i)
        samples += be(0x4000, 2);
    // The description chunk is 32 bytes: the sample rate as the bits of the double 48000, the
    // format name, the flags, then 2 bytes and 1 frame per packet, 1 channel and 16 bits. The data
    // chunk's size also covers a four-byte edit count, so it is 4 + 600 = 604. A change to the
    // sample format must be carried through all of these.
    const std::string caf = "caff" + be(1, 2) + be(0, 2) + "desc" + be(32, 8) + be(0x40E7700000000000, 8) + "lpcm" +
                            be(0, 4) + be(2, 4) + be(1, 4) + be(1, 4) + be(16, 4) + "data" + be(4 + samples.size(), 8) +
                            be(0, 4) + samples;
    {
        ByteBuffer out;
        EXPECT_EQ(DecodeResourceData(caf.data(), caf.size(), kResourceAudio, out), "");
        // Of the 300 samples one block of 256 remains; the other 44 are dropped.
        EXPECT_EQ(Floats(out), std::vector<float>(256, 0.5f));
    }

    // A file no decoder opens is no error: it gives nothing.
    for (const char* name : {"noise.wav", "noise.caf", "noise.mp3"})
    {
        ByteBuffer out;
        std::int32_t kind = -1;
        // The compressed kinds report bad content with a text, but here the text is empty. A
        // caller can notice it only by the empty buffer.
        EXPECT_EQ(Load(name, "RIFF but nothing that decodes", out, kind), "") << name;
        EXPECT_EQ(kind, kResourceAudio);
        EXPECT_EQ(out.length(), 0) << name;
    }
}

TEST_F(ResourceLoaderTest, AStereoWavThroughADiskTreeGivesItsLeftChannel)
{
    juce::WavAudioFormat wav;
    writeFile(temp / "patch" / "rec 1.wav", AudioFile(wav, 2, 1000, 32));
    MotherFileTree tree(temp.path(), "patch");
    ByteBuffer out;
    // The tree is opened on the subfolder "patch", and the name is relative to it; the space in it
    // must survive.
    EXPECT_EQ(tree.ReadFile("rec 1.wav", out), "");
    ASSERT_EQ(out.length(), 3072);
    const std::vector<float> samples = Floats(out);
    // 768 is three blocks of 256. The file has 32-bit samples, so they can be compared for
    // equality.
    for (int i = 0; i < 768; ++i)
        ASSERT_EQ(samples[static_cast<std::size_t>(i)], Left(i)) << i;
}

TEST_F(ResourceLoaderTest, UserResourcesAreFoundInTheUserDataFolder)
{
    // The variable is set only while this object lives, so it must stay in scope until the last
    // load. It moves the user data folder, which keeps the test away from the real one.
    ScopedEnvironment xdg("XDG_DATA_HOME", (temp / "data").string());
    writeFile(temp / "data" / "Virelo" / "Plugins" / "loops.txt", "loop list");
    ByteBuffer out;
    EXPECT_EQ(LoadUserResource("Plugins/loops.txt", out), "");
    EXPECT_EQ(Bytes(out), "loop list");
    ByteBuffer none;
    // The text names the full path that was tried, not the short name passed in.
    EXPECT_EQ(LoadUserResource("Lua/missing.lua", none),
              "File does not exist: " + (temp / "data" / "Virelo" / "Lua" / "missing.lua").string());
}

} // namespace

} // namespace ambrin
