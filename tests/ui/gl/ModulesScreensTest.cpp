// The modules view of a real processor's default patch on a display of its own, framed by a
// root view as the rack frames it: the header panel across the top, the strip centred, the
// foot panels, and a cable between two slots.
#include "engine/api/MotherModuleAPI.h"
#include "engine/grid/ParameterSlot.h"
#include "engine/player/TidewellPlayer.h"
#include "formats/ArchiveFileTree.h"
#include "formats/ByteBuffer.h"
#include "formats/MotherFileTree.h"
#include "platform/UserDataFolder.h"
#include "shell/Vl2AudioProcessor.h"
#include "shell/Vl2AudioProcessorEditor.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/gl/GLTestSupport.h"
#include "ui/ProgramPages.h"
#include "ui/RenderSwitchComponent.h"
#include "ui/pages/EULAView.h"
#include "ui/pages/WarningViews.h"
#include "ui/rack/ModulesView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

namespace ambrin {

namespace {

using gltest::MessageThread;

// The root a rack page will be: the modules view framed over the whole display.
class FramingRoot : public View
{
public:
    FramingRoot(ModuleAPI* owner, MainComponent& main) : View(owner), modules(owner, main, false) { atlasIndex = 0; }

    // Frame lays the modules view out into its own sprite list, and the sprites are then added
    // again to this view's API so that they leave as part of the root's picture. Regions and
    // geometry are copied after Frame, so they describe the frame just laid out.
    bool Draw(const SpriteEntry& parent, InputSnapshot& input, const KeyPressList& keys) override
    {
        modules.Frame(parent, input, keys);
        for (const SpriteEntry& s : modules.GetSprites())
            GetAPI()->AddSprite(s);
        regions = modules.GetAPI()->GetControlRegions();
        geometry = modules.LastGeometry();
        return true;
    }

    ModulesView modules;
    std::vector<ControlRegion> regions; // copies, read by the test between frames
    // Stays without a row height until the first Draw, so a test waits for rowHeight above zero
    // before it reads the rest.
    ModulesView::Geometry geometry;
};

class RackPages : public ProgramPages
{
public:
    RackPages(ModuleAPI& api_, InterfaceServices* interface_) : ProgramPages(api_, interface_), api(api_) {}
    // Dereferences main, so main must be set before the pages are asked for a rack. The raw root
    // pointer is kept only so the tests can look inside the page; it is null until this has run,
    // and for that reason the capture conditions test it first.
    View* MakeRackPage() override
    {
        root = new FramingRoot(&api, *main);
        return root;
    }
    ModuleAPI& api;
    MainComponent* main = nullptr;
    FramingRoot* root = nullptr;
};

// Takes the brightest of the three channels, so a saturated colour counts as much as a grey of the
// same height: (200, 10, 10) gives 200, where an average would give 73.
int Level(const juce::Image& image, int x, int y)
{
    const juce::Colour c = image.getPixelAt(x, y);
    return std::max({c.getRed(), c.getGreen(), c.getBlue()});
}

// Share of the pixels of a rectangle brighter than the level (by default: than the background).
double DrawnShare(const juce::Image& image, int x0, int y0, int x1, int y1, int level = 12)
{
    int drawn = 0, all = 0;
    // Clamping to the image lets callers pass rectangles that reach past its edges. Every second
    // pixel is sampled in both directions, so a 10 by 10 rectangle gives 25 samples; the count is
    // raised in the loop's own step. An empty rectangle leaves it at zero and yields 0.0 instead
    // of a division by zero.
    for (int y = std::max(0, y0); y < std::min(image.getHeight(), y1); y += 2)
        for (int x = std::max(0, x0); x < std::min(image.getWidth(), x1); x += 2, ++all)
            drawn += Level(image, x, y) > level ? 1 : 0;
    return all > 0 ? static_cast<double>(drawn) / all : 0.0;
}

class ModulesScreens : public ::testing::Test
{
protected:
    // The fixed pixel positions in the tests below hold for this view size only, so changing
    // either constant means measuring them again.
    static constexpr int kWidth = 1400;
    static constexpr int kHeight = 700;

    void SetUp() override
    {
        std::string why;
        // GTEST_SKIP returns from SetUp and the test body is not run, but TearDown still is. The
        // processor is then null, and CloseAll has to cope with that.
        if (!gltest::CanOpenGLDisplay(why))
            GTEST_SKIP() << why;
        // The flag is reached through a static function and outlives the fixture, so TearDown sets
        // it back to false for the tests that follow.
        RenderSwitchComponent::StartupPatchQueued() = true;
        CreateProcessor();
    }

