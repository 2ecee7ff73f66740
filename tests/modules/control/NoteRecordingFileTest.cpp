/*
 * Drives a looper module through its note-recording files: the bytes go into an archive tree, a
 * short state text names the file, and constructing the processor loads both. The fixture's Store
 * therefore has to run before Build, as the file is read during construction. The tests then check
 * decoded tracks and curves, encode changed values again, or save into a second tree and compare
 * bytes. Damaged, cut and oddly named files must leave a known number of tracks.
 */
#include "engine/core/LoadData.h"
#include "engine/core/StateTextOutput.h"
#include "formats/ArchiveFileTree.h"
#include "formats/ByteBuffer.h"
#include "formats/Notation.h"
#include "modules/control/LooperModule.h"
#include "tests/engine/ModuleTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace ambrin {

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kHost = 5;

// One track at frame 10 of one frame: pitch 60.00, amplitude 655.35, harmonic 1 at 1.0 and
// harmonic 2 at 0.001; then two curves of three values.
const Bytes kOneTrack = [] {
    // Integers are 32-bit, low byte first: version 1, one track, start 10, one frame. The codes
    // after them are 16-bit, high byte first. 0x1770 is 6000, a pitch in hundredths; 0xFFFF is
    // 65535, an amplitude in hundredths. Level codes are decibels plus 100, so 0x64 (100) is 0 dB
    // or 1.0, and 0x28 (40) is -60 dB or 0.001.
    Bytes f = {0x01, 0, 0, 0, 0x01, 0,    0,    0,    0x0A, 0,    0,    0,
               0x01, 0, 0, 0, 0x17, 0x70, 0xFF, 0xFF, 0x00, 0x64, 0x00, 0x28};
    // Nine more level codes of zero complete the track's 13 codes. The file is then 42 bytes long,
    // the offset where the curves begin and where later tests cut it.
    f.resize(f.size() + 18, 0);
    // Each curve is a 32-bit count followed by one byte per value, read as a fraction of 255. The
    // two together add 14 bytes, giving 56.
    for (const std::uint8_t b : {0x03, 0, 0, 0, 0x10, 0x80, 0xFF, 0x03, 0, 0, 0, 0x01, 0x02, 0x03})
        f.push_back(b);
    return f;
}();

class NoteRecordingFileTest : public ::testing::Test
{
protected:
    // Loading happens in the processor's constructor, so the module can be examined as soon as
    // this returns. LoadData takes plain pointers, which is why the tree and the files are held by
    // the fixture. With withFiles false the module gets a null file tree.
    void Build(const std::string& entries, bool withFiles = true)
    {
        tree = ParseNotationText("state : {\n" + entries + "\n}");
        LoadData state;
        state.stateTree = tree.get();
        state.fileTree = withFiles ? files.get() : nullptr;
        processor = std::make_unique<LooperProcessor>(api, kHost, state);
    }
    LooperModule& Module() { return *static_cast<LooperModule*>(processor->module); }
    // An archive tree adds to a file it holds: each store starts a new tree unless told.
    void Store(const std::string& name, const Bytes& bytes, bool fresh = true)
    {
        if (fresh)
            files = std::make_unique<ArchiveFileTree>();
        ASSERT_TRUE(files->WriteFile(name, bytes.data(), static_cast<std::int32_t>(bytes.size())));
    }
    // Returns the state as text, or the marker "<nothing>" when SaveState returns false, so that a
    // refused save can't be confused with an empty text. The recording itself goes into the given
    // tree, which may be null.
    std::string Save(FileTree* into)
    {
        ByteBuffer buffer;
        StateTextOutput output{&buffer};
        if (!Module().SaveState(output, into))
            return "<nothing>";
        return RenderStateText(buffer);
    }
    const std::string kLoad = "length : 3\nsamplerate : 44100\nbpm : 120\nnotes : \"looper 5.bin\"";

    ambrin::test::FakeMainAPI api;
    std::unique_ptr<ArchiveFileTree> files = std::make_unique<ArchiveFileTree>();
    std::unique_ptr<NotationNode> tree;
    std::unique_ptr<LooperProcessor> processor;
};

