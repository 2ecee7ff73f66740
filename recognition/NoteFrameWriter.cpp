/*
 * Carries a list of sounding notes from one frame to the next. Each frame first sorts the records
 * into continuing, ended and restarted ones by comparing them with the note set, using kernel
 * pitches that may be refined on the sample history. Ended records are then removed, continuing
 * ones get their pitch, and new ones are appended; after that ages are raised, strings placed and
 * levels held. The order matters: the level rules read the age just raised, and the string
 * placement needs the final list.
 */
#include "recognition/NoteFrameWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace ambrin {

namespace {

constexpr int kMaxRecords = 64;
constexpr int kNewRecordLimit = 32;
constexpr int kPitchNotes = 92; // pitch map and restart flags, by MIDI note
constexpr float kStartLevel = 100.0f;
constexpr int kStringCount = 6;
constexpr int kOpenStrings[kStringCount] = {40, 45, 50, 55, 59, 64};

int Nearest(float pitch) noexcept { return int(std::floor(pitch + 0.5f)); }

// The pitch of each continuing record's note; a note without an entry ends.
struct PitchMap
{
    float pitch[kPitchNotes] = {};
    // An entry with pitch 0 is still an entry: this flag, not the pitch, decides whether the note
    // goes on.
    bool has[kPitchNotes] = {};

    void Set(int note, float p) noexcept
    {
        if (note >= 0 && note < kPitchNotes)
        {
            pitch[note] = p;
            has[note] = true;
        }
    }
    bool Has(int note) const noexcept { return note >= 0 && note < kPitchNotes && has[note]; }
};

// Closes the gap so that the remaining records keep their order, and zeroes the freed slot. index
// must be below noteCount.
void RemoveRecord(std::int32_t& noteCount, NoteRecord* notes, int index) noexcept
{
    std::memmove(&notes[index], &notes[index + 1], std::size_t(noteCount - index - 1) * sizeof(NoteRecord));
    std::memset(&notes[noteCount - 1], 0, sizeof(NoteRecord));
    --noteCount;
}

// The kernel pitch refined in the time domain on the STFT's input history; 0 when nothing
// usable comes of it.
float TimeDomainPitch(float kernelPitch, std::int32_t sampleRate, GuitarSpectrumProcessor& spectrum) noexcept
{
    const double f = PitchToHz(kernelPitch);
    const AlignedFloatBuffer& history = spectrum.stft.History();
    const float period = RefinePeriod(int(history.count), history.data, float(double(sampleRate) / f));
    const double z = double(sampleRate) / double(period);
    // RefinePeriod can return 0, which makes z infinite; the negated test also catches NaN.
    if (!(z >= 1.0) || !std::isfinite(z))
        return 0.0f;
    return float(HzToPitch(z));
}

// The note among k, k + 1 and k - 1 with the largest kernel sum (k unless k + 1 is strictly
// larger, k - 1 only when strictly larger than both); -1 when none is a note of the record.
int StrongestNeighbour(const PitchCandidates& pc, int k) noexcept
{
    int best = -1;
    for (int j : {k, k + 1, k - 1})
        if (j >= 0 && j < PitchCandidates::kNotes && (best < 0 || pc.bestSum[j] > pc.bestSum[best]))
            best = j;
    return best;
}

// Squared distance above the open string, with 6 more semitones for a note below it. Note 63 costs
// 4 * 4 = 16 on open string 59 but (-1 - 6)^2 = 49 on 64, so a string the note lies below is dear
// but not ruled out.
int StringCost(int note, int open) noexcept
{
    const int d = note >= open ? note - open : note - open - 6;
    return d * d;
}

// Places the distinct notes (ascending) on strings: the cheapest placement on distinct
// strings in increasing order, tried in lexicographically descending order of the string
// tuples, a later one replacing the kept one only when strictly cheaper.
void AssignStrings(std::int32_t noteCount, NoteRecord* notes) noexcept
{
    int distinct[kMaxRecords];
    int count = 0;
    for (int i = 0; i < noteCount; ++i)
        distinct[count++] = notes[i].note;
    std::sort(distinct, distinct + count);
    count = int(std::unique(distinct, distinct + count) - distinct);
    if (count == 0)
        return;

    int strings[kStringCount] = {0, 1, 2, 3, 4, 5};
    const int placed = std::min(count, kStringCount);
    // With six or more distinct notes the lowest six take strings 0 to 5 without a search, and
    // higher ones keep the index they have.
    if (count < kStringCount)
    {
        // Start from the last tuple in lexicographic order and step backwards.
        int tuple[kStringCount];
        for (int i = 0; i < placed; ++i)
            tuple[i] = kStringCount - placed + i;
        int bestCost = std::numeric_limits<int>::max();
        for (;;)
        {
            int cost = 0;
            for (int i = 0; i < placed; ++i)
                cost += StringCost(distinct[i], kOpenStrings[tuple[i]]);
            if (cost < bestCost)
            {
                bestCost = cost;
                std::copy(tuple, tuple + placed, strings);
            }
            // The previous tuple: lower the last entry that can go down, then push the
            // entries after it as high as they go.
            int i = placed - 1;
            // For two notes the tuples run (4,5), (3,5), (3,4), (2,5) and so on down to (0,1).
            while (i >= 0 && tuple[i] == (i == 0 ? 0 : tuple[i - 1] + 1))
                --i;
            if (i < 0)
                break;
            --tuple[i];
            for (int j = i + 1; j < placed; ++j)
                tuple[j] = kStringCount - placed + j;
        }
    }
    for (int i = 0; i < noteCount; ++i)
        for (int s = 0; s < placed; ++s)
            if (notes[i].note == distinct[s])
                notes[i].stringIndex = strings[s];
}

} // namespace