    // The processor as a host makes it, with blocks that prepare the patch's modules.
    void CreateProcessor()
    {
        MessageThread::Get().Run([this] {
            // JUCE reads this type in the AudioProcessor constructor, so it is set just before the
            // processor is made and put back right after, on the same thread.
            juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_VST3);
            processor = std::make_unique<Vl2AudioProcessor>("Ambrin", "3.0.0");
            juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
            // One input and two outputs. JUCE processes in place, so the blocks fed later carry
            // two channels, the larger of the two counts.
            processor->setPlayConfigDetails(1, 2, 48000, 128);
            processor->prepareToPlay(48000, 128);
        });
        juce::AudioBuffer<float> buffer(2, 128);
        juce::MidiBuffer midi;
        // Forty blocks of 128 frames are 5120 frames, about 107 ms at 48 kHz. The buffer is
        // cleared each time because processBlock leaves its output in it, which would otherwise
        // come back as the next input.
        for (int i = 0; i < 40; ++i)
        {
            buffer.clear();
            processor->processBlock(buffer, midi);
        }
    }

    void TearDown() override
    {
        CloseAll();
        RenderSwitchComponent::StartupPatchQueued() = false;
    }

    // The order matters: an editor must go before its processor, and the component made by Open
    // goes before the pages its options point to. Resetting an empty pointer does nothing, so this
    // also works after a skipped SetUp or a second time in one test.
    void CloseAll()
    {
        MessageThread::Get().Run([this] {
            hosted.reset();
            editor.reset();
            pages.reset();
            if (processor != nullptr)
                processor->releaseResources();
            processor.reset();
        });
        // The server was borrowed from the editor just destroyed, so the pointer must not outlive
        // it.
        server = nullptr;
    }

    // Needs a live processor, since the marker's path comes from its main API. Both ways of
    // opening an editor call this before the editor is made. The temporary stream closes at the
    // end of its statement, so the text is on disk by then.
    void Accept()
    {
        const std::filesystem::path marker = AgreementMarkerPath(processor->Interface().MainApi());
        std::filesystem::create_directories(marker.parent_path());
        std::ofstream(marker) << "EULA accepted";
    }

    // The block size must be the one last given to prepareToPlay; the test that prepares anew with
    // 512 frames passes 512 here as well.
    void Feed(int block)
    {
        juce::AudioBuffer<float> buffer(2, block);
        juce::MidiBuffer midi;
        for (int i = 0; i < 20; ++i)
        {
            buffer.clear();
            processor->processBlock(buffer, midi);
        }
    }

    // The processor's own editor, as a host opens it.
    void OpenHosted()
    {
        Accept();
        MessageThread::Get().Run([this] {
            hosted.reset(processor->createEditor());
            hosted->setSize(kWidth, kHeight);
            // Zero style flags ask for a plain native window without a title bar or border, so the
            // content fills exactly the size set above.
            hosted->addToDesktop(0);
            hosted->setVisible(true);
        });
        // The static cast relies on the processor creating this editor type. The content and its
        // sprite server are checked by dynamic cast, because the captures work only with the GL
        // server.
        auto* content =
            dynamic_cast<RenderSwitchComponent*>(&static_cast<Vl2AudioProcessorEditor*>(hosted.get())->Content());
        ASSERT_NE(content, nullptr);
        server = dynamic_cast<GLServer*>(content->GetSpriteServer());
        ASSERT_NE(server, nullptr);
    }

    // Opens the editor component directly instead of through the processor, so that RackPages can
    // supply the rack page and the test can read its regions and geometry. The style is written to
    // the skin before the editor exists, so it applies from the first frame.
    void Open(bool flat)
    {
        VireloInterface& vi = processor->Interface();
        ModuleAPI& api = vi.MainApi();
        Accept();
        api.GetSkin()->flatStyle = flat ? 1 : 0;
        MessageThread::Get().Run([&] {
            pages = std::make_unique<RackPages>(api, &vi);
            RenderSwitchComponent::Options options;
            // Only a pointer is handed over, so pages must stay alive as long as the editor does.
            options.pages = pages.get();
            editor = std::make_unique<RenderSwitchComponent>(api, &vi, options);
            // The main component belongs to the editor and so exists only now, yet MakeRackPage
            // needs it. It is filled in during the same message-thread call, before the editor is
            // put on the desktop.
            pages->main = &editor->GetMainComponent();
            pages->SetMainComponent(pages->main);
            editor->setSize(kWidth, kHeight);
            editor->addToDesktop(0);
            editor->setVisible(true);
        });
        server = dynamic_cast<GLServer*>(editor->GetSpriteServer());
        ASSERT_NE(server, nullptr);
    }

    // Asks for one frame at a time and returns the first drawn one that meets the condition; a
    // wait that brings nothing, or an undrawn frame, uses up one of the tries. When they run out,
    // the failure is recorded without ending the test and an empty capture is returned, so callers
    // may go on with a null image.
    GLServer::FrameCapture CaptureWhen(const std::function<bool(const GLServer::FrameCapture&)>& condition,
                                       int count = 200)
    {
        for (int i = 0; i < count; ++i)
        {
            server->RequestCaptures(1, true);
            const std::vector<GLServer::FrameCapture> one = server->WaitForCaptures(20000);
            if (!one.empty() && one[0].drawn && condition(one[0]))
                return one[0];
        }
        ADD_FAILURE() << "no frame met the condition";
        return {};
    }

