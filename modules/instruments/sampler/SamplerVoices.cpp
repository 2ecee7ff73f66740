/*
 * Loads the audio of sample regions, converts it to the engine's rate and mixes it voice by voice
 * into stereo blocks. Region positions count from the start of the audio file until
 * LoadRegionSamples rebases them onto the data it read; ResampleRegions later scales them together
 * with the samples. A block runs as BeginBlock, UpdateOrStart for its notes, then EndBlock, which
 * renders the voices and removes the silent ones. Voices live in fixed pool slots reached through
 * a list sorted by id, and the frame kept by EndBlock lets the next BeginBlock find notes that
 * have gone.
 */
#include "modules/instruments/sampler/SamplerVoices.h"

#include "engine/core/SignalValue.h"
#include "engine/grid/ParameterSlot.h"
#include "engine/grid/SlotEvaluation.h"
#include "platform/RegularFileStream.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace ambrin {

namespace {

std::int32_t ClampToInt32(std::int64_t v) noexcept
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// Halves round upwards: 2.5 gives 3 and -2.5 gives -2.
std::int32_t RoundPosition(double v) noexcept { return ClampToInt32(static_cast<std::int64_t>(std::floor(v + 0.5))); }

// Leaves the region in a state the later steps recognise: ResampleRegions skips a rate of 0, and
// RenderRegion returns early without left samples.
void ReleaseData(SampleRegion& region) noexcept
{
    region.leftSamples.reset();
    region.rightSamples.reset();
    region.sampleRate = 0.0f;
    region.dataLength = 0;
}

bool AboveFullScale(const float* samples, std::int32_t count) noexcept
{
    for (std::int32_t i = 0; i < count; ++i)
        if (std::abs(samples[i]) > 1.0f)
            return true;
    return false;
}

// Positions of the region moved onto the read data, which starts at the old sampleStart.
void RebasePositions(SampleRegion& r, std::int64_t span) noexcept
{
    // Works in 64 bits so that the subtractions can't overflow; the results are clamped when
    // stored back.
    const std::int64_t start = r.sampleStart;
    std::int64_t end = r.sampleEnd;
    std::int64_t loopStart = r.loopStart;
    std::int64_t loopEnd = r.loopEnd;
    if (loopStart == 0 && loopEnd == 0)
        end -= start;
    else
    {
        // Tested against loopEnd before that is shifted, so both are still file positions. With
        // start 1000, a loop from 3000 to 9000 becomes 2000 to 8000. A loop start outside the
        // region falls back to 0.
        loopStart = (loopStart < start || loopStart >= loopEnd) ? 0 : loopStart - start;
        if (loopEnd > start)
            loopEnd -= start;
        // An end this large isn't used as a loop point; the loop becomes the first 48000 samples
        // instead.
        if (loopEnd >= kLongestLoopEnd)
        {
            loopStart = 0;
            loopEnd = 48000;
        }
        end -= start;
    }
    // A loop start within kRegionPadding of the end of the data would leave almost nothing to
    // repeat, so the loop goes back to the beginning.
    if (loopStart + kRegionPadding >= span)
        loopStart = 0;
    if (loopEnd > span)
        loopEnd = span;
    r.sampleStart = 0;
    r.sampleEnd = ClampToInt32(end);
    r.loopStart = ClampToInt32(loopStart);
    r.loopEnd = ClampToInt32(loopEnd);
}

// Fourth-order Lagrange interpolation through h[0..4] placed at -2..+2, at t.
double Lagrange5(const double* h, double t) noexcept
{
    // Each factor is the distance from t to one point, so at a point only its own sample remains:
    // at t = 0 the h[2] term is 2 * 1 * -1 * -2 / 4 = 1 and the others vanish.
    const double a = t + 2.0, b = t + 1.0, c = t, d = t - 1.0, e = t - 2.0;
    return h[0] * (b * c * d * e) / 24.0 - h[1] * (a * c * d * e) / 6.0 + h[2] * (a * b * d * e) / 4.0 -
           h[3] * (a * b * c * e) / 6.0 + h[4] * (a * b * c * d) / 24.0;
}

} // namespace