TEST_F(NoteRecordingFileTest, AFileLoadsDecodedAndSavesTheSameBytes)
{
    ASSERT_EQ(kOneTrack.size(), 56u);
    Store("looper 5.bin", kOneTrack);
    Build(kLoad);
    ASSERT_EQ(Module().TrackCount(), 1);
    const LiveTracks::NoteTrack& t = Module().Track(0);
    EXPECT_EQ(t.start, 10);
    EXPECT_EQ(t.count, 1);
    EXPECT_NEAR(t.pitch[0], 60.0f, 1e-5f);
    EXPECT_NEAR(t.amplitude[0], 655.35f, 1e-3f);
    EXPECT_NEAR(t.levels[1], 1.0f, 1e-6f);
    EXPECT_NEAR(t.levels[2], 0.001f, 1e-7f);
    EXPECT_EQ(t.levels[3], 0.0f);
    EXPECT_NEAR(Module().curveA[1], 128.0f / 255.0f, 1e-6f);
    EXPECT_NEAR(Module().curveB[2], 3.0f / 255.0f, 1e-6f);

    // A separate tree, so the file read back below can't be the one that was loaded.
    ArchiveFileTree saved;
    const std::string text = Save(&saved);
    EXPECT_NE(text.find("length : 3"), std::string::npos) << text;
    EXPECT_NE(text.find("bpm : 120.00"), std::string::npos) << text;
    EXPECT_NE(text.find("playback"), std::string::npos) << text;
    EXPECT_EQ(text.find("record"), std::string::npos) << text;
    EXPECT_NE(text.find("notes : \"looper 5.bin\""), std::string::npos) << text;
    ByteBuffer written;
    ASSERT_TRUE(saved.ReadFile("looper 5.bin", written).empty());
    EXPECT_EQ(Bytes(written.data(), written.data() + written.length()), kOneTrack);
}

TEST_F(NoteRecordingFileTest, WrongVersionFailsTheLoadAndKeepsTheNumbers)
{
    Bytes v2 = kOneTrack;
    v2[0] = 2;
    Store("looper 5.bin", v2);
    // The constructor gives no result to check, so the module is first built without a notes line
    // and then loads the bad file through LoadState, whose return value can be tested.
    Build("length : 1");
    const auto again = ParseNotationText("state : {\n" + kLoad + "\n}");
    const LoadData state{again.get(), files.get(), nullptr, 0};
    EXPECT_FALSE(Module().LoadState(state));
    // The length went from 1 to 3 although the load failed: the numbers of the state are taken
    // over even when the recording is rejected.
    EXPECT_EQ(Module().length, 3);
    EXPECT_EQ(Module().TrackCount(), 0);
}

TEST_F(NoteRecordingFileTest, ALoopOfNoLengthWritesNoFileAndNoNotesLine)
{
    Store("looper 5.bin", kOneTrack);
    // The file still loads its track here, so what the save leaves out is due to the zero length
    // and not to a lack of notes.
    Build("length : 0\nnotes : \"looper 5.bin\"");
    ASSERT_EQ(Module().TrackCount(), 1);
    ArchiveFileTree saved;
    const std::string text = Save(&saved);
    EXPECT_EQ(text.find("notes"), std::string::npos) << text;
    EXPECT_FALSE(saved.Exists("looper 5.bin"));
    EXPECT_EQ(Save(nullptr), "<nothing>");
}

TEST_F(NoteRecordingFileTest, ValuesAreCodedAndLimited)
{
    Store("looper 5.bin", kOneTrack);
    Build(kLoad);
    const LiveTracks::NoteTrack& t = Module().Track(0);
    struct Case
    {
        float pitch, amplitude, level;
        std::uint16_t pitchCode, amplitudeCode, levelCode;
    };
    // Pitch and amplitude are multiplied by 100 and limited to 16 bits: 60.004 gives 6000, 700
    // would give 70000 and becomes 65535, and -3 becomes 0. A level of 0.001 is -60 dB, code 40. A
    // level of 1e-6 is -120 dB, which would be code -20 and becomes 0, the same code as silence.
    for (const Case c : {Case{60.004f, 700.0f, 1.0f, 6000, 65535, 100}, Case{-3.0f, 1.0f, 0.001f, 0, 100, 40},
                         Case{1.0f, 0.0f, 0.0f, 100, 0, 0}, Case{1.0f, 0.0f, 1e-6f, 100, 0, 0}})
    {
        SCOPED_TRACE(c.pitch);
        // The track reference is const, but its arrays are reached through pointers, so these
        // writes change the module's own values, which WriteRecording then encodes.
        t.pitch[0] = c.pitch;
        t.amplitude[0] = c.amplitude;
        t.levels[1] = c.level;
        const Bytes b = Module().WriteRecording();
        ASSERT_GE(b.size(), 24u);
        // The four integers before the codes take 16 bytes. With one frame, each array is a single
        // code, so pitch, amplitude and the first level lie at 16, 18 and 20.
        EXPECT_EQ((b[16] << 8) | b[17], c.pitchCode);
        EXPECT_EQ((b[18] << 8) | b[19], c.amplitudeCode);
        EXPECT_EQ((b[20] << 8) | b[21], c.levelCode);
    }
}

TEST_F(NoteRecordingFileTest, AnEmptyFirstCurveReadsCurveBFromTheSecondCount)
{
    Bytes f(kOneTrack.begin(), kOneTrack.begin() + 42);
    // Count 0 for curve A is followed at once by count 2 for curve B and its two bytes. A reader
    // that took the first count for both curves would leave curve B empty.
    for (const std::uint8_t b : {0, 0, 0, 0, 2, 0, 0, 0, 0xFF, 0x33})
        f.push_back(b);
    Store("looper 5.bin", f);
    Build(kLoad);
    EXPECT_EQ(Module().curveA[0], 0.0f);
    EXPECT_EQ(Module().curveB[0], 1.0f);
    EXPECT_NEAR(Module().curveB[1], 0x33 / 255.0f, 1e-6f);
}

