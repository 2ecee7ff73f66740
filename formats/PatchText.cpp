/*
 * Reads the text of a patch and hands its modules to a visitor, with helpers that find that text,
 * choose slots and quote type names. ReadPatchText checks the header, then for each entry works
 * out a slot and a type name, parses the block through a copy of the reader and moves the reader
 * itself past the block with SkipBlock. Reader and copies share one scratch, so a token must be
 * copied or used up before the next is read. Entries reach the visitor as they are read, so a
 * false result can follow modules already delivered.
 */
#include "formats/PatchText.h"

#include "formats/ByteBuffer.h"
#include "formats/FileTree.h"
#include "formats/Notation.h"
#include "formats/NotationValues.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

namespace ambrin {

namespace {

constexpr std::string_view kQuotingSet = "-+=?!@#$%^&*(){}[]<>_,.;'|/~`";

// Whether the reader takes the name back, bare, as the one word it is: ASCII letters, digits
// and inner blanks only (leading blanks are skipped and trailing ones dropped).
bool ReadsBackBare(const std::string& name) noexcept
{
    const auto wordByte = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == ' ';
    };
    // front() and back() need a name that is not empty; QuotedTypeName tests for that first.
    return std::all_of(name.begin(), name.end(), wordByte) && name.front() != ' ' && name.back() != ' ';
}

} // namespace

std::string QuotedTypeName(const std::string& name)
{
    if (name.empty() || (name.find_first_of(kQuotingSet) == std::string::npos && ReadsBackBare(name)))
        return name;
    std::string quoted = "\"";
    for (const char c : name)
    {
        quoted += c;
        // A quote inside is doubled: a"b becomes "a""b", which the reader sees as two adjacent
        // strings and ReadPatchText joins again into a"b.
        if (c == '"')
            quoted += '"';
    }
    return quoted + "\"";
}

std::string OverlongValueReason(std::int64_t length)
{
    // One byte of the scratch is for the terminator, hence the minus one.
    return "a value of " + std::to_string(length) + " bytes is longer than the " +
           std::to_string(NotationReader::kScratchSize - 1) + " a value may hold";
}

std::shared_ptr<FileTree> FindPatchText(FileTree& patch, const std::string& fileName)
{
    if (std::shared_ptr<FileTree> text = patch.OpenTree(fileName))
        return text;
    std::vector<std::string> names;
    // The fallback needs exactly one match: with several there is no telling which is meant, and
    // the result is null.
    if (patch.List(names, false, ".patch") == 1)
        return patch.OpenTree(names[0]);
    return nullptr;
}

// Compares whole names, case included. ReadPatchText calls it after adding any suffix in
// parentheses, so "Mixer (x)" has no fixed slot.
int FixedSlotOf(std::string_view typeName) noexcept
{
    if (typeName == "Virelo 3" || typeName == "Virelo 2")
        return 1;
    if (typeName == "Recorder")
        return 4;
    if (typeName == "Mixer")
        return 26;
    if (typeName == "Keyboard")
        return 33;
    if (typeName == "Patch Settings")
        return 34;
    if (typeName == "MIDI Control")
        return 32;
    return -1;
}

int TrailingNumber(std::string_view key) noexcept
{
    // Walks back over the final digits: "module12" gives 12, while a key that ends in anything
    // else, a closing quote included, gives 0.
    std::size_t first = key.size();
    while (first > 0 && key[first - 1] >= '0' && key[first - 1] <= '9')
        --first;
    std::int64_t value = 0;
    // Capping at each step, not at the end, keeps a long run of digits from overflowing the 64-bit
    // value.
    for (std::size_t i = first; i < key.size(); ++i)
        value = std::min<std::int64_t>(value * 10 + (key[i] - '0'), INT_MAX);
    return static_cast<int>(value);
}