    // Uses the geometry the framing root copied, so it fits only after Open; with the processor's
    // own editor, pages is null and the geometry has to be passed in.
    void CheckPlacements(const juce::Image& image)
    {
        ASSERT_NE(pages->root, nullptr);
        CheckPlacements(image, pages->root->geometry);
    }

    void CheckPlacements(const juce::Image& image, const ModulesView::Geometry& g)
    {
        EXPECT_EQ(g.mode, 1);
        // The header is a fraction of the view's height while the strip's values are already
        // pixels. With a header of 0.1333 and 700 pixels the header ends at 93, where the strip
        // begins.
        const int header = static_cast<int>(g.header * kHeight);
        const int stripTop = static_cast<int>(g.stripTop), stripBottom = static_cast<int>(g.stripTop + g.rowHeight);
        // Both edges are cut to whole pixels, hence the tolerance of 2 below: a strip from 161.82
        // to 1238.18 becomes 161 and 1238, whose sum of 1399 still passes for a width of 1400.
        const int stripLeft = static_cast<int>(g.stripX), stripRight = static_cast<int>(g.stripX + g.stripWidth);
        // The strip stands centred when it is narrower than the view, else starts at its left.
        if (stripRight - stripLeft < kWidth)
            EXPECT_NEAR(stripLeft + stripRight, kWidth, 2);
        else
            EXPECT_EQ(stripLeft, 0);
        // The insets of a few pixels here and below keep the borders between panels out of the
        // shares.
        EXPECT_GT(DrawnShare(image, 0, 2, kWidth, header - 2), 0.5) << "header";
        EXPECT_GT(DrawnShare(image, stripLeft + 4, stripTop + 4, stripRight - 4, stripBottom - 4), 0.3) << "strip";
        // The foot panels are 0.3 of a row high. For a row of 466.67 pixels that is 140, which
        // takes the foot from about 560 down to the view's lower edge at 700.
        const int foot = stripBottom, footBottom = static_cast<int>(stripBottom + 0.3f * g.rowHeight);
        EXPECT_GT(DrawnShare(image, 4, foot + 4, static_cast<int>(0.31f * kWidth) - 4, footBottom - 4), 0.3)
            << "MIDI Control";
        EXPECT_GT(DrawnShare(image, static_cast<int>(0.33f * kWidth) + 4, foot + 4,
                             static_cast<int>(0.99f * kWidth) - 4, footBottom - 4),
                  0.3)
            << "keyboard";
        // Beside a narrow strip the plain background shows: even and darker than the panels.
        ASSERT_GT(stripLeft, 40);
        // The extremes start the wrong way round so that the first sample sets both. The margins
        // keep the strip's edge and the neighbouring panels out of the samples.
        int low = 255, high = 0;
        for (int y = stripTop + 10; y < stripBottom - 10; y += 3)
            for (int x = 4; x < stripLeft - 10; x += 3)
            {
                low = std::min(low, Level(image, x, y));
                high = std::max(high, Level(image, x, y));
            }
        EXPECT_LT(high - low, 16) << "background";
        // A single pixel inside the strip, 20 to the right and 200 down from its corner, has to be
        // brighter than the brightest background sample.
        EXPECT_LT(high, Level(image, stripLeft + 20, stripTop + 200)) << "background";
    }

