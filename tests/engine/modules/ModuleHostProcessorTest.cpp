/*
 * Exercises the processor that wraps an engine module, first with an in-process probe module that
 * records the calls reaching it, then with modules loaded from shared libraries on disk. The probe
 * tests check which calls are passed on, when audio frames are observed, and which slots a paint
 * or an input event draws again. The library tests build a temporary user data folder, load
 * fixture libraries through the wrapper, and check that creation and destruction go through the
 * library's entry points. Refused or broken libraries must still yield a usable processor without
 * a module, with the reason reported through the main API.
 */
#include "engine/modules/ModuleHostProcessor.h"
#include "engine/core/EngineParameters.h"
#include "engine/core/LoadData.h"
#include "engine/core/NoteFrame.h"
#include "engine/core/SignalValue.h"
#include "engine/core/StateTextOutput.h"
#include "engine/modules/TidewellModule.h"
#include "platform/UserDataFolder.h"
#include "render/SecretTexture.h"
#include "tests/engine/ModuleTestSupport.h"
#include "tests/engine/modules/fixtures/FixtureModuleLibrary.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestSupport.h"
#include "ui/core/InputSnapshot.h"
#include "ui/views/RenderLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

namespace ambrin {

namespace {

using ambrin::test::FakeMainAPI;

// A module that records which of its operations the wrapper reached.
class ProbeModule : public TidewellModule
{
public:
    // The probe's answers are values a test can recognise, such as 41 or its own frame, so a
    // wrapper that returns a default instead of forwarding fails the comparison.
    ProbeModule(ModuleAPI& api_, int kind_) : TidewellModule(api_, kind_) {}

    void DrawSlot(int index, SecretTexture* texture, bool highlighted) override
    {
        // Recording happens before the base call, and the base still does the real drawing, so
        // tests can check both the slot order and the resulting textures.
        drawn.push_back(index);
        if (highlighted)
            highlightedDrawn.push_back(index);
        TidewellModule::DrawSlot(index, texture, highlighted);
    }
    void DrawNamePlate(const std::string& title) override
    {
        plateTitle = title;
        TidewellModule::DrawNamePlate(title);
    }
    void RenderPanel(const SpriteEntry& area, InputSnapshot& mouse, const KeyPressList& context,
                     RenderLoop* input) override
    {
        ++panels;
        TidewellModule::RenderPanel(area, mouse, context, input);
    }
    bool SkipsPainting(const SpriteEntry&, InputSnapshot&, const KeyPressList&) override { return skip; }
    // Lets a test choose between passing the frame through and returning null, the case in which
    // the wrapper must not observe anything.
    TidewellFrame* ProcessAudio(SignalValue*, TidewellFrame* frame) override
    {
        ++audioCalls;
        return returnNull ? nullptr : frame;
    }
    void ObserveFrame(TidewellFrame* frame) override { observed.push_back(frame); }
    // Ignores its argument and returns the probe's own frame, so the caller can tell the module's
    // answer from the frame it passed in.
    TidewellFrame* ProcessFrame(TidewellFrame*) override { return &ownFrame; }
    void Prepare(int, int rate, int block) override { prepared = {rate, block}; }
    bool LoadBinaryState(const void*, int size) override
    {
        binarySize = size;
        return true;
    }
    // The result depends on the argument: true only for a null tree, which shows that the wrapper
    // hands the pointer on unchanged.
    bool SaveState(StateTextOutput&, FileTree* tree) override { return tree == nullptr; }
    // True only when the size is 5, so a successful result also shows that the caller's data
    // arrived.
    bool LoadState(const LoadData& data) override { return data.rawStateSize == 5; }
    bool IsBypassed() override { return true; }
    bool UsesEngineParameters() override { return true; }
    bool FillEngineParameters(EngineParameters& p) override
    {
        p.pitchRatio = 2.0f;
        return true;
    }
    std::string LoadResource(const std::string& path) override { return "took " + path; }
    int ReservedModuleQuery() override { return 41; }
    bool ReservedModuleToggle(bool) override { return true; }
    PanelStyle GetPanelStyle() override
    {
        PanelStyle s;
        s.width = 4.0f;
        return s;
    }
    // The edit runs before the result is returned, so a slot change is already in place when the
    // wrapper decides whether to redraw. A null inputEdit leaves the slots alone.
    bool HandleInput(const SpriteEntry&, InputSnapshot&, RenderLoop*) override
    {
        if (inputEdit)
            inputEdit(*this);
        return inputResult;
    }

