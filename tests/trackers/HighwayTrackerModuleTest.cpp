/*
 * Checks a tracker that reads spectra from a separate front end and also takes the frame of
 * another recogniser. As long as the front end has no spectrum, the tracker hands the other frame
 * through; after one block it returns its own event frame. The remaining tests cover slots, knob
 * faces, name plates and the copying of note lists.
 */
#include "trackers/HighwayTrackerModule.h"

#include "engine/core/SignalValue.h"
#include "render/SecretTexture.h"
#include "tests/trackers/TrackerModuleFixtures.h"
#include "trackers/DFTModule.h"
#include "trackers/NoteList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace ambrin {
namespace {

// The tracker keeps the address of dft, and both are built from host.api, so the declaration order
// must stay host, dft, tracker.
struct HighwayRig
{
    HighwayRig() { value.count = 256; }

    test::ModuleHost host;
    DFTModule dft{host.api};
    std::unique_ptr<HighwayTrackerModule> tracker = std::make_unique<HighwayTrackerModule>(host.api, &dft);
    SignalValue value;
    TidewellFrame recognised;
};

TEST(HighwayTracker, PassesTheRecognisedFrameUntilTheFrontEndHasSpectra)
{
    HighwayRig rig;
    rig.tracker->Prepare(0, 44100, 256);
    // A stale count is planted here so that the later check for 0 proves ProcessAudio cleared the
    // frame even while passing another one through.
    rig.tracker->eventFrame.noteCount = 2;
    rig.recognised.noteCount = 1;
    rig.recognised.notes[0] = NoteRecord::Prefilled(5, 60.0f, 1.0f);
    EXPECT_EQ(rig.tracker->ProcessAudio(&rig.value, &rig.recognised), &rig.recognised);
    EXPECT_EQ(rig.recognised.noteCount, 1); // read, never written
    EXPECT_EQ(rig.tracker->eventFrame.noteCount, 0);
    EXPECT_EQ(rig.tracker->eventFrame.sourceFlags, 2);
    // 256 / 44100 * 1000 gives 5.80499 ms.
    EXPECT_FLOAT_EQ(rig.tracker->eventFrame.frameMs, 5.8049889f);
    EXPECT_EQ(rig.tracker->ProcessFrame(&rig.recognised), &rig.recognised);

    // With spectra the tracker's own frame comes back, and the recognised notes do not
    // enter it directly.
    rig.dft.Prepare(0, 44100, 256);
    std::vector<float> silence(256, 0.0f);
    // The qualified name picks the front end's ProcessAudio, which takes raw samples. One block of
    // silence is enough to give it a short spectrum.
    rig.dft.SpectralFrontEnd::ProcessAudio(silence.data());
    ASSERT_NE(rig.dft.spectra.shortSpectrum, nullptr);
    // The addresses are compared, so an equal copy of the frame would not pass.
    EXPECT_EQ(rig.tracker->ProcessAudio(&rig.value, &rig.recognised), &rig.tracker->eventFrame);
    EXPECT_EQ(rig.tracker->eventFrame.noteCount, 0);
    EXPECT_TRUE(rig.tracker->retrigger.spectralChange);
}

TEST(HighwayTracker, PrepareSetsBothRatesAndKeepsTheOwnersSlots)
{
    HighwayRig rig;
    ParameterSlot* owner = rig.host.main.grid.GetEditRow(test::kTrackerHost);
    owner[1].StoreValue(0.3f);
    rig.tracker->SetSlotValue(1, SlotType::Plain, 0.9f);
    // The host's slot and the tracker's value are separate: setting 0.9 on the tracker must leave
    // the owner's 0.3 alone.
    EXPECT_FLOAT_EQ(owner[1].GetValueField(), 0.3f);
    rig.tracker->Prepare(0, 48000, 256);
    EXPECT_EQ(rig.tracker->sampleRate, 48000.0);
    // The retrigger part holds its own copy of the rate, which has to change together with the
    // tracker's.
    EXPECT_EQ(rig.tracker->retrigger.rate, 48000.0);
}

TEST(HighwayTracker, KnobFacesAndNamePlate)
{
    HighwayRig rig;
    SecretTexture texture;
    rig.tracker->SetSlotValue(4, SlotType::Plain, 0.5f);
    rig.tracker->DrawSlot(4, &texture, false);
    // The faces scale differently: 0.5 on slot 4 reads 0.1 with six decimals, while 0.25 on slot 1
    // reads 25.
    EXPECT_STREQ(HighwayTrackerModule::KnobFaceOf(4, 0.5f).text, "0.100000");
    EXPECT_STREQ(HighwayTrackerModule::KnobFaceOf(4, 0.5f).label, "NOISEFLOOR");
    EXPECT_STREQ(HighwayTrackerModule::KnobFaceOf(1, 0.25f).text, "25");
    EXPECT_STREQ(HighwayTrackerModule::KnobFaceOf(1, 0.25f).label, "STABILITY");
    EXPECT_STREQ(HighwayTrackerModule::KnobFaceOf(12, 0.3f).label, "...");
    EXPECT_STREQ(HighwayTrackerModule::KnobFaceOf(16, 1.0f).label, "RETRG.2");

    SecretTexture second;
    rig.tracker->SetSlotValue(1, SlotType::Plain, 0.25f);
    rig.tracker->DrawSlot(1, &second, false);

    SecretTexture other;
    rig.tracker->DrawSlot(12, &other, false);

    // This single call has to fill two textures, the tracker's meter and the plate of its
    // retrigger part.
    rig.tracker->DrawNamePlate("x");
    ASSERT_NE(rig.tracker->meterTexture, nullptr);
    EXPECT_FALSE(rendertest::Decode(rig.tracker->meterTexture->GetLayer(kLevelLayer)).empty());
    ASSERT_NE(rig.tracker->retrigger.plateTexture, nullptr);
    EXPECT_FALSE(rendertest::Decode(rig.tracker->retrigger.plateTexture->GetLayer(kLevelLayer)).empty());
}

TEST(NoteList, ClearAndCopyMoveTheWholeBlock)
{
    TidewellFrame a, b;
    a.noteCount = 2;
    a.notes[1] = NoteRecord::Prefilled(9, 50.0f, 1.0f);
    a.frameMs = 3.0f;
    CopyNoteList(b, a);
    EXPECT_EQ(b.noteCount, 2);
    EXPECT_EQ(b.notes[1].id, 9);
    // Only the count and the notes are copied; frameMs stays at its own 0 although the source
    // holds 3.
    EXPECT_EQ(b.frameMs, 0.0f);
    NoteList list;
    CopyNoteList(list, a);
    ClearNoteList(a);
    EXPECT_EQ(a.noteCount, 0);
    // Clearing wipes the records too, not just the count. The copy in list is independent, so id 9
    // can be brought back from it.
    EXPECT_EQ(a.notes[1].id, 0);
    CopyNoteList(a, list);
    EXPECT_EQ(a.notes[1].id, 9);
    ClearNoteList(list);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.notes[1].id, 0);
}

} // namespace
} // namespace ambrin
