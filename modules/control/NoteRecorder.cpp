/*
 * Records the notes of incoming frames into a loop and plays them back in step with the host's
 * beat. ProcessFrame drives it: it handles clear, start and stop requests, then feeds the frame to
 * RecordFrame, which collects each sounding note in a slot and turns it into a track once the note
 * ends. The loop's phase then decides which tracks sound, and UpdatePlayingNotes and StartNotes
 * write them into the playback frame. Track data lives in one arena, so the tracks, the map of
 * playing notes and the arena must be emptied together, which EmptyTracks does.
 */
#include "modules/control/NoteRecorder.h"

#include "engine/api/ModuleAPI.h"
#include "engine/core/LoadData.h"
#include "engine/core/RecursivePriorityMutex.h"
#include "engine/core/TransportState.h"
#include "engine/grid/ParameterSlot.h"
#include "engine/modules/ModuleFactory.h"
#include "modules/control/PanelHelpers.h"
#include "render/SecretTexture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ambrin {

namespace ByteVector {

void* StackAllocator::Allocate(std::int32_t n) noexcept
{
    // The sum is taken in 64 bits so that a large n cannot overflow. With a capacity of 100 and 60
    // used, 39 more bytes are granted but 40 are refused, because a request may not reach the end
    // exactly.
    if (n < 0 || static_cast<std::int64_t>(Used()) + n >= capacity)
        return nullptr;
    void* p = current;
    current += n;
    return p;
}

} // namespace ByteVector

