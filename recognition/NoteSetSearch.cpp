/*
 * Builds a candidate note set directly in the list's first free slot, scores it there, and either
 * keeps it by advancing the count or leaves the slot to be overwritten by the next call. Both
 * searches share one evaluation, specialised at compile time, which ages the notes, attributes
 * harmonics, merges them with the parent's levels, prunes, scores and then tries re-attack
 * versions. The parent carries the past into the frame: its ages, levels and score all feed the
 * child's. A full list ends an evaluation at once, so sets proposed early take places from later
 * ones.
 */
#include "recognition/NoteSetSearch.h"

#include "recognition/HarmonicAttribution.h"
#include "recognition/NoteSupport.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace ambrin {

namespace {

// The row of note in a hypothesis' levels: its place among the first six notes of the mask,
// or -1 when the hypothesis has no levels for it.
int LevelRow(const NoteSetHypothesis& h, int note) noexcept
{
    if (!HasNote(h.mask, note))
        return -1;
    // Subtracting 1 from the note's bit leaves the bits of all lower notes: for a mask of 40, 45
    // and 50, note 50 has two members below it and so row 2. A seventh or later member has no row.
    const int below = NoteCount(h.mask & (NoteBit(note) - 1));
    return below < 6 ? below : -1;
}

// What differs between the polyphonic and the monophonic search.
struct Polyphonic
{
    static constexpr float pruneRatio = 6.0f;
    // False compares notes by their strongest harmonic when pruning, true by the sum of all
    // eleven.
    static constexpr bool pruneOnSum = false;
    static constexpr bool decayAlways = false;
    static constexpr bool normaliseScore = true;
    static constexpr bool onsetTest = true;
    static constexpr bool forcedSupport = true;
};

struct Monophonic
{
    static constexpr float pruneRatio = 5.0f;
    static constexpr bool pruneOnSum = true;
    static constexpr bool decayAlways = true;
    static constexpr bool normaliseScore = false;
    static constexpr bool onsetTest = false;
    static constexpr bool forcedSupport = false;
};

// One evaluation. reattackCheck is holdOldNotes (polyphonic) or !skipReattack (monophonic);
// in the polyphonic search holdOldNotes also chooses between holding and decaying old notes.
template <typename Variant, int Capacity>
const NoteSetHypothesis* Evaluate(HypothesisList<Capacity>& list, const TemporalTracking* tracking,
                                  std::int32_t frameTag, NoteMask parentMask, NoteMask mask,
                                  const NoteSetHypothesis& parent, PitchCandidates& pc, bool reattackCheck,
                                  int reattackNote) noexcept
{
    // Dropping the weakest note evaluates the smaller set in place of this one: a loop, so
    // the stack does not grow with the set.
    for (;;)
    {
        // The slot at count is needed as working space even for a mask that is already listed, so
        // a full list also blocks improving an existing entry.
        if (list.count >= Capacity)
            return nullptr;
        NoteSetHypothesis& slot = list.hypotheses[list.count];
        InitNoteSetHypothesis(slot, frameTag, parentMask, mask, parent.age);
        // Age 3 is under the limit of 10 used below, so the re-attacked note is raised to the
        // parent's levels instead of capped by them, and its new strength reaches the score.
        if (reattackNote != 0 && HasNote(mask, reattackNote))
            slot.age[reattackNote - kLowestMaskNote] = 3;

        int notes[6];
        const int count = LowestNotes(mask, 6, notes);
        HarmonicTable owned;
        HarmonicLevelTable fresh;
        AttributeHarmonics(pc, mask, owned, fresh);
        // The next loop overwrites fresh with levels merged with the parent's; the re-attack test
        // later needs the unmerged ones too.
        float attributed[6][12];
        for (int i = 0; i < count; ++i)
            std::memcpy(attributed[i], fresh[notes[i]], sizeof attributed[i]);

        for (int i = 0; i < count; ++i)
        {
            const int n = notes[i];
            const bool old = slot.age[n - kLowestMaskNote] >= 10;
            if (old && (Variant::decayAlways || reattackCheck))
                DecayParentLevels(parent, n, fresh[n]);
            else
                HoldParentLevels(parent, n, fresh[n]);
            // Notes are in ascending order, so row i is the row LevelRow finds when this
            // hypothesis becomes a parent. Harmonics 1..11 move to columns 0..10.
            std::copy(fresh[n] + 1, fresh[n] + 12, slot.levels[i]);
        }

        // A note far weaker than the strongest one is dropped (the first of equal weakest).
        if (count > 0)
        {
            float largest = 0.0f;
            float smallest = std::numeric_limits<float>::infinity();
            int weakest = 0;
            for (int i = 0; i < count; ++i)
            {
                float m = 0.0f;
                for (float v : slot.levels[i])
                    m = Variant::pruneOnSum ? m + v : std::max(m, v);
                largest = std::max(largest, m);
                if (m < smallest)
                {
                    smallest = m;
                    weakest = i;
                }
            }
            // With ratio 6, strengths 0.9 and 0.1 drop the weaker note (0.9 > 0.6), while 0.9 and
            // 0.2 keep both. A lone note is compared with itself and stays; a set with all levels
            // zero also stays, because 0 > 0 is false.
            if (largest > Variant::pruneRatio * smallest)
            {
                mask &= ~NoteBit(notes[weakest]);
                // The dropped note may be the re-attacked one, so the smaller set is evaluated as
                // an ordinary child, with a new attribution and ages taken from the parent again.
                reattackNote = 0;
                continue;
            }
        }

        float regions[kRegionSlots] = {};
        for (int i = 0; i < count; ++i)
        {
            const int n = notes[i];
            for (int k = 1; k <= 11; ++k)
            {
                const int b = pc.harmonicBins[n][k];
                if (b <= 0 || b >= PitchCandidates::kBins)
                    break;
                if (pc.binMask[b] > 0.0f)
                    continue;
                const float v = std::min({pc.templateLevels[n][k], pc.whitened[b], fresh[n][k]});
                float& region = regions[pc.regionOfBin[b]];
                // Taking the maximum counts a region once, however many notes of the set have
                // harmonics in it.
                region = std::max(region, v);
            }
        }
        float explained = 0.0f;
        for (float v : regions)
            explained += v;
        const float norm = pc.regionTotal > 0.0f ? pc.regionTotal : 0.01f;
        slot.score = parent.score;
        // Scores accumulate along the chain of parents. The polyphonic search adds the explained
        // share of the frame's total, the monophonic one the absolute amount.
        if (norm > 0.00001f)
            slot.score += double(Variant::normaliseScore ? explained / norm : explained);

        NoteSetHypothesis* entry = nullptr;
        for (int i = 0; i < list.count && entry == nullptr; ++i)
            if (list.hypotheses[i].mask == mask)
                entry = &list.hypotheses[i];
        if (entry != nullptr)
        {
            // On a tie the earlier entry stays. The count has not moved, so the rejected slot is
            // simply reused.
            if (!(slot.score > entry->score))
                return nullptr;
            *entry = slot;
        }
        else
        {
            entry = &slot;
            ++list.count;
        }

        // A re-attack version is not tested for a further re-attack, which keeps the recursion
        // below from repeating on the same set.
        if (reattackNote != 0 || !reattackCheck)
            return entry;

        // Re-attack: a held note whose fresh level is clearly above its decayed history.
        int youngest = 256;
        for (int i = 0; i < kMaskNoteCount; ++i)
            if (entry->age[i] != 0)
                youngest = std::min(youngest, int(entry->age[i]));
        // Age 1 means the parent lacked the note. A set with such a note gets no re-attack
        // versions in this frame.
        if (entry->mask == 0 || youngest < 2)
            return entry;
        // The unmerged sum must exceed the merged one about 1.43 times for a lone polyphonic note
        // and twice otherwise: 1.0 against 0.6 passes with 0.7 but not with 0.5.
        const float factor = Variant::onsetTest && count == 1 ? 0.7f : 0.5f;
        for (int i = 0; i < count; ++i)
        {
            const int k = notes[i];
            float held = 0.0f;
            float raw = 0.0f;
            for (int h = 1; h <= 11; ++h)
                if (owned[k][h] != 0)
                {
                    held += fresh[k][h];
                    raw += attributed[i][h];
                }
            // Only a note whose levels were capped by the parent can pass; one raised to the
            // parent's levels has a merged sum at least as large as the unmerged one.
            if (!(raw * factor > held))
                continue;
            if constexpr (Variant::onsetTest)
            {
                bool onset = false;
                // The rise may end at any of the latest fourteen frames, so an onset that began a
                // little earlier still counts. The monophonic search passes no tracking and
                // compiles this block out.
                for (int a = 0; a <= 13 && !onset; ++a)
                    onset = IsRisingAt(*tracking, k, a);
                if (!onset)
                    continue;
            }
            // The re-attack version has the same mask, so it replaces the entry just stored only
            // with a higher score. It needs a free slot to be built in, and is skipped when this
            // entry took the last one.
            if (IsNoteSupported(pc, k, mask & ~NoteBit(k), Variant::forcedSupport))
                Evaluate<Variant>(list, tracking, frameTag, parentMask, mask, parent, pc, true, k);
        }
        return entry;
    }
}

} // namespace

