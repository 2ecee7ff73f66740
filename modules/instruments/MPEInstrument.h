#pragma once

#include "engine/core/NoteFrame.h"
#include "engine/core/SignalBlocks.h"
#include "engine/modules/TidewellModule.h"
#include "modules/notes/NoteFollowing.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace ambrin {

// The base of polyphonic, per-note expressive instruments: one voice per note of the frame,
// driven by the STRIKE, PRESSURE, BRIGHTNESS and GLIDE slots evaluated for that note, an
// amplitude envelope that follows PRESSURE and decays with RELEASE once the note has gone, a
// brightness ramp that becomes a cutoff frequency per sample, and the AMP slot ramped per
// sample. Notes that glide more than 4 semitones are struck again with new ids; the module
// hands on its own frame, so the modules after it see them.
//
// Voices come from a pool of 64 made at construction (the instrument's CreateVoice); a new note
// takes a free voice, or when every voice is busy the quietest released one. ProcessAudio
// runs on the audio thread and allocates nothing; the panel only reads the meters (atomics)
// and the slots.
class BaseMOD : public TidewellModule
{
public:
    static constexpr int kPoolSize = 64;
    static constexpr std::int32_t kBendLimit = 4;
    static constexpr float kSilentLevel = 0.001f;

    enum Slot
    {
        kEnableSlot = 0,
        kStrikeSlot = 2,
        kPressureSlot = 3,
        kBrightnessSlot = 4,
        kGlideSlot = 5,
        kMorphSlot = 6,
        kAmpSlot = 7,
        kReleaseSlot = 9,
    };

    struct StereoSample
    {
        float left = 0.0f;
        float right = 0.0f;
    };

    class GeneratorVoice
    {
    public:
        virtual ~GeneratorVoice() = default;
        // Takes the voice for a new note; it keeps nothing of the note it played before.
        virtual void Start(const NoteRecord& note) = 0;
        // Once per block while the note is present, with the slots evaluated for the note.
        virtual void Update(const NoteRecord& note, int, int, float, float strike, float pressure, float brightness,
                            float glide) = 0;
        // One stereo sample; frequency in cycles per sample, amount the AMP ramp × 0.135.
        virtual StereoSample GenerateSample(double frequency, float amount) = 0;
        // The voice's block into output; note is null while the voice releases. level and
        // cutoff hold count values: the amplitude envelope and the cutoff frequency in cycles
        // per sample.
        virtual void Render(const NoteRecord* note, const StereoBlock& input, StereoBlock& output, const float* level,
                            const float* cutoff, int count) = 0;
    };

    struct VoiceEntry
    {
        std::int32_t noteId = 0;
        float pitch = 0.0f;
        bool released = false;
        GeneratorVoice* voice = nullptr; // one of the pool's
        float amount = 0.5f;
        float bend = 0.5f;
        float amountStep = 0.0f;
        float bendStep = 0.0f;
        double level = 0.0;
        double brightness = 0.0;
        float strikeMeter = 0.0f;
        float levelMeter = 0.0f;
        float brightnessMeter = 0.0f;
    };

    explicit BaseMOD(ModuleAPI& api);

    void DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input) override;
    void Prepare(int code, int sampleRate, int blockLength) override;
    TidewellFrame* ProcessFrame(TidewellFrame* frame) override;
    TidewellFrame* ProcessAudio(SignalValue* value, TidewellFrame* frame) override;
    void DrawSlot(int index, SecretTexture* texture, bool highlighted) override;
    PanelStyle GetPanelStyle() override;

    // A new voice for the pool; called kPoolSize times by FillVoicePool.
    virtual std::unique_ptr<GeneratorVoice> CreateVoice() = 0;

    // The control column's rectangle of control k (0 STRIKE .. 3 GLIDE) in area.
    SpriteEntry ControlRect(const SpriteEntry& area, int k);
    // RELEASE's value text for value: tenths of seconds of 5 × value, "0.3s" for 0.06.
    static std::string ReleaseText(float value);

    int VoiceCount() const noexcept { return entryCount; }
    const VoiceEntry& Entry(int i) const noexcept { return entries[static_cast<std::size_t>(i)]; }
    // The panel's meters: STRIKE, PRESSURE, BRIGHTNESS, GLIDE.
    float Meter(int k) const noexcept { return meters[static_cast<std::size_t>(k)].load(std::memory_order_relaxed); }

    TidewellFrame noteFrame;
    TidewellFrame previousFrame;
    NoteIdMap noteIds;
    double sampleRate = 0.0;
    bool rightColumn = false;

protected:
    // Fills the pool; the instrument's constructor calls it once.
    void FillVoicePool();

private:
    void RunVoice(VoiceEntry& entry, const NoteRecord* note, int count, float beat, StereoBlock& out);
    float SlotForNote(int slot, const NoteRecord& note, int offset, float beat) const noexcept;
    // The voice for a new note: a free one of the pool, else the quietest released entry's.
    GeneratorVoice* TakeVoice() noexcept;
    void EraseEntry(int index) noexcept;

    std::vector<std::unique_ptr<GeneratorVoice>> pool;
    std::array<GeneratorVoice*, kPoolSize> freeVoices{};
    int freeCount = 0;
    std::array<VoiceEntry, kPoolSize> entries{}; // ascending by note id
    int entryCount = 0;
    std::vector<std::int32_t> endedIds;
    std::array<std::atomic<float>, 4> meters{};

    StereoBlock inputBlock{};
    StereoBlock voiceBlock{};
    float levelBuffer[kSignalBlockSize] = {};
    float cutoffBuffer[kSignalBlockSize] = {};
};

} // namespace ambrin
