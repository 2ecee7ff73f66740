/*
 * Decides which addresses, file names and folders a download may use, and carries out the
 * transfer. TransferToSink follows redirects itself, passing each new address through
 * ResolveRedirect and IsAllowedDownloadAddress, and hands the body in pieces to a callback.
 * SiblingTemporaryFile collects such bytes beside the target and puts them in its place on Commit.
 * TransferToSink does not check the first address, so a caller runs IsAllowedDownloadAddress on it
 * beforehand, as DownloadCommand does.
 */
#include "shell/Downloads.h"

#include "platform/UserDataFolder.h"

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>
#include <system_error>
#include <vector>

namespace ambrin {

namespace fs = std::filesystem;

namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && EqualsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

bool HasControlCharacter(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        // Without the conversion, a signed char would make UTF-8 bytes from 0x80 up negative, and
        // they would count as control characters.
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7f;
    });
}

// The scheme's length including "://", 0 when the address is neither HTTP nor HTTPS.
std::size_t SchemeLength(std::string_view address)
{
    if (StartsWithIgnoringCase(address, "https://"))
        return 8;
    if (StartsWithIgnoringCase(address, "http://"))
        return 7;
    return 0;
}

// Whether the path lies at or below root; both are canonical.
bool IsInside(const fs::path& root, const fs::path& path)
{
    // For root /d/u, the path /d/x gives ../x and is outside; root itself gives a single dot and
    // counts as inside.
    const fs::path relative = path.lexically_relative(root);
    return !relative.empty() && *relative.begin() != "..";
}

// The folders that code is loaded from: scripts and module sources and libraries.
bool IsCodeFolder(const fs::path& first)
{
    const std::string name = first.string();
    return EqualsIgnoringCase(name, "Developer") || EqualsIgnoringCase(name, "Lua");
}

std::string Trimmed(const juce::String& text) { return text.trim().toStdString(); }

} // namespace

bool IsAllowedDownloadAddress(std::string_view address)
{
    if (HasControlCharacter(address) || address.find_first_of(" \\") != std::string_view::npos)
        return false;
    const std::size_t scheme = SchemeLength(address);
    if (scheme == 0)
        return false;
    const std::string_view rest = address.substr(scheme);
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    // An @ would put the host after user details, while the split below takes it from the front.
    if (authority.find('@') != std::string_view::npos)
        return false;

    std::string_view host;
    std::string_view port;
    // Brackets hold an IPv6 host, whose own colons would mislead the split at the first colon:
    // [::1]:8080 gives host ::1 and port 8080.
    if (!authority.empty() && authority.front() == '[')
    {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos)
            return false;
        host = authority.substr(1, close - 1);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty() && after.front() != ':')
            return false;
        port = after.empty() ? after : after.substr(1);
    }
    else
    {
        const std::size_t colon = authority.find(':');
        host = authority.substr(0, colon);
        port = colon == std::string_view::npos ? std::string_view() : authority.substr(colon + 1);
    }
    if (host.empty() || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    // Length 8 means https, which is allowed for any host; plain http is left only for the local
    // machine.
    if (scheme == 8)
        return true;
    return host == "127.0.0.1" || host == "::1" || EqualsIgnoringCase(host, "localhost");
}

std::string_view DownloadAddressPart(std::string_view address)
{
    return address.substr(0, address.find_first_of("?#"));
}

std::string DownloadFileName(std::string_view address)
{
    // The query is cut first because it may hold slashes: a/b.zip?p=c/d gives b.zip, not d. A
    // trailing slash gives an empty name, which IsSafeDownloadFileName refuses.
    const std::string_view part = DownloadAddressPart(address);
    const std::size_t slash = part.rfind('/');
    return std::string(slash == std::string_view::npos ? part : part.substr(slash + 1));
}

bool IsSafeDownloadFileName(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && !HasControlCharacter(name) &&
           name.find_first_of("/\\") == std::string_view::npos;
}