// Second-order Butterworth low-pass, filtered in place from a zero state. cutoff is a fraction of
// the sample rate and must lie between 0 and 0.5. At 0.25, D is 1, E about 0.293, a1 is 0 and a2
// about 0.172. Constant input passes with gain 1.
void LowPassChannel(std::vector<float>& x, double cutoff) noexcept
{
    const double D = 1.0 / std::tan(std::numbers::pi * cutoff);
    const double E = 1.0 / (1.0 + std::numbers::sqrt2 * D + D * D);
    const double a1 = 2.0 * E * (1.0 - D * D);
    const double a2 = E * (1.0 - std::numbers::sqrt2 * D + D * D);
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    for (float& sample : x)
    {
        const double in = sample;
        double y = E * in + 2.0 * E * x1 + E * x2 - a1 * y1 - a2 * y2;
        // The zeroed value also enters the feedback, so a decaying tail reaches exact zero and
        // doesn't linger in tiny, slow denormal numbers.
        if (y > -1e-8 && y < 1e-8)
            y = 0.0;
        x2 = x1;
        x1 = in;
        y2 = y1;
        y1 = y;
        sample = static_cast<float>(y);
    }
}

// Returns false only when the span is negative or too long. A failed read still returns true, with
// the region left without samples. Call it once per region: the positions are rebased at the end,
// so a second call would take them for file positions.
bool LoadRegionSamples(SampleRegion& region, juce::AudioFormatReader& reader)
{
    // An end of 0 stands for the whole file.
    if (region.sampleEnd == 0)
        region.sampleEnd = ClampToInt32(reader.lengthInSamples);
    // A loop may end after sampleEnd, and its samples have to be read as well, so the later of the
    // two ends counts.
    const std::int64_t span = static_cast<std::int64_t>(std::max(region.sampleEnd, region.loopEnd)) -
                              static_cast<std::int64_t>(region.sampleStart);
    if (span > kLongestRegionSpan || span < 0)
        return false;

    // The zeros after the span give the resampler silence to run into and are counted in
    // dataLength.
    const auto floats = static_cast<std::size_t>(span + kRegionPadding);
    const int channels = static_cast<int>(std::min<unsigned int>(reader.numChannels, 2));
    region.leftSamples = std::make_shared<float[]>(floats);
    // A null right channel marks mono; RenderRegion then plays the left one on both sides.
    region.rightSamples = reader.numChannels >= 2 ? std::make_shared<float[]>(floats) : nullptr;

    bool read = false;
    if (span >= kShortestReadSpan && span <= kLongestReadSpan && channels >= 1)
    {
        float* destinations[2] = {region.leftSamples.get(), region.rightSamples.get()};
        read = reader.read(destinations, channels, region.sampleStart, static_cast<int>(span));
    }
    if (read)
    {
        region.sampleRate = static_cast<float>(reader.sampleRate);
        region.dataLength = static_cast<std::int32_t>(floats);
        std::fill_n(region.leftSamples.get() + span, kRegionPadding, 0.0f);
        if (region.rightSamples != nullptr)
            std::fill_n(region.rightSamples.get() + span, kRegionPadding, 0.0f);
        // One sample beyond 1.0 drops its whole channel. Without the left channel the region is
        // silent; without the right one it plays as mono.
        if (AboveFullScale(region.leftSamples.get(), static_cast<std::int32_t>(span)))
            region.leftSamples.reset();
        if (region.rightSamples != nullptr &&
            AboveFullScale(region.rightSamples.get(), static_cast<std::int32_t>(span)))
            region.rightSamples.reset();
    }
    else
        ReleaseData(region);
    // Also done after a failed read, so the positions are relative to the region's own start in
    // either case.
    RebasePositions(region, span);
    return true;
}

