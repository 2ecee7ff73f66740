#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

// What the download command fetches and where it may write. Addresses and folders come from
// outside (the server information names the factory patches), so each is checked before
// anything is requested or written.

namespace ambrin {

// Whether a file may be fetched from the address: HTTPS to any host, plain HTTP only to the
// loopback host (127.0.0.1, ::1, localhost). Addresses with user information, control
// characters, blanks or backslashes are refused.
bool IsAllowedDownloadAddress(std::string_view address);

// The address without its query and fragment.
std::string_view DownloadAddressPart(std::string_view address);

// The text of the address part after its last "/": the name the file is stored under.
std::string DownloadFileName(std::string_view address);

// Whether a name can be a file of the target folder: not empty, ".", "..", and without "/",
// "\" or control characters.
bool IsSafeDownloadFileName(std::string_view name);

// The folder of the user data folder that a download writes into, created when missing:
// relative, without "." or ".." steps, not a folder code is loaded from ("Developer", "Lua"),
// and still inside the user data folder once links are resolved. Empty when refused or when
// there is no user data folder.
std::filesystem::path PrepareDownloadFolder(std::string_view subFolder);

// An address a redirect's "Location" names, resolved against the address that answered.
std::string ResolveRedirect(std::string_view from, std::string_view location);

// One HTTP GET into an open file descriptor, through a 32768-byte buffer on the calling
// thread. Redirects are followed here (not by the client library) so that each hop passes the
// address rules.
struct TransferSettings
{
    static constexpr int kBufferBytes = 32768;
    // Below the command runner's 10 s wait at shut-down: a stalled transfer gives up first.
    int connectionTimeoutMilliseconds = 3000;
    std::int64_t maxBytes = std::int64_t{512} * 1024 * 1024;
    int maxRedirects = 5;
};

struct TransferResult
{
    enum class Outcome
    {
        Complete,     // a 2xx answer, every byte of its body written
        NoConnection, // no answer at all
        Refused,      // a redirect to an address the rules refuse (refusedAddress)
        Status,       // an answer outside 2xx after redirects (status); nothing written
        Failed,       // broken off, too large or not written; bytes may have been written
        Stopped,      // shouldStop said so between reads
    };

    Outcome outcome = Outcome::NoConnection;
    int status = 0;
    std::int64_t bytes = 0;
    std::string refusedAddress;
};

// writeBytes returns false when the bytes could not be stored. The address must have passed
// IsAllowedDownloadAddress.
TransferResult TransferToSink(const std::string& address, const std::function<bool(const char*, int)>& writeBytes,
                              const std::function<bool()>& shouldStop, const TransferSettings& settings = {});

// A file written beside its target under a hidden unique name and moved over the target only
// when complete, so a broken transfer never costs the previous file. Removed on destruction
// unless committed.
class SiblingTemporaryFile
{
public:
    // Creates the file (exclusively, owner-only) in the target's folder; IsOpen says whether it
    // worked.
    explicit SiblingTemporaryFile(const std::filesystem::path& target);
    ~SiblingTemporaryFile();
    SiblingTemporaryFile(const SiblingTemporaryFile&) = delete;
    SiblingTemporaryFile& operator=(const SiblingTemporaryFile&) = delete;

    bool IsOpen() const noexcept { return descriptor >= 0; }
    bool Write(const char* bytes, int count);
    // Closes the file and renames it to the target, replacing a file or a link of that name
    // (never writing through a link). False when that fails; the temporary is removed then.
    bool Commit();

private:
    void Discard();

    std::filesystem::path target;
    std::filesystem::path temporary;
    int descriptor = -1;
};

} // namespace ambrin