    // Loads a patch of the given module entries as the user's file, feeding blocks meanwhile
    // so the loader's waits for the audio thread end.
    void LoadPatchOf(const std::string& entries, const std::vector<std::pair<std::string, std::string>>& files = {})
    {
        // The name P ties three things together: the patch's root node, the file P.patch and the
        // tree P holding the patch's further files.
        const std::string text = "P : Patch\n{\n" + entries + "}";
        InterfacePatches& patches = processor->Interface().Patches();
        ArchiveFileTree archive;
        archive.WriteFile("P.patch", text.data(), static_cast<std::int32_t>(text.size()));
        // The patch's own files live in its tree.
        const std::shared_ptr<FileTree> tree = archive.CreateTree("P");
        for (const auto& [name, bytes] : files)
            tree->WriteFile(name, bytes.data(), static_cast<std::int32_t>(bytes.size()));
        const std::string path = (std::filesystem::path(patches.GetPatchesFolder()) / "P.patch").string();
        // Save reports an error as text, so an empty string means the archive was written.
        ASSERT_EQ(archive.Save(path), "");
        std::string message;
        // The load runs on a second thread while this one plays the audio thread's part; waiting
        // for it here without feeding blocks could hang. The message is shared by reference and is
        // read only after the load has ended.
        auto loaded = std::async(std::launch::async, [&] { return patches.LoadPatch(path, message); });
        juce::AudioBuffer<float> buffer(2, 128);
        juce::MidiBuffer midi;
        // Each wait of one millisecond that times out plays one block, so the loader keeps getting
        // the blocks it waits for, however long it takes.
        while (loaded.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
        {
            buffer.clear();
            processor->processBlock(buffer, midi);
        }
        EXPECT_TRUE(loaded.get()) << message;
        // Twenty more blocks run with the new patch in place. Like the loop above, they assume a
        // processor prepared for 128 frames.
        Feed(128);
    }

    // HasFailure is asked at the moment of the call, so only checks made before Keep count towards
    // it.
    void Keep(const juce::Image& image, const std::string& label) { gltest::KeepPicture(image, label, HasFailure()); }

    // The folder is declared before the environment entry that uses its path, and both before the
    // processor and editors. Members are built in this order and destroyed in reverse, so the
    // folder is there first and goes last. Each test gets a fixture, and so a data folder, of its
    // own.
    ambrin::test::TemporaryFolder dataHome;
    ambrin::test::ScopedEnvironment environment{"XDG_DATA_HOME", dataHome.path().string()};
    std::unique_ptr<Vl2AudioProcessor> processor;
    std::unique_ptr<RackPages> pages;
    // Set by Open, while hosted is set by OpenHosted; a test uses one or the other.
    std::unique_ptr<RenderSwitchComponent> editor;
    std::unique_ptr<juce::AudioProcessorEditor> hosted;
    // Borrowed from whichever editor is open, and not owned.
    GLServer* server = nullptr;
};

TEST_F(ModulesScreens, TheDefaultPatchShowsItsPanelsWhereTheyBelong)
{
    ASSERT_EQ(processor->Interface().currentPatch.path, "AMBRIN MINI");
    for (const bool flat : {false, true})
    {
        Open(flat);
        // The frame number passes over the first ten frames, and a row height above zero shows
        // that the framing root has been through a layout.
        const GLServer::FrameCapture shot = CaptureWhen([&](const auto& c) {
            return c.drawRecords > 0 && c.frame > 10 && pages->root != nullptr && pages->root->geometry.rowHeight > 0;
        });
        CheckPlacements(shot.image);
        Keep(shot.image, flat ? "flat" : "default");
        // Editor and pages go in this order between the styles, while the processor stays, so the
        // second round differs only in the skin's style.
        MessageThread::Get().Run([&] {
            editor.reset();
            pages.reset();
        });
    }
}

TEST_F(ModulesScreens, TheRackShowsThePatchAndWarnsOfUnsuitableSettings)
{
    OpenHosted();
    const GLServer::FrameCapture rack = CaptureWhen([&](const auto& c) { return c.drawRecords > 0 && c.frame > 10; });
    Keep(rack.image, "rack");
    // The default patch in one row, as the modules view lays it out at this size.
    ModulesView::Geometry g;
    // The processor's own editor has no framing root to ask, so the layout is written out. The
    // view is 1.5 rows high: 0.2 for the header, 1 for the strip and 0.3 for the foot. At 700
    // pixels a row is 466.67 and the header 93.33; the strip's width puts its left edge at 161.82.
    g.mode = 1;
    g.header = 0.2f / 1.5f;
    g.rowHeight = kHeight / 1.5f;
    g.stripTop = g.header * kHeight;
    g.stripWidth = 1076.36f;
    g.stripX = (kWidth - g.stripWidth) / 2;
    CheckPlacements(rack.image, g);

    // The processor is prepared anew under the open editor, with twice the sample rate and four
    // times the block size, and then fed blocks of the new size.
    processor->releaseResources();
    processor->prepareToPlay(96000, 512);
    Feed(512);
    // A dimmed header is the sign that the warning is up: fewer than 2% of its sampled pixels may
    // still be brighter than 100. The frame number must also have moved on from the rack's
    // capture.
    const GLServer::FrameCapture warned = CaptureWhen(
        [&](const auto& c) { return c.frame > rack.frame + 10 && DrawnShare(c.image, 0, 2, kWidth, 80, 100) < 0.02; });
    Keep(warned.image, "warning");
    // The 5 : 3 box stands centred with the first line's text; the rack lies dimmed below it.
    const float boxW = kHeight * 5.0f / 3.0f, boxX = (kWidth - boxW) / 2;
    EXPECT_GT(DrawnShare(warned.image, static_cast<int>(boxX + 0.05f * boxW), static_cast<int>(0.1f * kHeight),
                         static_cast<int>(boxX + 0.75f * boxW), static_cast<int>(0.35f * kHeight), 100),
              0.005);
    // The box is 1166.67 wide and starts at 116.67, so this looks at the columns from 0 to 113,
    // where only the dimmed rack lies.
    EXPECT_LT(DrawnShare(warned.image, 0, 0, static_cast<int>(boxX) - 2, kHeight, 100), 0.01);
}

TEST_F(ModulesScreens, EnterOpensThePatchBrowserWhoseClickLoadsAPatch)
{
    OpenHosted();
    auto* content =
        dynamic_cast<RenderSwitchComponent*>(&static_cast<Vl2AudioProcessorEditor*>(hosted.get())->Content());
    const GLServer::FrameCapture rack = CaptureWhen([&](const auto& c) { return c.drawRecords > 0 && c.frame > 10; });
    // The key goes straight to the component, so the test does not depend on the window having the
    // keyboard focus.
    MessageThread::Get().Run([&] { content->keyPressed(juce::KeyPress(juce::KeyPress::returnKey)); });
    const GLServer::FrameCapture browser = CaptureWhen([&](const auto& c) { return c.frame > rack.frame + 20; });
    Keep(browser.image, "patch-browser");
    // The first column's fixed entries stand left, over the dimmed rack; BACK at the foot.
    EXPECT_GT(DrawnShare(browser.image, 100, 190, 370, 370, 200), 0.02);
    // BACK is a filled area, so over half of its pixels must be bright, while the thin text of the
    // entries above needs only 2%.
    EXPECT_GT(DrawnShare(browser.image, 1100, 630, 1360, 690, 100), 0.5);

    // A click on "AMBRIN MINI" loads it again: a new current-patch record, the browser closes
    // and the rack is built anew around the loaded patch.
    const std::int32_t serial = processor->Interface().currentPatch.serial;
    // A point inside the list area sampled above, which spans 100 to 370 across and 190 to 370
    // down.
    const juce::Point<float> row{233.0f, 346.0f};
    // Builds a mouse event with the component as both target and origin and the press position
    // equal to the current one: a single click that was not dragged.
    const auto event = [&](juce::Point<float> at) {
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                content, content, juce::Time::getCurrentTime(), at, juce::Time::getCurrentTime(), 1,
                                false);
    };
    MessageThread::Get().Run([&] {
        content->mouseMove(event(row));
        content->mouseDown(event(row));
        content->mouseUp(event(row));
    });
    // The serial shows that a patch was loaded and the list area without bright text shows that
    // the browser has closed. Both are needed, because the path is the same before and after.
    const GLServer::FrameCapture loaded = CaptureWhen([&](const auto& c) {
        return processor->Interface().currentPatch.serial != serial && c.frame > browser.frame + 10 &&
               DrawnShare(c.image, 100, 190, 370, 370, 200) < 0.005;
    });
    Keep(loaded.image, "loaded");
    EXPECT_EQ(processor->Interface().currentPatch.path, "AMBRIN MINI");
    EXPECT_NE(processor->Interface().currentPatch.serial, serial);
}

TEST_F(ModulesScreens, ACableBetweenTwoSlotsHangsBetweenTheirRegions)
{
    Open(false);
    const GLServer::FrameCapture before =
        CaptureWhen([&](const auto& c) { return c.drawRecords > 0 && c.frame > 10 && pages->root != nullptr; });
    // The MIDI Control module's first output and the MIDI output's first cable slot.
    const auto region = [&](int host, int slot) {
        // The first region that matches wins. If there is none, the failure is recorded and an
        // empty rectangle returned, so the test runs on to its other checks.
        for (const ControlRegion& r : pages->root->regions)
            if (r.host == host && r.slot == slot)
                return r.rectangle;
        ADD_FAILURE() << "no region " << host << " " << slot;
        return SpriteEntry{};
    };
    const SpriteEntry from = region(32, 0);
    ASSERT_EQ(pages->root->regions.empty(), false);
    // The target is found by search instead of by a fixed number: the first region of one of four
    // kinds whose host is neither 32, the cable's source, nor 34.
    int target = -1;
    for (const ControlRegion& r : pages->root->regions)
        if (r.host != 32 && r.host != 34 && (r.kind == 3 || r.kind == 4 || r.kind == 6 || r.kind == 7))
        {
            target = r.host;
            break;
        }
    ASSERT_GT(target, 0);
    // Applies the same kinds to the chosen host, so it ends at the very region the first search
    // stopped at and a slot is always found once a target is.
    int targetSlot = -1;
    for (const ControlRegion& r : pages->root->regions)
        if (r.host == target && (r.kind == 3 || r.kind == 4 || r.kind == 6 || r.kind == 7))
        {
            targetSlot = r.slot;
            break;
        }
    const SpriteEntry to = region(target, targetSlot);
    {
        ModuleAPI& api = processor->Interface().MainApi();
        // The connection is made under the player's lock, so that the patch does not change while
        // a block is being played. The scope ends before the capture, so the lock is not held
        // while waiting for frames.
        std::lock_guard<RecursivePriorityMutex> hold(*api.GetPlayerLock());
        ASSERT_TRUE(api.ConnectSlot(32, 0, target, targetSlot));
    }
    const GLServer::FrameCapture after = CaptureWhen([&](const auto& c) { return c.frame > before.frame + 30; });
    Keep(after.image, "cable");
    // A rope is looked up by the slot it leads into, not by the output it comes from.
    EXPECT_NE(pages->root->modules.Rope(target, targetSlot), nullptr);

    // Pixels changed along the way between the two regions' centres, and hardly elsewhere.
    const int x0 = static_cast<int>(std::min(from.x, to.x) + 20),
              x1 = static_cast<int>(std::max(from.x + from.w, to.x + to.w) - 20);
    const int y0 = static_cast<int>(std::min(from.y, to.y)),
              y1 = static_cast<int>(std::max(from.y + from.h, to.y + to.h));
    // Counts columns instead of pixels, since a thin cable changes few pixels in each. Every
    // fourth column is searched until one pixel differs by more than 20, and only within the
    // height range of the two regions.
    int changed = 0;
    for (int x = x0; x < x1; x += 4)
    {
        bool column = false;
        for (int y = y0; y < y1 && !column; ++y)
            column = std::abs(Level(after.image, x, y) - Level(before.image, x, y)) > 20;
        changed += column ? 1 : 0;
    }
    // Four fifths of the sampled columns must have changed. In whole numbers, a span of 400 pixels
    // gives 100 columns and a limit of 80.
    EXPECT_GT(changed, (x1 - x0) / 4 * 8 / 10) << "columns crossed by the cable";
}

// The graphics page's flat style, saved in the data folder, is drawn with the flat fragment
// program by the editor of the next processor made on that folder.
TEST_F(ModulesScreens, AFlatStyleSavedInTheDataFolderLightsTheNextEditorFlat)
{
    OpenHosted();
    // Shows that the default is not flat, without which the check at the end would prove nothing.
    EXPECT_FALSE(CaptureWhen([](const auto& c) { return c.drawRecords > 0; }).flat);
    // The first processor and its editor are gone before the style is written, so the second can
    // learn of it only from the folder.
    CloseAll();

    const std::string text = std::string("style : Style\n{\n   depth : flat\n   brightness : 0.200000\n}\n") + '\0';
    ByteBuffer bytes;
    bytes.AppendString(text.c_str());
    // The data folder belongs to the fixture, so this tree and the next processor refer to the
    // same place.
    const std::shared_ptr<FileTree> preferences = MakeUserFileTree("Preferences");
    ASSERT_NE(preferences, nullptr);
    ASSERT_TRUE(preferences->WriteFile("style.txt", bytes));

    CreateProcessor();
    OpenHosted();
    EXPECT_TRUE(CaptureWhen([](const auto& c) { return c.drawRecords > 0; }).flat);
}

// Patches of the modules whose panels are otherwise only checked by their recorded commands,
// shot in the real editor; every panel slot is drawn.
// A recording file of a rising and falling phrase: two notes a beat over eight beats at 120 BPM
// and 44.1 kHz (86 frames a beat), each 40 frames long.
std::string PhraseRecording()
{
    std::string out;
    // Writes 32 bits with the lowest byte first: 43 becomes 2b 00 00 00. The unsigned cast keeps
    // the shifts well defined for negative values.
    const auto put = [&out](std::int32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xff));
    };
    // Writes 16 bits with the highest byte first, the opposite order to put: 5500 is 0x157c and
    // becomes 15 7c.
    const auto code = [&out](int c) {
        out.push_back(static_cast<char>(c >> 8));
        out.push_back(static_cast<char>(c & 0xff));
    };
    constexpr int kSteps[] = {0, 2, 4, 5, 7, 9, 11, 12, 14, 12, 11, 9, 7, 5, 4, 2};
    constexpr int kFrames = 40;
    put(1);
    put(static_cast<std::int32_t>(std::size(kSteps)));
    for (std::size_t i = 0; i < std::size(kSteps); ++i)
    {
        // Starts lie 43 frames apart, half a beat, which leaves a gap of 3 frames after each note.
        // The last of the 16 starts at 645 and ends at 685, within the length of 689 that the
        // patches state.
        put(static_cast<std::int32_t>(43 * i));
        put(kFrames);
        // Three runs follow each note's start and length: 40 codes for the pitch, 40 of a constant
        // and 11 for each frame. With two bytes a code, a note takes 8 + 2 * 520 = 1048 bytes.
        for (int f = 0; f < kFrames; ++f)
            code(100 * (55 + kSteps[i]));
        for (int f = 0; f < kFrames; ++f)
            code(100);
        for (int h = 0; h < 11 * kFrames; ++h)
            code(80);
    }
    put(0);
    put(0);
    return out;
}

