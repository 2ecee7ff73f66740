#include "modules/umber/BowModModule.h"
#include "modules/umber/BowTables.h"

#include "engine/core/EngineParameters.h"
#include "formats/Notation.h"
#include "render/SecretTexture.h"
#include "render/SpriteEntry.h"
#include "tests/modules/effects/EffectModuleRig.h"
#include "ui/core/InputSnapshot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace ambrin {

namespace {

using namespace ambrin::test;

using BowRig = EffectModuleRig<UmberRoamProcessor, UmberRoamModule>;

// Decoding the built-in set takes a moment: one module serves the tests that only read it.
class BowModTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { rig = new BowRig; }
    static void TearDownTestSuite()
    {
        delete rig;
        rig = nullptr;
    }
    static BowRig* rig;
};
BowRig* BowModTest::rig = nullptr;

TEST_F(BowModTest, TheSlidersSetAttackSustainAndRelease)
{
    EXPECT_EQ(rig->processor.GetName(), "Bow MOD");
    EXPECT_FALSE(rig->processor.UsesEngineParameters());
    struct Case
    {
        float x;
        float attackMs, sustain, releaseMs;
    };
    for (const Case c :
         {Case{0.5f, 1350.0f, 1.0f, 2510.0f}, Case{0.0f, 5100.0f, 0.0f, 10.0f}, Case{1.0f, 100.0f, 2.0f, 10010.0f}})
    {
        for (int s = 2; s <= 4; ++s)
            rig->Set(s, c.x);
        EngineParameters p;
        ASSERT_TRUE(rig->processor.FillEngineParameters(p));
        EXPECT_EQ(p.wavetables, rig->module.banks.get());
        EXPECT_FLOAT_EQ(p.attackMs, c.attackMs) << c.x;
        EXPECT_FLOAT_EQ(p.sustainLevel, c.sustain) << c.x;
        EXPECT_FLOAT_EQ(p.releaseMs, c.releaseMs) << c.x;
        EXPECT_EQ(p.pitchRatio, 1.0f); // the rest stays as it was
    }
    for (float bad : {NAN, INFINITY, -INFINITY})
    {
        EXPECT_EQ(BowAttackMs(bad), 1350.0f);
        EXPECT_EQ(BowSustainLevel(bad), 1.0f);
        EXPECT_EQ(BowReleaseMs(bad), 2510.0f);
    }
}

TEST_F(BowModTest, TheBuiltInSetFillsNotesThirtySixToEightySixWithFallingHarmonics)
{
    const WavetableBanks& b = *rig->module.banks;
    EXPECT_EQ(rig->module.decodedRecords, 51);
    for (int n = 0; n < WavetableBanks::kEntries; ++n)
    {
        const bool expected = n >= 36 && n <= 86;
        EXPECT_EQ(b.bytes[static_cast<std::size_t>(n)] != nullptr, expected) << n;
        EXPECT_EQ(b.words[static_cast<std::size_t>(n)] != nullptr, expected) << n;
    }
    // Note 57 (220 Hz): levels fall with the harmonic, harmonic 0 and those above 10 kHz are
    // silent, and the pitch of harmonic 2 lies an octave above note 57.
    const std::uint8_t* a = b.bytes[57].get();
    const int row = 500 * kWavetableColumns;
    EXPECT_EQ(a[row + 0], 0);
    EXPECT_GT(a[row + 1], a[row + 8]);
    EXPECT_GT(a[row + 8], a[row + 30]);
    EXPECT_EQ(a[row + 46], 0);
    EXPECT_NEAR(b.words[57][static_cast<std::size_t>(row) + 2], 6900, 5);
    // A slow swell: the start is quieter than the middle.
    EXPECT_LT(a[1], a[row + 1]);

    rig->module.DrawNamePlate("Bow MOD");
    ASSERT_NE(rig->module.labelTexture, nullptr);
    EXPECT_TRUE(rig->module.labelTexture->HasText("SNEAK PEEK"));
    EXPECT_TRUE(rig->module.namePlateTexture->HasText("UMBER AMP"));

    // Three sliders, A, S and R.
    SpriteEntry area;
    area.w = 200.0f;
    area.h = 200.0f;
    InputSnapshot mouse{};
    auto& regions = rig->processor.api.GetControlRegions();
    regions.clear();
    rig->module.DrawPanel(area, mouse, nullptr);
    ASSERT_EQ(regions.size(), 3u);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(regions[static_cast<std::size_t>(k)].slot, 2 + k);
    EXPECT_EQ(rig->module.GetPanelStyle().width, 2.0f);
}

