/*
 * Turns Scala scale and keyboard mapping text into a table of 512 key frequencies. Text passes
 * through a line reader that drops comments, then through strict parsing of the first token on
 * each line. The parsers fill a local object and move it out only on success, so a failed read
 * leaves the caller's object as it was. Tuning::Build checks the scale and mapping against each
 * other, works in cents relative to the middle key and converts to hertz at the end.
 */
#include "kits/tunings/ScalaTuning.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>

namespace ambrin {

namespace Tunings {

const char* const kBuiltInScaleText =
    "! 12 Tone Equal Temperament.scl\n"
    "!\n"
    "12 Tone Equal Temperament | ED2-12 - Equal division of harmonic 2 into 12 parts\n"
    " 12\n"
    "!\n"
    " 100.00000\n"
    " 200.00000\n"
    " 300.00000\n"
    " 400.00000\n"
    " 500.00000\n"
    " 600.00000\n"
    " 700.00000\n"
    " 800.00000\n"
    " 900.00000\n"
    " 1000.00000\n"
    " 1100.00000\n"
    " 2/1\n";

namespace {

// A tone beyond this many cents (about 83 octaves) is no musical interval and would overflow
// the frequency table.
constexpr double kMaxAbsCents = 100000.0;

// Carriage return counts as blank, so text with CRLF line ends parses like text with plain line
// feeds.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Anything after the first blank is ignored, so "701.955 fifth" yields "701.955".
std::string_view firstToken(std::string_view s)
{
    s = trimmed(s);
    std::size_t n = 0;
    while (n < s.size() && !isBlank(s[n]))
        ++n;
    return s.substr(0, n);
}

// Splits text into lines and hands out those that are not comments ("!" first).
class LineReader
{
public:
    explicit LineReader(std::string_view t) : text(t) {}

    bool next(std::string_view& line, bool skipBlank)
    {
        while (!done)
        {
            auto end = text.find('\n', pos);
            if (end == std::string_view::npos)
            {
                end = text.size();
                // A last line without a line feed is still handed out. pos then becomes size() +
                // 1, which substr would reject by throwing, so done has to stop the loop before
                // another pass.
                done = true;
            }
            std::string_view l = text.substr(pos, end - pos);
            pos = end + 1;
            // Comments and blank lines are counted too, so error texts give the line number an
            // editor shows.
            ++lineNumber;
            if (done && l.empty())
                return false; // nothing after the last line feed
            // The test uses the trimmed line, so an indented "!" also marks a comment; the caller
            // still gets the line untrimmed.
            auto t = trimmed(l);
            if (!t.empty() && t.front() == '!')
                continue;
            if (skipBlank && t.empty())
                continue;
            line = l;
            return true;
        }
        return false;
    }

