/*
 * Checks what building an interface leaves behind: the folder layout, log lines, product values,
 * preferences read, the linked engine and audio system, and the one queued download. Most tests
 * put files into a temporary user data folder if they need any, call Make, and then inspect the
 * interface and the folder. The constructor only queues its download; work starts with the first
 * tick, which is why some tests tick and others look at the queue untouched. The first tests cover
 * the small functions that turn a product name, wrapper type or day into a code or address.
 */
#include "engine/api/ProductInfo.h"
#include "engine/modules/ModuleFactory.h"
#include "midi/MidiOutputRoute.h"
#include "shell/InterfaceCommands.h"
#include "shell/ServerInformation.h"
#include "shell/Vl2AudioProcessor.h"
#include "tests/shell/InterfaceTestSupport.h"

#include <ctime>

namespace ambrin {

using namespace shelltest;
using ambrin::test::readFile;
using ambrin::test::writeFile;
using P = juce::AudioProcessor;

// The match is on the beginning of the name and is case-sensitive: "Ambrin 2" gives 30, while "My
// Ambrin" and "ambrin" give 0.
TEST(EditionCode, ComesFromTheStartOfTheProductName)
{
    const std::pair<const char*, int> cases[] = {
        {"Ambrin", 30}, {"Ambrin 2", 30}, {"Virelo", 10}, {"Virelo Desk", 10}, {"Virelo HEX", 10},
        {"ambrin", 0},  {"", 0},          {"Ambri", 0},   {"My Ambrin", 0},    {"VIRELO", 0},
    };
    for (const auto& [name, code] : cases)
        EXPECT_EQ(EditionCodeFromProductName(name), code) << '"' << name << '"';
}

// Four wrapper types have a code of their own, and the others listed here share 0 with the
// undefined type.
TEST(HostFormat, ComesFromTheWrapperType)
{
    const std::pair<P::WrapperType, int> cases[] = {
        {P::wrapperType_Standalone, 1},  {P::wrapperType_VST3, 2}, {P::wrapperType_AudioUnit, 3},
        {P::wrapperType_AudioUnitv3, 4}, {P::wrapperType_AAX, 0},  {P::wrapperType_Undefined, 0},
        {P::wrapperType_VST, 0},         {P::wrapperType_LV2, 0},  {P::wrapperType_Unity, 0},
    };
    for (const auto& [wrapper, code] : cases)
        EXPECT_EQ(HostFormatCode(wrapper), code) << P::getWrapperTypeDescription(wrapper);
}

TEST(ServerInformation, TheAddressCarriesTheDayOfTheMonth)
{
    EXPECT_EQ(DefaultServiceAddressBase(), "https://" AMBRIN_SERVICE_HOST "/services/serverinfo.txt?r=");
    EXPECT_EQ(ServerInformationAddress(5), ServiceAddressBase() + "5");
    // Takes the last five characters, so a day with two digits must follow "?r=" unpadded and with
    // nothing after it.
    EXPECT_EQ(ServerInformationAddress(31).substr(ServerInformationAddress(31).size() - 5), "?r=31");
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(ServiceAddressBase().rfind("http://127.0.0.1:", 0), 0u) << "tests never ask the real service";
    // 2024-03-05 12:00 UTC; the tests run with TZ=UTC.
    EXPECT_EQ(LocalDayOfMonth(1709640000), 5);
}

TEST_F(InterfaceTest, FirstStartInAnEmptyFolderLaysItOutAndLogsInOrder)
{
    auto vi = Make();
    const std::string folder = Data().string();

    EXPECT_EQ(readFile(Data("readme.txt")),
              "This folder contains user data for Quenby software. If you delete this folder, you will loose "
              "your Patches and settings.");
    for (const char* made : {"Lua", "Patches/Ambrin", "Skins/BYOD", "Skins/Surge", "Preferences"})
        EXPECT_TRUE(std::filesystem::is_directory(Data(made))) << made;

    const std::string logPath = Data("Ambrin Log VST3.txt").string();
    EXPECT_EQ(vi->LogFile().getFullPathName().toStdString(), logPath);
    const std::string text = readFile(logPath);
    const std::string head = std::string("\r\n").append(58, '*').append("\r\nAmbrin 3.0.0 -  64-bit\r\nLog started: ");
    EXPECT_EQ(text.compare(0, head.size(), head), 0) << text;

    // The file has nine lines and the console four of them: the lines about the platform, the
    // formats and the engine being ready go to the file alone.
    EXPECT_EQ(LogFileLines(),
              (TextLines{"Log file: " + logPath, "Ambrin 3.0.0", "Initializing platform", "Platform initialized",
                         "Initializing audio formats", "Initializing plugin formats", "Tidewell Engine is ready",
                         "User Directory: " + folder, "Setup Tidewell Engine"}));
    EXPECT_EQ(ConsoleLines(*vi), (TextLines{"Log file: " + logPath, "Ambrin 3.0.0", "User Directory: " + folder,
                                            "Setup Tidewell Engine"}));
}

TEST_F(InterfaceTest, ProductRecordProcessValuesAndFixedStartValues)
{
    auto vi = Make("Ambrin", P::wrapperType_Standalone, 3);
    const ProductInfo* product = vi->MainApi().GetProductInfo();
    EXPECT_EQ(product->productName, "Ambrin");
    EXPECT_EQ(product->version, "3.0.0");
    EXPECT_EQ(product->hostFormat, 1);
    EXPECT_EQ(product->editionCode, 30);
    EXPECT_EQ(vi->InstanceNumber(), 3);
    EXPECT_EQ(ProcessEditionCode(), 30);
    EXPECT_EQ(ProcessProductName(), "Ambrin");
    EXPECT_EQ(VireloInterface::Current(), vi.get());
    EXPECT_TRUE(std::filesystem::exists(Data("Ambrin Log Standalone.txt")));

    // Passed by address and filled in by the call, so it starts at a value that differs from the
    // expected one.
    float scale = 0.0f;
    const DisplaySize size = vi->MainApi().GetDisplayGeometry(&scale);
    EXPECT_EQ(size.width, 1000);
    EXPECT_EQ(size.height, 700);
    EXPECT_EQ(scale, 80.0f);
    EXPECT_TRUE(vi->currentPatch.path.empty());
    // The serial is only known to be positive, as it keeps rising across the interfaces built in
    // one process; the end of this test compares two of them.
    EXPECT_GT(vi->currentPatch.serial, 0);
    EXPECT_EQ(vi->currentPatch.rows, 2);
    EXPECT_FALSE(vi->MainApi().IsLoggingEnabled());
    EXPECT_EQ(vi->MainApi().acceptedExtensions, std::vector<std::string>{"sfz"});

    // Engine, player with its output stage, audio system: built and linked.
    ASSERT_NE(vi->engine, nullptr);
    EXPECT_EQ(vi->observedEngine, vi->engine);
    EXPECT_EQ(vi->engine->platform->GetName(), "Linux");
    EXPECT_TRUE(vi->engine->platform->Observers().count(vi.get()));
    EXPECT_TRUE(vi->engine->platform->Observers().count(vi->engine));
    ASSERT_NE(vi->Player(), nullptr);
    // The observers are kept in order, and index 1 puts the interface behind the player.
    EXPECT_EQ(vi->engine->observers.indexOf(vi.get()), 1) << "after the player";
    EXPECT_NE(vi->engine->audioFormats->findFormatForFileExtension(".caf"), nullptr);
    EXPECT_NE(vi->engine->audioFormats->findFormatForFileExtension(".flac"), nullptr);
    EXPECT_NE(vi->engine->audioFormats->findFormatForFileExtension(".mp3"), nullptr);
    EXPECT_EQ(vi->engine->pluginFormats->getNumFormats(), 2);
    ASSERT_NE(vi->AudioSystem(), nullptr);
    // The engine's audio input is the audio system itself, so the two objects must be the same
    // one.
    EXPECT_EQ(vi->engine->audioInput, vi->AudioSystem());
    EXPECT_EQ(vi->AudioSystem()->productName, "Ambrin");
    ASSERT_NE(vi->AudioSystem()->midiRoute, nullptr);
    EXPECT_TRUE(vi->AudioSystem()->midiRoute->DeviceList().isTimerRunning());
    // The MIDI device list is refreshed by a timer, here every 5000 ms.
    EXPECT_EQ(vi->AudioSystem()->midiRoute->DeviceList().getTimerInterval(), 5000);
    EXPECT_NE(vi->engine->clock, nullptr);
    EXPECT_NE(InstalledModuleConstructors(), nullptr) << "the module factory can build modules";

    // A second instance takes over the process-wide values.
    auto desk = Make("Virelo Desk", P::wrapperType_VST3, 4);
    EXPECT_EQ(ProcessEditionCode(), 10);
    EXPECT_EQ(ProcessProductName(), "Virelo Desk");
    EXPECT_EQ(VireloInterface::Current(), desk.get());
    EXPECT_GT(desk->currentPatch.serial, vi->currentPatch.serial);
}

// The constructor leaves the download in its queue and starts nothing, so the counts are read
// before the first tick.
TEST_F(InterfaceTest, OneServerInformationDownloadIsQueuedAndNothingRunsYet)
{
    auto vi = Make();
    EXPECT_EQ(vi->Commands().Downloads().GetNumQueued(), 1);
    EXPECT_EQ(vi->Commands().Commands().GetNumQueued(), 0);
    // The first tick starts it; the tests' service address has nothing listening.
    ASSERT_TRUE(TickUntil(*vi, [&] { return !vi->Commands().HasDownloadWork(); }));
    EXPECT_NE(readFile(Data("Ambrin Log VST3.txt")).find("No internet for downloading: serverinfo.txt"),
              std::string::npos);
    // A failed download is logged and must leave no empty or partial file behind.
    EXPECT_FALSE(std::filesystem::exists(Data("Preferences/serverinfo.txt")));
}

TEST_F(InterfaceTest, ALaterStartKeepsTheReadmeAndReadsThePreferences)
{
    // The files have to be in place before Make, because the preferences and the script folder are
    // read while the interface is built.
    std::filesystem::create_directories(Data("Preferences"));
    std::filesystem::create_directories(Data("Lua/sub"));
    writeFile(Data("readme.txt"), "mine");
    // The gain is stored on a scale where 20 stands for 1.0, so 10 is read back as 0.5. The gate
    // is stored as it is.
    writeFile(Data("Preferences/virelo 3.txt"), "virelo 3 : Virelo 3\n{\n input gain : 10\n gate : 0.2\n}\n");
    writeFile(Data("Preferences/directories.txt"), "directories : Directories\n{\n cabinets : \"/ir\"\n}\n");
    writeFile(Data("Preferences/style.txt"), "style : Style\n{\n depth : flat\n}\n");
    writeFile(Data("Preferences/network.txt"), "network : Server\n{\n name : x\n}\n");
    // Import scripts name the file extension they accept. Tools.lua does not have that form, and
    // the script in the subfolder must not be found.
    for (const char* script : {"Lua/Import.EXS.lua", "Lua/Import.sfz.lua", "Lua/Tools.lua", "Lua/sub/Import.wav.lua"})
        writeFile(Data(script), "");

    auto vi = Make();
    EXPECT_EQ(readFile(Data("readme.txt")), "mine");
    const HostSettings* skin = vi->MainApi().GetSkin();
    EXPECT_EQ(skin->inputGain, 0.5f);
    EXPECT_EQ(skin->gate, 0.2f);
    EXPECT_EQ(skin->flatStyle, 1);
    EXPECT_EQ(skin->styleLevels[0], 0.4f);
    EXPECT_EQ(vi->MainApi().LookupText("cabinets"), "/ir");
    EXPECT_TRUE(vi->RemoteDisplay());
    // The first "sfz" is there without any script. The scripts then add "exs", in lower case
    // although the file says EXS, and a second "sfz", since duplicates are not removed.
    EXPECT_EQ(vi->MainApi().acceptedExtensions, (std::vector<std::string>{"sfz", "exs", "sfz"}));
}

TEST_F(InterfaceTest, AReadmeThatCannotBeReadIsReportedInTheConsole)
{
    // A folder with the readme's name makes reading it as a file fail, without depending on file
    // permissions.
    std::filesystem::create_directories(Data("readme.txt"));
    auto vi = Make();
    const TextLines lines = ConsoleLines(*vi);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Error: cannot access shared data folder!");
    EXPECT_TRUE(std::filesystem::is_directory(Data("readme.txt")));
    EXPECT_EQ(LogFileLines().at(0).rfind("Log file: ", 0), 0u) << "start-up goes on";
}

TEST_F(InterfaceTest, NotificationsAreLoggedWithTheirLevelsPrefix)
{
    auto vi = Make();
    // Drops the start-up lines, so that the console holds just the notifications afterwards.
    TakeConsole(*vi);
    struct Case
    {
        int level;
        const char* line;
    };
    // Levels 1 to 4 have a prefix. Level 0 and the values outside the range, 5 and -1, leave the
    // text as it is.
    const Case cases[] = {{0, "x"},          {1, "Warning: x"}, {2, "Error: x"}, {3, "Notification: x"},
                          {4, "Comment: x"}, {5, "x"},          {-1, "x"}};
    TextLines expected;
    for (const Case& c : cases)
    {
        vi->Notify(c.level, "x");
        expected.push_back(c.line);
    }
    EXPECT_EQ(ConsoleLines(*vi), expected);
    const TextLines file = LogFileLines();
    // Keeps the iterator arithmetic below inside the vector. The file still holds the start-up
    // lines, so only its end is compared.
    ASSERT_GE(file.size(), expected.size());
    EXPECT_EQ(TextLines(file.end() - static_cast<long>(expected.size()), file.end()), expected);
}

TEST_F(InterfaceTest, TheConstructorStartsNoThreadAndNoneOutlivesTheInterface)
{
    // The framework's own timer thread comes with the first timer of the process.
    Make().reset();
    // Counted after one interface has come and gone, so that the framework's lasting thread is
    // part of the baseline.
    const int before = ThreadCount();
    ASSERT_GT(before, 0);
    for (int round = 0; round < 3; ++round)
    {
        auto vi = Make();
        // Equal counts right after construction show that the queued download has not been given a
        // thread yet.
        EXPECT_EQ(ThreadCount(), before) << "constructor, round " << round;
        // Run what it queued (its download thread comes and goes).
        ASSERT_TRUE(TickUntil(*vi, [&] { return !vi->Commands().HasDownloadWork(); }));
        // This command works on a thread. The tick starts it and the interface is destroyed
        // straight after, so the final count also covers a command that may still be running at
        // that moment.
        vi->Queue(std::make_unique<VireloInterface::LoadResourceCommand>(7, "x.wav"));
        vi->timerCallback();
    }
    EXPECT_EQ(ThreadCount(), before);
}

TEST_F(InterfaceTest, ThePluginProcessorBuildsItsInterface)
{
    // The wrapper type comes from the framework (undefined outside a plug-in wrapper).
    Vl2AudioProcessor processor("Ambrin", kVersion);
    // The code 30 follows from the product name handed to the processor, which shows that the name
    // reaches the interface.
    EXPECT_EQ(processor.Interface().EditionCode(), 30);
    EXPECT_TRUE(std::filesystem::exists(Data("Ambrin Log Undefined.txt")));
}

} // namespace ambrin
