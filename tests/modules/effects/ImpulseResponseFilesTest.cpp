// Impulse-response files as patches and users name them: regular files only, opened without
// waiting, sized by what the file really holds, and one rule for relative paths in the Cabinet
// and the Reverb.
#include "modules/effects/dsp/ImpulseResponseFiles.h"

#include "engine/core/LoadData.h"
#include "engine/modules/ModuleHostProcessor.h"
#include "formats/Notation.h"
#include "modules/effects/CabinetModule.h"
#include "modules/effects/ReverbModule.h"
#include "platform/UserDataFolder.h"
#include "tests/engine/ModuleTestSupport.h"
#include "tests/support/TestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace ambrin::test {
namespace {

namespace fs = std::filesystem;

void WriteMonoWav(const fs::path& path, int frames, double rate)
{
    fs::create_directories(path.parent_path());
    juce::File file(path.string());
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(new juce::FileOutputStream(file), rate, 1, 16, {}, 0));
    ASSERT_NE(writer, nullptr);
    juce::AudioBuffer<float> b(1, frames);
    b.clear();
    b.setSample(0, 0, 0.5f);
    writer->writeFromAudioSampleBuffer(b, 0, frames);
}

void PutLittleEndian(std::string& bytes, std::uint64_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A 16-bit mono WAV file of 108 bytes whose header declares `rate` and a data chunk of
// dataBytes.
std::string LyingWav(std::uint32_t rate, std::uint32_t dataBytes)
{
    std::string b = "RIFF";
    PutLittleEndian(b, 100, 4);
    b += "WAVEfmt ";
    PutLittleEndian(b, 16, 4);
    PutLittleEndian(b, 1, 2);        // PCM
    PutLittleEndian(b, 1, 2);        // channels
    PutLittleEndian(b, rate, 4);     // frames per second
    PutLittleEndian(b, rate * 2, 4); // bytes per second
    PutLittleEndian(b, 2, 2);        // bytes per frame
    PutLittleEndian(b, 16, 2);       // bits
    b += "data";
    PutLittleEndian(b, dataBytes, 4);
    b.resize(108, '\x11');
    return b;
}

// Reads the file with 4 GB of address space and exits: 0 when both reads refused it.
[[noreturn]] void ReadWithLittleAddressSpace(const fs::path& path)
{
    const rlimit limit{std::uint64_t{4} << 30, std::uint64_t{4} << 30};
    ::setrlimit(RLIMIT_AS, &limit);
    juce::AudioBuffer<float> buffer;
    int rate = 0;
    const bool read = ReadImpulseResponseFile(juce::File(path.string()), 30.0, false, buffer, rate);
    const bool cut = ReadImpulseResponseFile(juce::File(path.string()), 5.0, true, buffer, rate);
    ExitDeathTestChild(!read && !cut ? 0 : 1);
}

TEST(ImpulseResponseFiles, AHeaderCannotAskForMoreThanTheFileHolds)
{
    TemporaryFolder folder;
    const fs::path path = folder / "huge.wav";
    writeFile(path, LyingWav(100'000'000, 0xFFFFFFF0u));
    ASSERT_EQ(fs::file_size(path), 108u);
    // Believing the header would ask for 8.6 GB, which 4 GB of address space cannot give.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ReadWithLittleAddressSpace(path), ::testing::ExitedWithCode(0), "");
}

TEST(ImpulseResponseFiles, OnlyRegularFilesAreReadAndNoneIsWaitedFor)
{
    TemporaryFolder folder;
    const fs::path good = folder / "good.wav";
    WriteMonoWav(good, 1000, 48000);
    fs::create_directory(folder / "folder.wav");
    fs::create_symlink(good, folder / "link.wav");
    const fs::path fifo = folder / "ir.wav";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    struct Case
    {
        fs::path path;
        bool read;
    };
    const Case cases[] = {
        {good, true},  {folder / "link.wav", true}, {folder / "folder.wav", false},
        {fifo, false}, {"/dev/zero", false},        {folder / "missing.wav", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path.string());
        auto reading = std::async(std::launch::async, [&c] {
            juce::AudioBuffer<float> buffer;
            int rate = 0;
            const bool read = ReadImpulseResponseFile(juce::File(c.path.string()), 30.0, false, buffer, rate);
            return read && buffer.getNumSamples() == 1000 && rate == 48000;
        });
        const bool finished = reading.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        EXPECT_TRUE(finished) << "the reader waits for a writer";
        if (!finished)
        {
            // Lets the blocked reader go: a writer opens the FIFO and leaves.
            const int fd = ::open(c.path.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        }
        EXPECT_EQ(reading.get(), c.read);
    }
}

TEST(ImpulseResponseFiles, APathNamesTheSameFileWhateverTheWorkingDirectory)
{
    TemporaryFolder dataHome;
    ScopedEnvironment environment("XDG_DATA_HOME", dataHome.path().string());
    const std::string home =
        juce::File::getSpecialLocation(juce::File::userHomeDirectory).getFullPathName().toStdString();
    struct Case
    {
        const char* path;
        std::string file;
    };
    const Case cases[] = {
        {"/srv/ir/hall.wav", "/srv/ir/hall.wav"},
        {"~/ir/hall.wav", home + "/ir/hall.wav"},
        {"ir/hall.wav", GetUserDataPath("ir/hall.wav").string()},
        {"hall.wav", GetUserDataPath("hall.wav").string()},
        {"", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ImpulseResponseFileAt(c.path).getFullPathName().toStdString(), c.file);
    }
}

class SettingsAPI : public FakeMainAPI
{
public:
    bool GetAudioSettings(int* sampleRate, int* blockSize, int*, int*) override
    {
        *sampleRate = 48000;
        *blockSize = 256;
        return true;
    }
};

// The saved "file" entry of both modules, relative: it names a file of the user data folder
// whatever the working directory, in the Cabinet as in the Reverb.
TEST(ImpulseResponseFiles, CabinetAndReverbResolveARelativePathAlike)
{
    TemporaryFolder dataHome;
    ScopedEnvironment environment("XDG_DATA_HOME", dataHome.path().string());
    WriteMonoWav(GetUserDataPath("ir/room.wav"), 1000, 48000);
    TemporaryFolder elsewhere;
    WriteMonoWav(elsewhere / "ir/room.wav", 500, 48000);
    const fs::path before = fs::current_path();
    fs::current_path(elsewhere.path());

    const std::unique_ptr<NotationNode> tree = ParseNotationText("state : {\nfile : \"ir/room.wav\"\n}");
    LoadData data;
    data.stateTree = tree.get();
    SettingsAPI api;
    ModuleHostProcessor cabinetHost(&api, "Cabinet", "Cabinet", 6);
    auto* cabinet = new ConvolverModule(cabinetHost.api, data);
    cabinetHost.module = cabinet;
    ModuleHostProcessor reverbHost(&api, "Reverb", "Reverb", 7);
    auto* reverb = new ReverbModule(reverbHost.api, data);
    reverbHost.module = reverb;
    fs::current_path(before);

    const std::string expected = GetUserDataPath("ir/room.wav").string();
    EXPECT_EQ(cabinet->ImpulseResponseLength(), 1000);
    EXPECT_EQ(cabinet->FileName(), expected);
    EXPECT_EQ(reverb->ImpulseResponse().getNumSamples(), 1000);
}

} // namespace
} // namespace ambrin::test