// Within tolerance, note k is taken whatever its sum, and a neighbour replaces it only with a
// larger one; if k is out, a neighbour needs a sum above 0. The tolerance is a relative frequency
// error, so 0.04 allows about 0.7 semitone either way. A returned pitch of 0 means no usable
// candidate.
KernelPitchResult KernelPitch(const PitchCandidates& pc, float pitch, float tolerance) noexcept
{
    const double f = PitchToHz(pitch);
    const int k = Nearest(pitch);
    double chosen = 0.0;
    float amplitude = 0.0f;
    for (int j : {k, k + 1, k - 1})
    {
        if (j < 0 || j >= PitchCandidates::kNotes)
            continue;
        const double c = double(pc.bestF0[j]) * double(pc.binWidth);
        if (!(std::abs(1.0 - c / f) < double(tolerance)))
            continue;
        if (j == k || pc.bestSum[j] > amplitude)
        {
            chosen = c;
            amplitude = pc.bestSum[j];
        }
    }
    if (chosen == 0.0)
        return {};
    if (chosen < 1.0)
        return {0.0f, amplitude};
    return {float(HzToPitch(chosen)), amplitude};
}

// Compares the newest 512 samples with those one lag earlier. The lag spans k periods, so its
// one-sample resolution is divided by k. With n = 8192 and a period of 100, repeats is 4096 / 102
// = 40.2, so k = 40 and lags 3920 to 4080 are tried; a best lag of 4010 gives 100.25. The given
// period comes back when half the history can't hold one repeat, and 0 when no lag gets below the
// starting limit.
float RefinePeriod(int n, const float* x, float period) noexcept
{
    if (!(period > 0.0f) || !std::isfinite(period) || n <= 0 || x == nullptr)
        return period;
    const double repeats = (double(n) * 0.5) / (1.02 * double(period));
    if (!(repeats >= 1.0))
        return period;
    const int k = int(std::min(repeats, double(n)));
    const double span = double(k) * double(period);
    const int centre = int(std::floor(span + 0.5));
    const int width = int(std::floor(0.02 * span + 0.5));
    constexpr int kCompared = 512;
    double smallest = 100000.0;
    int bestLag = 0;
    for (int lag = centre - width; lag <= centre + width; ++lag)
    {
        // A lag that reaches before the history's start is not tried.
        if (lag < 0 || n - kCompared - lag < 0)
            continue;
        double d = 0.0;
        for (int i = 0; i < kCompared; ++i)
        {
            const double e = double(x[n - 1 - i]) - double(x[n - 1 - i - lag]);
            d += e * e;
        }
        if (d < smallest)
        {
            smallest = d;
            bestLag = lag;
        }
    }
    return float(double(bestLag) / double(k));
}

