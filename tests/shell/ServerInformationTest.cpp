/*
 * Follows serverinfo.txt from its text to its effects: start-up items in the product information
 * and factory patches fetched into the data folder. The tests write the file themselves or let the
 * test server supply it, call timerCallback by hand, and use Drain before they look at requests
 * and downloaded files. The server's request counts show which downloads were made and which were
 * skipped.
 */
#include "shell/ServerInformation.h"
#include "engine/api/ProductInfo.h"
#include "tests/shell/DownloadTestSupport.h"
#include "tests/support/StoredZip.h"

#include <filesystem>
#include <string>
#include <vector>

namespace ambrin {

namespace fs = std::filesystem;
using ambrin::test::readFile;
using ambrin::test::writeFile;
using shelltest::DownloadTest;
using shelltest::TextLines;

namespace {

using Items = std::vector<std::string>;

class ServerInformationTest : public DownloadTest
{
protected:
    // Reads the shared product information, so it also sees what a separate ServerInformation
    // object over the same MainApi has applied.
    Items StartUpItems() { return vi->MainApi().GetProductInfo()->startUpItems.Get(); }

    // The server information as the service would send it, its factory patches on the server.
    std::string Info(const std::string& sections) const { return "serverinfo : Info\n{\n" + sections + "}\n"; }
    std::string Patch(const std::string& name) const
    {
        std::string quoted(1, '"');
        quoted += server.Address("/f/" + name);
        return quoted + '"';
    }
};

TEST_F(ServerInformationTest, TheRunningProductsSectionsApplyInFileOrderBehindTheirVersionGates)
{
    server.Serve("/f/gate.patch", "gate : Patch\n{\n}");
    server.Serve("/f/open.patch", "open : Patch\n{\n}");
    writeFile(Data("Preferences/serverinfo.txt"),
              Info("a : Ambrin {\nversion : \"3.\"\nstartup : { n : \"Gate three\" }\npatches : { p : " +
                   Patch("gate.patch") +
                   " }\n}\n"
                   "b : Ambrin {\nversion : \"3.0.0.1\"\nstartup : { n : \"Longer than the version\" }\npatches : { "
                   "p : " +
                   Patch("long.patch") +
                   " }\n}\n"
                   "c : Ambrin {\nversion : \"3.1\"\nstartup : { n : \"Other minor\" }\n}\n"
                   "d : Ambrin {\nstartup : { n : \"No gate\"\nm : Plain }\nother : { n : \"ignored\" }\n"
                   "patches : { p : " +
                   Patch("open.patch") +
                   " }\n}\n"
                   "e : Virelo {\nstartup : { n : \"Another product\" }\n}\n"));
    vi->ServerInfo().timerCallback();
    // The items are in place as soon as the callback returns; the requests and files are checked
    // only after Drain.
    EXPECT_EQ(StartUpItems(), (Items{"Gate three", "No gate", "Plain"}));
    EXPECT_EQ(vi->ServerInfo().StartUpItems(), StartUpItems());
    const TextLines lines = Drain();
    EXPECT_EQ(lines.front(), "Reading serverinfo.txt");
    // long.patch is not among the requests: a section kept out by its gate adds neither items nor
    // downloads.
    EXPECT_EQ(server.Requests(), (std::vector<std::string>{"/f/gate.patch", "/f/open.patch"}));
    EXPECT_EQ(Listing("Patches/Ambrin/Factory"), (std::vector<std::string>{"gate.patch", "open.patch"}));
}

TEST_F(ServerInformationTest, NothingIsAppliedWithoutAFileOrFromOneThatDoesNotParseOrIsTooLarge)
{
    vi->ServerInfo().timerCallback();
    EXPECT_EQ(Drain(), TextLines{}) << "no file, no log";

    const std::string section = "a : Ambrin {\nstartup : { n : \"News\" }\n}\n";
    // In turn: a block without the serverinfo header, a well-formed text that kMaxFileBytes spaces
    // push past the limit, and a block that ends before its closing brace.
    for (const std::string& text :
         {std::string("{ a : Ambrin { startup : { n : \"News\" } } }"),
          Info(section + std::string(ServerInformation::kMaxFileBytes, ' ')), std::string("serverinfo : Info\n{\n")})
    {
        writeFile(Data("Preferences/serverinfo.txt"), text);
        ServerInformation(&vi->MainApi()).timerCallback();
        EXPECT_EQ(StartUpItems(), Items{}) << text.substr(0, 40);
        Drain();
    }
    EXPECT_EQ(server.RequestCount(), 0);
}

// The service address of the tests' interfaces, pointed at the test server for one test.
class ServiceAddress
{
public:
    // The old address is saved in the initialiser list, before the body replaces it. The
    // destructor puts it back however the test ends, so later tests in the same process are not
    // sent to this server.
    explicit ServiceAddress(const std::string& base) : previous(ServiceAddressBase()) { SetServiceAddressBase(base); }
    ~ServiceAddress() { SetServiceAddressBase(previous); }

private:
    std::string previous;
};

TEST_F(ServerInformationTest, EachStartFetchesTheInformationAndTheFactoryPatchesItLacks)
{
    const ServiceAddress service(server.Address("/services/serverinfo.txt?r="));
    server.Serve("/services/serverinfo.txt", Info("a : Ambrin {\nstartup : { n : \"Welcome\" }\npatches : { p : " +
                                                  Patch("one.patch") + "\nq : " + Patch("pack.zip") + " }\n}\n"));
    server.Serve("/f/one.patch", "one : Patch\n{\n}");
    server.Serve("/f/pack.zip", ambrin::test::StoredZip({{"two.patch", "two : Patch\n{\n}"}}));

    for (int start = 1; start <= 2; ++start)
    {
        // Reset first: a plain assignment would build the new interface while the old one still
        // existed.
        vi.reset();
        vi = Make();
        Drain();
        vi->ServerInfo().timerCallback();
        Drain();
        EXPECT_EQ(StartUpItems(), Items{"Welcome"});
        EXPECT_EQ(Listing("Patches/Ambrin/Factory"), (std::vector<std::string>{"one.patch", "two.patch"}));
        // one.patch is still in the folder at the second start and is not fetched again. The
        // archive is not kept under its own name, as the listing shows, so it is fetched at each
        // start.
        EXPECT_EQ(server.RequestCount("/f/one.patch"), 1) << "start " << start;
        EXPECT_EQ(server.RequestCount("/f/pack.zip"), start);
        // At the second start there are 5 requests in all; less 1 for one.patch and 2 for
        // pack.zip, that leaves 2.
        EXPECT_EQ(server.RequestCount() - server.RequestCount("/f/one.patch") - server.RequestCount("/f/pack.zip"),
                  start)
            << "the information itself, once per start";
    }
}

} // namespace

} // namespace ambrin
