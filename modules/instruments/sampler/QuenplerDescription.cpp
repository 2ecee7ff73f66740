#include "modules/instruments/sampler/QuenplerDescription.h"

#include "formats/Notation.h"
#include "formats/NotationValues.h"
#include "formats/TextCase.h"
#include "modules/instruments/banks/SampleBankPaths.h"

#include <algorithm>
#include <cmath>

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

// The number of the leading decimal digits from i on (moving i past them), saturated.
std::int64_t Digits(std::string_view text, std::size_t& i) noexcept
{
    std::int64_t value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        value = std::min<std::int64_t>(value * 10 + (text[i++] - '0'), std::int64_t{1} << 40);
    return value;
}

// An optional "-" and the leading digits.
std::int64_t SignedLeading(std::string_view text) noexcept
{
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative)
        i = 1;
    const std::int64_t v = Digits(text, i);
    return negative ? -v : v;
}

const SampleGroup* LastGroupNamed(const SampleGroupList& groups, const std::string& name)
{
    for (auto g = groups.rbegin(); g != groups.rend(); ++g)
        if (g->name == name)
            return &*g;
    return nullptr;
}

QuenplerLayer ReadLayer(const NotationNode& block, const SampleGroupList& groups,
                        const std::vector<std::string>& bankOfGroup)
{
    QuenplerLayer layer;
    for (const auto& child : block.children)
    {
        if (child == nullptr)
            continue;
        const std::string& name = child->text;
        const std::string value = GetEntryValue(child.get(), false);
        if (name == "pitch")
            ReadQuenplerRange(value, layer.pitchLow, layer.pitchHigh);
        else if (name == "strike")
            ReadQuenplerRange(value, layer.strikeLow, layer.strikeHigh);
        else if (name == "delay")
            ReadQuenplerMilliseconds(value, layer.delay);
        else if (name == "attack")
            ReadQuenplerMilliseconds(value, layer.attack);
        else if (name == "gain")
            ReadQuenplerGain(value, layer.gain);
        else if (name == "program")
        {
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
    return layer;
}

} // namespace

void ReadQuenplerRange(std::string_view text, std::int32_t& low, std::int32_t& high)
{
    if (text.size() < 4)
    {
        low = high = 0;
        return;
    }
    std::size_t i = 0;
    const std::int64_t lo = Digits(text, i);
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '.'))
        ++i;
    const std::int64_t hi = Digits(text, i);
    low = static_cast<std::int32_t>(std::min<std::int64_t>(lo, INT32_MAX));
    high = static_cast<std::int32_t>(std::min<std::int64_t>(hi, INT32_MAX));
}

bool ReadQuenplerMilliseconds(std::string_view text, double& seconds)
{
    if (!EndsWith(text, "ms"))
        return false;
    seconds = static_cast<double>(std::clamp<std::int64_t>(SignedLeading(text), 0, 10000)) / 1000.0;
    return true;
}

bool ReadQuenplerGain(std::string_view text, double& gain)
{
    if (!EndsWith(text, "dB"))
        return false;
    const std::int64_t v = std::clamp<std::int64_t>(SignedLeading(text), -100, 0);
    gain = v <= -100 ? 0.0 : std::pow(10.0, static_cast<double>(v) / 20.0);
    return true;
}

std::vector<QuenplerLayer> ReadQuenplerDescription(std::string_view text, const std::string& descriptionPath,
                                                   const QuenplerBankReaders& readers)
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
        if (reader.Expect("("))
        {
            reader.NextToken();
            reader.Expect(")");
        }

        if (value == "Layer")
        {
            NotationNode block;
            if (ParseNotationBlock(reader, block))
                layers.push_back(ReadLayer(block, groups, bankOfGroup));
        }
        else if (key == "source" && !exsFailed)
        {
            const std::string source = WithoutQuotes(value);
            // A description comes from outside: its banks must lie inside its own folder.
            const std::string path = ResolveSampleBankPath(descriptionPath, source).string();
            const std::size_t before = groups.size();
            if (EndsWithIgnoringCase(source, ".exs"))
                exsFailed = path.empty() || !readers.readExs || !readers.readExs(path, groups);
            else if (EndsWithIgnoringCase(source, ".sfz") && !path.empty() && readers.readSfz)
                readers.readSfz(path, groups);
            bankOfGroup.resize(groups.size(), path);
            if (exsFailed)
            {
                groups.resize(before);
                bankOfGroup.resize(before);
            }
        }
    }
    return layers;
}