    std::vector<int> drawn, highlightedDrawn;
    std::vector<TidewellFrame*> observed;
    std::string plateTitle;
    int panels = 0;
    int audioCalls = 0;
    bool skip = false;
    bool returnNull = false;
    bool inputResult = false;
    // A plain function pointer, so only lambdas without captures can be assigned; they reach the
    // module through the parameter.
    void (*inputEdit)(ProbeModule&) = nullptr;
    std::pair<int, int> prepared{0, 0};
    int binarySize = -1;
    TidewellFrame ownFrame;
};

// A module processor in the usual form: the wrapper, then its module on the wrapper's API.
class ProbeProcessor : public ModuleHostProcessor
{
public:
    ProbeProcessor(ModuleAPI* parent_, const juce::String& name_, int hostIndex_)
        : ModuleHostProcessor(parent_, name_, name_, hostIndex_)
    {
        // The module is built in the constructor body because it needs the api member of the base,
        // which is ready by then. The second pointer keeps the probe's own type, sparing the tests
        // a cast.
        module = probe = new ProbeModule(api, 2);
    }
    ProbeModule* probe;
};

// A render component that asks for full redraws.
struct FullRedraw : RenderLoop
{
    int NeedsFullRedraw() override { return 1; }
};

SpriteEntry Area()
{
    SpriteEntry s;
    s.w = 200;
    s.h = 400;
    return s;
}

// Member order matters here: the processor receives the address of main, and module is a reference
// to the probe the processor has created, so each must be declared after what it uses.
struct HostProcessor : ::testing::Test
{
    static constexpr int kHost = 9;
    FakeMainAPI main;
    ProbeProcessor processor{&main, "Chorus", kHost};
    ProbeModule& module = *processor.probe;
    InputSnapshot mouse;
    KeyPressList keys;