// With followPitch above 0, an empty set ends every record and a single note may glide within one
// record; other cases match records to the set by note.
void WriteNoteFrame(std::int32_t& noteCount, NoteRecord notes[64], NoteMask mask, const std::uint8_t age[92],
                    std::int32_t followPitch, std::int32_t matchByPitch, const PitchCandidates& pc,
                    const HarmonicLevelTable& attributedLevels, std::int32_t sampleRate,
                    GuitarSpectrumProcessor& spectrum, double binWidthHz) noexcept
{
    noteCount = std::clamp(noteCount, 0, kMaxRecords);
    PitchMap pitchOf;
    NoteMask newNotes = 0;
    bool restart[kPitchNotes] = {};
    float aux = 0.0f;
    bool changed = false;
    auto singleNoteFit = [&](float p) { return MaskFit(pc, NoteBit(Nearest(p))); };

    if (followPitch > 0 && mask == 0)
    {
        aux = 0.0f;
    }
    else if (followPitch > 0 && NoteCount(mask) == 1)
    {
        const int m = LowestNote(mask);
        int matched = -1;
        float distance = 48.0f;
        for (int i = 0; i < noteCount; ++i)
        {
            const float d = std::abs(float(m) - notes[i].pitchRing.Latest());
            if (d < distance)
            {
                distance = d;
                matched = i;
            }
        }
        // A tolerance of 5000 lets practically any candidate through, so this can give a pitch
        // where the narrow search finds none.
        const KernelPitchResult wide = KernelPitch(pc, float(m), 5000.0f);
        if (matched < 0)
        {
            newNotes = mask;
            aux = singleNoteFit(wide.pitch > 0.0f ? wide.pitch : float(m));
        }
        else
        {
            NoteRecord& r = notes[matched];
            const float q = KernelPitch(pc, r.pitchRing.Latest(), 0.04f).pitch;
            // The candidate near the old pitch must also lie within 4 semitones of the set's note;
            // otherwise p is 0 and the wide pitch is used for the fit.
            const float p = std::abs(q - float(m)) > 4.0f ? 0.0f : TimeDomainPitch(q, sampleRate, spectrum);
            const float followed = p > 0.0f ? p : wide.pitch;
            aux = singleNoteFit(followed);
            // The cap at 10 means that a long-lived record is not restarted once the set has held
            // the note for 10 frames.
            if (std::min(r.age, 10) > int(age[m]))
                newNotes = mask;
            else
            {
                // A settled pitch a clear step away from where the note was is a new note;
                // anything else is the same note gliding.
                const float p0 = r.pitchRing.Latest();
                const float d = std::abs(p - p0);
                // Offset from the nearest semitone. From 52.05 to 53.03 the step is 0.98 and the
                // offsets 0.05 and 0.03 agree, so with both ends steady it counts as a step
                // between notes.
                const float frac = p - std::floor(p + 0.5f);
                bool jump = false;
                for (int j = 2; j <= 7 && !jump; ++j)
                {
                    const float pj = r.pitchRing.Back(j);
                    const float e = std::abs(pj - p);
                    if (e > 1.67f)
                        jump = true;
                    else if (e > 0.8f && std::abs(pj - r.pitchRing.Back(j + 1)) < 0.2f && d < 0.2f &&
                             std::abs(pj - std::floor(pj + 0.5f) - frac) < 0.2f)
                    {
                        if (j <= 4)
                            jump = true;
                        else
                        {
                            // Further back, the fit must also have dipped in between: a lowest
                            // value of 0.5 against 0.8 at the better end gives 0.625, which is
                            // below 0.8 and confirms the new note.
                            float quietest = std::numeric_limits<float>::infinity();
                            for (int back = 1; back < j; ++back)
                                quietest = std::min(quietest, r.auxRing.Back(back));
                            jump = quietest / std::max(aux, r.auxRing.Back(j)) < 0.8f;
                        }
                    }
                }
                // On a jump no pitch is entered, so the old record is dropped below and the note
                // gets a new one.
                if (jump)
                    newNotes = mask;
                else
                    pitchOf.Set(r.note, followed);
            }
        }
    }
    else
    {
        // This value lies outside the 0 to 1 range of a single-note fit, so the two can't be
        // confused in auxRing.
        aux = -5.0f;
        const bool lone = noteCount == 1;
        for (int i = 0; i < noteCount; ++i)
        {
            const int note = notes[i].note;
            if (!HasNote(mask, note))
                continue;
            const float kernel = KernelPitch(pc, float(note), 0.04f).pitch;
            pitchOf.Set(note, lone ? TimeDomainPitch(kernel, sampleRate, spectrum) : kernel);
        }
        for (NoteMask rest = mask; rest != 0; rest &= rest - 1)
        {
            const int note = LowestNote(rest);
            if (!pitchOf.Has(note))
                newNotes |= NoteBit(note);
        }
        for (int i = 0; i < noteCount; ++i)
        {
            const int key = matchByPitch > 0 ? Nearest(notes[i].pitchRing.Latest()) : notes[i].note;
            // The best hypothesis holds the note for fewer frames than the record exists:
            // the note was struck again.
            if (HasNote(mask, key) && std::min(notes[i].age, 10) > int(age[key]) && IsMaskNote(notes[i].note))
                restart[notes[i].note] = true;
        }
    }

    // Runs backwards because a removal shifts the records behind it.
    for (int i = noteCount - 1; i >= 0; --i)
        if (!pitchOf.Has(notes[i].note))
        {
            RemoveRecord(noteCount, notes, i);
            changed = true;
        }

    for (int i = 0; i < noteCount; ++i)
    {
        NoteRecord& r = notes[i];
        // Records without an entry are gone by now, so r.note is a valid index into the map.
        r.pitchRing.Append(pitchOf.pitch[r.note]);
        r.auxRing.Append(aux);
        const int strongest = StrongestNeighbour(pc, Nearest(r.pitchRing.Latest()));
        const float f0 = strongest < 0 ? 0.0f : float(double(pc.bestF0[strongest]) * binWidthHz);
        for (int h = 1; h <= 11; ++h)
            r.harmonics[h - 1].frequency = double(float(h) * f0);
    }

    for (int m = kLowestMaskNote; m <= kHighestMaskNote; ++m)
    {
        if (!HasNote(newNotes, m) && !restart[m])
            continue;
        if (restart[m])
            for (int i = 0; i < noteCount; ++i)
                if (notes[i].note == m)
                {
                    RemoveRecord(noteCount, notes, i);
                    break;
                }
        // The id is consumed even when the frame has no room for the note.
        const std::int32_t id = TakeNoteId();
        if (noteCount < kNewRecordLimit)
        {
            notes[noteCount] = NoteRecord::Prefilled(id, float(m), kStartLevel);
            // The loop below raises this to 1, the age the level rules treat as the first frame.
            notes[noteCount].age = 0;
            ++noteCount;
            changed = true;
        }
    }

    for (int i = 0; i < noteCount; ++i)
        ++notes[i].age;

    // A change places all notes again, continuing ones included; without one, strings stay put.
    if (changed)
        AssignStrings(noteCount, notes);

    for (int i = 0; i < noteCount; ++i)
    {
        NoteRecord& r = notes[i];
        // A followed note may have glided away from its own note, so its levels come from where it
        // sounds now. Above the highest mask note there is no row, and the record gets no level
        // this frame.
        const int key = followPitch != 0 ? Nearest(r.pitchRing.Latest()) : r.note;
        if (key > kHighestMaskNote)
            continue;
        float total = 0.0f;
        for (int h = 1; h <= 11; ++h)
        {
            const float level = key >= kLowestMaskNote ? attributedLevels[key][h] : 0.0f;
            float& held = r.harmonics[h - 1].heldLevel;
            // The first frame sets the level, frames 2 to 5 can only raise it, and later ones can
            // only lower it, by at most a tenth each. From a held 1.0, a level of 0.5 gives 0.9
            // and a level of 2.0 leaves 1.0.
            if (r.age <= 1)
                held = level;
            else if (r.age <= 5)
                held = std::max(held, level);
            else
                held = std::max(0.9f * held, std::min(held, level));
            total += held;
        }
        r.levelRing.Append(10.0f * total);
        if (r.age == 1)
            r.startLevel = 10.0f * total;
    }
}

} // namespace ambrin