TEST_F(BowModTest, TheEnvelopeSlidersAreSavedAndReadBack)
{
    rig->Set(2, 0.2f);
    rig->Set(3, 0.3f);
    rig->Set(4, 0.9f);
    const std::string text = BowRig::Saved(rig->processor);
    for (const char* key : {"attack : ", "sustain : ", "release : "})
        EXPECT_NE(text.find(key), std::string::npos) << key << "\n" << text;
    rig->Set(2, 0.5f);
    auto restored = rig->Restored("state : {\n" + text + "}");
    EXPECT_EQ(rig->Slot(2), 0.2f);
    EXPECT_EQ(rig->Slot(3), 0.3f);
    EXPECT_EQ(rig->Slot(4), 0.9f);
    EXPECT_EQ(static_cast<UmberRoamModule*>(restored->module)->decodedRecords, 51);
}

// Hand-made record streams.
struct Stream
{
    std::vector<std::uint8_t> bytes;
    Stream& Header(int note, int kind, int mode)
    {
        bytes.insert(bytes.end(), {static_cast<std::uint8_t>(note), 0, static_cast<std::uint8_t>(kind),
                                   static_cast<std::uint8_t>(mode)});
        return *this;
    }
    Stream& Bytes(std::initializer_list<int> values)
    {
        for (int v : values)
            bytes.push_back(static_cast<std::uint8_t>(v));
        return *this;
    }
    Stream& Words(std::initializer_list<int> values)
    {
        for (int v : values)
            Bytes({(v >> 8) & 0xff, v & 0xff});
        return *this;
    }
    Stream& Empty() { return Bytes({0, 0, 0}); } // a block of no columns
};

std::size_t At(int row, int column)
{
    return static_cast<std::size_t>(row) * kWavetableColumns + static_cast<std::size_t>(column);
}

