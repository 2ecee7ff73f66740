#include "trackers/BowedNoteSetSearch.h"

#include "trackers/Medians.h"
#include "trackers/Pitch.h"
#include "trackers/SpectralFrontEnd.h"
#include "trackers/SpectrumAccess.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>

namespace ambrin {

namespace {

constexpr float kEmptySetValue = 0.1f;
constexpr double kSalienceNeeded = 0.02;
constexpr float kMemoryDecay = 0.9f;
constexpr std::size_t kRememberedProposals = 5;
// A pair held on the same notes in every remembered map counts as known (heldAsPairEverywhere).
constexpr double kPairMinApart = 2.5;  // semitones: closer notes are a trill or a slide
constexpr double kPairMaxApart = 16.5; // wider ones are a note and its partial
constexpr int kPairHeldFrames = 8;

float chainLengthAverageOf(const NoteCandidateTables& tables, float pitch) noexcept
{
    const int k = RoundedNote(pitch);
    return (k >= 0 && k < kNoteCount) ? tables.chainLengthAverage[std::size_t(k)] : 0.0f;
}

bool holdsNoteOf(const NoteSet& set, int note) noexcept
{
    return std::any_of(set.begin(), set.end(), [note](float p) { return RoundedNote(p) == note; });
}

// X holds a pitch whose note is the note of no pitch of Y.
bool bringsNewNote(const NoteSet& x, const NoteSet& y) noexcept
{
    return std::any_of(x.begin(), x.end(), [&y](float p) { return !holdsNoteOf(y, RoundedNote(p)); });
}

// Pairs X and Y share one note and the note of Y that X leaves has lost its chain: a voice
// moving on beside a held note, as under a drone.
bool movesOnFromEndedNote(const NoteCandidateTables& tables, const NoteSet& x, const NoteSet& y) noexcept
{
    if (x.size() != 2 || y.size() != 2)
        return false;
    int shared = 0;
    float left = 0.0f;
    for (const float p : y)
    {
        if (holdsNoteOf(x, RoundedNote(p)))
            ++shared;
        else
            left = p;
    }
    if (shared != 1)
        return false;
    const int k = RoundedNote(left);
    if (k < 0 || k >= kNoteCount)
        return false;
    const float average = tables.chainLengthAverage[std::size_t(k)];
    return average < 1.0f || 2.0f * float(tables.noteChain[std::size_t(k)].size()) < average;
}

// Whether a new note stands: it must show its own odd harmonics and must not be better
// explained as a fifth, an octave or a twelfth of another note, above or below.
enum class Standing : std::uint8_t
{
    stands,
    belowExplainsIt, // the notes below explain it; the notes above are not yet asked
    fails,
};

// Whether the pitch scores at least the median of the notes a fifth, an octave and a twelfth
// away in the direction `sign`.
bool scoresAboveNotesAway(const SetSearchContext& context, float pitch, double sign) noexcept
{
    const auto single = [&context](double p) { return context.MediumScore(NoteSet{float(p)}); };
    const double own = single(pitch);
    // Median3(single(p1), single(p2), single(p3)) as far as own's comparison with it goes: when
    // the first two lie on the same side of own (and nothing is NaN) so does the median, and
    // the nearer of them stands in for it without scoring p3.
    const double x = single(pitch + sign * 7.0), y = single(pitch + sign * 12.0);
    if (!std::isnan(own) && !std::isnan(x) && !std::isnan(y) && (x > own) == (y > own))
        return own >= (x > own ? std::min(x, y) : std::max(x, y));
    return own >= Median3(x, y, single(pitch + sign * 19.0));
}

Standing newNoteStandsOnItsOwn(const SetSearchContext& context, float pitch) noexcept
{
    const double f = PitchToFrequency(pitch);
    if (!(f > 0.0))
        return Standing::fails;
    const double binsPerHz = 4096.0 / context.sampleRate;
    const int n = int(std::min(std::trunc(10000.0 / f), 11.0));
    double a[12] = {};
    double sum = 0.0;
    for (int h = 1; h <= n; ++h)
    {
        a[h] = std::sqrt(InterpolateSpectrum(context.mediumSpectrum, double(h) * f * binsPerHz));
        sum += a[h];
    }
    if (!(sum >= 0.001) || !((a[1] + a[5] + a[7]) / sum >= 0.2))
        return Standing::fails;

    if (double(pitch) - 19.0 >= 28.0)
    {
        if (!scoresAboveNotesAway(context, pitch, -1.0))
            return Standing::belowExplainsIt;
    }
    // Too low for the twelfth below, but with the octave below in the tracked range (the
    // bass's lowest strings): a note must not be better explained as the octave of that one.
    else if (double(pitch) - 12.0 >= double(std::max(context.lowestNote, 28)) &&
             context.MediumScore(NoteSet{pitch}) < context.MediumScore(NoteSet{pitch - 12.0f}))
        return Standing::belowExplainsIt;
    return scoresAboveNotesAway(context, pitch, 1.0) ? Standing::stands : Standing::fails;
}

// newNoteStandsOnItsOwn, worked out once per pitch and frame where the context keeps scores.
Standing standingOf(const SetSearchContext& context, float pitch) noexcept
{
    if (context.scores == nullptr)
        return newNoteStandsOnItsOwn(context, pitch);
    if (const std::uint8_t* known = context.scores->FindStanding(pitch))
        return Standing(*known);
    const Standing stands = newNoteStandsOnItsOwn(context, pitch);
    context.scores->AddStanding(pitch, std::uint8_t(stands));
    return stands;
}

// Mean root of the medium spectrum at the first harmonics of f (up to 8 below 5 kHz) that lie
// clear of every harmonic of each nonzero frequency in `away`; counts how many were read.
double clearHarmonicLevel(const SetSearchContext& context, double f, std::initializer_list<double> away,
                          int& read) noexcept
{
    constexpr double kClearHz = 25.0; // beyond a Hann lobe's half width at the medium window
    const double binsPerHz = 4096.0 / context.sampleRate;
    double sum = 0.0;
    read = 0;
    for (int h = 1; h <= 8 && double(h) * f < 5000.0; ++h)
    {
        const double hz = double(h) * f;
        const bool clear = std::all_of(away.begin(), away.end(), [hz](double g) {
            if (!(g > 0.0))
                return true;
            const double m = std::max(1.0, std::round(hz / g));
            return std::abs(hz - m * g) >= kClearHz;
        });
        if (clear)
        {
            sum += std::sqrt(InterpolateSpectrum(context.mediumSpectrum, hz * binsPerHz));
            ++read;
        }
    }
    return read > 0 ? sum / double(read) : 0.0;
}

// A new voice beside a held note can score below the note a fifth, an octave or a twelfth
// beneath it, which gathers the held note's partials as well as the voice's own. The voice
// holds when its harmonics clear of the partner's partials stand at twice those of each such
// note within the range (its harmonics shared with neither), so that no note beneath sounds.
// A partial of the partner has no harmonic clear of it and never holds so.
bool voiceStandsBesidePartner(const SetSearchContext& context, float pitch, float partner) noexcept
{
    const double f = PitchToFrequency(pitch), g = PitchToFrequency(partner);
    if (!(f > 0.0) || !(g > 0.0))
        return false;
    int read = 0;
    const double own = clearHarmonicLevel(context, f, {g}, read);
    if (read < 2 || !(own > 0.0))
        return false;
    for (const double below : {7.0, 12.0, 19.0})
    {
        const double b = double(pitch) - below;
        if (b < double(context.lowestNote) - 0.5 || std::abs(b - double(partner)) <= 0.5)
            continue;
        int readBelow = 0;
        const double level = clearHarmonicLevel(context, PitchToFrequency(float(b)), {g, f}, readBelow);
        if (readBelow > 0 && level * 2.0 > own)
            return false;
    }
    return true;
}

// Whether X may link at all, given whether it brings a new note to the predecessor.
bool isSupported(const SetSearchContext& context, const NoteSet& x, bool newNote) noexcept
{
    const NoteCandidateTables& tables = *context.tables;
    for (const float p : x)
        if (chainLengthAverageOf(tables, p) < 1.0f && (newNote || x.size() == 1))
            return false;
    if (x.size() >= 2)
    {
        // A remembered pair whose notes have all lost their chains is what is left of a
        // double stop that ended; it must not hold the choice against the notes that follow.
        if (std::all_of(x.begin(), x.end(), [&tables](float p) { return chainLengthAverageOf(tables, p) < 1.0f; }))
            return false;
        // A note without a chain must add a quarter to what the other note scores alone
        // (set beside its own weak score, any pair passed and a ringing note held on).
        const double whole = context.MediumScore(x);
        for (int i = 0; i < 2; ++i)
            if (chainLengthAverageOf(tables, x[i]) < 1.0f && whole < 1.25 * context.MediumScore(NoteSet{x[1 - i]}))
                return false;
    }
    if (newNote)
        for (int i = 0; i < x.size(); ++i)
        {
            const Standing standing = standingOf(context, x[i]);
            // The notes above are asked only when a partner can lift the notes below.
            if (standing == Standing::fails || (standing == Standing::belowExplainsIt &&
                                                !(x.size() == 2 && voiceStandsBesidePartner(context, x[i], x[1 - i]) &&
                                                  scoresAboveNotesAway(context, x[i], 1.0))))
                return false;
        }
    return true;
}

// Whether two pairs hold the same notes, in either order.
bool sameNotes(const NoteSet& a, const NoteSet& b) noexcept
{
    if (a.size() != 2 || b.size() != 2)
        return false;
    const int a0 = RoundedNote(a[0]), a1 = RoundedNote(a[1]);
    const int b0 = RoundedNote(b[0]), b1 = RoundedNote(b[1]);
    return (a0 == b0 && a1 == b1) || (a0 == b1 && a1 == b0);
}

// A pair's pitches waver by a few hundredths of a semitone from frame to frame, so a pair
// from the scan gets a new key every frame and never counts as known, while the remembered
// pair it replaces keeps its exact key: a second voice beside a held note came 150 to 500 ms
// late. Such a pair counts as known when every remembered map holds a pair on its notes and
// it looks like two strings: 2.5 to 16.5 semitones apart but no octave, one note held by a
// candidate for a while, and neither note weaker alone than the note an octave below it (then
// it is that note's partial).
bool heldAsPairEverywhere(const SetSearchContext& context, const NoteSetHistory& history, const NoteSet& x) noexcept
{
    if (x.size() != 2 || context.candidates == nullptr)
        return false;
    const double apart = std::abs(double(x[0]) - double(x[1]));
    if (apart < kPairMinApart || apart > kPairMaxApart || std::abs(RoundedNote(x[0]) - RoundedNote(x[1])) == 12)
        return false;
    const TidewellFrame& candidates = *context.candidates;
    const int count = std::clamp(candidates.noteCount, 0, TidewellFrame::kMaxNotes);
    const bool held = std::any_of(candidates.notes, candidates.notes + count, [&x](const NoteRecord& n) {
        return n.age >= kPairHeldFrames && holdsNoteOf(x, n.note);
    });
    if (!held)
        return false;
    for (const float p : x)
        if (context.MediumScore(NoteSet{p}) < context.MediumScore(NoteSet{p - 12.0f}))
            return false;
    const auto holdsPair = [&x](const NoteSetScores& map) {
        return std::any_of(map.begin(), map.end(), [&x](const auto& e) { return sameNotes(e.key, x); });
    };
    return holdsPair(history.setHistory0) && holdsPair(history.setHistory1) && holdsPair(history.setHistory2);
}

} // namespace

SetSearchContext SetSearchContext::Of(const SpectralFrontEnd& dft, double sampleRate, int lowestNote, int highestNote,
                                      const CandidateWorkspace& work, const NoteCandidateTables& tables) noexcept
{
    SetSearchContext c;
    c.sampleRate = sampleRate;
    c.lowestNote = lowestNote;
    c.highestNote = highestNote;
    c.mediumSpectrum = dft.spectra.mediumSpectrum;
    c.shortSpectrum = dft.spectra.shortSpectrum;
    c.mediumRegionOf = work.mediumRegionOf.data();
    c.shortRegionOf = work.shortRegionOf.data();
    c.tables = &tables;
    return c;
}

double SetSearchContext::MediumScore(const NoteSet& set) const noexcept
{
    if (scores == nullptr)
        return NoteSetScore(sampleRate, set.pitches(), mediumSpectrum, mediumRegionOf);
    if (const double* known = scores->Find(set))
        return *known;
    const double score = NoteSetScore(sampleRate, set.pitches(), mediumSpectrum, mediumRegionOf);
    scores->Add(set, score);
    return score;
}

TopNotes FindTopNotes(const NoteCandidateTables& tables) noexcept
{
    TopNotes top;
    for (int k = 0; k < kNoteCount; ++k)
    {
        const float strength = tables.noteStrength[std::size_t(k)];
        if (strength > top.firstStrength)
        {
            top.first = k;
            top.firstStrength = strength;
            top.firstHz = tables.noteFrequency[std::size_t(k)];
        }
        else if (strength > top.secondStrength)
        {
            top.second = k;
            top.secondStrength = strength;
            top.secondHz = tables.noteFrequency[std::size_t(k)];
        }
    }
    return top;
}

double Salience(const NoteCandidateTables& tables, int reference, int k) noexcept
{
    if (k == reference || k < 0 || k >= kNoteCount)
        return 0.0;
    const double hz = tables.noteFrequency[std::size_t(k)];
    const PeakList& chain = tables.noteChain[std::size_t(k)];
    if (!(hz > 20.0) || chain.empty())
        return 0.0;
    std::span<const SpectralPeak> referenceChain;
    if (reference >= 0 && reference < kNoteCount)
        referenceChain = tables.noteChain[std::size_t(reference)];
    double total = 0.0;
    double own = 0.0;
    for (const SpectralPeak& peak : chain)
    {
        const double root = std::sqrt(double(peak.value));
        total += root;
        const bool apart = std::all_of(referenceChain.begin(), referenceChain.end(), [&peak](const SpectralPeak& r) {
            return std::abs(double(peak.frequency) - double(r.frequency)) >= 20.0;
        });
        if (apart)
            own += root;
    }
    const double rootHz = std::sqrt(hz);
    return (rootHz * total) * (rootHz * own);
}

namespace {

struct SalientPair
{
    int first = -1, second = -1;
    double firstSalience = 0.0, secondSalience = 0.0;
};

SalientPair mostSalient(const SetSearchContext& context, int reference) noexcept
{
    SalientPair best;
    const int from = std::max(context.lowestNote, 0);
    const int to = std::min(context.highestNote, kNoteCount - 1);
    for (int k = from; k <= to; ++k)
    {
        const double s = Salience(*context.tables, reference, k);
        if (s > best.firstSalience)
        {
            best.second = best.first;
            best.secondSalience = best.firstSalience;
            best.first = k;
            best.firstSalience = s;
        }
        else if (s > best.secondSalience)
        {
            best.second = k;
            best.secondSalience = s;
        }
    }
    return best;
}

float pitchOfNote(const NoteCandidateTables& tables, int k) noexcept
{
    return PitchOfFrequency(tables.noteFrequency[std::size_t(k)]);
}

// {A}: on the medium spectrum up to 110 Hz, on the short one above.
void proposeSingle(const SetSearchContext& context, float hz, float strength, NoteSetScores& proposals)
{
    const NoteSet set{PitchOfFrequency(hz)};
    if (hz <= 110.0f)
    {
        if (strength > 0.0f && hz > 0.0f)
            proposals.Assign(set, float(context.MediumScore(set)));
    }
    else
    {
        proposals.Assign(
            set, float(NoteSetScore(context.sampleRate, set.pitches(), context.shortSpectrum, context.shortRegionOf)));
    }
}

// {A, B1}, and with a second salient note {A, B2} and {B1, B2}.
void proposePairs(const SetSearchContext& context, int anchorNote, float anchorHz, NoteSetScores& proposals)
{
    const NoteCandidateTables& tables = *context.tables;
    const SalientPair salient = mostSalient(context, anchorNote);
    if (!(salient.firstSalience > kSalienceNeeded))
        return;
    const float a = PitchOfFrequency(anchorHz);
    const float b1 = pitchOfNote(tables, salient.first);
    const auto add = [&](NoteSet set) { proposals.Assign(set, float(context.MediumScore(set))); };
    add({a, b1});
    if (salient.secondSalience > kSalienceNeeded)
    {
        const float b2 = pitchOfNote(tables, salient.second);
        add({a, b2});
        add({b1, b2});
    }
}

} // namespace

void ProposeNoteSets(const SetSearchContext& context, const NoteSetHistory& history, NoteSetScores& proposals)
{
    const NoteSetScores& remembered = history.setHistory0;
    proposals.clear();
    proposals.Assign(NoteSet{}, kEmptySetValue);

    const auto rescore = [&](const NoteSet& set) {
        const float score = float(context.MediumScore(set));
        if (score > 0.0f)
            proposals.Assign(set, score);
    };

    // The best remembered silence or single note.
    const NoteSetScores::Entry* bestSingle = nullptr;
    for (const auto& e : remembered)
        if (e.key.size() <= 1 && (bestSingle == nullptr || e.value > bestSingle->value))
            bestSingle = &e;
    if (bestSingle != nullptr)
        rescore(bestSingle->key);

    // The two best remembered sets (more on ties), up to five proposals in all.
    float largest = 0.0f, secondLargest = 0.0f;
    for (const auto& e : remembered)
    {
        if (e.value > largest)
        {
            secondLargest = largest;
            largest = e.value;
        }
        else if (e.value > secondLargest)
            secondLargest = e.value;
    }
    for (const auto& e : remembered)
    {
        if (proposals.size() >= kRememberedProposals)
            break;
        if (e.value > 0.0f && e.value >= secondLargest)
            rescore(e.key);
    }

    const TopNotes top = FindTopNotes(*context.tables);
    proposeSingle(context, top.firstHz, top.firstStrength, proposals);
    proposeSingle(context, top.secondHz, top.secondStrength, proposals);
    if (top.firstStrength > 0.0f)
        proposePairs(context, top.first, top.firstHz, proposals);
    if (top.secondStrength > 0.0f)
        proposePairs(context, top.second, top.secondHz, proposals);
}

void LinkProposals(const SetSearchContext& context, const NoteSetScores& proposals, const NoteSetHistory& history,
                   LinkedNoteSets& next)
{
    next.clear();
    // The remembered set of highest value: the last frame's choice, unless it faded.
    const NoteSetScores::Entry* last = nullptr;
    for (const auto& e : history.setHistory0)
        if (last == nullptr || e.value >= last->value)
            last = &e;
    for (const auto& proposal : proposals)
    {
        const NoteSet& x = proposal.key;
        float s = proposal.value;
        if (last != nullptr && x.size() == 1 && last->key.size() == 1)
        {
            const double d = std::abs(double(x[0]) - double(last->key[0]));
            if (std::abs(d - 12.0) <= 0.5 || std::abs(d - 24.0) <= 0.5)
                s *= kOctaveSwitchWeight;
        }
        // Whether X is in all three remembered maps: looked up when a link first asks.
        int knownEverywhere = -1;
        const auto isKnownEverywhere = [&] {
            if (knownEverywhere < 0)
            {
                const bool known = history.setHistory0.Contains(x) && history.setHistory1.Contains(x) &&
                                   history.setHistory2.Contains(x);
                knownEverywhere = known ? 1 : 0;
            }
            return knownEverywhere == 1;
        };
        // The support checks depend on X and on whether it brings a new note; each outcome
        // is worked out once per proposal.
        int supportIfNew = -1, supportIfKnown = -1;
        // The weight's divisor depends on X's size and the weight (1, 2 or 3) alone.
        float divisors[3] = {0.0f, 0.0f, 0.0f};
        const auto divisorFor = [&x, &divisors](float w) {
            float& d = divisors[int(w) - 1];
            if (d == 0.0f)
                d = x.size() == 0 ? 1.0f : float(std::pow(double(w), 1.0 - 1.0 / double(x.size())));
            return d;
        };
        // Whether X is held on its notes in every remembered map: worked out when first asked.
        int heldPair = -1;
        const auto isHeldPair = [&] {
            if (heldPair < 0)
                heldPair = heldAsPairEverywhere(context, history, x) ? 1 : 0;
            return heldPair == 1;
        };

        bool linked = false;
        float bestValue = -std::numeric_limits<float>::infinity();
        NoteSet predecessor;
        for (const auto& remembered : history.setHistory0)
        {
            const NoteSet& y = remembered.key;
            if (std::abs(x.size() - y.size()) >= 2)
                continue;
            if (x.size() == 1 && y.size() == 1 && std::abs(double(x[0]) - double(y[0])) > 0.5)
                continue;
            const bool newNote = bringsNewNote(x, y);
            int& support = newNote ? supportIfNew : supportIfKnown;
            if (support < 0)
                support = isSupported(context, x, newNote) ? 1 : 0;
            if (support == 0)
                continue;
            const float w =
                newNote && !movesOnFromEndedNote(*context.tables, x, y) ? 3.0f : (isKnownEverywhere() ? 1.0f : 2.0f);
            // A pair known by its notes rather than its exact key weighs as known.
            const float weight = w == 2.0f && isHeldPair() ? 1.0f : w;
            const float c = s / divisorFor(weight) + remembered.value;
            if (c >= bestValue)
            {
                bestValue = c;
                predecessor = y;
                linked = true;
            }
        }
        if (linked && bestValue > 0.0f)
            next.Assign(x, {predecessor, bestValue});
        else if (x.empty())
            next.Assign(x, {NoteSet{}, s});
    }
}

SetChoice SearchNoteSets(const SetSearchContext& frame, NoteSetHistory& history)
{
    SetScoreMemo scores;
    SetSearchContext context = frame;
    context.scores = &scores;
    NoteSetScores proposals;
    ProposeNoteSets(context, history, proposals);
    LinkedNoteSets next;
    LinkProposals(context, proposals, history, next);

    SetChoice choice;
    const LinkedNoteSets::Entry* best = nullptr;
    for (const auto& e : next)
        if (best == nullptr || e.value.value >= best->value.value)
            best = &e;
    if (best != nullptr)
    {
        choice.chosen = best->key;
        choice.value = best->value.value;
    }

    history.setHistory2 = history.setHistory1;
    history.setHistory1 = history.setHistory0;
    history.setHistory0.AssignFrom(next, [](const LinkedNoteSet& linked) { return linked.value * kMemoryDecay; });
    return choice;
}

} // namespace ambrin
