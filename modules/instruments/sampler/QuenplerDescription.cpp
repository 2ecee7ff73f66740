/*
 * Turns the text of an instrument description into a list of layers, each with its own copy of the
 * sample regions it plays. ReadQuenplerDescription walks the entries once from top to bottom: a
 * source entry appends a bank's groups to one shared list, and a Layer entry is parsed into a
 * block that ReadLayer fills in from the groups gathered so far. A layer therefore finds its
 * regions only if their source stands above it. A second list, kept as long as the groups,
 * remembers which bank each group came from.
 */
#include "modules/instruments/sampler/QuenplerDescription.h"

#include "formats/Notation.h"
#include "formats/NotationValues.h"
#include "formats/TextCase.h"
#include "modules/instruments/banks/BankNumbers.h"
#include "modules/instruments/banks/SampleBankPaths.h"

#include <algorithm>
#include <cmath>

namespace ambrin {

namespace {

bool EndsWith(std::string_view text, std::string_view suffix) noexcept
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string WithoutQuotes(std::string text)
{
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        return text.substr(1, text.size() - 2);
    return text;
}

// An optional "-" and the leading digits, kept within what the callers clamp to.
std::int64_t SignedLeading(std::string_view text) noexcept
{
    return ReadLeadingInteger(text, 0, LeadingSign::Minus, false).value;
}

// The result points into groups, and ReadLayer subtracts groups.data() from it to get an index, so
// it must be used before the list grows again.
const SampleGroup* LastGroupNamed(const SampleGroupList& groups, const std::string& name)
{
    for (auto g = groups.rbegin(); g != groups.rend(); ++g)
        if (g->name == name)
            return &*g;
    return nullptr;
}

// The layer of block; false, with why set, when a range does not fit a 32-bit integer: a
// range cut to fit would not be the one the text says.
bool ReadLayer(const NotationNode& block, const SampleGroupList& groups, const std::vector<std::string>& bankOfGroup,
               QuenplerLayer& layer, std::string& why)
{
    for (const auto& child : block.children)
    {
        if (child == nullptr)
            continue;
        const std::string& name = child->text;
        const std::string value = GetEntryValue(child.get(), false);
        if (name == "pitch" || name == "strike")
        {
            std::int32_t& low = name == "pitch" ? layer.pitchLow : layer.strikeLow;
            std::int32_t& high = name == "pitch" ? layer.pitchHigh : layer.strikeHigh;
            if (!ReadQuenplerRange(value, low, high))
            {
                why = name + " : " + value + " does not fit a 32-bit integer";
                return false;
            }
        }
        else if (name == "delay")
            ReadQuenplerMilliseconds(value, layer.delay);
        else if (name == "attack")
            ReadQuenplerMilliseconds(value, layer.attack);
        else if (name == "gain")
            ReadQuenplerGain(value, layer.gain);
        else if (name == "program")
        {
            // The name is kept even when no group carries it; regions and bankPath then stay as
            // they were.
            layer.program = WithoutQuotes(value);
            if (const SampleGroup* group = LastGroupNamed(groups, layer.program))
            {
                layer.regions = group->regions;
                layer.bankPath = bankOfGroup[static_cast<std::size_t>(group - groups.data())];
            }
        }
        else if (name == "articulation")
            layer.articulation = value == "staccato" ? 1 : value == "legato" ? 2 : 0;
    }
    return true;
}

} // namespace

bool ReadQuenplerRange(std::string_view text, std::int32_t& low, std::int32_t& high)
{
    // A text such as "1.9" ends here with an empty range and counts as success, so the layer is
    // kept.
    if (text.size() < 4)
    {
        low = high = 0;
        return true;
    }
    // For "40 .. 84" the first number ends at index 2, the loop skips blanks and dots up to index
    // 6, and 84 is read from there.
    const LeadingInteger lo = ReadLeadingInteger(text, 0, LeadingSign::None, false);
    std::size_t i = lo.end;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '.'))
        ++i;
    const LeadingInteger hi = ReadLeadingInteger(text, i, LeadingSign::None, false);
    // Both numbers are checked before either is stored, so a failure cannot leave one new bound
    // beside an old one.
    if (!lo.fitsInt32 || !hi.fitsInt32)
        return false;
    low = static_cast<std::int32_t>(lo.value);
    high = static_cast<std::int32_t>(hi.value);
    return true;
}