TEST(BowTableRecordsTest, EveryKindDecodesIntoItsTables)
{
    Stream s;
    // Kind 0, raw columns: amplitude 2 x 3, pitch 1 x 2, second amplitude 1 x 1.
    s.Header(40, 0, 0).Bytes({2, 0, 3, 1, 2, 3, 4, 5, 6}).Bytes({1, 0, 2}).Words({0x0102, 0x0304}).Bytes({1, 0, 1, 9});
    // Kind 1, breakpoints: rows 0 .. 4 from 10 to 50; no pitch columns.
    s.Header(41, 1, 1).Bytes({1, 0, 5}).Words({2, 0}).Bytes({10}).Words({4}).Bytes({50}).Empty();
    // Kind 2: the last column of the track stays (A5, then middle C); pitch = cents of c times it.
    s.Header(42, 2, 0).Empty().Empty().Bytes({2, 0, 2}).Words({6900, 6900, 8100, 6000});
    // Kind 3 on note 57 (220 Hz): deviations +10 then -10 cents on harmonic 1.
    s.Header(57, 3, 0).Empty().Bytes({2, 0, 2, 128, 128, 138, 118}).Empty();
    // A kind above 4 reads only its header.
    s.Header(43, 9, 0);
    // Kind 4 on note 60: per band, A = 4 band + row mod 3, B = 200 - band, pitch +1 cent a row.
    s.Header(60, 4, 0);
    for (int band = 0; band < 26; ++band)
        for (int r = 0; r < 1024; ++r)
            s.Bytes({4 * band + r % 3});
    for (int band = 0; band < 26; ++band)
        for (int r = 0; r < 1024; ++r)
            s.Bytes({200 - band});
    for (int band = 0; band < 26; ++band)
        for (int r = 0; r < 1024; ++r)
            s.Bytes({11});

    WavetableBanks b;
    EXPECT_EQ(DecodeBowTableRecords(s.bytes.data(), s.bytes.size(), b), 6);

    const std::uint8_t* a40 = b.bytes[40].get();
    EXPECT_EQ((std::vector<int>{a40[At(0, 0)], a40[At(1, 0)], a40[At(2, 0)], a40[At(0, 1)], a40[At(2, 1)],
                                a40[At(3, 0)], a40[At(0, 2)]}),
              (std::vector<int>{1, 2, 3, 4, 6, 0, 0}));
    EXPECT_EQ(b.words[40][At(0, 0)], 0x0102);
    EXPECT_EQ(b.words[40][At(1, 0)], 0x0304);
    EXPECT_EQ(b.words[40][At(2, 0)], 0);
    EXPECT_EQ(b.secondBytes[40][At(0, 0)], 9);

    const std::uint8_t* a41 = b.bytes[41].get();
    EXPECT_EQ(
        (std::vector<int>{a41[At(0, 0)], a41[At(1, 0)], a41[At(2, 0)], a41[At(3, 0)], a41[At(4, 0)], a41[At(5, 0)]}),
        (std::vector<int>{10, 20, 30, 40, 50, 0}));

    EXPECT_EQ(b.curves[42][0], 8100);
    EXPECT_EQ(b.curves[42][1], 6000);
    EXPECT_EQ(b.words[42][At(0, 0)], 0);    // below 1 Hz
    EXPECT_EQ(b.words[42][At(0, 1)], 8100); // 880 Hz
    EXPECT_EQ(b.words[42][At(0, 2)], 9300);
    EXPECT_EQ(b.words[42][At(1, 1)], 6000);
    EXPECT_EQ(b.words[42][At(1, 3)], 7902); // 3 x middle C

    EXPECT_EQ(b.words[57][At(0, 0)], 4500); // half the fundamental
    EXPECT_EQ(b.words[57][At(0, 1)], 5710);
    EXPECT_EQ(b.words[57][At(1, 1)], 5700);
    EXPECT_EQ(b.words[57][At(0, 2)], 6900 - 128); // no deviation column: the byte 0 counts
    EXPECT_EQ(b.words[57][At(1, 2)], 6900 - 256);

    for (std::size_t i = 0; i < kWavetableBytes; ++i)
        ASSERT_TRUE(b.bytes[43][i] == 0 && b.words[43][i] == 0 && b.secondBytes[43][i] == 0) << i;
    EXPECT_EQ(b.curves[43][5], 0);

    // Harmonic 1 of middle C lies in band 3, harmonic 4 in band 9, harmonic 0 in band 0; from
    // harmonic 108 (28.3 kHz) the bands pass 25 and the columns stay 0.
    const std::uint8_t* a60 = b.bytes[60].get();
    EXPECT_EQ(a60[At(0, 1)], 12);
    EXPECT_EQ(a60[At(2, 1)], 14);
    EXPECT_EQ(a60[At(1, 4)], 37);
    EXPECT_EQ(a60[At(4, 0)], 1);
    EXPECT_EQ(b.secondBytes[60][At(7, 1)], 197);
    EXPECT_EQ(b.secondBytes[60][At(7, 107)], 175);
    EXPECT_EQ(b.secondBytes[60][At(7, 108)], 0);
    EXPECT_EQ(b.words[60][At(0, 1)], 6001);
    EXPECT_EQ(b.words[60][At(9, 1)], 6010);
    EXPECT_EQ(b.words[60][At(0, 4)], 8401);
    EXPECT_EQ(b.words[60][At(0, 0)], 0);
    EXPECT_EQ(b.bytes[60][At(0, 120)], 0);
}

TEST(BowTableRecordsTest, AStreamEndingInsideARecordLeavesThatNoteEmpty)
{
    Stream whole;
    whole.Header(50, 1, 0).Bytes({1, 0, 2, 7, 8}).Empty();
    for (std::size_t cut = 1; cut < whole.bytes.size(); ++cut)
    {
        Stream s;
        s.Header(45, 1, 0).Bytes({1, 0, 1, 99}).Empty();
        s.bytes.insert(s.bytes.end(), whole.bytes.begin(), whole.bytes.begin() + static_cast<long>(cut));
        WavetableBanks b;
        b.bytes[50] = std::make_unique<std::uint8_t[]>(kWavetableBytes); // an old table goes too
        EXPECT_EQ(DecodeBowTableRecords(s.bytes.data(), s.bytes.size(), b), 1) << cut;
        EXPECT_EQ(b.bytes[45][0], 99);
        EXPECT_EQ(b.bytes[50], nullptr) << cut;
        EXPECT_EQ(b.words[50], nullptr) << cut;
    }
    // A block of more columns than the table holds.
    Stream wide;
    wide.Header(51, 1, 0).Bytes({200, 0, 1});
    WavetableBanks b;
    EXPECT_EQ(DecodeBowTableRecords(wide.bytes.data(), wide.bytes.size(), b), 0);
    EXPECT_EQ(b.bytes[51], nullptr);
    EXPECT_EQ(DecodeBowTableRecords(nullptr, 0, b), 0);
}

} // namespace

} // namespace ambrin
