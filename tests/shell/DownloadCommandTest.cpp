/*
 * Queues downloads through the interface, ticks until they have ended, and then compares the files
 * on disk, the console lines and the requests that a loopback server recorded. The failure tests
 * put a previous file or folder in place first, so that they can tell a kept file from a replaced
 * or removed one. The last test calls the address and name rules directly, without a server.
 */
#include "shell/Downloads.h"
#include "tests/shell/DownloadTestSupport.h"
#include "tests/support/StoredZip.h"

#include <filesystem>
#include <string>

namespace ambrin {

namespace fs = std::filesystem;
using ambrin::test::readFile;
using ambrin::test::writeFile;
using shelltest::DownloadTest;
using shelltest::TextLines;

namespace {

using Ending = ambrin::test::LoopbackHttpServer::Answer::Ending;

// Registered without a query, while the tests request it with one such as "?r=7": the server finds
// the answer by path but records the request with its query.
const std::string kTarget = "/services/serverinfo.txt";

TEST_F(DownloadTest, AFileArrivesUnderItsNameWithoutTheQueryAndIsNotFetchedAgainUnlessReplaced)
{
    server.Serve(kTarget, "info : { }");
    const TextLines lines = Download(server.Address(kTarget + "?r=7"), "Preferences", true);
    const fs::path file = Data("Preferences/serverinfo.txt");
    EXPECT_EQ(readFile(file), "info : { }");
    EXPECT_TRUE(Has(lines, "Downloaded: " + file.string())) << ::testing::PrintToString(lines);
    EXPECT_EQ(server.RequestCount(kTarget + "?r=7"), 1);

    server.Serve(kTarget, "newer");
    // With overwrite false the existing file ends the matter: no console line and no request,
    // although the server now has other content.
    EXPECT_EQ(Download(server.Address(kTarget + "?r=7"), "Preferences", false), TextLines{});
    EXPECT_EQ(server.RequestCount(), 1) << "an existing file is kept without asking";
    EXPECT_EQ(readFile(file), "info : { }");
    EXPECT_EQ(vi->MainApi().TakeMessage(), "");
}

TEST_F(DownloadTest, FailuresKeepThePreviousFileExceptAFileTheServerNoLongerHas)
{
    const fs::path file = Data("Preferences/serverinfo.txt");
    struct Case
    {
        const char* name;
        Answer answer;
        std::string line;
        bool previousKept;
    };
    // The console line carries a status only when the server answered with one; a cut connection
    // has none. Only the 404 takes the previous file away.
    const Case cases[] = {
        {"missing on the server", {404, "not here"}, "Error downloading (404): " + file.string(), false},
        {"server error", {500, "oops"}, "Error downloading (500): " + file.string(), true},
        {"dropped connection", Answer::Cut(Ending::Drop, "0123456789", 4), "Error downloading: " + file.string(), true},
    };
    for (const Case& c : cases)
    {
        // Written anew for each case, since the 404 case removes it.
        writeFile(file, "previous");
        server.Serve(kTarget, c.answer);
        const TextLines lines = Download(server.Address(kTarget + "?r=1"), "Preferences", true);
        EXPECT_TRUE(Has(lines, c.line)) << c.name << ": " << ::testing::PrintToString(lines);
        if (c.previousKept)
            EXPECT_EQ(readFile(file), "previous") << c.name;
        else
            EXPECT_FALSE(fs::exists(file)) << c.name;
        // The folder holds the kept file or nothing at all, so a leftover partial download would
        // raise the count.
        EXPECT_EQ(Listing("Preferences").size(), c.previousKept ? 1u : 0u) << c.name << ": no temporary file left";
    }
}

TEST_F(DownloadTest, AStalledTransferGivesUpWithinItsTimeout)
{
    const fs::path file = Data("Patches/slow.patch");
    writeFile(file, "previous");
    server.Serve("/slow.patch", Answer::Cut(Ending::Stall, "0123456789", 3));
    // Queued directly rather than through the Download helper, so that the clock covers only the
    // ticks that run the transfer.
    vi->MainApi().Download(server.Address("/slow.patch"), "Patches", true);
    const auto started = std::chrono::steady_clock::now();
    const TextLines lines = Drain();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(9));
    EXPECT_TRUE(Has(lines, "Error downloading: " + file.string())) << ::testing::PrintToString(lines);
    EXPECT_EQ(readFile(file), "previous");
}

TEST_F(DownloadTest, WithoutAServerTheLogSaysSoAndNothingChanges)
{
    // Nothing listens on this port, so the connection fails before there is any HTTP status. The
    // line for that names the bare file, not its full path.
    const std::string address =
        "http://127.0.0.1:" + std::to_string(ambrin::test::LoopbackHttpServer::ClosedPort()) + kTarget + "?r=3";
    writeFile(Data("Preferences/serverinfo.txt"), "previous");
    const TextLines lines = Download(address, "Preferences", true);
    EXPECT_TRUE(Has(lines, "No internet for downloading: serverinfo.txt")) << ::testing::PrintToString(lines);
    EXPECT_EQ(readFile(Data("Preferences/serverinfo.txt")), "previous");
    EXPECT_EQ(Listing("Preferences"), std::vector<std::string>{"serverinfo.txt"});
}

TEST_F(DownloadTest, RefusedAddressesFoldersAndNamesAreReportedAndNothingIsRequested)
{
    // Three traps: a folder that already has the name of a download, a link inside Patches that
    // leads out of it, and a loopback address that redirects to a remote host.
    fs::create_directories(Data("Patches/taken.patch/inside"));
    fs::create_directories(home / "elsewhere");
    fs::create_symlink(home / "elsewhere", Data("Patches/away"));
    server.Serve("/to-remote", Answer::Redirect(302, "http://example.com/x.patch"));
    struct Case
    {
        std::string address;
        std::string folder;
        std::string refused; // the address in the message
    };
    const std::string local = server.Address("");
    // The first four addresses fail on scheme or host, the next five on the folder, and the three
    // after them on the file name. The last one is refused only once its redirect is known.
    const Case cases[] = {
        {"http://example.com/a.patch", "Patches", ""},
        {"ftp://127.0.0.1/a.patch", "Patches", ""},
        {"file:///etc/passwd", "Patches", ""},
        {"http://127.0.0.1@example.com/a.patch", "Patches", ""},
        {local + "/a.patch", "Developer", ""},
        {local + "/a.patch", "Lua", ""},
        {local + "/a.patch", "../outside", ""},
        {local + "/a.patch", "/tmp", ""},
        {local + "/a.patch", "Patches/away", ""},
        {local + "/", "Patches", ""},
        {local + "/..", "Patches", ""},
        {local + "/taken.patch", "Patches", ""},
        {local + "/to-remote", "Patches", "http://example.com/x.patch"},
    };
    for (const Case& c : cases)
    {
        // Taken afresh for each case, so that a request made by one case cannot count against the
        // next.
        const int before = server.RequestCount();
        Download(c.address, c.folder, true);
        const std::string shown = c.refused.empty() ? c.address : c.refused;
        EXPECT_EQ(vi->MainApi().TakeMessage(), "Prevented from downloading: " + shown) << c.address << " " << c.folder;
        // A redirect can only be learnt by asking, so that case does make a request and is left
        // out of the check.
        if (c.refused.empty())
        {
            EXPECT_EQ(server.RequestCount(), before) << c.address << " " << c.folder;
        }
    }
    EXPECT_TRUE(fs::is_empty(home / "elsewhere"));
    EXPECT_FALSE(fs::exists(Data("Developer/a.patch")));
    EXPECT_TRUE(fs::exists(Data("Patches/taken.patch/inside")));
}

TEST_F(DownloadTest, RedirectsOnTheLoopbackHostAreFollowed)
{
    server.Serve("/old/a.patch", Answer::Redirect(301, "/new/a.patch"));
    server.Serve("/new/a.patch", "moved");
    const TextLines lines = Download(server.Address("/old/a.patch"), "Patches", true);
    EXPECT_EQ(readFile(Data("Patches/a.patch")), "moved") << ::testing::PrintToString(lines);
    // The order shows that the second request came from following the first answer, whose relative
    // location was resolved against the same server.
    EXPECT_EQ(server.Requests(), (std::vector<std::string>{"/old/a.patch", "/new/a.patch"}));
}

TEST_F(DownloadTest, AnArchiveUnpacksBesideItselfAndGoes)
{
    server.Serve("/f/pack.zip", ambrin::test::StoredZip({{"a.patch", "A"}, {"sub/b.patch", "B"}}));
    // The entry that climbs out of the folder sits between two harmless ones, so the result shows
    // where unpacking stops: "c.patch" is written, "d.patch" is not.
    server.Serve("/f/evil.zip", ambrin::test::StoredZip({{"c.patch", "C"}, {"../x", "X"}, {"d.patch", "D"}}));
    Download(server.Address("/f/pack.zip"), "Patches/Ambrin/Factory", true);
    EXPECT_EQ(readFile(Data("Patches/Ambrin/Factory/a.patch")), "A");
    EXPECT_EQ(readFile(Data("Patches/Ambrin/Factory/sub/b.patch")), "B");
    EXPECT_FALSE(fs::exists(Data("Patches/Ambrin/Factory/pack.zip")));

    Download(server.Address("/f/evil.zip"), "Patches/Ambrin/Factory", true);
    EXPECT_EQ(readFile(Data("Patches/Ambrin/Factory/c.patch")), "C");
    EXPECT_FALSE(fs::exists(Data("Patches/Ambrin/Factory/d.patch")));
    // From the Factory folder "../x" would land here, one level up.
    EXPECT_FALSE(fs::exists(Data("Patches/Ambrin/x")));
    // The archive is removed after a failed unpacking as well as after a complete one.
    EXPECT_FALSE(fs::exists(Data("Patches/Ambrin/Factory/evil.zip")));
}

TEST(DownloadRules, AddressesAndNames)
{
    struct Case
    {
        const char* address;
        bool allowed;
    };
    const Case cases[] = {
        {"https://example.com/a.zip", true},
        {"HTTPS://example.com:8443/a", true},
        {"http://127.0.0.1:8080/a", true},
        {"http://localhost/a", true},
        {"http://[::1]:99/a", true},
        {"http://example.com/a", false},
        {"http://127.0.0.2/a", false},
        {"http://127.0.0.1.example.com/a", false},
        {"http://localhost@example.com/a", false},
        {"https://a b/c", false},
        {"https:///a", false},
        {"http://127.0.0.1:80x/a", false},
        {"https://host/a\nb", false},
        {"javascript:alert(1)", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsAllowedDownloadAddress(c.address), c.allowed) << c.address;

    EXPECT_EQ(DownloadFileName("https://h/services/serverinfo.txt?r=7"), "serverinfo.txt");
    EXPECT_EQ(DownloadFileName("https://h/a/b.zip#part"), "b.zip");
    // The last path segment is replaced and the old query dropped: "/a/b.zip?x" with "c.zip" gives
    // "/a/c.zip". A leading slash replaces the whole path, and a leading "//" keeps only the
    // scheme.
    EXPECT_EQ(ResolveRedirect("http://127.0.0.1:5/a/b.zip?x", "c.zip"), "http://127.0.0.1:5/a/c.zip");
    EXPECT_EQ(ResolveRedirect("http://127.0.0.1:5/a/b.zip", "/c.zip"), "http://127.0.0.1:5/c.zip");
    EXPECT_EQ(ResolveRedirect("https://h/a", "//other/c"), "https://other/c");
    // An absolute target comes back unchanged, even one that the address rule refuses, so
    // resolving a redirect does not replace checking it.
    EXPECT_EQ(ResolveRedirect("https://h/a", "http://x/y"), "http://x/y");
    // Besides the empty name and the two dot names, a control character or a backslash anywhere in
    // the name is enough to refuse it.
    for (const char* bad : {"", ".", "..", "a\tb", "a\\b"})
        EXPECT_FALSE(IsSafeDownloadFileName(bad)) << bad;
}

} // namespace

} // namespace ambrin
