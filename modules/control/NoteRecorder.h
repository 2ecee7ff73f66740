#pragma once

#include "engine/core/NoteFrame.h"
#include "engine/modules/TidewellModule.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ambrin {

class RecursivePriorityMutex;

namespace ByteVector {

// Storage handed out from the front of a buffer.
class Allocator
{
public:
    virtual ~Allocator() = default;
    virtual std::int32_t Used() const noexcept = 0;
    virtual std::int32_t Available() const noexcept = 0;
    virtual void* Allocate(std::int32_t n) noexcept = 0;
    float* AllocateFloats(std::int32_t n) noexcept { return static_cast<float*>(Allocate(4 * n)); }
};

// A bump allocator over a buffer it does not own. Rewind gives everything back at once.
class StackAllocator final : public Allocator
{
public:
    StackAllocator(std::uint8_t* buffer, std::int32_t capacity_) noexcept
        : begin(buffer), current(buffer), capacity(capacity_)
    {
    }
    std::int32_t Used() const noexcept override { return static_cast<std::int32_t>(current - begin); }
    std::int32_t Available() const noexcept override { return capacity - Used(); }
    // Null, without advancing, when the request would reach the end of the buffer.
    void* Allocate(std::int32_t n) noexcept override;
    void Rewind() noexcept { current = begin; }

private:
    std::uint8_t* begin;
    std::uint8_t* current;
    std::int32_t capacity;
};

} // namespace ByteVector

namespace LiveTracks {

// One recorded note: its start in the loop and its frames, stored in the arena.
struct NoteTrack
{
    std::int32_t start = 0;
    std::int32_t count = 0;
    float* pitch = nullptr;
    float* amplitude = nullptr;
    float* levels = nullptr; // count frames of 12; elements 1..11 are harmonics 1..11
};

// The note being recorded for one id.
struct RecordingSlot
{
    static constexpr int kFrames = 10000;
    static constexpr int kMaxCount = 9998;

    std::int32_t noteId = 0; // 0: free
    std::int32_t start = 0;
    std::int32_t count = 0;
    std::unique_ptr<float[]> pitch{new float[kFrames]()};
    std::unique_ptr<float[]> amplitude{new float[kFrames]()};
    std::unique_ptr<float[]> levels{new float[kFrames * 12]()};
};

// Where a track stands at a phase of the loop.
struct Coverage
{
    bool covered = false;
    std::int32_t frame = 0;
};

// Pitch as a continuous degree of the scale (seven ascending pitch classes).
float ScaleDegree(const std::uint8_t* scale, float pitch) noexcept;

// The beat strip of the panels: segments shown and the highest lit one (-1: none lit).
struct BeatStrip
{
    int segments = 0;
    int lit = -1;
};

// While recording, one segment per whole beat recorded plus one; otherwise one per beat of the
// loop. Segments up to the whole beats since the anchor, modulo the count, are lit.
BeatStrip BeatStripOf(bool recordingNow, double recordedBeats, double loopBeats, double beatsSinceAnchor) noexcept;

// The pitch class (0..11) of a fractional MIDI pitch, rounded to the nearest note.
inline int PitchClassOf(float pitch) noexcept
{
    return ((static_cast<int>(pitch + (pitch >= 0.0f ? 0.5f : -0.5f)) % 12) + 12) % 12;
}

// The colour of a pitch class on the panels: hue ((28 - 7c mod 12) mod 12) / 12, saturation 0.5.
std::uint32_t PitchClassColour(int pitchClass, float value) noexcept;

// The common base of the note recorders: records the notes of the frame into a loop of whole
// beats anchored at a bar of the host's transport and plays it back locked to the host's beat.
//
// Threads: ProcessFrame on the audio thread; SaveState and LoadState on the thread that loads
// or saves the patch; the panels under the processor's lock (panelLock), which the audio thread
// only try-locks, when it empties the track list and rewinds the arena.
class LiveTracksModule : public TidewellModule
{
public:
    static constexpr int kPlaybackSlot = 0;
    static constexpr int kRecordSlot = 1;
    static constexpr int kClearSlot = 2;
    static constexpr int kKnobSlot = 3;
    static constexpr int kInputASlot = 10;
    static constexpr int kInputBSlot = 11;
    static constexpr int kPlayCCSlotA = 12;
    static constexpr int kPlayCCSlotB = 13;
    static constexpr int kSlots = 8;
    static constexpr int kMaxTracks = 16384;
    static constexpr int kCurveLength = 20000;
    static constexpr int kArenaBytes = 10000000;
    static constexpr int kBytesPerFrame = 56;
    static constexpr int kFrameSamples = 256;
    static constexpr int kMapCapacity = 64;
    static constexpr int kMaxTranscribedBlocks = 8000;

    LiveTracksModule(ModuleAPI& api, int maximumSeconds, const LoadData& state);
    ~LiveTracksModule() override;

    void ObserveFrame(TidewellFrame* frame) override;
    bool SaveState(StateTextOutput& output, FileTree* tree) override;
    bool LoadState(const LoadData& data) override;
    std::string LoadResource(const std::string& path) override;
    bool IsBypassed() override;
    void Prepare(int code, int sampleRate, int blockLength) override;
    TidewellFrame* ProcessFrame(TidewellFrame* frame) override;
    // The recorders' shared handler: the horizontal wheel over the module sets the block index.
    bool HandleInput(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input) override;
    // The buttons' icons and the socket labels; slot 3's letter only where knobLetter is set.
    void DrawSlot(int index, SecretTexture* texture, bool highlighted) override;