    // Clears the draw records first, so the returned list holds only the slots drawn by this one
    // call. The panel counter is not reset and keeps running across calls.
    std::vector<int> Paint(RenderLoop* input = nullptr)
    {
        module.drawn.clear();
        module.highlightedDrawn.clear();
        processor.Paint(Area(), mouse, keys, input);
        return module.drawn;
    }
};

// The full set of drawn slots is 0 to 23; a grid row has further cells, such as 30, that never
// appear in it.
std::vector<int> AllSlots()
{
    std::vector<int> all;
    for (int i = 0; i < 24; ++i)
        all.push_back(i);
    return all;
}

TEST_F(HostProcessor, AnswersProgramsAndParametersWithFixedValues)
{
    EXPECT_EQ(processor.GetName(), "Chorus");
    EXPECT_EQ(processor.typeCode, 20);
    EXPECT_EQ(processor.GetNumPrograms(), 1);
    EXPECT_EQ(processor.GetProgramName(3), "");
    processor.SetProgram(0);
    EXPECT_EQ(processor.GetCurrentProgramName(), "");
    EXPECT_EQ(processor.GetNumParameters(), 0);
    EXPECT_EQ(processor.GetParameter(2), 0.0);
    EXPECT_EQ(processor.GetParameterText(2), "0.000000");
    std::vector<int> layout;
    // The passed index does not matter to the expected layout, which is three entries of -2.
    processor.GetParameterLayout(4, layout);
    EXPECT_EQ(layout, (std::vector<int>{-2, -2, -2}));
    juce::MemoryBlock chunk;
    // With no state of its own to give, the wrapper still returns a chunk of one zero byte rather
    // than an empty one.
    processor.GetStateChunk(chunk);
    ASSERT_EQ(chunk.getSize(), 1u);
    EXPECT_EQ(static_cast<const char*>(chunk.getData())[0], 0);
    float r = 0, g = 0, b = 0;
    EXPECT_TRUE(processor.GetColour(0, r, g, b));
    EXPECT_EQ(r + g + b, 1.5f);
    // The page count stays at 6 whatever page size is asked for.
    for (int perPage : {1, 6, 50})
        EXPECT_EQ(processor.GetNumPages(perPage), 6);
    juce::PluginDescription d;
    processor.FillDescription(d);
    EXPECT_EQ(d.pluginFormatName, "NHX");
    EXPECT_EQ(d.category, "NHX");
    EXPECT_EQ(d.name, "Chorus");
    EXPECT_EQ(d.descriptiveName, "Chorus");
    EXPECT_EQ(processor.GetModuleKind(), 2);
    EXPECT_EQ(processor.api.GetHostIndex(), kHost);
}

TEST_F(HostProcessor, ForwardsEveryModuleOperation)
{
    EXPECT_EQ(processor.LoadResource("x.wav"), "took x.wav");
    processor.SetStateChunk("abc", 3);
    EXPECT_EQ(module.binarySize, 3);
    StateTextOutput out;
    EXPECT_TRUE(processor.SaveState(out, nullptr));
    LoadData data;
    data.rawStateSize = 5;
    EXPECT_TRUE(processor.LoadState(data));
    EXPECT_TRUE(processor.IsBypassed());
    EXPECT_TRUE(processor.UsesEngineParameters());
    EngineParameters p;
    EXPECT_TRUE(processor.FillEngineParameters(p));
    EXPECT_EQ(p.pitchRatio, 2.0f);
    TidewellFrame frame;
    EXPECT_EQ(processor.ProcessFrame(&frame), &module.ownFrame);
    EXPECT_EQ(processor.ReservedQueryE(), 41);
    EXPECT_EQ(processor.ReservedQueryD(), processor.ReservedQueryB());
    EXPECT_EQ(processor.GetPanelStyle(kHost, 8).width, 4.0f);
    EXPECT_TRUE(processor.ReservedToggle(true));
    // The processor's own prepared flag must stay false until a sample rate is set; the module
    // then receives the rate and block size in that order.
    EXPECT_FALSE(processor.prepared);
    processor.SetSampleRate(48000, 256);
    EXPECT_TRUE(processor.prepared);
    EXPECT_EQ(module.prepared, std::make_pair(48000, 256));
}

TEST_F(HostProcessor, ObservesFramesOnlyWhenTheLockIsFree)
{
    TidewellFrame frame;
    SignalValue value(256);
    // A null frame returns null before the module is asked, so the call count stays at 0.
    EXPECT_EQ(processor.ProcessAudio(&value, nullptr), nullptr);
    EXPECT_EQ(module.audioCalls, 0);

    EXPECT_EQ(processor.ProcessAudio(&value, &frame), &frame);
    ASSERT_EQ(module.observed.size(), 1u);
    EXPECT_EQ(module.observed[0], &frame);

    // A module that returns null was still called, but there is no frame to observe, so the list
    // keeps its single entry.
    module.returnNull = true;
    EXPECT_EQ(processor.ProcessAudio(&value, &frame), nullptr);
    EXPECT_EQ(module.observed.size(), 1u);
    module.returnNull = false;

    // While another thread paints (holds the lock), the audio side skips the observation.
    std::atomic<bool> held{false}, release{false};
    // The two flags make the overlap certain without relying on timing: the test goes on only once
    // held is set, and the thread keeps the lock until ProcessAudio has returned.
    std::thread painter([&] {
        std::lock_guard<RecursivePriorityMutex> hold(processor.lock);
        held = true;
        while (!release)
            std::this_thread::yield();
    });
    while (!held)
        std::this_thread::yield();
    EXPECT_EQ(processor.ProcessAudio(&value, &frame), &frame);
    release = true;
    painter.join();
    EXPECT_EQ(module.observed.size(), 1u);
    // Three calls reached the module: the plain one, the one returning null and the one made while
    // the lock was held. Only the observation was dropped, not the processing.
    EXPECT_EQ(module.audioCalls, 3);

    // Reserving room up front keeps the probe's own push_back from allocating. One entry plus
    // eight more makes 9, below 16, so an allocation counted afterwards would come from the audio
    // path itself.
    module.observed.reserve(16);
    ambrin::test::AllocationCounter counter;
    for (int i = 0; i < 8; ++i)
        processor.ProcessAudio(&value, &frame);
    EXPECT_EQ(counter.count(), 0);
}

TEST_F(HostProcessor, PaintRedrawsOnlyChangedSlots)
{
    EXPECT_TRUE(Paint().empty()); // a fresh grid row equals the module's copy
    EXPECT_EQ(module.panels, 1);

    // Refresh makes the next paint draw all slots once; the paint after that finds nothing left to
    // do.
    processor.Refresh();
    EXPECT_EQ(Paint(), AllSlots());
    EXPECT_TRUE(Paint().empty());

    main.SetHighlightedSlot(kHost, 3);
    EXPECT_EQ(Paint(), (std::vector<int>{3}));
    EXPECT_EQ(module.highlightedDrawn, (std::vector<int>{3}));
    // Moving the highlight touches two slots: 3 is drawn again without it and 5 with it.
    main.SetHighlightedSlot(kHost, 5);
    EXPECT_EQ(Paint(), (std::vector<int>{3, 5}));
    EXPECT_EQ(module.highlightedDrawn, (std::vector<int>{5}));
    main.SetHighlightedSlot(kHost + 1, 5); // another module's slot
    // Slot 5 of this module loses its highlight when the highlight moves to the other host index,
    // so it is drawn once more, now plain.
    EXPECT_EQ(Paint(), (std::vector<int>{5}));
    EXPECT_TRUE(module.highlightedDrawn.empty());

    main.grid.EditGrid().cells[kHost][10].a = 0.2f;
    main.grid.EditGrid().cells[kHost][30].a = 0.2f; // not a drawn slot
    EXPECT_EQ(Paint(), (std::vector<int>{10}));
    EXPECT_TRUE(Paint().empty());

    // Nothing has changed since the last paint, so the full list can only come from the render
    // component's request.
    FullRedraw full;
    EXPECT_EQ(Paint(&full), AllSlots());

    module.skip = true;
    processor.Refresh();
    EXPECT_TRUE(Paint().empty());
    // The nine earlier paints each rendered the panel once. The skipped one adds nothing, even
    // though Refresh had made all slots due.
    EXPECT_EQ(module.panels, 9);
}

TEST_F(HostProcessor, PaintStartsEachFrameWithEmptyLists)
{
    processor.Refresh();
    Paint();
    const std::size_t sprites = processor.api.GetSprites().size();
    EXPECT_GT(sprites, 0u);
    // The second paint draws no slots but must leave the same number of sprites. If the list were
    // not emptied first, it would grow with each frame.
    Paint();
    EXPECT_EQ(processor.api.GetSprites().size(), sprites);
    // Slot 2 was drawn only in the first paint, so its texture has to keep its content from frame
    // to frame.
    EXPECT_FALSE(module.slotTextures[2]->IsEmpty());
}

TEST_F(HostProcessor, InputRedrawsTheSlotsItChanged)
{
    processor.Refresh();
    Paint();
    // A true result from the module makes the wrapper redraw the slots whose values the edit
    // changed, without waiting for the next paint.
    module.inputResult = true;
    module.inputEdit = [](ProbeModule& m) { m.SetSlotValue(4, 0, 0.1f); };
    main.SetHighlightedSlot(kHost, 4);
    module.drawn.clear();
    EXPECT_TRUE(processor.HandleInput(Area(), mouse, nullptr));
    EXPECT_EQ(module.drawn, (std::vector<int>{4}));
    // Slot 4 is the highlighted one, yet the redraw after input draws it plain.
    EXPECT_TRUE(module.highlightedDrawn.empty());

    // With a false result the changed slot 6 is not drawn during the input call.
    module.inputResult = false;
    module.inputEdit = [](ProbeModule& m) { m.SetSlotValue(6, 0, 0.1f); };
    module.drawn.clear();
    EXPECT_FALSE(processor.HandleInput(Area(), mouse, nullptr));
    EXPECT_TRUE(module.drawn.empty());
}

TEST(HostProcessorTitle, LongNamesAndPathsAreShortened)
{
    const juce::String forty = "A module name of exactly forty letters!!";
    ASSERT_EQ(forty.length(), 40);
    const juce::String thirty = "Thirty characters make a name";
    ASSERT_EQ(thirty.length(), 29);
    // Up to 30 characters a title stays whole; beyond that it becomes "... " plus the last 26,
    // again 30 in total. Length counts characters, not bytes, as the accented case shows. Paths
    // are reduced to the file name without its last extension, so tape.echo.so gives tape.echo.
    const struct
    {
        juce::String name, title;
    } cases[] = {
        {forty, "... " + forty.getLastCharacters(26)},
        {thirty + "!", thirty + "!"},
        {thirty + "!!", "... " + (thirty + "!!").getLastCharacters(26)},
        {juce::String::fromUTF8("Réverbération à la française éé"), // 31 code points, more bytes
         "... " + juce::String::fromUTF8("Réverbération à la française éé").getLastCharacters(26)},
        {"/home/user/.local/share/Virelo/Developer/My Module.so", "My Module"},
        {"~/modules/tape.echo.so", "tape.echo"},
        {"/plain", "plain"},
    };
    for (const auto& c : cases)
    {
        FakeMainAPI main;
        ProbeProcessor processor(&main, c.name, 3);
        processor.Refresh();
        EXPECT_EQ(processor.probe->plateTitle, c.title.toStdString()) << c.name;
        // Checks the drawn texture as well as the string passed to the name plate, so a title that
        // is computed but never drawn would fail.
        EXPECT_TRUE(processor.probe->namePlateTexture->GetLayer(kColourLayer).FindText(c.title.toRawUTF8()));
    }
}

// The program's own module entry points, found when a library path is empty.
int ownImageModules = 0;

} // namespace

// The two entry points stand outside the unnamed namespace because names inside it have internal
// linkage and could not be found by a symbol lookup.
ORVALIS_EXPORT TidewellModule* CreateOrvalisModule(ModuleAPI* api, const LoadData*)
{
    ++ownImageModules;
    return new ProbeModule(*api, 6);
}

// Lowers the counter that creation raised, so a count of 0 after a processor is gone shows that
// its module was released through this function.
ORVALIS_EXPORT void DestroyOrvalisModule(TidewellModule* module)
{
    --ownImageModules;
    delete module;
}

namespace {

// Declaration order is essential: the environment variable must point to the temporary folder
// before modules asks for the user data path. Processors are locals of the tests, so they are gone
// before the log and main API they refer to.
struct LibraryModules : ::testing::Test
{
    ambrin::test::TemporaryFolder dataHome;
    ambrin::test::ScopedEnvironment environment{"XDG_DATA_HOME", dataHome.path().string()};
    const std::filesystem::path modules = GetUserDataPath("Modules");
    ambrin::test::TemporaryFolder elsewhere;
    FakeMainAPI main;
    FixtureLibraryLog log;
    LoadData state;

