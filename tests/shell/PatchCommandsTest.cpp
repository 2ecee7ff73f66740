/*
 * Runs the patch load, patch save and folder commands through the interface's queue and checks
 * their chooser requests, files and messages. A command is queued, ticks run until its chooser
 * shows, the scripted answer is given, and ticks run on until the interface is idle; only then is
 * the message taken, where empty text means success or a cancel. The fixture works in a fresh user
 * data folder, so an empty patches folder proves that nothing was saved. The last test checks the
 * file name cleaning on its own.
 */
#include "engine/processors/Processor2.h"
#include "formats/ByteBuffer.h"
#include "formats/FileTree.h"
#include "formats/PatchText.h"
#include "platform/UserDataFolder.h"
#include "shell/InterfaceCommands.h"
#include "tests/shell/InterfaceTestSupport.h"
#include "tests/shell/ScriptedChoosers.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace ambrin {

using namespace shelltest;

namespace {

using Flags = juce::FileBrowserComponent::FileChooserFlags;

// The interface with its own patch work and scripted choosers.
class PatchCommandsTest : public InterfaceTest
{
protected:
    void SetUp() override
    {
        vi = Make();
        // The test keeps its own share of the choosers, so it can answer them and still ask about
        // them after vi is gone.
        vi->fileChoosers = choosers;
        vi->LoadDefaultModules();
        patches = vi->Patches().GetPatchesFolder();
    }

    std::string NameAt(int slot) const
    {
        // Get hands out a shared pointer, so the processor lives while its name is read; an empty
        // slot reads as an empty name.
        const std::shared_ptr<Processor2> p = vi->Player()->processorTable[slot].Get();
        return p != nullptr ? p->GetName().toStdString() : std::string();
    }

    // Queues the command and ticks until its chooser is shown.
    bool ShowChooser(std::unique_ptr<InterfaceCommand> command)
    {
        // shown keeps earlier choosers too, so only growth beyond this count proves that the new
        // command opened one.
        const std::size_t before = choosers->shown.size();
        vi->Queue(std::move(command));
        return TickUntil(*vi, [&] { return choosers->shown.size() > before; });
    }

    // Answers the chooser and returns the message the command left once all is done.
    std::string Answer(const std::string& path)
    {
        // An empty path cancels the chooser.
        EXPECT_TRUE(choosers->Answer(path));
        EXPECT_TRUE(TickUntil(*vi, [&] { return vi->IsIdle(); }));
        return vi->MainApi().TakeMessage();
    }

    // For commands that show no chooser, such as a load whose path or name is already given; one
    // that waited for an answer would never become idle.
    std::string Run(std::unique_ptr<InterfaceCommand> command)
    {
        vi->Queue(std::move(command));
        EXPECT_TRUE(TickUntil(*vi, [&] { return vi->IsIdle(); }));
        return vi->MainApi().TakeMessage();
    }

    // Reads one entry of a saved archive. A container that does not open and an entry that cannot
    // be read both give an empty string; ReadFile itself answers empty text on success.
    static std::string PatchText(const std::string& archivePath, const std::string& name)
    {
        std::string error;
        const std::shared_ptr<FileTree> tree = OpenPatchContainer(archivePath, error);
        ByteBuffer text;
        if (tree == nullptr || !tree->ReadFile(name, text).empty())
            return {};
        return std::string(text.data(), static_cast<std::size_t>(text.length()));
    }

    std::shared_ptr<ScriptedChoosers> choosers = std::make_shared<ScriptedChoosers>();
    std::unique_ptr<VireloInterface> vi;
    std::string patches;
};

} // namespace

TEST_F(PatchCommandsTest, EachChooserAsksForWhatItsCommandNeedsAndACancelChangesNothing)
{
    struct Case
    {
        // A function, since a command is held by a move-only pointer that Queue takes over: each
        // case builds its command when its turn comes.
        std::function<std::unique_ptr<InterfaceCommand>()> make;
        const char* title;
        std::string start;
        const char* pattern;
        int flags;
    } cases[] = {
        {[] { return std::make_unique<VireloInterface::LoadPatchCommand>(""); }, "Select the patch file to load...",
         patches, "*.patch", Flags::openMode | Flags::canSelectFiles | Flags::useTreeView},
        {[] { return std::make_unique<VireloInterface::SavePatchCommand>(); },
         "Please select the patch file to save...", patches, "*.patch", Flags::saveMode | Flags::useTreeView},
        {[] { return std::make_unique<VireloInterface::SelectFolderCommand>("reverbs"); }, "Select a folder",
         HomeFolder().string(), "*", Flags::canSelectDirectories | Flags::useTreeView},
    };
    const std::int32_t serial = vi->currentPatch.serial;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.title);
        ASSERT_TRUE(ShowChooser(c.make()));
        const FileChooserLauncher::Request& r = choosers->shown.back().request;
        EXPECT_EQ(r.title, c.title);
        EXPECT_EQ(r.start.getFullPathName().toStdString(), c.start);
        EXPECT_EQ(r.pattern, c.pattern);
        EXPECT_EQ(r.flags, c.flags);
        // The command stays in progress while its chooser is open.
        vi->timerCallback();
        EXPECT_FALSE(vi->IsIdle());
        EXPECT_EQ(Answer(""), "");
    }
    EXPECT_EQ(vi->currentPatch.serial, serial);
    EXPECT_EQ(vi->currentPatch.path, "");
    EXPECT_EQ(vi->MainApi().LookupText("reverbs"), "");
    EXPECT_TRUE(std::filesystem::is_empty(patches));
}

