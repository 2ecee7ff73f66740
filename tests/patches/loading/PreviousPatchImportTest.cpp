#include "patches/loading/InterfacePatches.h"

#include "engine/api/ProductInfo.h"
#include "patches/loading/PreviousPatchReading.h"
#include "tests/patches/loading/PatchTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace ambrin {

namespace fs = std::filesystem;

namespace {

using namespace ambrin::test;

// A stand-in module that keeps the raw state it was made with and the parameters set on it.
class ImportedProcessor : public StateProcessor
{
public:
    ImportedProcessor(const juce::String& name_, const LoadData& state) : StateProcessor(name_)
    {
        // Copying by explicit length keeps zero bytes inside the state, and leaves the module with
        // its own copy after the load data is gone.
        if (state.rawState != nullptr)
            raw.assign(reinterpret_cast<const char*>(state.rawState), static_cast<std::size_t>(state.rawStateSize));
        // An empty state and no state both leave raw empty; this flag tells them apart by the
        // pointer.
        hadRaw = state.rawState != nullptr;
    }
    void SetParameter(int index, double value) override { parameters[index] = value; }

    std::string raw;
    bool hadRaw = false;
    std::map<int, double> parameters;
};

struct PreviousPatchImportTest : ::testing::Test, InterfaceRig
{
    TemporaryFolder home;
    // Declared after home because members are initialised in declaration order and this one reads
    // home's path.
    ScopedEnvironment data{"XDG_DATA_HOME", home.path().string()};
    std::vector<std::string> missing;
    std::vector<std::pair<int, std::string>> created;

    PreviousPatchImportTest()
    {
        // The lambda captures the fixture, so it sees missing as it stands at each call and a test
        // may change it between two imports.
        patches.factory = [this](ModuleAPI&, TidewellEngine&, const juce::PluginDescription& d, const LoadData& state,
                                 int hostIndex, juce::String& error) -> std::unique_ptr<Processor2> {
            const juce::String name = d.name.isNotEmpty() ? d.name : d.fileOrIdentifier;
            for (const std::string& m : missing)
                if (name == juce::String(m))
                {
                    error = "Could not load \"" + name + "\"";
                    return nullptr;
                }
            // Recorded after the missing check, so created lists successful modules only, in the
            // order they were made.
            created.emplace_back(hostIndex, name.toStdString());
            return std::make_unique<ImportedProcessor>(name, state);
        };
    }

    std::string Import(const std::string& xml)
    {
        XmlElementNode root;
        // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void;
        // after a parse failure the import still runs on the tree as it is.
        EXPECT_EQ(previous_patch::ParseDocumentBytes(xml.data(), xml.size(), root), "") << xml;
        return patches.ImportPreviousPatch("/p/old.opatch", &root);
    }

    static std::string Settings(const std::map<std::string, std::string>& values)
    {
        std::string xml = "<patch>";
        // Values go in unescaped, so they must hold no quotes, ampersands or angle brackets. The
        // map sorts its keys, so elements appear alphabetically and not in the order a test lists
        // them.
        for (const auto& [key, value] : values)
            xml += "<" + key + " value=\"" + value + "\"/>";
        return xml + "</patch>";
    }