namespace LiveTracks {

namespace {

// Pairs of slot number and starting value; SetSlotDefaults casts the number back to an int.
// Playback starts switched on and the knob of slot 3 in the middle.
constexpr float kSlotDefaults[][2] = {{0, 1.0f},  {1, 0.0f},  {2, 0.0f},  {3, 0.5f},
                                      {10, 0.0f}, {11, 0.0f}, {12, 0.0f}, {13, 0.0f}};

// Halves go up for negative numbers too: 2.5 gives 3 and -2.5 gives -2, where std::round would
// give -3.
double RoundHalfUp(double x) noexcept { return std::floor(x + 0.5); }

// The middle of the loop frame that phase u (-1 < u < 1) of a loop of g frames lies in. A
// frame-aligned transport puts every step on a frame's edge, where the rounding of the beat
// position would as often land just before the edge, and a note would start a step late.
float FramePhase(double u, std::int32_t g) noexcept
{
    constexpr double kEdge = 1e-3; // frames: far above the rounding, far below a frame
    // For g = 100 and a u * g of 6.9999, the edge lifts the sum to 7.0009, so frame 7 is chosen
    // and the result is 0.075. A negative phase stays negative: -0.25 gives -0.245, which Cover
    // brings into the loop by adding 1.
    double f = std::floor(u * g + kEdge);
    // A phase just below 1 can be lifted to g itself; it then belongs to frame 0 of the next pass.
    if (f >= g)
        f -= g;
    return static_cast<float>((f + 0.5) / g);
}

} // namespace

// Finds the nearest scale notes at or below and at or above the pitch, within three semitones of
// the rounded pitch, and interpolates between their degrees. In the scale 0, 2, 4, 5, 7, 9, 11,
// pitch 61 lies halfway between 60 (degree 35) and 62 (degree 36) and gives 35.5.
float ScaleDegree(const std::uint8_t* scale, float pitch) noexcept
{
    const auto degreeOf = [scale](int m) -> int {
        const int octave = m >= 0 ? m / 12 : -((-m + 11) / 12);
        const int pc = m - 12 * octave;
        for (int i = 0; i < 7; ++i)
            if (scale[i] == pc)
                return 7 * octave + i;
        return -1;
    };
    const auto inScale = [&](int m) { return degreeOf(m) >= 0; };
    const int nearest = static_cast<int>(std::floor(pitch + 0.5f));
    int lower = nearest;
    while (lower > nearest - 3 && (static_cast<float>(lower) > pitch || !inScale(lower)))
        --lower;
    int upper = nearest;
    while (upper < nearest + 3 && (static_cast<float>(upper) < pitch || !inScale(upper)))
        ++upper;
    // With no scale note in reach on one side, the degree falls back to a straight seven per
    // octave.
    if (!inScale(lower) || !inScale(upper))
        return static_cast<float>(7 * nearest) / 12.0f;
    // A pitch exactly on a scale note ends both searches at the same place; returning here avoids
    // a division by zero below.
    if (upper == lower)
        return static_cast<float>(degreeOf(lower));
    const float t = (pitch - static_cast<float>(lower)) / static_cast<float>(upper - lower);
    return static_cast<float>(degreeOf(lower)) + t * static_cast<float>(degreeOf(upper) - degreeOf(lower));
}

LiveTracksModule::LiveTracksModule(ModuleAPI& api_, int maximumSeconds_, const LoadData& state)
    : TidewellModule(api_, 1), maximumSeconds(maximumSeconds_), arenaBuffer(new std::uint8_t[kArenaBytes]),
      arena(arenaBuffer.get(), kArenaBytes), slots(kSlots), trackPlaying(kMaxTracks, 0)
{
    // AppendTrack refuses tracks beyond this number, so push_back never reallocates: the audio
    // thread does not allocate there, and references to existing tracks stay valid.
    tracks.reserve(kMaxTracks);
    importedAudio.reserve(static_cast<std::size_t>(kMaxTranscribedBlocks) * kFrameSamples);
    SetSlotDefaults();
    for (const int slot : {kPlaybackSlot, kRecordSlot, kKnobSlot, kInputASlot, kInputBSlot})
        api.SetSlotControlKind(0, slot, 3);
    for (const int slot : {kPlayCCSlotA, kPlayCCSlotB})
        api.SetSlotControlKind(0, slot, 2);
    MakePanelTextures();
    // Loading comes last, when the reserved storage, slot defaults and textures are already in
    // place.
    LoadModuleState(*this, state);
}

LiveTracksModule::~LiveTracksModule() = default;

void LiveTracksModule::SetSlotDefaults()
{
    if (editRow == nullptr)
        return;
    for (const auto& d : kSlotDefaults)
    {
        const int slot = static_cast<int>(d[0]);
        SetSlotValue(slot, editRow[slot].type, d[1]);
    }
}

// Used when a recording hits its time limit. ProcessFrame starts a recording whenever the record
// value is above 0.5 and the transport runs, so a value left on would start a new one at the next
// step and empty the tracks just made. A slot driven by a cable is not touched.
void LiveTracksModule::SetRecordSlotOff()
{
    // Both copies: the audio copy is what the next blocks evaluate.
    for (ParameterSlot* row : {editRow, audioRow})
        if (row != nullptr && row[kRecordSlot].type != SlotType::Cable)
            row[kRecordSlot].StoreValue(0.0f);
}

void LiveTracksModule::ObserveFrame(TidewellFrame*) {}

bool LiveTracksModule::HandleInput(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop*)
{
    // The wheel value is scaled by 100 and rounded, so 0.05 selects block 5; negative values
    // select block 0.
    if (control_panel::Hovers(mouse, area) && mouse.wheelX != 0.0f)
        api.SetBlockIndex(std::max(0, static_cast<int>(std::floor(100.0f * mouse.wheelX + 0.5f))));
    // Nothing else clears the sprites of a panel that only takes input.
    api.ClearSprites();
    DrawHeader(area);
    return true;
}

void LiveTracksModule::DrawSlot(int index, SecretTexture* texture, bool)
{
    if (texture == nullptr)
        return;
    const SkinRecord skin = PainterSkin(GetSkin());
    switch (index)
    {
    case kPlaybackSlot: texture->PaintRoundButton(">", skin); break;
    case kRecordSlot: texture->PaintRoundButton("O", skin); break;
    case kClearSlot: texture->PaintRoundButton("S", skin); break;
    case kKnobSlot:
        if (knobLetter)
            texture->PaintRoundButton("s", skin);
        break;
    case kInputASlot:
    case kInputBSlot: texture->PaintGreyLabel("RECORD CC"); break;
    case kPlayCCSlotA:
    case kPlayCCSlotB: texture->PaintGreyLabel("PLAY CC"); break;
    default: break;
    }
}

std::string LiveTracksModule::LoadResource(const std::string&) { return "no resources accepted"; }

bool LiveTracksModule::IsBypassed() { return false; }

void LiveTracksModule::Prepare(int, int sampleRate_, int blockLength_)
{
    sampleRate = static_cast<float>(sampleRate_);
    // A length of zero or less must not be kept: ProcessFrame adds the block length to a counter
    // until it reaches 256, and with such a length it would never step again.
    blockLength = blockLength_ > 0 ? blockLength_ : kFrameSamples;
    samplesSinceStep = 0;
}

double LiveTracksModule::FramesPerBeat(double tempo, double rate) noexcept
{
    const double secondsPerBeat = 60.0 / tempo;
    // This reduces to secondsPerBeat * rate / 256. At 120 beats per minute and 44100 Hz that is
    // 0.5 * 44100 / 256, about 86.13 frames.
    return 1000.0 / ((kFrameSamples / rate * 1000.0) / secondsPerBeat);
}

float LiveTracksModule::AudioValue(int slot, float beat) const noexcept
{
    const ParameterSlot* row = audioRow != nullptr ? audioRow : editRow;
    return row != nullptr ? ParameterSlot::Evaluate(&row[slot], beat) : 0.0f;
}

// The audio thread must not wait for the panels, so it only tries the lock, and callers try again
// at a later step. Rewinding the arena invalidates the pointers held by the tracks, and the
// playing map holds track indices, so the list, the map and the playing notes are dropped in the
// same go.
bool LiveTracksModule::EmptyTracks()
{
    if (panelLock != nullptr && !panelLock->try_lock())
        return false;
    trackCount.store(0, std::memory_order_release);
    tracks.clear();
    arena.Rewind();
    std::fill(trackPlaying.begin(), trackPlaying.end(), std::uint8_t{0});
    mapSize = 0;
    playbackFrame.noteCount = 0;
    if (panelLock != nullptr)
        panelLock->unlock();
    return true;
}

void LiveTracksModule::ResetRecording()
{
    importedAudio.clear();
    for (RecordingSlot& slot : slots)
        slot.count = 0;
    length = 0;
    std::fill(curveA.begin(), curveA.end(), 0.0f);
    std::fill(curveB.begin(), curveB.end(), 0.0f);
}

bool LiveTracksModule::AppendTrack(std::int32_t start, std::int32_t count, float*& pitch, float*& amplitude,
                                   float*& levels)
{
    // A frame takes 56 bytes: one float of pitch, one of amplitude and 12 of levels. Demanding
    // strictly more than that many bytes before the first allocation means the three cannot fail
    // halfway and leave arena space lost; 100 frames need more than 5600 bytes free.
    if (count <= 0 || static_cast<int>(tracks.size()) >= kMaxTracks ||
        static_cast<std::int64_t>(arena.Available()) <= static_cast<std::int64_t>(kBytesPerFrame) * count)
        return false;
    pitch = arena.AllocateFloats(count);
    amplitude = arena.AllocateFloats(count);
    levels = arena.AllocateFloats(12 * count);
    if (pitch == nullptr || amplitude == nullptr || levels == nullptr)
        return false;
    NoteTrack t;
    t.start = start;
    t.count = count;
    t.pitch = pitch;
    t.amplitude = amplitude;
    t.levels = levels;
    tracks.push_back(t);
    // The count is published after the track is complete, so a thread that reads the new count
    // through TrackCount also sees the track's contents.
    trackCount.store(static_cast<int>(tracks.size()), std::memory_order_release);
    return true;
}

void LiveTracksModule::CloseSlot(RecordingSlot& slot)
{
    // A slot taken at frame 0 holds a note already sounding when the loop began: only one
    // that started in that very frame (its first recorded age 1) belongs to the loop.
    const bool startsInLoop = slot.start > 0 || (slot.start == 0 && slot.noteId < 0);
    const int n = slot.count;
    float* pitch = nullptr;
    float* amplitude = nullptr;
    float* levels = nullptr;
    // The stored start is four frames before the slot's index, so it can be negative: a slot taken
    // at index 2 gives -2. ProcessFrame wraps such starts when a recording is stopped. If the
    // track list or arena is full the note is dropped, but the slot is freed all the same.
    if (n > 0 && startsInLoop && AppendTrack(slot.start - 4, n, pitch, amplitude, levels))
    {
        std::copy_n(slot.pitch.get(), n, pitch);
        std::copy_n(slot.amplitude.get(), n, amplitude);
        std::copy_n(slot.levels.get(), 12 * n, levels);
    }
    slot.noteId = 0;
    slot.start = 0;
    slot.count = 0;
}

// Works in two passes. The first closes the slots whose note has left the frame, or every used
// slot when recording is off; the second adds one frame to the slot of each sounding note. Closing
// first lets a new note take a slot freed in the same frame.
void LiveTracksModule::RecordFrame(const TidewellFrame& frame, bool recordingNow, int index)
{
    const int notes = std::clamp(frame.noteCount, 0, TidewellFrame::kMaxNotes);
    for (RecordingSlot& slot : slots)
    {
        if (slot.noteId == 0 && slot.count == 0)
            continue;
        bool keep = false;
        // Ids are compared by absolute value because the sign only tells whether the note began in
        // the frame its slot was taken.
        if (recordingNow)
            for (int i = 0; i < notes && !keep; ++i)
                keep = std::abs(slot.noteId) == frame.notes[i].id;
        if (!keep)
            CloseSlot(slot);
    }
    if (!recordingNow)
        return;
    for (int i = 0; i < notes; ++i)
    {
        const NoteRecord& note = frame.notes[i];
        RecordingSlot* slot = nullptr;
        for (RecordingSlot& s : slots)
            if (s.noteId != 0 && std::abs(s.noteId) == note.id)
                slot = &s;
        if (slot == nullptr)
        {
            for (RecordingSlot& s : slots)
                if (s.noteId == 0)
                {
                    slot = &s;
                    break;
                }
            // Id 0 marks a free slot and so cannot be recorded. A note that finds all eight slots
            // taken is skipped, but it is tried again at the next frame and then starts at that
            // later index.
            if (slot == nullptr || note.id == 0)
                continue;
            // A negative id marks a note that began in the frame its slot was taken.
            slot->noteId = note.age <= 1 ? -note.id : note.id;
            slot->start = index;
            slot->count = 0;
        }
        const int c = slot->count;
        // A full slot keeps its note but takes no more frames. The last c let through is 9997, so
        // the write one place ahead below reaches 9998, inside the 10000 floats allocated.
        if (c > RecordingSlot::kMaxCount - 1)
            continue;
        const float p = note.pitchRing.Latest();
        const float a = std::max(note.levelRing.Latest(), 1.0f);
        slot->pitch[static_cast<std::size_t>(c)] = p;
        // The value is also written one place ahead, where the next frame overwrites it; count
        // does not include that place, so CloseSlot does not copy it.
        slot->pitch[static_cast<std::size_t>(c) + 1] = p;
        slot->amplitude[static_cast<std::size_t>(c)] = a;
        slot->amplitude[static_cast<std::size_t>(c) + 1] = a;
        float* levels = &slot->levels[static_cast<std::size_t>(c) * 12];
        levels[0] = 0.0f;
        for (int h = 0; h < kHarmonicCount; ++h)
            levels[h + 1] = note.harmonics[h].measuredLevel;
        slot->count = c + 1;
    }
}

// The track covers the half-open span from its start to its end as fractions of the loop. Testing
// u + 1 as well catches tracks that run past the loop's end, and negative phases. With g = 100,
// start 90 and count 20 the span is 0.9 to 1.1; phase 0.055 misses it, but 1.055 lies inside and
// gives frame 15.
Coverage LiveTracksModule::Cover(const NoteTrack& track, std::int32_t g, float u) noexcept
{
    Coverage c;
    if (g <= 0 || track.count <= 0)
        return c;
    const double G = static_cast<double>(g);
    const double a = track.start / G;
    const double d = track.count / G;
    const float fa = static_cast<float>(a);
    const float fe = static_cast<float>(a + d);
    double position = 0.0;
    if (u >= fa && u < fe)
        position = u;
    else if (u + 1.0f >= fa && u + 1.0f < fe)
        position = static_cast<double>(u) + 1.0;
    else
        return c;
    c.covered = true;
    c.frame = static_cast<std::int32_t>(std::trunc((position - a) / d * track.count));
    return c;
}

// Takes the average harmonic number, weighted by the fourth root of each level, then subtracts 4
// and halves. A frame with harmonic 8 alone gives (8 - 4) * 0.5 = 2; averages of 4 or less, and
// silence, give 0.
float LiveTracksModule::FrameBrightness(const float* levels) noexcept
{
    double s0 = 0.0;
    double s1 = 0.0;
    for (int j = 1; j <= kHarmonicCount; ++j)
    {
        const double k = std::sqrt(std::sqrt(std::max(0.0, static_cast<double>(levels[j]))));
        s1 += j * k;
        s0 += k;
    }
    if (s0 <= 1e-8)
        return 0.0f;
    return static_cast<float>(std::max(0.0, (s1 / s0 - 4.0) * 0.5));
}

namespace {

// Pushes frame f of a track (or silence outside it) into a playing note.
void PushFrame(NoteRecord& note, const NoteTrack& track, std::int32_t f) noexcept
{
    const bool inside = f >= 0 && f < track.count;
    const float* levels = inside ? &track.levels[static_cast<std::size_t>(f) * 12] : nullptr;
    note.pitchRing.Append(inside ? track.pitch[f] : 0.0f);
    note.levelRing.Append(inside ? track.amplitude[f] : 0.0f);
    note.brightnessRing.Append(inside ? LiveTracksModule::FrameBrightness(levels) : 0.0f);
    for (int h = 0; h < kHarmonicCount; ++h)
        note.harmonics[h].measuredLevel = inside ? levels[h + 1] : 0.0f;
}

} // namespace

// Moves each playing note on by one frame while its track covers the phase, then removes the rest.
// With an empty loop or map nothing is marked as kept, so all playing notes are removed.
void LiveTracksModule::UpdatePlayingNotes(std::int32_t g, float u)
{
    bool kept[TidewellFrame::kMaxNotes] = {};
    if (g >= 1 && mapSize > 0)
    {
        const int count = std::min(playbackFrame.noteCount, kSlots);
        for (int i = 0; i < count; ++i)
        {
            NoteRecord& note = playbackFrame.notes[i];
            for (int m = 0; m < mapSize; ++m)
            {
                if (playingMap[static_cast<std::size_t>(m)].first != note.id)
                    continue;
                const int index = playingMap[static_cast<std::size_t>(m)].second;
                if (index >= 0 && index < static_cast<int>(tracks.size()))
                {
                    const NoteTrack& track = tracks[static_cast<std::size_t>(index)];
                    const Coverage c = Cover(track, g, u);
                    if (c.covered)
                    {
                        kept[i] = true;
                        PushFrame(note, track, c.frame);
                        ++note.age;
                    }
                }
                break;
            }
        }
    }
    // The flags in kept were set by position before any removal, so the walk goes from the last
    // note down to keep them matched with the notes still to be visited.
    for (int i = playbackFrame.noteCount - 1; i >= 0; --i)
    {
        if (kept[i])
            continue;
        const std::int32_t id = playbackFrame.notes[i].id;
        playbackFrame.RemoveNote(i);
        for (int m = 0; m < mapSize; ++m)
            if (playingMap[static_cast<std::size_t>(m)].first == id)
            {
                const int index = playingMap[static_cast<std::size_t>(m)].second;
                // Clearing the flag lets StartNotes play the track again when the loop next
                // reaches it.
                if (index >= 0 && index < kMaxTracks)
                    trackPlaying[static_cast<std::size_t>(index)] = 0;
                // The last pair fills the gap. The order of the map does not matter, since lookups
                // go by note id.
                playingMap[static_cast<std::size_t>(m)] = playingMap[static_cast<std::size_t>(mapSize - 1)];
                --mapSize;
                break;
            }
    }
}

void LiveTracksModule::StartNotes(std::int32_t g, float u)
{
    if (g < 1)
        return;
    const int count = static_cast<int>(tracks.size());
    for (int t = 0; t < count; ++t)
    {
        if (trackPlaying[static_cast<std::size_t>(t)] != 0)
            continue;
        const NoteTrack& track = tracks[static_cast<std::size_t>(t)];
        if (!Cover(track, g, u).covered)
            continue;
        const bool hasFrames = track.count > 0;
        const float p0 = hasFrames ? track.pitch[0] : 0.0f;
        const float a0 = hasFrames ? std::max(track.amplitude[0], 1.0f) : 1.0f;
        const std::int32_t id = TakeNoteId();
        const int m = static_cast<int>(std::floor(p0 + 0.5f));
        // A track refused here is not marked as playing, so it is tried again at each later step
        // that it covers.
        if (!(a0 > 0.0f) || m < TidewellFrame::kLowestNewNote || m > TidewellFrame::kHighestNewNote ||
            playbackFrame.noteCount > TidewellFrame::kNewNoteLimit - 1 || mapSize >= kMapCapacity)
            continue;
        NoteRecord& note = playbackFrame.notes[playbackFrame.noteCount++];
        note = NoteRecord::Prefilled(id, p0, a0);
        // Coverage only decides that the track starts. Its first frame is always sent first, even
        // when the phase is already further in; from the next step on, UpdatePlayingNotes follows
        // the phase.
        PushFrame(note, track, 0);
        note.age = 1;
        playingMap[static_cast<std::size_t>(mapSize++)] = {id, t};
        trackPlaying[static_cast<std::size_t>(t)] = 1;
    }
}

void LiveTracksModule::StopRecording(const TransportState& transport, double framesPerBeat)
{
    // The recorded time is rounded to whole beats before it becomes frames. From anchor 8 to beat
    // 15.8 is 7.8 beats, rounded to 8; at 86.13 frames per beat the loop is 689 frames long. A
    // recording shorter than half a beat gives length 0, which plays nothing.
    length = static_cast<std::int32_t>(
        RoundHalfUp(framesPerBeat * RoundHalfUp(lastRecordedBeat - static_cast<double>(anchor.load()))));
    lastRecordedBeat = 0.0;
    savedSampleRate = static_cast<std::int32_t>(std::floor(sampleRate + 0.5f));
    savedTempo = transport.tempo >= 11 ? transport.tempo : 10;
    recording = 0;
}

// Runs one step of the recorder and returns either the incoming frame or the playback frame.
// Requests are handled first, because the loop length and phase worked out after them depend on
// whether a recording has just started or stopped.
TidewellFrame* LiveTracksModule::ProcessFrame(TidewellFrame* frame)
{
    if (frame == nullptr || busy.load(std::memory_order_acquire) != 0)
        return frame;
    // Blocks shorter than a frame: step once per 256 samples and hold the choice between.
    if (blockLength < kFrameSamples)
    {
        samplesSinceStep += blockLength;
        // Only the choice is held, not the pointer: the incoming frame may be another object in
        // this call, so the current one is returned. With blocks of 128 samples every second call
        // makes a full step.
        if (samplesSinceStep < kFrameSamples && lastOutput != nullptr)
            return lastOutput == &playbackFrame ? &playbackFrame : frame;
        samplesSinceStep = 0;
    }

    const TransportState transport = api.GetTransport();
    const double b = transport.beatPosition;
    currentBeat.store(static_cast<float>(b), std::memory_order_relaxed);
    const float clock = static_cast<float>(transport.beatClock);
    const float recordValue = AudioValue(kRecordSlot, clock);
    const float playbackValue = AudioValue(kPlaybackSlot, clock);
    const double r = sampleRate;
    const double s = 60.0 / transport.tempo;
    const double F = FramesPerBeat(transport.tempo, r);

    bool changed = false;
    bool wasRecording = recording != 0;
    // The exchange consumes the request, so pendingClear remembers it until EmptyTracks gets the
    // lock; otherwise a clear made while the panels hold the lock would be lost.
    if (clearRequest.exchange(0) != 0 || pendingClear != 0)
    {
        pendingClear = 1;
        if (EmptyTracks())
        {
            pendingClear = 0;
            ResetRecording();
            playing = 0;
            recording = 0;
            wasRecording = false;
        }
    }
    if (!wasRecording)
    {
        // EmptyTracks comes last in the condition because it changes state and must run only when
        // a recording is really due. If the lock is held, the start is tried again at the next
        // step.
        if (recordValue > 0.5f && transport.playing && EmptyTracks())
        {
            ResetRecording();
            // The anchor is the nearest multiple of four beats, which may lie ahead: beat 5 gives
            // 4, beat 7 gives 8. In the second case k below stays negative until the transport
            // gets there, and nothing is recorded before that.
            anchor.store(static_cast<float>(std::floor(b / 4.0 + 0.5) * 4.0));
            recording = 1;
            changed = true;
        }
    }
    else
    {
        const double elapsed = (b - anchor.load()) * s;
        if (elapsed > maximumSeconds)
        {
            StopRecording(transport, F);
            SetRecordSlotOff();
            changed = true;
        }
        else if (!transport.playing || recordValue < 0.5f)
        {
            StopRecording(transport, F);
            changed = true;
            // Stored tracks that begin before the loop are moved to its end: start -2 in a loop of
            // 689 frames becomes 687. The length check is needed because adding 0 would never end
            // the loop.
            if (length > 0)
                for (NoteTrack& t : tracks)
                    while (t.start < 0)
                        t.start += length;
        }
    }
    if (!changed)
    {
        if (playbackValue < 0.5f && playing != 0)
            playing = 0;
        else if (playbackValue > 0.5f && playing == 0)
            playing = 1;
    }

    std::int32_t g = 0;
    float u = 0.0f;    // the loop's phase, as the panels show it
    float step = 0.0f; // the phase the tracks are played at: the middle of the current frame
    const float a = anchor.load();
    if (recording != 0)
        g = static_cast<std::int32_t>(std::floor((b - a) * F + 0.5));
    else
    {
        g = length;
        if (savedTempo != 0.0 && length != 0)
        {
            // The length is turned back into beats at the tempo of the recording, so the loop
            // stays locked to the host's beat when the tempo changes. A loop of 8 beats at 10
            // beats past the anchor gives p = 1.25 and phase 0.25; before the anchor the phase is
            // negative.
            const double beats = length / FramesPerBeat(savedTempo, r);
            const double p = (b - a) / beats;
            u = static_cast<float>(p - std::trunc(p));
            step = FramePhase(p - std::trunc(p), length);
        }
    }
    phase.store(u, std::memory_order_relaxed);
    const auto k = static_cast<std::int32_t>(std::floor(F * (b - a) + 0.5));
    if (k >= 0)
    {
        // Called even when recording is off: in the step that stops a recording, this call turns
        // the notes still held into tracks.
        RecordFrame(*frame, recording != 0, k);
        if (recording != 0)
            lastRecordedBeat = b;
    }

    playbackFrame.CarryOver(*frame);
    // Playing notes are advanced before new ones start. In the other order a new note would get a
    // second frame in its first step.
    UpdatePlayingNotes(g, step);
    StartNotes(g, step);

    // The playback frame is kept up to date even when it is not returned, so switching playback on
    // joins the loop at its current place. During a recording the incoming frame passes through.
    lastOutput = recording == 0 && playing != 0 ? &playbackFrame : frame;
    return lastOutput;
}

} // namespace LiveTracks

} // namespace ambrin