// Returns true once the region's span is accepted, even if reading its samples failed. On failure
// the cause goes to why, if given; on success why isn't touched.
bool LoadRegionSamplesFromFile(SampleRegion& region, const std::string& path, juce::AudioFormatManager& formats,
                               std::string* why)
{
    std::string reason;
    std::unique_ptr<juce::InputStream> stream = OpenRegularFileStream(path, reason);
    std::unique_ptr<juce::AudioFormatReader> reader;
    if (stream != nullptr)
    {
        // The reader takes over the stream here, so nothing else has to close it.
        reader.reset(formats.createReaderFor(std::move(stream)));
        if (reader == nullptr)
            reason = "no audio format reads it";
    }
    if (reader != nullptr && !LoadRegionSamples(region, *reader))
    {
        // An empty reader is what marks failure for the tests below. The span can be worked out
        // again because LoadRegionSamples returns false before it rebases the positions.
        reader.reset();
        const std::int64_t span = static_cast<std::int64_t>(std::max(region.sampleEnd, region.loopEnd)) -
                                  static_cast<std::int64_t>(region.sampleStart);
        reason = span < 0 ? "its offset lies past its end"
                          : "longer than " + std::to_string(kLongestRegionSpan) + " samples";
    }
    if (reader == nullptr && why != nullptr)
        *why = std::move(reason);
    return reader != nullptr;
}

// step is the source rate divided by the target rate. Raising the rate leaves mirrored frequencies
// above the source's old limit, which the low-pass reduces: from 22050 to 44100 step is 0.5 and
// the cutoff 0.25. The lower bound of 0.001 keeps the filter's tangent away from zero.
std::vector<float> ResampleChannel(const float* samples, std::int32_t available, double step, std::int32_t outputs)
{
    std::vector<float> out = InterpolateChannel(samples, available, step, outputs);
    if (step < 0.9)
        LowPassChannel(out, std::max(0.5 * step, 0.001));
    return out;
}

