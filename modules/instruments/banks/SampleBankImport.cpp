/*
 * Hands a bank to a user's Lua script chosen by the file's extension. The bank's bytes, the
 * extension and the script are obtained in that order, and each failure adds its message and
 * returns at once, so the sandbox runs only when all three are there.
 */
#include "modules/instruments/banks/SampleBankImport.h"

#include "formats/ByteBuffer.h"
#include "formats/MotherFileTree.h"
#include "formats/TextCase.h"
#include "modules/instruments/banks/BankImporterSandbox.h"
#include "platform/FileBytes.h"

#include <memory>
#include <string_view>

namespace ambrin {

namespace {

// Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is returned.
std::string LastComponent(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

} // namespace

std::string SampleBankExtension(const std::string& bankPath)
{
    const std::string name = LastComponent(bankPath);
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string::npos)
        return {};
    std::string extension = name.substr(dot);
    for (char& c : extension)
        c = LowerAscii(c);
    return extension;
}

bool ImportSampleBankWithLua(const std::string& bankPath, SampleGroupList& groups, std::vector<std::string>& messages)
{
    std::vector<char> bank;
    if (bankPath.empty() || !ReadFileBytes(bankPath, bank))
    {
        messages.push_back("File " + LastComponent(bankPath) + " not found");
        return false;
    }
    const std::string extension = SampleBankExtension(bankPath);
    // A name ending in a dot yields "." alone, which counts as no extension.
    if (extension.size() <= 1)
    {
        messages.push_back("No file extension");
        return false;
    }
    ByteBuffer script;
    const std::shared_ptr<FileTree> folder = MakeUserFileTree("Lua");
    if (folder == nullptr || !folder->ReadFile("Import" + extension + ".lua", script).empty())
    {
        messages.push_back("No loader found for " + extension + " format");
        return false;
    }
    std::string error;
    // A view into script's storage, so script must stay unchanged until the importer has run.
    const std::string_view text(script.data(), static_cast<std::size_t>(script.length()));
    if (!RunSampleBankImporter(text, bank.data(), bank.size(), groups, error))
    {
        messages.push_back("error in SAMPLER: " + error);
        return false;
    }
    return true;
}

} // namespace ambrin
