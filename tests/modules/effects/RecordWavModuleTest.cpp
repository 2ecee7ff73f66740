/*
 * Checks a recorder that passes audio through unchanged, collects it while its switch is on and
 * writes a WAV file when the processor is destroyed. Most tests follow one path: Make builds the
 * processor, Switch carries the switch value to the audio side, Send feeds a known signal and
 * remembers what should be kept, and processor.reset() brings the file into being. Files and
 * ReadWav then inspect the result. The data folder, time zone and clock are replaced by the
 * fixture, so names and places are predictable.
 */
#include "modules/effects/RecordWavModule.h"

#include "engine/core/LoadData.h"
#include "engine/core/NoteFrame.h"
#include "engine/core/SignalValue.h"
#include "engine/core/StateTextOutput.h"
#include "engine/grid/SlotStateText.h"
#include "formats/ByteBuffer.h"
#include "formats/Notation.h"
#include "platform/UserDataFolder.h"
#include "render/SpriteEntry.h"
#include "tests/engine/ModuleTestSupport.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestSupport.h"
#include "ui/core/InputSnapshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace ambrin {

namespace {

using namespace ambrin::test;
namespace fs = std::filesystem;

// A UTC time of day.
std::time_t At(int year, int month, int day, int hour, int minute)
{
    std::tm t{};
    // tm counts years from 1900 and months from 0, so December 2026 is 126 and 11. timegm reads
    // the fields as UTC, whatever the time zone is set to.
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    return timegm(&t);
}

// The parts of a WAV file the recordings are checked by.
struct WavFile
{
    int formatTag = 0, channels = 0, bits = 0;
    std::uint32_t rate = 0;
    std::vector<float> left, right;
};

std::uint32_t U32(const std::vector<char>& b, std::size_t at)
{
    // Copying the bytes avoids a misaligned read, as a chunk size can lie at an offset that is no
    // multiple of 4. The bytes are taken in host order, which matches WAV on little-endian
    // machines.
    std::uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

WavFile ReadWav(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    WavFile w;
    EXPECT_GE(b.size(), 12u);
    EXPECT_EQ(std::string(b.data(), 4), "RIFF");
    EXPECT_EQ(std::string(b.data() + 8, 4), "WAVE");
    // The chunks start after the 12 bytes of RIFF, size and WAVE, each with an 8-byte header of id
    // and size. Unknown chunks are stepped over, so the reader does not depend on which ones the
    // recorder writes.
    for (std::size_t at = 12; at + 8 <= b.size();)
    {
        const std::string id(b.data() + at, 4);
        const std::uint32_t size = U32(b, at + 4);
        const std::size_t body = at + 8;
        if (id == "fmt ")
        {
            std::uint16_t tag, channels, bits;
            std::memcpy(&tag, b.data() + body, 2);
            std::memcpy(&channels, b.data() + body + 2, 2);
            std::memcpy(&bits, b.data() + body + 14, 2);
            w.formatTag = tag;
            w.channels = channels;
            w.bits = bits;
            w.rate = U32(b, body + 4);
        }
        else if (id == "data")
        {
            // A frame is two 32-bit floats, 8 bytes, so 44101 frames take 352,808 bytes. The
            // layout is fixed here; the tests check the format fields separately.
            const std::size_t frames = size / 8;
            EXPECT_LE(body + size, b.size());
            for (std::size_t i = 0; i < frames; ++i)
            {
                float l, r;
                std::memcpy(&l, b.data() + body + 8 * i, 4);
                std::memcpy(&r, b.data() + body + 8 * i + 4, 4);
                w.left.push_back(l);
                w.right.push_back(r);
            }
        }
        // A chunk of odd size is followed by one padding byte: size 5 moves on by 8 + 5 + 1 = 14.
        at = body + size + (size & 1u);
    }
    return w;
}

class RecordWavModuleTest : public ::testing::Test
{
protected:
    static constexpr int kHost = 13;

    // The zone member has set TZ by now, and tzset makes the C library take it up before a module
    // turns the clock into a date.
    void SetUp() override
    {
        ::tzset();
        Make();
    }
    void TearDown() override
    {
        // Destroying the processor can write a file, so it happens while the temporary folder and
        // the environment are still in place.
        processor.reset();
        ::tzset();
    }
    void Make(const std::string& stateText = {})
    {
        // The previous processor goes first, so its recording is finished before a new one uses
        // the same host slot.
        processor.reset();
        std::unique_ptr<NotationNode> tree = stateText.empty() ? nullptr : ParseNotationText(stateText);
        LoadData data;
        data.stateTree = tree.get();
        processor = std::make_unique<RecordWavProcessor>(api, kHost, data);
        // The lambda reads the member at each call, so a test can change now without building the
        // module again.
        module().clock = [this] { return now; };
        processor->SetSampleRate(44100, 256);
    }
    RecordWavModule& module() { return *static_cast<RecordWavModule*>(processor->module); }
    void Switch(float on)
    {
        // The value is written to the edit row, published, and then copied to the audio row that
        // ProcessAudio and AudioOn look at. Without the last two steps the recorder would still
        // see the old switch.
        api.grid.GetEditRow(kHost)[RecordWavModule::kSwitchSlot].StoreValue(on);
        api.grid.PublishGrid();
        ASSERT_TRUE(api.grid.CopyPendingGrid());
    }
    // frames frames of a signal that never repeats, in blocks; appended to what was sent.
    void Send(int frames, int block = 256, bool stereo = true)
    {
        TidewellFrame frame;
        for (int start = 0; start < frames; start += block)
        {
            // The last block may be short: 44101 frames in blocks of 128 end with one of 69.
            const int n = std::min(block, frames - start);
            SignalValue value(n);
            for (int i = 0; i < n; ++i)
            {
                // The signal is a slow ramp, so a lost, doubled or moved block shows up in the
                // comparison. The counter runs on across calls: frame 250,000 gives −0.25 on the
                // left and about 0.125 on the right.
                const float l = static_cast<float>(sent) * 1e-6f - 0.5f;
                const float r = -l * 0.5f + 1e-9f;
                ++sent;
                if (stereo)
                {
                    value.ToStereo()->left[i] = l;
                    value.AsStereo()->right[i] = r;
                }
                else
                    value.ToMono()->samples[i] = l;
                // Only frames sent with the switch on are expected in the file. A mono frame is
                // expected in both channels.
                if (AudioOn())
                {
                    left.push_back(l);
                    right.push_back(stereo ? r : l);
                }
            }
            const float first = stereo ? value.AsStereo()->left[0] : value.AsMono()->samples[0];
            processor->ProcessAudio(&value, &frame);
            EXPECT_EQ(stereo ? value.AsStereo()->left[0] : value.AsMono()->samples[0], first) << "passes unchanged";
        }
    }
    bool AudioOn() { return api.grid.GetAudioRow(kHost)[RecordWavModule::kSwitchSlot].a >= 0.5f; }
    fs::path Temp() { return fs::path(GetUserDataFolder("Temp")); }
    std::vector<std::string> Files()
    {
        std::vector<std::string> names;
        if (fs::is_directory(Temp()))
            for (const auto& entry : fs::directory_iterator(Temp()))
                names.push_back(entry.path().filename().string());
        // Directory order is unspecified, so the names are sorted to allow comparison with a fixed
        // list.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Members are built in this order and destroyed in reverse: the folder exists before the
    // environment names it, and the processor goes before the api it refers to.
    TemporaryFolder dataHome;
    ScopedEnvironment environment{"XDG_DATA_HOME", dataHome.path().string()};
    ScopedEnvironment zone{"TZ", "UTC"};
    FakeMainAPI api;
    std::unique_ptr<RecordWavProcessor> processor;
    std::time_t now = At(2026, 12, 15, 3, 7);
    long sent = 0;
    std::vector<float> left, right;
};

TEST(RecordWavNames, DateAndTimeWithSingleDigitHoursAndMinutes)
{
    struct Case
    {
        int year, month, day, hour, minute, suffix;
        const char* name;
    };
    // The date has two digits per part, while hour and minute have no leading zero. A suffix of 1
    // is left out of the name and 2 appears as (2).
    const Case cases[] = {{2026, 12, 15, 3, 7, 1, "rec 261215 3 7.wav"},
                          {2026, 1, 5, 9, 5, 1, "rec 260105 9 5.wav"},
                          {2026, 12, 15, 3, 7, 2, "rec 261215 3 7 (2).wav"},
                          {2031, 10, 30, 23, 59, 1, "rec 311030 23 59.wav"}};
    for (const Case& c : cases)
    {
        std::tm t{};
        t.tm_year = c.year - 1900;
        t.tm_mon = c.month - 1;
        t.tm_mday = c.day;
        t.tm_hour = c.hour;
        t.tm_min = c.minute;
        EXPECT_EQ(RecordWavModule::RecordingName(t, c.suffix), c.name);
    }
}

TEST_F(RecordWavModuleTest, AFreshModuleIsOffAndRecordsNothing)
{
    EXPECT_EQ(processor->GetName(), "Record Wav");
    EXPECT_EQ(module().kind, 1);
    EXPECT_EQ(api.grid.GetEditRow(kHost)[0].a, 0.0f);
    EXPECT_EQ(api.grid.GetEditRow(kHost)[1].a, 0.85f);
    EXPECT_EQ(api.controlKinds[kHost][0], 3);
    Switch(0.0f);
    // 50000 frames would be enough for a file if the switch were on, so the empty folder is due to
    // the switch alone.
    Send(50000);
    EXPECT_EQ(module().position.load(), 0);
    processor.reset();
    EXPECT_TRUE(Files().empty());
}

TEST_F(RecordWavModuleTest, MoreThanASecondIsKeptBitForBit)
{
    // The two lengths sit on either side of the threshold: 44100 frames leave no file and 44101
    // do.
    for (int frames : {44100, 44101})
    {
        SCOPED_TRACE(frames);
        for (const auto& name : Files())
            fs::remove(Temp() / name);
        left.clear();
        right.clear();
        Make();
        Switch(1.0f);
        Send(frames, 128);
        processor.reset();
        if (frames == 44100)
        {
            EXPECT_TRUE(Files().empty());
            continue;
        }
        ASSERT_EQ(Files(), std::vector<std::string>{"rec 261215 3 7.wav"});
        const WavFile w = ReadWav(Temp() / "rec 261215 3 7.wav");
        EXPECT_EQ(w.formatTag, 3);
        EXPECT_EQ(w.channels, 2);
        EXPECT_EQ(w.bits, 32);
        EXPECT_EQ(w.rate, 44100u);
        ASSERT_EQ(w.left.size(), 44101u);
        // memcmp compares the bits, which is stricter than float equality: it would tell −0 from
        // 0, for example.
        EXPECT_EQ(std::memcmp(w.left.data(), left.data(), 4 * left.size()), 0);
        EXPECT_EQ(std::memcmp(w.right.data(), right.data(), 4 * right.size()), 0);
    }
    EXPECT_TRUE(api.logLines.empty());
}

TEST_F(RecordWavModuleTest, MonoGivesEqualChannelsAtTheRateOfTheLastPrepare)
{
    processor->SetSampleRate(48000, 128);
    processor->SetSampleRate(96000, 256);
    Switch(1.0f);
    // At 96000 Hz these frames last about half a second and are still written, so the threshold
    // counts frames and does not follow the sample rate.
    Send(50000, 256, false);
    processor.reset();
    ASSERT_EQ(Files().size(), 1u);
    const WavFile w = ReadWav(Temp() / Files()[0]);
    EXPECT_EQ(w.rate, 96000u);
    ASSERT_EQ(w.left.size(), 50000u);
    EXPECT_EQ(w.left, w.right);
    EXPECT_EQ(w.left, left);
}

TEST_F(RecordWavModuleTest, OffAndOnAgainAppends)
{
    Switch(1.0f);
    Send(30000);
    Switch(0.0f);
    // These frames are dropped without leaving a gap. Each of the two recorded parts is too short
    // for a file on its own, so the 60000 frames found below show that they were joined.
    Send(10000);
    Switch(1.0f);
    Send(30000);
    processor.reset();
    ASSERT_EQ(Files().size(), 1u);
    const WavFile w = ReadWav(Temp() / Files()[0]);
    ASSERT_EQ(w.left.size(), 60000u);
    EXPECT_EQ(w.left, left);
    EXPECT_EQ(w.right, right);
}

TEST_F(RecordWavModuleTest, ASecondRecordingOfTheMinuteTakesTheNextFreeName)
{
    fs::create_directories(Temp());
    {
        std::ofstream existing(Temp() / "rec 261215 3 7 (2).wav");
        existing << "keep me";
    }
    // The first round takes the plain name. The second finds that name and (2) both taken and
    // moves on to (3), leaving the existing file as it was.
    for (int round = 0; round < 2; ++round)
    {
        Make();
        Switch(1.0f);
        Send(45000);
        processor.reset();
    }
    EXPECT_EQ(Files(),
              (std::vector<std::string>{"rec 261215 3 7 (2).wav", "rec 261215 3 7 (3).wav", "rec 261215 3 7.wav"}));
    std::ifstream kept(Temp() / "rec 261215 3 7 (2).wav");
    std::string text;
    std::getline(kept, text);
    EXPECT_EQ(text, "keep me");
    now = At(2026, 1, 5, 9, 5);
    Make();
    Switch(1.0f);
    Send(45000);
    processor.reset();
    EXPECT_TRUE(fs::exists(Temp() / "rec 260105 9 5.wav"));
}

TEST_F(RecordWavModuleTest, TheBlockThatWouldReachTheLimitTurnsTheSwitchOff)
{
    for (int block : {256, 128})
    {
        SCOPED_TRACE(block);
        Make();
        Switch(1.0f);
        // The last block that fits ends at 26,459,904.
        module().position = RecordWavModule::kDefaultLimit - 96 - block;
        Send(block, block);
        EXPECT_EQ(module().position.load(), 26'459'904);
        EXPECT_FALSE(module().full.load());
        // 96 frames are left below the limit, fewer than either block size. The block is dropped
        // whole instead of being cut, so the position stays and full is raised.
        Send(block, block);
        EXPECT_EQ(module().position.load(), 26'459'904);
        EXPECT_TRUE(module().full.load());
        SpriteEntry area;
        area.w = 100;
        area.h = 300;
        InputSnapshot mouse;
        // The audio side only raises full; drawing the panel is what clears the switch in the edit
        // row and lowers the flag again.
        module().DrawPanel(area, mouse, nullptr);
        EXPECT_EQ(api.grid.GetEditRow(kHost)[0].a, 0.0f);
        EXPECT_FALSE(module().full.load());
    }
    // A smaller limit, with what was recorded before it kept.
    left.clear();
    Make();
    module().limit = 50000;
    Switch(1.0f);
    Send(60000);
    // 195 blocks of 256 make 49,920, and the next would pass 50,000.
    EXPECT_EQ(module().position.load(), 49920);
    processor.reset();
    ASSERT_EQ(Files().size(), 1u);
    const WavFile w = ReadWav(Temp() / Files()[0]);
    ASSERT_EQ(w.left.size(), 49920u);
    // The panel is not drawn here, so the audio row stays on and left goes on growing to 60000
    // frames. Only its start can match the file.
    EXPECT_EQ(std::vector<float>(left.begin(), left.begin() + 49920), w.left);
}

TEST_F(RecordWavModuleTest, OnlyTheGainIsSavedSoLoadingNeverStartsARecording)
{
    Switch(1.0f);
    api.grid.GetEditRow(kHost)[1].StoreValue(0.4f);
    ByteBuffer buffer;
    StateTextOutput output{&buffer};
    EXPECT_TRUE(processor->SaveState(output, nullptr));
    EXPECT_EQ(RenderStateText(buffer), "gain : 0.40\n");
    // An entry for the switch is ignored when it is read, so the recorder comes up off, while the
    // gain beside it is taken.
    Make("state : {\non : 1.00\ngain : 0.40\n}");
    EXPECT_EQ(api.grid.GetEditRow(kHost)[0].a, 0.0f);
    EXPECT_EQ(api.grid.GetEditRow(kHost)[1].a, 0.4f);
    Make();
    EXPECT_EQ(api.grid.GetEditRow(kHost)[1].a, 0.85f);
}

TEST_F(RecordWavModuleTest, AFolderThatCannotTakeTheFileLeavesNoFileAndOneLogLine)
{
    // "Temp" is a plain file: nothing can be created in it.
    const fs::path temp = fs::path(GetUserDataFolder()) / "Temp";
    fs::create_directories(temp.parent_path());
    {
        std::ofstream blocker(temp);
        blocker << "x";
    }
    Switch(1.0f);
    Send(60000);
    processor.reset();
    EXPECT_TRUE(fs::is_regular_file(temp));
    // One line is expected for the failed write, and the loop below checks that no recording was
    // put beside Temp instead.
    EXPECT_EQ(api.logLines.size(), 1u);
    for (const auto& entry : fs::directory_iterator(temp.parent_path()))
        EXPECT_EQ(entry.path().filename().string().rfind("rec ", 0), std::string::npos);
}

TEST_F(RecordWavModuleTest, BlocksAllocateNothing)
{
    Switch(1.0f);
    SignalValue stereo(256);
    stereo.ToStereo()->left[0] = 0.5f;
    SignalValue mono(256);
    mono.ToMono()->samples[0] = 0.25f;
    TidewellFrame frame;
    AllocationCounter counter;
    // The 400 blocks record 102,400 frames, so the count covers over two seconds of growing
    // recording and not only the first block.
    for (int i = 0; i < 200; ++i)
    {
        processor->ProcessAudio(&stereo, &frame);
        processor->ProcessAudio(&mono, &frame);
    }
    EXPECT_EQ(counter.count(), 0);
}

} // namespace

} // namespace ambrin