    // The strip for the current state and beat.
    BeatStrip CurrentBeatStrip() const noexcept;

    void RecordFrame(const TidewellFrame& frame, bool recordingNow, int index);
    void CloseSlot(RecordingSlot& slot);

    // Frames of a loop beat at a tempo and sample rate (one frame is 256 samples).
    static double FramesPerBeat(double tempo, double sampleRate) noexcept;
    // The span [a, a + d) of a track in a loop of frames g, and whether phase u lies in it.
    static Coverage Cover(const NoteTrack& track, std::int32_t g, float u) noexcept;
    static float FrameBrightness(const float* levels) noexcept;

    // Reads a recording file into the tracks and curves; false for a version other than 1.
    // Never reads past size; a file ending inside a track keeps the tracks before it.
    bool ReadRecording(const std::uint8_t* bytes, std::size_t size);
    // The recording file of the tracks and the curves for the current length.
    std::vector<std::uint8_t> WriteRecording() const;
    // Transcribes an audio file of the user data folder into the loop and keeps its samples,
    // at the recorder's sample rate. Frames pass through meanwhile.
    void Transcribe(const std::string& name);

    int TrackCount() const noexcept { return trackCount.load(std::memory_order_acquire); }
    const NoteTrack& Track(int i) const noexcept { return tracks[static_cast<std::size_t>(i)]; }
    const RecordingSlot& Slot(int i) const noexcept { return slots[static_cast<std::size_t>(i)]; }
    std::int32_t ArenaUsed() const noexcept { return arena.Used(); }

    // Shared by panels and the audio thread.
    RecursivePriorityMutex* panelLock = nullptr; // the processor's lock, set by the processor
    std::atomic<std::uint8_t> clearRequest{0};
    std::atomic<float> anchor{0.0f};
    std::atomic<float> currentBeat{-1.0f};
    std::atomic<float> phase{0.0f};
    std::atomic<std::uint8_t> busy{0};

    // Recorder state.
    float sampleRate = 44100.0f;
    int blockLength = 256;
    std::uint8_t playing = 0;
    std::uint8_t recording = 0;
    std::int32_t length = 0;
    std::int32_t maximumSeconds;
    std::int32_t savedSampleRate = 44100;
    double savedTempo = 120.0;
    double lastRecordedBeat = 0.0;
    std::uint8_t scale[7] = {0, 2, 4, 5, 7, 9, 11};
    std::vector<float> curveA = std::vector<float>(kCurveLength, 0.0f);
    std::vector<float> curveB = std::vector<float>(kCurveLength, 0.0f);
    std::vector<float> importedAudio;
    TidewellFrame playbackFrame;
    bool knobLetter = false;

protected:
    // Where the shared elements stand, as fractions of the panel.
    struct ControlPlaces
    {
        float play[2], record[2], clear[2], knob[2]; // top-left corners of the squares
        float side;                                  // as a share of the panel's height
        float strip[4];
    };
    // The playback, record and clear toggles, the knob of slot 3 and the beat strip.
    void DrawSharedControls(const SpriteEntry& area, InputSnapshot& mouse, const ControlPlaces& places);
    // The header band along the top 5 % of the panel.
    void DrawHeader(const SpriteEntry& area);
    // A sprite of the plain bar texture at fractions of area, lit in the draw colour.
    void AddBar(const SpriteEntry& area, float x, float y, float w, float h);

    bool AppendTrack(std::int32_t start, std::int32_t count, float*& pitch, float*& amplitude, float*& levels);
    // Empties the track list and rewinds the arena when the panels are not reading; false
    // (nothing changed) when the lock is held.
    bool EmptyTracks();
    float AudioValue(int slot, float beat) const noexcept;
    void ResetRecording();
    void StopRecording(const TransportState& transport, double framesPerBeat);
    void UpdatePlayingNotes(std::int32_t g, float u);
    void StartNotes(std::int32_t g, float u);
    void SetSlotDefaults();
    void SetRecordSlotOff();

    std::unique_ptr<std::uint8_t[]> arenaBuffer;
    ByteVector::StackAllocator arena;
    std::vector<RecordingSlot> slots;
    std::vector<NoteTrack> tracks; // capacity kMaxTracks, reserved
    std::atomic<int> trackCount{0};
    std::vector<std::uint8_t> trackPlaying; // per track: mapped in the playing-track map
    std::array<std::pair<std::int32_t, std::int32_t>, kMapCapacity> playingMap{};
    int mapSize = 0;
    int samplesSinceStep = 0;
    TidewellFrame* lastOutput = nullptr;
    std::uint8_t pendingClear = 0;

    // Panel textures, made at construction (null without a drawing API).
    SecretTexture* playTexture = nullptr;
    SecretTexture* recordTexture = nullptr;
    SecretTexture* clearTexture = nullptr;
    SecretTexture* knobTexture = nullptr;
    SecretTexture* stripTexture = nullptr;
    SecretTexture* headerTexture = nullptr;
    SecretTexture* barTexture = nullptr;
    BeatStrip paintedStrip{-1, -2};
    float paintedKnob = -1.0f;

private:
    void MakePanelTextures();
    void PaintStrip(const BeatStrip& strip);
    void PaintKnob(float value);
};

} // namespace LiveTracks

} // namespace ambrin