bool ReadQuenplerMilliseconds(std::string_view text, double& seconds)
{
    if (!EndsWith(text, "ms"))
        return false;
    // "250ms" gives 0.25, "-5ms" gives 0 and "20000ms" gives 10.
    seconds = static_cast<double>(std::clamp<std::int64_t>(SignedLeading(text), 0, 10000)) / 1000.0;
    return true;
}

bool ReadQuenplerGain(std::string_view text, double& gain)
{
    if (!EndsWith(text, "dB"))
        return false;
    // "-6dB" gives 10^-0.3, about 0.5, and a positive number is cut to 0 dB. The bottom step is
    // exact silence, where the formula would still give 0.00001.
    const std::int64_t v = std::clamp<std::int64_t>(SignedLeading(text), -100, 0);
    gain = v <= -100 ? 0.0 : std::pow(10.0, static_cast<double>(v) / 20.0);
    return true;
}

std::vector<QuenplerLayer> ReadQuenplerDescription(std::string_view text, const std::string& descriptionPath,
                                                   const QuenplerBankReaders& readers,
                                                   std::vector<std::string>* refusals)
{
    std::vector<QuenplerLayer> layers;
    NotationReader reader(text);
    const char* name = reader.NextToken();
    if (name == nullptr || std::string_view(name) == ":" || std::string_view(name) == "{" ||
        std::string_view(name) == "}")
        return layers;
    if (!reader.Expect(":") || !reader.Expect("Instrument") || !reader.Expect("{"))
        return layers;

    SampleGroupList groups;
    std::vector<std::string> bankOfGroup;
    bool exsFailed = false;
    while (reader.PeekByte() != '}' && reader.PeekByte() >= 0)
    {
        const char* keyToken = reader.NextToken();
        if (keyToken == nullptr)
            break;
        const std::string key = keyToken;
        if (!reader.Expect(":"))
            continue;
        const char* valueToken = reader.NextToken();
        if (valueToken == nullptr)
            break;
        const std::string value = valueToken;
        // One token in parentheses after the value is read past and ignored, so it is not taken
        // for the next key.
        if (reader.Expect("("))
        {
            reader.NextToken();
            reader.Expect(")");
        }

        if (value == "Layer")
        {
            NotationNode block;
            QuenplerLayer layer;
            std::string why;
            if (!ParseNotationBlock(reader, block))
                continue;
            if (ReadLayer(block, groups, bankOfGroup, layer, why))
                layers.push_back(std::move(layer));
            else if (refusals != nullptr)
                refusals->push_back("layer " + key + ": " + why);
        }
        else if (key == "source" && !exsFailed)
        {
            // Reached only while no .exs bank has failed. After a failure later sources are
            // skipped, but Layer entries are still read against the groups already listed.
            const std::string source = WithoutQuotes(value);
            const std::string path = ResolveSampleBankPath(descriptionPath, source).string();
            const std::size_t before = groups.size();
            // The reader is tested before the call because calling an empty std::function throws.
            if (EndsWithIgnoringCase(source, ".exs"))
                exsFailed = path.empty() || !readers.readExs || !readers.readExs(path, groups);
            else if (EndsWithIgnoringCase(source, ".sfz") && !path.empty() && readers.readSfz)
                readers.readSfz(path, groups);
            // With two groups known and three appended, entries 2 to 4 get this path and the first
            // two keep theirs.
            bankOfGroup.resize(groups.size(), path);
            if (exsFailed)
            {
                // Drops whatever the failed reader had appended. Both lists are cut to the same
                // length, which keeps the index taken in ReadLayer valid.
                groups.resize(before);
                bankOfGroup.resize(before);
            }
        }
    }
    return layers;
}

} // namespace ambrin