void InitNoteSetHypothesis(NoteSetHypothesis& h, std::int32_t frameTag, NoteMask parentMask, NoteMask mask,
                           const std::uint8_t* parentAge) noexcept
{
    h.frameTag = frameTag;
    h.parentMask = parentMask;
    h.mask = mask;
    h.score = 0.0;
    std::memset(h.age, 0, sizeof h.age);
    std::memset(h.levels, 0, sizeof h.levels);
    if (parentAge == nullptr)
        return;
    // Without saturation the byte would wrap from 255 to 0 and the note would read as absent. A
    // note new to the set goes from 0 to 1.
    auto grown = [](std::uint8_t age) { return std::uint8_t(age >= 254 ? 255 : age + 1); };
    // Either shift direction matches a move by one semitone. Both masks must hold exactly one
    // note, so a chord moved by a semitone starts its new notes at age 1.
    const bool slide =
        NoteCount(parentMask) == 1 && NoteCount(mask) == 1 && (parentMask == mask << 1 || parentMask == mask >> 1);
    if (slide)
    {
        const int from = std::countr_zero(parentMask);
        h.age[std::countr_zero(mask)] = grown(parentAge[from]);
        return;
    }
    for (int i = 0; i < kMaskNoteCount; ++i)
        if ((mask >> i) & 1)
            h.age[i] = grown(parentAge[i]);
}