TEST_F(ModulesScreens, RecordersDrawTheirLoops)
{
    // Shared by both patches. The notes entry below must name the same file that is handed to
    // LoadPatchOf, or the recorder has no phrase to show.
    const std::string recorded = "      length : 689\n      samplerate : 44100\n      bpm : 120.0\n";
    const std::pair<const char*, std::string> patches[] = {
        {"livetrack-notes", "   host 1 : Ambrin\n   {\n   }\n   host 5 : Chain\n   {\n   }\n"
                            "   host 6 : LiveTrack\n   {\n" +
                                recorded + "      notes : \"looper 6.bin\"\n   }\n"},
        {"looper-notes", "   host 1 : Ambrin\n   {\n   }\n   host 5 : Chain\n   {\n   }\n"
                         "   host 6 : Looper\n   {\n" +
                             recorded + "      notes : \"looper 6.bin\"\n   }\n   host 7 : Delay\n   {\n   }\n"},
    };
    OpenHosted();
    std::int32_t lastFrame = CaptureWhen([&](const auto& c) { return c.drawRecords > 0 && c.frame > 10; }).frame;
    for (const auto& [label, entries] : patches)
    {
        SCOPED_TRACE(label);
        LoadPatchOf(entries, {{"looper 6.bin", PhraseRecording()}});
        // Coloured bars stand out of the grey rack: some pixels are far from grey.
        juce::Image seen;
        const GLServer::FrameCapture shot = CaptureWhen([&](const auto& c) {
            seen = c.image;
            // Frames up to 30 after the last picture may still show the rack as it was before the
            // load.
            if (c.frame <= lastFrame + 30)
                return false;
            int coloured = 0;
            for (int y = 0; y < c.image.getHeight(); y += 2)
                for (int x = 0; x < c.image.getWidth(); x += 2)
                {
                    const juce::Colour p = c.image.getPixelAt(x, y);
                    // The distance between the strongest and weakest channel is 0 for any grey,
                    // while (200, 120, 60) gives 140.
                    const int spread = std::max({p.getRed(), p.getGreen(), p.getBlue()}) -
                                       std::min({p.getRed(), p.getGreen(), p.getBlue()});
                    coloured += spread > 40 ? 1 : 0;
                }
            return coloured > 200;
        });
        lastFrame = shot.frame;
        // When no frame met the condition the capture is empty, so the last frame looked at is
        // kept instead.
        Keep(shot.image.isNull() ? seen : shot.image, label);
    }
}