fs::path PrepareDownloadFolder(std::string_view subFolder)
{
    if (HasControlCharacter(subFolder) || (!subFolder.empty() && subFolder.front() == '/'))
        return {};
    const std::string rootText = GetUserDataFolder();
    if (rootText.empty())
        return {};
    std::error_code error;
    fs::create_directories(rootText, error);
    // canonical sets error anew, so a failed create_directories matters only when the folder
    // cannot be resolved afterwards. IsInside needs the canonical form to compare with.
    const fs::path root = fs::canonical(rootText, error);
    if (error)
        return {};

    // Level by level, so that no folder is made outside the user data folder through a link.
    fs::path current = root;
    std::size_t start = 0;
    // One trailing slash is accepted: a/b/ yields a, b and an empty last step that ends the loop,
    // while a//b has an empty step in the middle and is refused. An empty subFolder gives the root
    // itself.
    while (start <= subFolder.size())
    {
        const std::size_t end = std::min(subFolder.find('/', start), subFolder.size());
        const std::string_view step = subFolder.substr(start, end - start);
        start = end + 1;
        if (step.empty() && end == subFolder.size())
            break;
        if (step.empty() || step == "." || step == ".." || step.find('\\') != std::string_view::npos)
            return {};
        const fs::path next = current / fs::path(std::string(step));
        if (!fs::exists(fs::symlink_status(next, error)))
            fs::create_directory(next, error);
        if (!fs::is_directory(next, error))
            return {};
        // Resolving each level follows links, so the next step continues from the real place,
        // which must still lie under root.
        current = fs::canonical(next, error);
        if (error || !IsInside(root, current))
            return {};
    }
    // Checked on the resolved path, so a link that leads into a code folder is refused too. Only
    // the first level below root counts.
    const fs::path relative = current.lexically_relative(root);
    if (relative != "." && IsCodeFolder(*relative.begin()))
        return {};
    return current;
}

std::string ResolveRedirect(std::string_view from, std::string_view location)
{
    if (SchemeLength(location) != 0)
        return std::string(location);
    // from must have an http or https scheme, because scheme - 2 is the length of that scheme with
    // its colon: 8 - 2 covers the six characters of https:.
    const std::size_t scheme = SchemeLength(from);
    if (location.substr(0, 2) == "//")
        return std::string(from.substr(0, scheme - 2)) + std::string(location);
    const std::string_view part = DownloadAddressPart(from);
    const std::size_t pathStart = std::min(part.find('/', scheme), part.size());
    if (!location.empty() && location.front() == '/')
        return std::string(part.substr(0, pathStart)) + std::string(location);
    // With from at h/a/b, location c gives h/a/c. When from has no path, the last slash is the
    // scheme's own, before pathStart, so a slash is added first: h gives h/c.
    const std::size_t lastSlash = part.rfind('/');
    const std::string base = lastSlash != std::string_view::npos && lastSlash >= pathStart
                                 ? std::string(part.substr(0, lastSlash + 1))
                                 : std::string(part) + "/";
    return base + std::string(location);
}