bool ReadPatchText(const ByteBuffer& text, const std::string& fileName, PatchTextVisitor& visitor, std::string& message)
{
    NotationReader reader(text);
    reader.LimitTokens(kMaxPatchTokens);
    std::int64_t blockTokens = 0; // read by the parses of the module blocks
    const auto tooLarge = [&message, &fileName] {
        message = "Patch too large: " + fileName + " holds more than the " + std::to_string(kMaxPatchTokens) +
                  " tokens a patch text may hold";
        return false;
    };
    const char* first = reader.NextToken();
    if (first == nullptr)
    {
        message = "Error Parsing patch: " + fileName;
        return false;
    }
    // Copied at once, because the Expect calls below overwrite the scratch that first points into.
    // A quoted name keeps its quotes.
    const std::string patchName = first;
    if (!reader.Expect(":") || !reader.Expect("Patch") || !reader.Expect("{"))
    {
        message = "Error Parsing patch: " + fileName;
        return false;
    }
    visitor.BeginPatch(patchName);

    while (reader.PeekByte() != -1 && reader.PeekByte() != '}')
    {
        // SkipBlock reads the previous block again through this reader, so without this an
        // overlong value there would refuse the next entry too.
        reader.ForgetCutTokens();
        const char* keyToken = reader.NextToken();
        if (keyToken == nullptr)
            break;
        int slot = TrailingNumber(keyToken);
        // A token without a colon is dropped and reading resumes after it; the token is already
        // consumed, so the loop still advances.
        if (!reader.Expect(":"))
            continue;
        const char* typeToken = reader.NextToken();
        std::string name(StripQuotes(typeToken != nullptr ? std::string_view(typeToken) : std::string_view()));
        // Quoted strings side by side are one name with a double quote where they meet.
        while (typeToken != nullptr && typeToken[0] == '"' && reader.position() < reader.length() &&
               reader.data()[reader.position()] == '"')
        {
            typeToken = reader.NextToken();
            if (typeToken == nullptr)
                break;
            name += '"';
            name += StripQuotes(typeToken);
        }
        if (reader.PeekByte() == '(')
        {
            reader.NextToken();
            const char* inner = reader.NextToken();
            const std::string x = inner != nullptr ? inner : "";
            if (!reader.Expect(")"))
            {
                if (reader.TokenLimitReached())
                    return tooLarge();
                message = "Error loading plugin " + name + " in patch " + fileName;
                return false;
            }
            name += " (" + x + ")";
        }

        const int fixed = FixedSlotOf(name);
        // A fixed slot overrides the key's number: "x7: Mixer" goes to 26, not 7.
        if (fixed >= 0)
            slot = fixed;
        // A refused entry does not end the patch: its block is skipped below and the next entry is
        // read.
        if (fixed < 0 && slot < 1)
            visitor.RefusedEntry(slot, name, "Error parsing patch");
        else if (reader.LongestCutToken() > 0)
            visitor.RefusedEntry(slot, name, OverlongValueReason(reader.LongestCutToken()));
        else
        {
            // Parsing through a copy leaves the reader in front of the block, so SkipBlock can
            // find its end even where the parse stopped early.
            NotationReader blockReader(reader);
            // The copy counts on from the reader's own tokens.
            blockReader.LimitTokens(kMaxPatchTokens - blockTokens);
            auto state = std::make_unique<NotationNode>(NotationNode::kBlockHolder, "");
            const bool parsed = ParseNotationBlock(blockReader, *state);
            // The copy's count began at the reader's, so the difference is this block's share.
            // SkipBlock then counts the block's tokens again on the reader.
            blockTokens += blockReader.TokensRead() - reader.TokensRead();
            if (blockReader.TokenLimitReached())
                return tooLarge();
            reader.LimitTokens(kMaxPatchTokens - blockTokens);
            if (blockReader.LongestCutToken() > 0)
                visitor.RefusedEntry(slot, name, OverlongValueReason(blockReader.LongestCutToken()));
            else
                visitor.ModuleEntry(slot, name, parsed ? std::move(state) : nullptr);
        }

        if (reader.TokenLimitReached())
            return tooLarge();
        if (!reader.SkipBlock())
        {
            message = "Error loading plugin " + name + " in patch " + fileName;
            return false;
        }
    }
    // Reaching the token bound also makes PeekByte return -1 and ends the loop, so this is told
    // apart from a text that breaks off before its closing brace.
    if (reader.TokenLimitReached())
        return tooLarge();
    if (!reader.Expect("}"))
    {
        message = "Error reading Patch: " + fileName;
        return false;
    }
    return true;
}

} // namespace ambrin