TEST_F(ModulesScreens, PanelsOfFurtherModulesAreDrawnInTheRack)
{
    // Each label names both the failure trace and the kept picture. The patches are loaded one
    // after another into the same open editor.
    const std::pair<const char*, const char*> patches[] = {
        {"tuning-and-inputs", "   host 1 : Ambrin\n   {\n   }\n   host 5 : Chain\n   {\n   }\n"
                              "   host 6 : Retuning\n   {\n   }\n   host 7 : Mute\n   {\n   }\n"
                              "   host 8 : Latency Measure\n   {\n   }\n   host 9 : Record Wav\n   {\n   }\n"
                              "   host 11 : MIDI Output\n   {\n   }\n   host 12 : Chain\n   {\n   }\n"
                              "   host 13 : Microphone\n   {\n   }\n"},
        {"effects", "   host 1 : Ambrin\n   {\n   }\n   host 5 : Chain\n   {\n   }\n"
                    "   host 6 : Delay\n   {\n   }\n   host 7 : Flanger\n   {\n   }\n"
                    "   host 8 : Chorus\n   {\n   }\n   host 9 : Clean Drive\n   {\n   }\n"
                    "   host 10 : Reverb\n   {\n   }\n   host 12 : Chain\n   {\n   }\n"
                    "   host 13 : \"My Cab (1_12345)\"\n   {\n   }\n"},
        {"amps", "   host 1 : Ambrin\n   {\n   }\n   host 3 : Umber AMP\n   {\n   }\n"
                 "   host 5 : Chain\n   {\n   }\n   host 6 : Tube Amp\n   {\n   }\n"
                 "   host 7 : RadovUdur\n   {\n   }\n   host 8 : Harmonics\n   {\n   }\n"
                 "   host 9 : Whammy\n   {\n   }\n   host 10 : Bow MOD\n   {\n   }\n"},
        {"livetrack", "   host 1 : Ambrin\n   {\n   }\n   host 5 : Chain\n   {\n   }\n"
                      "   host 6 : LiveTrack\n   {\n   }\n"},
        {"looper", "   host 1 : Ambrin\n   {\n   }\n   host 5 : Chain\n   {\n   }\n"
                   "   host 6 : Looper\n   {\n   }\n   host 7 : Delay\n   {\n   }\n"},
        {"lua", "   host 1 : Ambrin\n   {\n   }\n   host 5 : Chain\n   {\n   }\n"
                "   host 6 : Lua\n   {\n   }\n   host 11 : MIDI Output\n   {\n   }\n"},
        {"expressor", "   host 1 : Ambrin\n   {\n   }\n   host 5 : Chain\n   {\n   }\n"
                      "   host 6 : Umber Expressor\n   {\n   }\n"},
        {"viduvu", "   host 1 : Ambrin\n   {\n   }\n   host 5 : Chain\n   {\n   }\n   host 6 : Viduvu\n   {\n   }\n"},
        {"guitar", "   host 1 : \"Virelo 2\"\n   {\n   }\n   host 5 : Chain\n   {\n   }\n"},
        {"test-synth", "   host 1 : Ambrin\n   {\n   }\n   host 5 : Chain\n   {\n   }\n"
                       "   host 6 : \"Test Synth\"\n   {\n   }\n"},
    };
    OpenHosted();
    std::int32_t lastFrame = CaptureWhen([&](const auto& c) { return c.drawRecords > 0 && c.frame > 10; }).frame;
    for (const auto& [label, entries] : patches)
    {
        SCOPED_TRACE(label);
        LoadPatchOf(entries);
        // The rack is built anew around the loaded patch; its panels stand out from the background.
        const GLServer::FrameCapture shot = CaptureWhen([&](const auto& c) {
            // A tenth of the samples must be brighter than 40, which the bare background does not
            // reach.
            return c.frame > lastFrame + 30 && DrawnShare(c.image, 0, 0, kWidth, kHeight, 40) > 0.1;
        });
        lastFrame = shot.frame;
        Keep(shot.image, label);
    }
}