TEST_F(NoteRecordingFileTest, NamesAndMessages)
{
    Store("looper 5.bin", kOneTrack);
    // Added to the same tree, so the name with a folder in it does exist there and its case below
    // fails on the form of the name.
    Store("sub/looper 5.bin", kOneTrack, false);
    struct Case
    {
        const char* notes;
        int tracks;
        const char* message;
    };
    // Just the plain name that isn't in the tree produces a message. An unquoted word, an
    // extension in capitals and names with a path are passed over silently, with no tracks.
    for (const Case c : {Case{"\"missing.bin\"", 0, "Cannot load file: missing.bin"}, Case{"looper", 0, ""},
                         Case{"\"looper 5.BIN\"", 0, ""}, Case{"\"../looper 5.bin\"", 0, ""},
                         Case{"\"sub/looper 5.bin\"", 0, ""}, Case{"\"looper 5.bin\"", 1, ""}})
    {
        SCOPED_TRACE(c.notes);
        Build(std::string("length : 3\nnotes : ") + c.notes);
        EXPECT_EQ(Module().TrackCount(), c.tracks);
        EXPECT_EQ(api.TakeMessage(), c.message);
    }
    Build(kLoad, false); // no file tree: nothing read, no message
    EXPECT_EQ(Module().TrackCount(), 0);
    EXPECT_EQ(Module().LoadResource("looper 5.bin"), "no resources accepted");
}

TEST_F(NoteRecordingFileTest, DamagedFilesAreReadOnlyWithinTheirBytes)
{
    // Shifting the value as unsigned keeps negative counts well defined: -1 becomes four bytes of
    // 0xFF.
    const auto withInts = [](std::initializer_list<std::int32_t> ints) {
        Bytes f;
        for (const std::int32_t v : ints)
            for (int i = 0; i < 4; ++i)
                f.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
        return f;
    };
    // A second track whose frames pass the end, huge and negative counts.
    Bytes twoTracks = kOneTrack;
    // The count now promises two tracks. The second claims 9 frames, which need 9 * 26 = 234
    // bytes, but three follow, so the first track alone is kept.
    twoTracks[4] = 2;
    twoTracks.resize(42);
    for (const std::uint8_t b : {5, 0, 0, 0, 9, 0, 0, 0, 1, 2, 3})
        twoTracks.push_back(b);
    struct Case
    {
        const char* name;
        Bytes file;
        int tracks;
    };
    const Case cases[] = {
        {"second track truncated", twoTracks, 1},
        {"huge track count", withInts({1, 0x7fffffff, 0, 1}), 0},
        {"negative counts", withInts({1, -5, -3, -7}), 0},
        {"huge frame count", withInts({1, 1, 0, 0x7fffffff}), 0},
        {"negative frame count", withInts({1, 2, 0, -1, 0, -100}), 0},
        {"huge curve count", withInts({1, 0, 0x7fffffff, 7}), 0},
        {"negative curve count", withInts({1, 0, -4, -4}), 0},
        {"version only", withInts({1}), 0},
        {"empty", {}, 0}, // an empty file is reported as unreadable
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Store("looper 5.bin", c.file);
        Build(kLoad);
        EXPECT_EQ(Module().TrackCount(), c.tracks);
    }
    // Every prefix of a good file.
    for (std::size_t n = 0; n <= kOneTrack.size(); ++n)
    {
        Store("looper 5.bin", Bytes(kOneTrack.begin(), kOneTrack.begin() + static_cast<long>(n)));
        Build(kLoad);
        // The track is whole from byte 42 on: 16 bytes of integers and 26 of codes. A cut inside
        // the curves doesn't cost the track.
        EXPECT_EQ(Module().TrackCount(), n >= 42 ? 1 : 0) << n;
    }
}

TEST_F(NoteRecordingFileTest, ACurveBeyondItsStorageKeepsThePositionAndStoresNoMore)
{
    Bytes f(kOneTrack.begin(), kOneTrack.begin() + 42);
    // Five values more than the curve can store. They must still be stepped over, or the first
    // four of them, all 0x80, would be taken for curve B's count.
    const int c = LiveTracks::LiveTracksModule::kCurveLength + 5;
    for (int i = 0; i < 4; ++i)
        f.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(c) >> (8 * i)));
    for (int i = 0; i < c; ++i)
        f.push_back(0x80);
    // Curve B has one value, 0xFF, so reading 1.0 from it proves that the position after curve A
    // was right.
    for (const std::uint8_t b : {1, 0, 0, 0, 0xFF})
        f.push_back(b);
    Store("looper 5.bin", f);
    Build(kLoad);
    EXPECT_EQ(Module().curveA.size(), static_cast<std::size_t>(LiveTracks::LiveTracksModule::kCurveLength));
    EXPECT_NEAR(Module().curveA.back(), 128.0f / 255.0f, 1e-6f);
    EXPECT_EQ(Module().curveB[0], 1.0f);
}

} // namespace

} // namespace ambrin
