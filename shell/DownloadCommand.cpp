/*
 * Runs one download on its own thread: checks the address and file name, prepares the folder,
 * transfers into a temporary file beside the target and renames it into place, then unpacks it if
 * it is a zip archive. Refusals return a text from Work, while failed transfers are only logged
 * and return an empty one. Both the transfer and the unpacking are given threadShouldExit, so that
 * a stop request can reach them.
 */
#include "shell/InterfaceCommands.h"

#include <juce_core/juce_core.h>

#include <filesystem>
#include <system_error>
#include <utility>

namespace ambrin {

namespace fs = std::filesystem;

VireloInterface::DownloadCommand::DownloadCommand(std::string url, std::string targetFolder, bool replace)
    : ThreadedCommand("downloadfile"), address(std::move(url)), folder(std::move(targetFolder)), overwrite(replace)
{
}

std::string VireloInterface::DownloadCommand::Invoke()
{
    StartWork();
    return {};
}

bool VireloInterface::DownloadCommand::IsFinished(std::string& outcome)
{
    // The first ask is answered false even if the thread has already ended: StartQueued asks right
    // after Invoke and throws the message away, so a quick outcome would be lost. The next tick
    // gets it.
    if (!std::exchange(askedOnce, true))
        return false;
    return ThreadedCommand::IsFinished(outcome);
}

void VireloInterface::DownloadCommand::Log(const std::string& text)
{
    vireloInterface->Log(juce::String::fromUTF8(text.c_str()), true);
}

std::string VireloInterface::DownloadCommand::Work()
{
    const std::string prevented = "Prevented from downloading: " + address;
    const std::string name = DownloadFileName(address);
    if (!IsAllowedDownloadAddress(address) || !IsSafeDownloadFileName(name))
        return prevented;
    const fs::path folderPath = PrepareDownloadFolder(folder);
    if (folderPath.empty())
        return prevented;
    const fs::path target = folderPath / name;
    const std::string path = target.string();

    std::error_code error;
    // symlink_status looks at the link itself, so a dangling link counts as existing too.
    const fs::file_status existing = fs::symlink_status(target, error);
    if (fs::exists(existing) && !overwrite)
        return {};
    // A folder of that name goes only when empty; a file stays until its successor is complete.
    if (fs::is_directory(existing) && !fs::remove(target, error))
        return prevented;

    // From here on, a return before Commit lets the destructor of part delete the partial file.
    SiblingTemporaryFile part(target);
    if (!part.IsOpen())
    {
        Log("No internet for downloading: " + name);
        return {};
    }
    const TransferResult result = TransferToSink(
        address, [&part](const char* bytes, int count) { return part.Write(bytes, count); },
        [this] { return threadShouldExit(); }, transfer);

    using Outcome = TransferResult::Outcome;
    switch (result.outcome)
    {
    case Outcome::NoConnection: Log("No internet for downloading: " + name); return {};
    // Reports the address of the redirect, since it can differ from the one asked for.
    case Outcome::Refused: return "Prevented from downloading: " + result.refusedAddress;
    case Outcome::Status:
        // A file the server no longer has is not kept either.
        if (result.status == 404)
            fs::remove(target, error);
        Log("Error downloading (" + std::to_string(result.status) + "): " + path);
        return {};
    case Outcome::Failed:
    case Outcome::Stopped: Log("Error downloading: " + path); return {};
    case Outcome::Complete: break;
    }
    if (!part.Commit())
    {
        Log("Error downloading: " + path);
        return {};
    }
    Log("Downloaded: " + path);
    if (juce::String(target.extension().string()).equalsIgnoreCase(".zip"))
    {
        UnpackZip(target, folderPath, unpacking, [this] { return threadShouldExit(); });
        fs::remove(target, error);
    }
    return {};
}

} // namespace ambrin