TEST_F(PatchCommandsTest, AFailedLoadReportsTheLoadersTextAndKeepsTheFixedModules)
{
    EXPECT_EQ(Run(std::make_unique<VireloInterface::LoadPatchCommand>("AMBRIN MINI")), "");
    EXPECT_EQ(NameAt(1), "Ambrin");

    const std::string broken = patches + "/broken.patch";
    ambrin::test::writeFile(broken, "not a patch archive");
    ASSERT_TRUE(ShowChooser(std::make_unique<VireloInterface::LoadPatchCommand>("")));
    const std::string message = Answer(broken);
    EXPECT_EQ(NameAt(32), "MIDI Control");
    EXPECT_EQ(NameAt(34), "Patch Settings");
    std::string loaderText;
    // Loading the same file directly yields the text to compare with. It comes after the slot
    // checks because it runs the loader again.
    EXPECT_FALSE(vi->Patches().LoadPatch(broken, loaderText));
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(message, loaderText);
}

TEST_F(PatchCommandsTest, SavesOneArchiveUnderTheCleanedNameAndMakesItTheCurrentPatch)
{
    EXPECT_EQ(Run(std::make_unique<VireloInterface::LoadPatchCommand>("AMBRIN MINI")), "");
    ASSERT_TRUE(ShowChooser(std::make_unique<VireloInterface::SavePatchCommand>()));
    // Brackets and the hyphen are dropped and the extension is added, so My Patch (2-b) becomes My
    // Patch 2b.patch. The entry inside the archive has the same name, and its first line has it
    // without the extension.
    EXPECT_EQ(Answer(patches + "/My Patch (2-b)"), "");
    const std::string saved = patches + "/My Patch 2b.patch";
    EXPECT_EQ(vi->currentPatch.path, saved);
    const std::string text = PatchText(saved, "My Patch 2b.patch");
    const std::string start = "My Patch 2b : Patch\n{\n";
    EXPECT_EQ(text.substr(0, start.size()), start);
    EXPECT_NE(text.find("host 34 : Patch Settings"), std::string::npos) << text;
    EXPECT_NE(text.find("host 32 : MIDI Control"), std::string::npos) << text;
    EXPECT_EQ(text.back(), '}');

    // Another extension is replaced; the next chooser opens where the current patch lies.
    std::filesystem::create_directories(patches + "/mine");
    ASSERT_TRUE(ShowChooser(std::make_unique<VireloInterface::SavePatchCommand>()));
    EXPECT_EQ(Answer(patches + "/mine/x.txt"), "");
    EXPECT_EQ(vi->currentPatch.path, patches + "/mine/x.patch");
    EXPECT_EQ(PatchText(patches + "/mine/x.patch", "x.patch").substr(0, 11), "x : Patch\n{");
    ASSERT_TRUE(ShowChooser(std::make_unique<VireloInterface::SavePatchCommand>()));
    EXPECT_EQ(choosers->shown.back().request.start.getFullPathName().toStdString(), patches + "/mine");
    EXPECT_EQ(Answer(""), "");

    // The saved patch loads again.
    EXPECT_EQ(Run(std::make_unique<VireloInterface::LoadPatchCommand>(saved)), "");
    EXPECT_EQ(NameAt(1), "Ambrin");
}

TEST_F(PatchCommandsTest, ASaveThatCannotBeWrittenSaysWhyAndKeepsTheCurrentPatch)
{
    EXPECT_EQ(Run(std::make_unique<VireloInterface::LoadPatchCommand>("AMBRIN MINI")), "");
    struct Case
    {
        std::string chosen;
        std::string message; // empty: any error text of the archive's save
    } cases[] = {
        {patches + "/(-).patch", "Cannot save the patch: its name needs letters or digits"},
        {patches + "/\xc3\xbc", "Cannot save the patch: its name needs letters or digits"},
        {patches + "/. .patch", "Cannot save the patch: its name needs letters or digits"},
        {patches + "/no such folder/x.patch", ""},
    };
    // The first three names keep no letter or digit before the extension: the brackets, the hyphen
    // and the two bytes of the umlaut are dropped, and a full stop and a blank are not enough. The
    // last fails because its folder does not exist.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.chosen);
        ASSERT_TRUE(ShowChooser(std::make_unique<VireloInterface::SavePatchCommand>()));
        const std::string message = Answer(c.chosen);
        if (c.message.empty())
            EXPECT_FALSE(message.empty());
        else
            EXPECT_EQ(message, c.message);
        EXPECT_EQ(vi->currentPatch.path, "AMBRIN MINI");
    }
    // A failed save must not leave a partial file behind either.
    EXPECT_TRUE(std::filesystem::is_empty(patches));
}

TEST_F(PatchCommandsTest, ClosingTheInterfaceClosesAnOpenChooser)
{
    ASSERT_TRUE(ShowChooser(std::make_unique<VireloInterface::SavePatchCommand>()));
    EXPECT_TRUE(choosers->LastIsOpen());
    // Destroys the interface while the save command still waits. The chooser must close with it
    // and refuse a late answer, which would otherwise reach a command that is gone.
    vi.reset();
    EXPECT_FALSE(choosers->LastIsOpen());
    EXPECT_FALSE(choosers->Answer("/tmp/late.patch"));
}

TEST(PatchFileNames, KeepOnlyFullStopsLettersDigitsUnderscoresAndBlanks)
{
    EXPECT_EQ(CleanPatchFileName("My Patch (2-b).patch"), "My Patch 2b.patch");
    // A tab does not count as a blank, and the accented letter goes as its two UTF-8 bytes. No
    // extension is added here, so an empty name stays empty.
    EXPECT_EQ(CleanPatchFileName("a_b.C 9/\\:*?\"<>|\t\xc3\xa9"), "a_b.C 9");
    EXPECT_EQ(CleanPatchFileName(""), "");
}

} // namespace ambrin