    LibraryModules()
    {
        // The log's address travels as the raw state, which lets the fixture library report
        // creations and destructions straight into this object. The log must therefore outlive
        // each module loaded with it.
        state.rawState = reinterpret_cast<const std::uint8_t*>(&log);
        state.rawStateSize = sizeof log;
        std::filesystem::create_directories(modules);
        std::filesystem::copy_file(FIXTURE_MODULE_LIBRARY, modules / "fixture.so");
        std::filesystem::copy_file(FIXTURE_MODULE_LIBRARY, elsewhere / "fixture.so");
        std::filesystem::copy_file(FIXTURE_EMPTY_LIBRARY, modules / "empty.so");
        // This copy lies in the user data folder but outside the module folder, for the cases that
        // must be refused.
        std::filesystem::copy_file(FIXTURE_MODULE_LIBRARY, GetUserDataPath("beside.so"));
        SetModuleLibraryFolders({"Modules"});
    }
    // The folder list is not held by the fixture, so it is emptied here to keep it from leaking
    // into later tests.
    ~LibraryModules() override { SetModuleLibraryFolders({}); }

    // The path serves as both the library to open and the processor's name. The state is passed by
    // pointer, so a test can change it between loads. Host index 4 selects the grid row the module
    // edits.
    std::unique_ptr<ModuleHostProcessor> Load(const std::string& path)
    {
        return ModuleHostProcessor::LoadLibraryModule(&main, path.c_str(), path, 4, &state);
    }
};

TEST_F(LibraryModules, CreatesAndDestroysTheModuleThroughTheLibrary)
{
    {
        auto processor = Load((modules / "fixture.so").string());
        ASSERT_NE(processor->module, nullptr) << main.message;
        EXPECT_NE(processor->createEntry, nullptr);
        EXPECT_NE(processor->destroyEntry, nullptr);
        EXPECT_EQ(log.created, 1);
        // The module must be created on the API of the processor that wraps it, not on the main
        // API.
        EXPECT_EQ(log.api, &processor->api);
        EXPECT_EQ(processor->GetModuleKind(), kFixtureModuleKind);
        EXPECT_EQ(processor->GetPanelStyle(4, 8).width, 3.5f);
        EXPECT_EQ(processor->module->editRow, main.grid.GetEditRow(4));
        EXPECT_EQ(processor->GetName(), juce::String((modules / "fixture.so").string()));
        processor->Refresh();
        EXPECT_TRUE(processor->module->namePlateTexture->GetLayer(kColourLayer).FindText("fixture"));
        EXPECT_EQ(main.message, "");
    }
    // The processor left its scope just above, and its destruction must have called the library's
    // destroy entry exactly once.
    EXPECT_EQ(log.destroyed, 1);

    // A name written for another platform means the shared object of the same name.
    auto processor = Load((modules / "fixture.dylib").string());
    EXPECT_NE(processor->module, nullptr) << main.message;
}

TEST_F(LibraryModules, TheEmptyPathIsTheProgramsOwnImage)
{
    {
        auto processor = Load("");
        ASSERT_NE(processor->module, nullptr) << main.message;
        EXPECT_EQ(ownImageModules, 1);
        EXPECT_EQ(processor->GetModuleKind(), 6);
        // The untouched log shows that the module came from this program's entry points and not
        // from the fixture library.
        EXPECT_EQ(log.created, 0);
    }
    EXPECT_EQ(ownImageModules, 0);
}

TEST_F(LibraryModules, FailuresGiveAProcessorWithDefaultsAndAMessage)
{
    std::filesystem::create_symlink(elsewhere / "fixture.so", modules / "link.so");
    std::filesystem::create_directories(modules / "sub");
    ambrin::test::writeFile(modules / "text.so", "not a shared object");
    // From sub, the first ".." leads back to the module folder and the second to the data folder,
    // so this names the real beside.so. The sub folder has to exist for the path to resolve.
    const std::string climbing = (modules / "sub" / ".." / ".." / "beside.so").string();
    const struct
    {
        std::string path;
        const char* message;
    } cases[] = {
        {(elsewhere / "fixture.so").string(), "refused"},
        {(modules / "link.so").string(), "refused"},        // leads outside the module folder
        {climbing, "refused"},                              // climbs out of it
        {GetUserDataPath("beside.so").string(), "refused"}, // in the data folder, not a module folder
        {"fixture.so", "refused"},                          // relative
        {(modules / "missing.so").string(), "refused"},
        {(modules / "sub").string(), "refused"},
        {(modules / "text.so").string(), "Could not open"},
        {(modules / "empty.so").string(), "has no CreateOrvalisModule"},
    };
    for (const auto& c : cases)
    {
        // Cleared before each load, so a message left by the previous case cannot satisfy the
        // check.
        main.message.clear();
        auto processor = Load(c.path);
        EXPECT_EQ(processor->module, nullptr) << c.path;
        EXPECT_NE(main.message.find(c.message), std::string::npos) << c.path << ": " << main.message;
        TidewellFrame frame;
        SignalValue value(256);
        // Without a module the processor must still work: audio passes through unchanged, the kind
        // is 1, painting adds no sprites and input is not consumed.
        EXPECT_EQ(processor->ProcessAudio(&value, &frame), &frame);
        EXPECT_EQ(processor->GetModuleKind(), 1);
        EXPECT_EQ(processor->LoadResource("x"), "Invalid resource loaded");
        InputSnapshot mouse;
        processor->Refresh();
        processor->Paint(Area(), mouse, {}, nullptr);
        EXPECT_TRUE(processor->api.GetSprites().empty());
        EXPECT_FALSE(processor->HandleInput(Area(), mouse, nullptr));
    }
    EXPECT_EQ(log.created, 0);

    // A library whose create entry makes no module.
    state.rawStateSize = 1;
    auto processor = Load((modules / "fixture.so").string());
    EXPECT_EQ(processor->module, nullptr);
    EXPECT_NE(main.message.find("made no module"), std::string::npos);
}

TEST_F(LibraryModules, OnlyModuleFoldersOfTheUserDataFolderCount)
{
    SetModuleLibraryFolders({});
    EXPECT_EQ(Load((modules / "fixture.so").string())->module, nullptr);
    // Only "Developer" survives: absolute paths, the empty string and entries that climb out of
    // the data folder are dropped. The fixture in Modules is then refused too, since that folder
    // is no longer listed.
    SetModuleLibraryFolders({"/", modules.string(), "..", "a/../../up", "", "Developer"});
    EXPECT_EQ(GetModuleLibraryFolders(), std::vector<std::string>{"Developer"});
    EXPECT_EQ(Load((modules / "fixture.so").string())->module, nullptr);
    EXPECT_EQ(Load((elsewhere / "fixture.so").string())->module, nullptr);

    // Without a user data folder nothing but the program's own image loads.
    SetModuleLibraryFolders({"Modules"});
    ambrin::test::ScopedEnvironment noData("XDG_DATA_HOME", "relative");
    ambrin::test::ScopedEnvironment noHome("HOME", "relative");
    // The refusal is checked only if the relative settings really leave no user data path. The
    // modules path was computed earlier and still names an existing library, so a missing file
    // cannot explain the null.
    if (GetUserDataPath().empty())
    {
        EXPECT_EQ(Load((modules / "fixture.so").string())->module, nullptr);
    }
    EXPECT_NE(Load("")->module, nullptr);
    EXPECT_EQ(log.created, 0);
}

} // namespace

} // namespace ambrin