    int line() const { return lineNumber; }

private:
    // This is a view, so the characters must outlive the reader and the lines it hands out.
    std::string_view text;
    std::size_t pos = 0;
    int lineNumber = 0;
    bool done = false;
};

// std::from_chars ignores the locale but accepts no leading plus, hence the removal. The whole
// token must be used up: "12x" fails, and so does an integer too large for T.
template <typename T>
bool parseWhole(std::string_view s, T& v)
{
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    const char* b = s.data();
    const char* e = s.data() + s.size();
    auto r = std::from_chars(b, e, v);
    return r.ec == std::errc() && r.ptr == e;
}

std::string at(int line) { return " (line " + std::to_string(line) + ")"; }

std::string parseTone(std::string_view token, int line, Tone& tone)
{
    tone = Tone{};
    tone.line = line;
    tone.text = std::string(token);
    // The dot alone decides the kind: "702.0" is cents, while "702" is the ratio 702/1.
    if (token.find('.') != std::string_view::npos)
    {
        double c = 0.0;
        if (!parseWhole(token, c) || !std::isfinite(c))
            return "Invalid tone \"" + tone.text + "\"" + at(line);
        if (std::fabs(c) > kMaxAbsCents)
            return "Tone out of range \"" + tone.text + "\"" + at(line);
        tone.kind = Tone::Kind::Cents;
        tone.cents = c;
    }
    else
    {
        long long n = 0, d = 1;
        auto slash = token.find('/');
        // Without a slash, substr takes the whole token and d stays 1, so "2" reads as 2/1. With a
        // slash both sides must parse, so "3/" fails.
        if (!parseWhole(token.substr(0, slash), n) ||
            (slash != std::string_view::npos && !parseWhole(token.substr(slash + 1), d)))
            return "Invalid tone \"" + tone.text + "\"" + at(line);
        // Testing each term rules out division by zero and a logarithm of zero or less. It also
        // refuses -3/-2, although that quotient is positive.
        if (n <= 0 || d <= 0)
            return "Ratio must be positive \"" + tone.text + "\"" + at(line);
        tone.kind = Tone::Kind::Ratio;
        tone.ratioNumerator = n;
        tone.ratioDenominator = d;
        // For 3/2, log2(1.5) is about 0.58496, which gives about 701.955 cents.
        tone.cents = 1200.0 * std::log2(static_cast<double>(n) / static_cast<double>(d));
    }
    tone.octaveFraction = tone.cents / 1200.0 + 1.0;
    return {};
}

std::string readFile(const std::string& path, std::string& out)
{
    // Binary mode keeps the size found by seeking equal to the number of bytes read, with no
    // line-end translation.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "Unable to open \"" + path + "\"";
    in.seekg(0, std::ios::end);
    auto size = in.tellg();
    // tellg reports failure as -1, which must be caught before the conversion to an unsigned size.
    if (size < 0)
        return "Unable to read \"" + path + "\"";
    if (static_cast<std::size_t>(size) > kMaxFileBytes)
        return "File too large \"" + path + "\"";
    in.seekg(0);
    out.assign(static_cast<std::size_t>(size), '\0');
    if (size > 0 && !in.read(out.data(), size))
        return "Unable to read \"" + path + "\"";
    return {};
}

bool keyInRange(int k) { return k >= kLowestKey && k <= kHighestKey; }

// C++ division rounds towards zero, but keys below the middle key need rounding down so that the
// remainder stays within 0 to b - 1. For -1 and 12 the quotient 0 is lowered to -1, leaving a
// remainder of 11.
int floorDiv(int a, int b)
{
    int q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

} // namespace

// The text and ratio fields keep their 1/1 defaults, so check kind before using them. 1200 cents
// gives an octaveFraction of 2.
Tone Tone::FromCents(double c)
{
    Tone t;
    t.kind = Kind::Cents;
    t.cents = c;
    t.octaveFraction = c / 1200.0 + 1.0;
    return t;
}

std::string ParseScaleText(std::string_view text, Scale& out)
{
    LineReader lines(text);
    std::string_view line;
    Scale s;
    s.name = "Scale from patch";
    // The copy is capped before the size test, so even an oversized text costs a bounded amount of
    // memory.
    s.rawText = std::string(text.substr(0, kMaxFileBytes));
    if (text.size() > kMaxFileBytes)
        return "Scale text too large";
    // The description may be blank; it is still the description line.
    if (!lines.next(line, false))
        return "Scale has no description line";
    s.description = std::string(trimmed(line));
    if (!lines.next(line, true))
        return "Scale has no tone count";
    int count = 0;
    if (!parseWhole(firstToken(line), count))
        return "Invalid tone count" + at(lines.line());
    // A count of 0 is accepted here; Build is what refuses a scale without tones.
    if (count < 0 || count > kMaxTones)
        return "Tone count out of range 0.." + std::to_string(kMaxTones) + at(lines.line());
    s.count = count;
    for (int i = 0; i < count; ++i)
    {
        if (!lines.next(line, true))
            return "Scale claims " + std::to_string(count) + " tones but holds " + std::to_string(i);
        Tone t;
        auto err = parseTone(firstToken(line), lines.line(), t);
        if (!err.empty())
            return err;
        s.tones.push_back(std::move(t));
    }
    // Lines after the last counted tone are not looked at.
    out = std::move(s);
    return {};
}

std::string ParseMappingText(std::string_view text, KeyboardMapping& out)
{
    if (text.size() > kMaxFileBytes)
        return "Mapping text too large";
    LineReader lines(text);
    std::string_view line;
    KeyboardMapping m;
    m.rawText = std::string(text);
    static const char* const kFields[] = {"map size",
                                          "first key",
                                          "last key",
                                          "middle key",
                                          "reference key",
                                          "reference frequency",
                                          "formal octave degree"};
    // Indexed by field position. Entry 5 stays 0, because the reference frequency is a double and
    // goes straight into the mapping.
    int ints[7] = {};
    for (int f = 0; f < 7; ++f)
    {
        if (!lines.next(line, true))
            return std::string("Mapping has no ") + kFields[f];
        auto token = firstToken(line);
        if (f == 5)
        {
            // from_chars also accepts "inf" and "nan", so parsing alone does not guarantee a
            // usable frequency.
            if (!parseWhole(token, m.tuningFrequency) || !std::isfinite(m.tuningFrequency) || m.tuningFrequency <= 0.0)
                return "Invalid reference frequency" + at(lines.line());
            continue;
        }
        if (!parseWhole(token, ints[f]))
            return std::string("Invalid ") + kFields[f] + at(lines.line());
    }
    m.count = ints[0];
    m.firstMidi = ints[1];
    m.lastMidi = ints[2];
    m.middleNote = ints[3];
    m.tuningConstantNote = ints[4];
    m.octaveDegrees = ints[6];
    if (m.count < 0 || m.count > kMaxKeys)
        return "Map size out of range 0.." + std::to_string(kMaxKeys);
    for (int k : {m.firstMidi, m.lastMidi, m.middleNote, m.tuningConstantNote})
        if (!keyInRange(k))
            return "Key " + std::to_string(k) + " out of range";
    if (m.octaveDegrees < 0 || m.octaveDegrees > kMaxTones)
        return "Formal octave degree out of range";
    for (int i = 0; i < m.count; ++i)
    {
        if (!lines.next(line, true))
            return "Mapping claims " + std::to_string(m.count) + " keys but holds " + std::to_string(i);
        auto token = firstToken(line);
        // Negative numbers are refused below, so "x" is the only way to write an unmapped key. The
        // upper bound is the general tone limit, as the scale's own size is not known until Build.
        int degree = -1;
        if (token == "x" || token == "X")
            degree = -1;
        else if (!parseWhole(token, degree) || degree < 0 || degree > kMaxTones)
            return "Invalid key entry \"" + std::string(token) + "\"" + at(lines.line());
        m.keys.push_back(degree);
    }
    out = std::move(m);
    return {};
}

std::string ReadScaleFile(const std::string& path, Scale& out)
{
    std::string text;
    auto err = readFile(path, text);
    if (err.empty())
        err = ParseScaleText(text, out);
    return err;
}

std::string ReadMappingFile(const std::string& path, KeyboardMapping& out)
{
    std::string text;
    auto err = readFile(path, text);
    if (err.empty())
        err = ParseMappingText(text, out);
    return err;
}

KeyboardMapping DefaultMapping() { return KeyboardMapping{}; }

Scale BuiltInScale()
{
    Scale s;
    // The result can be dropped because the text is a constant that satisfies the parser.
    ParseScaleText(kBuiltInScaleText, s);
    return s;
}

// Twelve tones and an empty key map pass the checks, so the error text is dropped. Key 69 lies 900
// cents above key 60 and comes out at 440 Hz.
Tuning::Tuning() { Build(BuiltInScale(), DefaultMapping(), *this); }

std::string Tuning::Build(const Scale& scale, const KeyboardMapping& mapping, Tuning& out)
{
    const int tones = static_cast<int>(scale.tones.size());
    if (tones == 0)
        return "Scale has no tones";
    if (tones > kMaxTones)
        return "Scale has too many tones";
    if (mapping.count < 0 || mapping.count > kMaxKeys || static_cast<int>(mapping.keys.size()) != mapping.count)
        return "Mapping key count does not match its keys";
    if (mapping.count > tones)
        return "Mapping has more keys than the scale has tones";
    // Only the upper bound is tested, which lets the -1 of an unmapped key through.
    for (int k : mapping.keys)
        if (k > tones)
            return "Mapping names degree " + std::to_string(k) + " beyond the scale";
    for (int k : {mapping.firstMidi, mapping.lastMidi, mapping.middleNote, mapping.tuningConstantNote})
        if (!keyInRange(k))
            return "Key " + std::to_string(k) + " out of range";
    if (!std::isfinite(mapping.tuningFrequency) || mapping.tuningFrequency <= 0.0)
        return "Invalid tuning frequency";
    if (mapping.octaveDegrees < 0 || mapping.octaveDegrees > tones)
        return "Formal octave degree beyond the scale";

    // Scala files leave out the starting 1/1, so degree 0 is 0 cents and degree d is stored at
    // index d - 1.
    auto degreeCents = [&](int d) { return d == 0 ? 0.0 : scale.tones[static_cast<std::size_t>(d - 1)].cents; };
    const double scaleOctave = scale.tones.back().cents;
    const double formalOctave = mapping.octaveDegrees == 0 ? scaleOctave : degreeCents(mapping.octaveDegrees);
    // Cents of a key above the middle key; false when unmapped.
    auto centsOf = [&](int key, double& c) {
        const int offset = key - mapping.middleNote;
        if (mapping.count == 0)
        {
            // With 12 equal tones, the key just below the middle key has offset -1, which gives
            // octave -1 and degree 11: -1200 + 1100 = -100 cents.
            const int octave = floorDiv(offset, tones);
            c = octave * scaleOctave + degreeCents(offset - octave * tones);
            return true;
        }
        // The key map repeats in both directions, and each repeat adds one formal octave. With 7
        // entries, offset 8 is entry 1 of repeat 1.
        const int repeat = floorDiv(offset, mapping.count);
        const int degree = mapping.keys[static_cast<std::size_t>(offset - repeat * mapping.count)];
        if (degree < 0)
            return false;
        c = repeat * formalOctave + degreeCents(degree);
        return true;
    };
    // Every frequency is relative to this key, so an unmapped one leaves nothing to anchor the
    // table to. The check stands before the first write to out, which keeps out unchanged on
    // refusal.
    double reference = 0.0;
    if (!centsOf(mapping.tuningConstantNote, reference))
        return "Tuning-constant key " + std::to_string(mapping.tuningConstantNote) + " is not mapped";

    for (int key = kLowestKey; key <= kHighestKey; ++key)
    {
        double c = 0.0, f = 0.0;
        if (key >= mapping.firstMidi && key <= mapping.lastMidi && centsOf(key, c))
            f = mapping.tuningFrequency * std::exp2((c - reference) / 1200.0);
        // Parsed tones can still add up to an overflow: with a single tone of 100000 cents, the
        // 13th key above the reference passes 2^1024. Such a key is given 0 Hz, like an unmapped
        // one.
        if (!std::isfinite(f))
            f = 0.0;
        out.frequencies[static_cast<std::size_t>(key - kLowestKey)] = f;
    }
    return {};
}

double Tuning::FrequencyOf(int key) const noexcept
{
    key = key < kLowestKey ? kLowestKey : (key > kHighestKey ? kHighestKey : key);
    return frequencies[static_cast<std::size_t>(key - kLowestKey)];
}

} // namespace Tunings

} // namespace ambrin