TEST_F(ModulesScreens, AScriptModulesCircleAndLineShowInTheRack)
{
    const std::filesystem::path script = std::filesystem::path(GetUserDataFolder("Lua")) / "Shapes.lua";
    std::filesystem::create_directories(script.parent_path());
    // The colour set first applies to both sprites that follow. The stream closes with the
    // statement, so the script is complete before the patch naming it is loaded.
    std::ofstream(script) << "function Initialize() end\n"
                             "function Render(notes, time, x, y)\n"
                             "  SetColor(0.2, 0.8, 0.3, 1)\n"
                             "  DrawSprite(0, 0.2, 0.2, -60, -60)\n"
                             "  DrawSprite(1, 0.1, 0.6, 0.9, 0.9)\n"
                             "  return notes\n"
                             "end\n";
    OpenHosted();
    CaptureWhen([&](const auto& c) { return c.drawRecords > 0 && c.frame > 10; });
    LoadPatchOf("   host 1 : Ambrin\n   {\n   }\n   host 5 : Chain\n   {\n   }\n   host 6 : \"" + script.string() +
                "\"\n   {\n   }\n");
    // The script's green shows in the rack: its circle and its line.
    const auto green = [](const juce::Image& image) {
        int n = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const juce::Colour c = image.getPixelAt(x, y);
                // Green has to be strong and lead both other channels by more than 60, so greys
                // and whites do not count: (51, 204, 77) passes and (204, 204, 204) does not.
                if (c.getGreen() > 120 && c.getGreen() > c.getRed() + 60 && c.getGreen() > c.getBlue() + 60)
                    ++n;
            }
        return n;
    };
    // The script draws from the audio thread's frames: blocks keep coming, as from a host.
    std::atomic<bool> playing{true};
    // A block of 128 frames lasts 2.67 ms at 48 kHz, so the sleep keeps about a host's pace. Until
    // the join below nothing may return from the test, since destroying a running std::thread ends
    // the program; hence no ASSERT in between.
    std::thread audio([&] {
        juce::AudioBuffer<float> buffer(2, 128);
        juce::MidiBuffer midi;
        while (playing)
        {
            buffer.clear();
            processor->processBlock(buffer, midi);
            std::this_thread::sleep_for(std::chrono::microseconds(2900));
        }
    });
    // The circle's plate is a grey of 0.8 (204): the pixels of that grey and their bounds.
    struct Plate
    {
        int count = 0;
        juce::Rectangle<int> bounds;
    };
    const auto plate = [](const juce::Image& image) {
        Plate p;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const juce::Colour c = image.getPixelAt(x, y);
                const int r = c.getRed(), g = c.getGreen(), b = c.getBlue();
                // Allows 4 either way in each channel, so greys from 200 to 208 count.
                if (std::abs(r - 204) <= 4 && std::abs(g - 204) <= 4 && std::abs(b - 204) <= 4)
                {
                    ++p.count;
                    p.bounds = p.count == 1 ? juce::Rectangle<int>(x, y, 1, 1)
                                            : p.bounds.getUnion(juce::Rectangle<int>(x, y, 1, 1));
                }
            }
        return p;
    };
    GLServer::FrameCapture shot;
    // The first capture is empty and counts no pixels, so the loop always runs at least once. Any
    // drawn frame is taken, and the loop stops when both shapes are seen or after 150 frames.
    for (int i = 0; i < 150 && (green(shot.image) <= 100 || plate(shot.image).count < 1000); ++i)
        shot = CaptureWhen([](const auto&) { return true; });
    playing = false;
    audio.join();
    Keep(shot.image, "lua");
    EXPECT_GT(green(shot.image), 100);
    // A square plate of the script's 60 pixels, filled but for the circle drawn over it.
    const Plate p = plate(shot.image);
    // The capture may have more pixels than the view has units. At a scale of 1 the side is 60 and
    // over 1800 plate pixels are needed; at 2 it is 120 and the limit 7200.
    const float scale = static_cast<float>(shot.image.getWidth()) / static_cast<float>(kWidth);
    const int side = juce::roundToInt(60.0f * scale);
    EXPECT_GT(p.count, side * side / 2) << "side " << side;
    EXPECT_NEAR(p.bounds.getWidth(), side, 3) << p.bounds.toString();
    EXPECT_NEAR(p.bounds.getHeight(), side, 3) << p.bounds.toString();
    // The circle is added over the plate: its top is the plate's grey lifted towards green.
    const juce::Colour top = shot.image.getPixelAt(p.bounds.getCentreX(), p.bounds.getY() + 1);
    // One pixel below the plate's upper edge, at its middle, the circle must lift green well above
    // the plate's 204.
    EXPECT_GT(top.getGreen(), 240) << top.toDisplayString(true);
    EXPECT_GT(top.getGreen(), top.getRed() + 20) << top.toDisplayString(true);
}

} // namespace

} // namespace ambrin