std::vector<float> InterpolateChannel(const float* samples, std::int32_t available, double step, std::int32_t outputs)
{
    // The interpolation centre kept[2] lies two inputs behind the newest one, so the first 2 /
    // step results are dropped. With step 0.5 that is 4: at j = 4 samples[2] has just arrived,
    // samples[0] is in the centre, and out[0] equals samples[0].
    const auto delay = static_cast<std::int32_t>(std::lround(2.0 / step));
    std::vector<float> out(static_cast<std::size_t>(std::max(outputs, 0)));
    double kept[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
    // Starting at 1 makes the first pass load samples[0] before anything is computed.
    double phase = 1.0;
    std::int64_t next = 0;
    const std::int64_t produced = static_cast<std::int64_t>(outputs) + delay;
    for (std::int64_t j = 0; j < produced; ++j)
    {
        while (phase >= 1.0)
        {
            std::copy(kept + 1, kept + 5, kept);
            // Past the end zeros are fed in, which lets the last outputs be computed without
            // reading beyond the data.
            kept[4] = next < available ? samples[next] : 0.0;
            ++next;
            phase -= 1.0;
        }
        const double y = Lagrange5(kept, phase);
        phase += step;
        if (j >= delay)
            out[static_cast<std::size_t>(j - delay)] = static_cast<float>(y);
    }
    return out;
}

void ResampleRegions(std::vector<SampleRegion>& regions, double engineRate)
{
    if (engineRate < 10000.0)
        return;
    const double engineWhole = std::floor(engineRate + 0.5);
    for (SampleRegion& r : regions)
    {
        if (r.sampleRate == 0.0f || r.leftSamples == nullptr)
            continue;
        // Rates are compared as whole numbers, so a tiny fractional difference doesn't trigger a
        // conversion.
        if (std::floor(static_cast<double>(r.sampleRate) + 0.5) == engineWhole)
            continue;
        const double s = r.sampleRate / engineRate;
        // A region of 10000 samples at 22050 has s = 0.5 at 44100, so n is 20000 and 20001 samples
        // are made.
        const std::int32_t n = RoundPosition(r.sampleEnd / s);
        if (n < 0)
            continue;
        const std::int32_t outputs = n + 1;
        auto convert = [&](std::shared_ptr<float[]>& channel) {
            if (channel == nullptr)
                return;
            const std::vector<float> converted = ResampleChannel(channel.get(), r.dataLength, s, outputs);
            auto data = std::make_shared<float[]>(static_cast<std::size_t>(outputs));
            std::copy(converted.begin(), converted.end(), data.get());
            // The result goes into a new buffer, so another owner of the old one still sees it
            // unchanged.
            channel = std::move(data);
        };
        convert(r.leftSamples);
        convert(r.rightSamples);
        // Must follow both conversions, which take dataLength as the number of input samples.
        // Storing the new rate keeps the pitch, because RenderRegion multiplies its step by
        // sampleRate / engineRate.
        r.dataLength = outputs;
        r.sampleRate = static_cast<float>(engineRate);
        r.sampleStart = RoundPosition(r.sampleStart / s);
        r.sampleEnd = n;
        r.loopStart = RoundPosition(r.loopStart / s);
        r.loopEnd = RoundPosition(r.loopEnd / s);
    }
}

// Adds one region to the block and returns the position after n samples; voice.position itself is
// left to the caller. n must be above 0, as the ramps divide by it. A region that can't sound
// still returns a position moved on by n.
float RenderRegion(const SampleRegion& region, StereoBlock& block, SamplerVoice& voice, double engineRate,
                   double outputGain, int n)
{
    const double x0 = voice.position;
    const float* L = region.leftSamples.get();
    if (L == nullptr || region.sampleEnd <= region.sampleStart)
        return static_cast<float>(x0 + n);
    const bool looped = region.loopEnd > 0;
    if (looped ? region.loopStart >= region.loopEnd : !(x0 + 1.0 < region.sampleEnd))
        return static_cast<float>(x0 + n);

    const float* R = region.rightSamples.get();
    const float difference = voice.pitch - static_cast<float>(region.keyCenter);
    // Twelve semitones above keyCenter at equal rates gives a step of 2, so the sample is read at
    // double speed.
    const double r = std::pow(2.0, (static_cast<double>(difference) + voice.pitchOffset) / 12.0) *
                     static_cast<double>(region.sampleRate) / engineRate;
    // a restarts at 1 in each block and shrinks per sample for a released voice. EndBlock applies
    // the same n steps to level, so the next block carries on from there.
    const double t = voice.released ? kReleaseFactor : 1.0;
    const double pressureStep = (voice.pressure - voice.previousPressure) / n;
    const double brightnessStep = (voice.brightness - voice.previousBrightness) / n;
    const std::int64_t end = std::max(region.sampleEnd, region.loopEnd);
    const double scale = voice.level / 127.0;
    const double gain = region.gain;

    double a = 1.0;
    double p = voice.previousPressure;
    double b = voice.previousBrightness;
    double x = x0;
    double sl = voice.filterLeft;
    double sr = voice.filterRight;
    double c = 0.0, J = 0.0, K = 0.0;
    // NaN equals nothing, so the first rendered sample computes the coefficients. After that they
    // are recomputed only when the brightness changes, which spares the exponentials for a steady
    // value.
    double coefficientsFor = std::numeric_limits<double>::quiet_NaN();
    for (int i = 0; i < n; ++i)
    {
        auto k = static_cast<std::int64_t>(x);
        if (looped && k >= region.loopEnd)
        {
            // The jump drops any fraction: with a loop from 100 to 500, position 500.7 continues
            // at exactly 100.
            k = region.loopStart;
            x = static_cast<double>(k);
        }
        // Interpolation needs sample k + 1 as well. Where it isn't available nothing is added, but
        // position and release still advance.
        if (k >= 0 && k + 1 < end && k + 1 < region.dataLength)
        {
            const double f = x - static_cast<double>(k);
            const double left = L[k] * (1.0 - f) + L[k + 1] * f;
            const double right = R != nullptr ? R[k] * (1.0 - f) + R[k + 1] * f : left;
            if (!(b == coefficientsFor))
            {
                // The cutoff as a fraction of the frequency of MIDI note 135.
                c = 6.875 * std::exp((b * 70.0 + 65.0 + 3.0) / 12.0 * 0.69314718055995) / 19912.12695821424;
                J = std::exp(-2.0 * std::numbers::pi * c);
                K = 1.0 - J;
                coefficientsFor = b;
            }
            const double common = scale * a * gain;
            const double vl = static_cast<float>(left * common);
            const double vr = static_cast<float>(right * common);
            double yl, yr;
            // c is 1 at full brightness and passes 0.5 one octave lower, at a brightness of about
            // 0.83. Above that the feedback changes sign and part of the unfiltered signal is
            // added. Both forms share sl and sr, so a moving brightness can cross over without
            // resetting them.
            if (c > 0.5)
            {
                sl = vl * K - sl * J;
                sr = vr * K - sr * J;
                yl = (c - 0.5) * vl + sl;
                yr = (c - 0.5) * vr + sr;
            }
            else
            {
                sl = sl * J + vl * K;
                sr = sr * J + vr * K;
                yl = sl;
                yr = sr;
            }
            // Pressure is applied after the filter, while level, release and region gain act
            // before it.
            block.left[i] += static_cast<float>(yl * outputGain * p);
            block.right[i] += static_cast<float>(yr * outputGain * p);
            p += pressureStep;
            b += brightnessStep;
        }
        x += r;
        a *= t;
    }
    voice.filterLeft = sl;
    voice.filterRight = sr;
    return static_cast<float>(x);
}

// ---------------------------------------------------------------------------------------------

SamplerVoiceTable::SamplerVoiceTable(int regionsPerVoice) : regionCapacity(std::max(regionsPerVoice, 1))
{
    // Reserving here lets a voice take up to regionCapacity regions without allocating later,
    // since clear() keeps the memory.
    for (SamplerVoice& v : pool)
        v.regions.reserve(static_cast<std::size_t>(regionCapacity));
}

// Binary search over order, which lists pool slots by ascending id. Returns the first place whose
// id isn't smaller, or count if there is none, so it serves both lookup and insertion.
int SamplerVoiceTable::LowerBound(std::int32_t id) const noexcept
{
    int lo = 0, hi = count;
    while (lo < hi)
    {
        const int mid = (lo + hi) / 2;
        if (pool[order[static_cast<std::size_t>(mid)]].id < id)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

SamplerVoice* SamplerVoiceTable::Find(std::int32_t id) noexcept
{
    const int at = LowerBound(id);
    if (at < count && pool[order[static_cast<std::size_t>(at)]].id == id)
        return &pool[order[static_cast<std::size_t>(at)]];
    return nullptr;
}

// Returns null if the id already has a voice, or if the table is full and no voice is released.
// The returned voice is reset and has no regions yet.
SamplerVoice* SamplerVoiceTable::Start(std::int32_t id) noexcept
{
    if (Find(id) != nullptr)
        return nullptr;
    if (count == kVoices)
    {
        // Full: the quietest released voice makes room.
        int quietest = -1;
        for (int i = 0; i < count; ++i)
        {
            const SamplerVoice& v = At(i);
            // The strict comparison keeps the earlier entry, the one with the lower id, when
            // levels are equal.
            if (v.released && (quietest < 0 || v.level < At(quietest).level))
                quietest = i;
        }
        if (quietest < 0)
            return nullptr;
        Remove(At(quietest).id);
    }
    int slot = 0;
    // Ends safely within the table because at this point at least one slot is free.
    while (used[static_cast<std::size_t>(slot)])
        ++slot;
    used[static_cast<std::size_t>(slot)] = true;
    // Looked up after a possible removal, which may have shifted the places. With ids 3, 7 and 9,
    // a new 8 goes to place 2 and 9 moves to 3. Only order shifts, so pointers to other voices
    // stay valid.
    const int at = LowerBound(id);
    std::copy_backward(order.begin() + at, order.begin() + count, order.begin() + count + 1);
    order[static_cast<std::size_t>(at)] = static_cast<std::uint8_t>(slot);
    ++count;

    SamplerVoice& v = pool[static_cast<std::size_t>(slot)];
    v.regions.clear();
    v.id = id;
    v.note = 0;
    v.pitch = 0.0f;
    v.level = 0.0;
    v.pressure = v.brightness = v.pitchOffset = v.previousPressure = v.previousBrightness = 0.0;
    v.noteFlag = 0;
    v.released = false;
    v.position = 0.0f;
    v.filterLeft = v.filterRight = 0.0;
    v.groupGeneration = 0;
    return &v;
}

void SamplerVoiceTable::Remove(std::int32_t id) noexcept
{
    const int at = LowerBound(id);
    if (at >= count || pool[order[static_cast<std::size_t>(at)]].id != id)
        return;
    SamplerVoice& v = pool[order[static_cast<std::size_t>(at)]];
    v.regions.clear();
    v.groupGeneration = 0;
    // The slot must be freed before the copy below overwrites its entry in order. An unknown id
    // has already returned, so removing one twice does no harm.
    used[order[static_cast<std::size_t>(at)]] = false;
    std::copy(order.begin() + at + 1, order.begin() + count, order.begin() + at);
    --count;
}

void SamplerVoiceTable::Clear() noexcept
{
    for (int i = 0; i < count; ++i)
    {
        At(i).regions.clear();
        At(i).groupGeneration = 0;
    }
    used.fill(false);
    count = 0;
}

// ---------------------------------------------------------------------------------------------

SamplerVoiceEngine::SamplerVoiceEngine(int regionsPerVoice) : voices(regionsPerVoice)
{
    missing.reserve(TidewellFrame::kMaxNotes);
    // Room for one entry per note from UpdateOrStart and one per voice from EndBlock, so the lists
    // needn't grow while audio runs.
    removals.reserve(SamplerVoiceTable::kVoices + TidewellFrame::kMaxNotes);
}

// Silences the block, because RenderRegion only adds to it, and marks the voices of vanished notes
// as released. Without a value it returns null and changes nothing.
StereoBlock* SamplerVoiceEngine::BeginBlock(SignalValue* value, const TidewellFrame& frame)
{
    if (value == nullptr)
        return nullptr;
    StereoBlock* block = value->ToStereo();
    std::fill(std::begin(block->left), std::end(block->left), 0.0f);
    std::fill(std::begin(block->right), std::end(block->right), 0.0f);

    missing.clear();
    CollectMissingNoteIds(frame, previous, missing);
    for (std::int32_t id : missing)
        if (SamplerVoice* v = voices.Find(id))
            v->released = true;
    removals.clear();
    return block;
}

// Returns a voice only when it has just been started, so that its regions can be attached. Null
// means either that an existing voice was updated or that no slot was free.
SamplerVoice* SamplerVoiceEngine::UpdateOrStart(const NoteRecord& note, const ParameterSlot* row, double sampleRate,
                                                double beat, bool evaluateNewVoices)
{
    const float time = static_cast<float>(note.age) * 256.0f;
    auto evaluate = [&](int slot, float& out) {
        return row != nullptr && EvaluateSlot(&row[slot], &note, &out, 1, static_cast<int>(time),
                                              static_cast<float>(sampleRate), static_cast<float>(beat));
    };
    auto slotValues = [&](SamplerVoice& v) {
        float value = 0.0f;
        v.pressure = evaluate(kPressureSlot, value) ? value : 0.0;
        v.brightness = evaluate(kBrightnessSlot, value) ? std::clamp(static_cast<double>(value), 0.0, 1.0) : 0.0;
        // The middle value 0.5 means no shift, and 0 and 1 mean one semitone down and up. A slot
        // that gives no value counts as 0, hence -1.
        v.pitchOffset = evaluate(kGlideSlot, value) ? (value - 0.5) * 2.0 : -1.0;
    };

    if (SamplerVoice* v = voices.Find(note.id))
    {
        v->pitch = note.pitchRing.Latest();
        // Saved before slotValues overwrites them, since RenderRegion ramps from these to the new
        // values across the block.
        v->previousPressure = v->pressure;
        v->previousBrightness = v->brightness;
        slotValues(*v);
        if (v->released)
        {
            v->level *= kReleaseFactor;
            if (v->level < kSilentLevel && removals.size() < removals.capacity())
                removals.push_back(v->id);
        }
        return nullptr;
    }
    SamplerVoice* v = voices.Start(note.id);
    if (v == nullptr)
        return nullptr;
    v->note = note.note;
    v->pitch = note.pitchRing.Latest();
    v->level = note.startLevel;
    v->noteFlag = note.flag;
    if (evaluateNewVoices)
    {
        slotValues(*v);
        // Equal start and end values give the first block no ramp up from zero.
        v->previousPressure = v->pressure;
        v->previousBrightness = v->brightness;
    }
    else
    {
        v->pressure = 0.5;
        v->brightness = 0.5;
        v->pitchOffset = 0.0;
        v->previousPressure = 0.5;
        v->previousBrightness = 0.5;
    }
    return v;
}

void SamplerVoiceEngine::EndBlock(StereoBlock& block, const TidewellFrame& frame, int n, double sampleRate,
                                  const SamplerBlockOptions& options)
{
    // Keeps the loops inside the block's arrays. With n at 0 rendering is skipped, which also
    // avoids the division by n.
    n = std::clamp(n, 0, kSignalBlockSize);
    if (n > 0)
        for (int i = 0; i < voices.Count(); ++i)
        {
            SamplerVoice& v = voices.At(i);
            float position = 0.0f;
            // Each region starts from the same v.position, which changes only after the loop and
            // then takes the value returned by the last region.
            for (const SampleRegion* region : v.regions)
                position = RenderRegion(*region, block, v, sampleRate, options.outputGain, n);
            v.position = position;
        }

    if (options.safetyClamp)
    {
        bool loud = false;
        for (int i = 0; i < n && !loud; ++i)
            loud = std::abs(block.left[i]) > 10.0f || std::abs(block.right[i]) > 10.0f;
        // A single sample beyond 10 silences the whole block; the voices have moved on all the
        // same.
        if (loud)
        {
            std::fill(std::begin(block.left), std::end(block.left), 0.0f);
            std::fill(std::begin(block.right), std::end(block.right), 0.0f);
        }
    }

    const double h = std::pow(kReleaseFactor, n);
    for (int i = 0; i < voices.Count(); ++i)
    {
        SamplerVoice& v = voices.At(i);
        if (v.released)
            v.level *= h;
        // Held voices are tested too, so a note started below kSilentLevel lasts one block.
        if (v.level < kSilentLevel && removals.size() < removals.capacity())
            removals.push_back(v.id);
    }
    // Done after the loop, as Remove closes the gap in order and would make the index skip a
    // voice. An id queued twice is ignored the second time.
    for (std::int32_t id : removals)
        voices.Remove(id);
    previous = frame;
}

} // namespace ambrin