TransferResult TransferToSink(const std::string& address, const std::function<bool(const char*, int)>& writeBytes,
                              const std::function<bool()>& shouldStop, const TransferSettings& settings)
{
    using Outcome = TransferResult::Outcome;
    TransferResult result;
    std::string current = address;
    for (int hop = 0;; ++hop)
    {
        int status = 0;
        juce::StringPairArray headers;
        const auto options = juce::URL::InputStreamOptions(juce::URL::ParameterHandling::inAddress)
                                 .withConnectionTimeoutMs(settings.connectionTimeoutMilliseconds)
                                 .withStatusCode(&status)
                                 .withResponseHeaders(&headers)
                                 .withNumRedirectsToFollow(0);
        std::unique_ptr<juce::InputStream> stream =
            juce::URL(juce::String::fromUTF8(current.c_str())).createInputStream(options);
        result.status = status;
        if (stream == nullptr)
        {
            // With a status the server answered: the transfer broke after connecting.
            result.outcome = status > 0 ? Outcome::Failed : Outcome::NoConnection;
            return result;
        }
        if (status >= 300 && status < 400 && headers.containsKey("Location"))
        {
            const std::string next = ResolveRedirect(current, Trimmed(headers["Location"]));
            if (!IsAllowedDownloadAddress(next))
            {
                result.outcome = Outcome::Refused;
                result.refusedAddress = next;
                return result;
            }
            // With maxRedirects 2, the redirects at hops 0 and 1 are followed, and one at hop 2
            // ends as Status with its 3xx code.
            if (hop >= settings.maxRedirects)
            {
                result.outcome = Outcome::Status;
                return result;
            }
            current = next;
            continue;
        }
        if (status < 200 || status >= 300)
        {
            result.outcome = Outcome::Status;
            return result;
        }

        // The only buffer of the transfer: the body goes to the sink as it arrives.
        std::vector<char> buffer(static_cast<std::size_t>(TransferSettings::kBufferBytes));
        for (;;)
        {
            if (shouldStop && shouldStop())
            {
                result.outcome = Outcome::Stopped;
                return result;
            }
            const int got = stream->read(buffer.data(), TransferSettings::kBufferBytes);
            if (got <= 0)
                break;
            if (result.bytes + got > settings.maxBytes || !writeBytes(buffer.data(), got))
            {
                result.outcome = Outcome::Failed;
                return result;
            }
            result.bytes += got;
        }
        const auto* web = dynamic_cast<juce::WebInputStream*>(stream.get());
        const std::int64_t declared = stream->getTotalLength();
        // The read loop ends the same way at the end of the body and on an error, so the count
        // decides: 900 bytes of a declared 1000 is Failed. A negative declared length means
        // unknown and is not compared.
        const bool broken = (web != nullptr && web->isError()) || (declared >= 0 && declared != result.bytes);
        result.outcome = broken ? Outcome::Failed : Outcome::Complete;
        return result;
    }
}

SiblingTemporaryFile::SiblingTemporaryFile(const fs::path& target_) : target(target_)
{
    // Built in pieces: a literal prefix on a temporary string trips a false warning of g++ 12.
    std::string hidden(".");
    hidden += target.filename().string();
    hidden += ".part-XXXXXX";
    // A target song.zip gives .song.zip.part- and six characters that mkostemp fills in within
    // name itself. The same folder keeps rename on one file system, where it replaces the target
    // in one step.
    std::string name = (target.parent_path() / hidden).string();
    descriptor = ::mkostemp(name.data(), O_CLOEXEC);
    if (descriptor >= 0)
        temporary = name;
}

SiblingTemporaryFile::~SiblingTemporaryFile() { Discard(); }

bool SiblingTemporaryFile::Write(const char* bytes, int count)
{
    while (descriptor >= 0 && count > 0)
    {
        const ssize_t written = ::write(descriptor, bytes, static_cast<std::size_t>(count));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        count -= static_cast<int>(written);
    }
    return descriptor >= 0;
}

bool SiblingTemporaryFile::Commit()
{
    if (descriptor < 0)
        return false;
    // Readable like the other files of the data folder; mkostemp made it owner-only.
    ::fchmod(descriptor, 0644);
    // close can report the error of an earlier write, so rename runs only after it succeeds. The
    // descriptor is cleared either way, so that Discard does not close it twice.
    const bool closed = ::close(descriptor) == 0;
    descriptor = -1;
    if (closed && ::rename(temporary.c_str(), target.c_str()) == 0)
    {
        temporary.clear();
        return true;
    }
    Discard();
    return false;
}

// May run more than once, since it clears both fields. After a successful Commit neither a
// descriptor nor a name is left, so the destructor leaves the target alone.
void SiblingTemporaryFile::Discard()
{
    if (descriptor >= 0)
        ::close(descriptor);
    descriptor = -1;
    if (!temporary.empty())
        ::unlink(temporary.c_str());
    temporary.clear();
}

} // namespace ambrin