void HoldParentLevels(const NoteSetHypothesis& parent, int note, float fresh[12]) noexcept
{
    const int row = LevelRow(parent, note);
    if (row < 0)
        return;
    for (int k = 1; k <= 11; ++k)
        fresh[k] = std::max(fresh[k], parent.levels[row][k - 1]);
}

void DecayParentLevels(const NoteSetHypothesis& parent, int note, float fresh[12]) noexcept
{
    const int row = LevelRow(parent, note);
    if (row < 0)
        return;
    for (int k = 1; k <= 11; ++k)
        fresh[k] = std::min(fresh[k], parent.levels[row][k - 1]);
}

bool IsRisingAt(const TemporalTracking& tracking, int note, int framesBack) noexcept
{
    if (!IsMaskNote(note) || framesBack < 0 || framesBack + 3 >= FeatureRing::kFrames)
        return false;
    const int n = note - kLowestMaskNote;
    auto steps = [&](const FeatureRing& ring) {
        for (int j = framesBack; j < framesBack + 3; ++j)
            if (!(ring.Back(n, j) / ring.Back(n, j + 1) > 1.01f))
                return false;
        return true;
    };
    const FeatureRing& root = tracking.rootRing;
    // Three steps of 1.02 pass the 1.01 limit each but reach only about 1.06 in total and fail;
    // three of 1.04 reach about 1.12 and pass. The compressed sums need the single steps but not
    // the total.
    return root.Back(n, framesBack) / root.Back(n, framesBack + 3) > 1.1f && steps(root) &&
           steps(tracking.compressedRing);
}

void EvaluateNoteSet(PolyphonicHypothesisList& list, const TemporalTracking& tracking, std::int32_t frameTag,
                     NoteMask parentMask, NoteMask mask, const NoteSetHypothesis& parent, PitchCandidates& pc,
                     bool holdOldNotes, int reattackNote) noexcept
{
    Evaluate<Polyphonic>(list, &tracking, frameTag, parentMask, mask, parent, pc, holdOldNotes, reattackNote);
}

const NoteSetHypothesis* EvaluateMonoNoteSet(MonophonicHypothesisList& list, std::int32_t frameTag, NoteMask parentMask,
                                             NoteMask mask, const NoteSetHypothesis& parent, PitchCandidates& pc,
                                             bool skipReattack, int reattackNote) noexcept
{
    return Evaluate<Monophonic>(list, nullptr, frameTag, parentMask, mask, parent, pc, !skipReattack, reattackNote);
}

} // namespace ambrin