    ImportedProcessor* At(int slot) const
    {
        // Null when the slot is empty or holds another class, which is what lets tests check for
        // an absent module. The pointer doesn't own the module.
        return dynamic_cast<ImportedProcessor*>(rig.player->processorTable[slot].Get().get());
    }
    float MixerLevel(int cell) const { return player.grid.EditGrid().cells[26][cell].GetValueField(); }
};

TEST_F(PreviousPatchImportTest, AnEmptyPatchGivesTheFixedLayoutAndLoadingAsksForAdjusting)
{
    EXPECT_EQ(Import("<patch/>"), "");
    // This is creation order, not slot order: slots 34 and 33 are filled before slot 1, and the
    // Dynamics in slot 6 comes last.
    EXPECT_EQ(created, (std::vector<std::pair<int, std::string>>{{34, "Patch Settings"},
                                                                 {33, "Keyboard"},
                                                                 {1, "Virelo 3"},
                                                                 {5, "Chain"},
                                                                 {12, "Chain"},
                                                                 {19, "Chain"},
                                                                 {26, "Mixer"},
                                                                 {27, "Chain"},
                                                                 {6, "Dynamics"}}));
    // 0.35 is what 0.7 * sqrt(gain * mix) gives when gain and mix are both 0.5.
    EXPECT_FLOAT_EQ(MixerLevel(0), 0.35f);
    EXPECT_FLOAT_EQ(MixerLevel(1), 0.35f);
    // In each bracket the first number is the Chain or Mixer at the head, followed by the slots it
    // leads to.
    EXPECT_EQ(Tree(), "1 [5 6] [12] [19] [26 27]");
    EXPECT_EQ(rig.services.current.path, "/p/old.opatch");

    const fs::path file = home / "old.opatch";
    writeFile(file, "<patch><unknown value=\"x\"/></patch>");
    std::string message;
    EXPECT_TRUE(patches.LoadPatch(file.string(), message));
    EXPECT_EQ(message, "Importing VIRELO 2 patches is only partially working. Needs manual adjusting.");
    EXPECT_EQ(patches.ImportPreviousPatch("x", nullptr), "Could not parse .opatch file");
}

TEST_F(PreviousPatchImportTest, MixerLevelsFollowTheGainsAndTheMix)
{
    // Cell 0 follows instrument gain times mix, 0.7 * sqrt(1 * 0.8), about 0.626; cell 1 follows
    // amp gain times the rest of the mix, 0.7 * sqrt(0.2 * 0.2) = 0.14.
    Import(Settings({{"instrument-gain", "1"}, {"amp-gain", "0.2"}, {"master-mix", "0.8"}}));
    EXPECT_FLOAT_EQ(MixerLevel(0), std::min(1.0f, 0.7f * std::sqrt(0.8f)));
    EXPECT_FLOAT_EQ(MixerLevel(1), 0.7f * std::sqrt(static_cast<float>(0.2 * (1.0 - 0.8))));
    // Out-of-range gains: 0.7 * sqrt(9 * 0.5) is about 1.48 and is held at 1, and a negative gain
    // must give 0 rather than the NaN of a negative square root.
    Import(Settings({{"instrument-gain", "9"}, {"amp-gain", "-3"}, {"master-mix", "0.5"}}));
    EXPECT_FLOAT_EQ(MixerLevel(0), 1.0f);
    EXPECT_FLOAT_EQ(MixerLevel(1), 0.0f);
}

TEST_F(PreviousPatchImportTest, TransposeAndSustainTakeTheFirstFreeSlots)
{
    Import(Settings({{"pitch-shift", "-14"}}));
    ASSERT_NE(At(7), nullptr);
    EXPECT_EQ(At(7)->GetName(), "Transpose");
    // The two values fit -14 split into one octave and two semitones down: -1 on a range of -2 to
    // 2 is 0.25, and -2 on a range of -12 to 12 is 10/24, about 0.4167.
    EXPECT_DOUBLE_EQ(At(7)->parameters[0], 0.25);
    EXPECT_NEAR(At(7)->parameters[1], 0.4167, 1e-4);
    EXPECT_EQ(Tree(), "1 [5 6 7] [12] [19] [26 27]");

    // A shift of 0 makes no Transpose, so Sustain moves up to slot 7, and its 50 arrives as 0.5.
    // The new import also replaces what the previous one put there.
    Import(Settings({{"pitch-shift", "0"}, {"sustain", "50"}, {"pellmark1", "Echo"}}));
    ASSERT_NE(At(7), nullptr);
    EXPECT_EQ(At(7)->GetName(), "Sustain");
    EXPECT_DOUBLE_EQ(At(7)->parameters[0], 0.5);
    EXPECT_EQ(At(8)->GetName(), "Echo");
    EXPECT_EQ(Tree(), "1 [5 6 7 8] [12] [19] [26 27]");

    // A keyboard in the old patch is skipped without a word; the next module takes its slot.
    EXPECT_EQ(Import(Settings({{"pellmark1", "A"}, {"pellmark2", "Keyboard"}, {"pellmark3", "C"}})), "");
    EXPECT_EQ(At(7)->GetName(), "A");
    EXPECT_EQ(At(8)->GetName(), "C");
}

TEST_F(PreviousPatchImportTest, AFailingModuleLeavesItsSlotToTheNextAndReportsItsError)
{
    missing = {"Broken"};
    // The importer sets the order, not the document: instrument-64 sorts before the pellmarks in
    // the XML, yet Synth lands after B. The error text ends in ". ", so a further message could
    // follow it.
    EXPECT_EQ(Import(Settings({{"pellmark1", "Broken"}, {"pellmark2", "B"}, {"instrument-64", "Synth"}})),
              "Could not load \"Broken\". ");
    EXPECT_NE(std::find(log.begin(), log.end(), "Broken in host 7: Could not load \"Broken\""), log.end())
        << "the log names the module, its host and the reason";
    EXPECT_EQ(At(7)->GetName(), "B");
    EXPECT_EQ(At(8)->GetName(), "Synth");
    EXPECT_EQ(Tree(), "1 [5 6 7 8] [12] [19] [26 27]");

    // Only the named modules count: a fixed one that fails is left out silently.
    missing = {"Transpose", "Mixer"};
    EXPECT_EQ(Import(Settings({{"pitch-shift", "3"}})), "Could not load \"Transpose\". ");
    EXPECT_EQ(At(26), nullptr);
}

TEST_F(PreviousPatchImportTest, AFullFirstChainLeavesOutTheInstrument)
{
    // Slots 7 to 11 are the five free places before slot 12 heads the next chain. Transpose,
    // Sustain, P1, P2 and P3 use them up.
    Import(Settings({{"pitch-shift", "12"},
                     {"sustain", "20"},
                     {"pellmark1", "P1"},
                     {"pellmark2", "P2"},
                     {"pellmark3", "P3"},
                     {"instrument-64", "Synth"},
                     {"instrument-effect-64", "Fx"}}));
    EXPECT_EQ(At(11)->GetName(), "P3");
    EXPECT_EQ(Tree(), "1 [5 6 7 8 9 10 11] [12] [19] [26 27]");
    // Nothing is set as missing here, so absence from created means the factory wasn't asked for
    // these modules, not that it refused them.
    for (const auto& [slot, name] : created)
        EXPECT_TRUE(name != "Synth" && name != "Fx") << slot;

    // Two pellmarks fewer: the instrument lands in slot 11 and its effect is left out.
    created.clear();
    Import(Settings({{"pitch-shift", "12"},
                     {"sustain", "20"},
                     {"pellmark1", "P1"},
                     {"pellmark2", "P2"},
                     {"instrument-64", "Synth"},
                     {"instrument-effect-64", "Fx"}}));
    EXPECT_EQ(At(11)->GetName(), "Synth");
    EXPECT_EQ(Tree(), "1 [5 6 7 8 9 10 11] [12] [19] [26 27]");
}

TEST_F(PreviousPatchImportTest, SuffixedKeysAndStatesReachTheirFixedSlots)
{
    const std::string state = juce::MemoryBlock("\x01\x02state", 7).toBase64Encoding().toStdString();
    // Written by hand because Settings can't produce the base64:value attribute. One state uses
    // that attribute and the other a plain value, and both must arrive decoded; where a plain and
    // a -64 instrument are both present, the -64 one wins.
    Import("<patch>"
           "<instrument value=\"Plain\"/><instrument-64 value=\"Synth\"/>"
           "<instrument-state-64 base64:value=\"" +
           state +
           "\"/>"
           "<stomp-effect-64 value=\"Stomp\"/><amp-64 value=\"Amp\"/><amp-effect-64 value=\"AmpFx\"/>"
           "<amp-cabinet value=\"Cab\"/><amp-cabinet-state value=\"" +
           state +
           "\"/>"
           "<master-effect-64 value=\"MasterFx\"/><reverb-cabinet value=\"Room\"/><reverb value=\"Verb\"/>"
           "</patch>");
    EXPECT_EQ(At(7)->GetName(), "Synth");
    EXPECT_EQ(At(7)->raw, std::string("\x01\x02state", 7)) << "the base-64 state arrives as bytes";
    EXPECT_EQ(At(16)->raw, std::string("\x01\x02state", 7));
    EXPECT_FALSE(At(13)->hadRaw);
    // The dash marks slot 30 as empty. The output chain keeps its gap, while the free slots of the
    // first chain are filled without one.
    EXPECT_EQ(Tree(), "1 [5 6 7] [12 13 14 15 16] [19] [26 27 28 29 - 31]");
}

TEST_F(PreviousPatchImportTest, StatesWhoseCountDoesNotFitTheirTextGiveNoState)
{
    // The number before the dot is the byte count: negative, far larger than the text, not a
    // number, or lacking its dot. The module must still load, only without a state.
    for (const char* bad : {"-5.AAAA", "1000000000.AAAA", "99.AB", "x.AAAA", "12AAAA"})
    {
        Import(Settings({{"pellmark1", "A"}, {"pellmark1-state", bad}}));
        EXPECT_FALSE(At(7)->hadRaw) << bad;
        Import("<patch><pellmark1 value=\"A\"/><pellmark1-state base64:value=\"" + std::string(bad) + "\"/></patch>");
        EXPECT_FALSE(At(7)->hadRaw) << bad << " as binary";
    }
}

} // namespace

} // namespace ambrin
