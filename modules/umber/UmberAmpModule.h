#pragma once

#include "engine/modules/ModuleHostProcessor.h"
#include "engine/modules/TidewellModule.h"
#include "modules/umber/DFTAnalyzer.h"
#include "modules/umber/SplitterVoice.h"
#include "modules/umber/VoicePool.h"

#include <array>
#include <memory>

namespace ambrin {

// "Umber AMP": splits the instrument note by note into a transient part (left) and a tonal
// part (right). One splitter voice per MIDI note number of the frame, chained in list order:
// each voice's first bank reads the input, its second bank the previous voice's chain output.
//
// Voices come from a pool of 128 made at construction; when every voice is in use a new note
// takes the first released voice or stays unvoiced. Blocks of 1 .. 256 samples are processed;
// Prepare and ProcessAudio allocate nothing.
class UmberAmp2Module : public TidewellModule
{
public:
    explicit UmberAmp2Module(ModuleAPI& api);

    void DrawNamePlate(const std::string& title) override;
    void DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input) override;
    void Prepare(int code, int sampleRate, int blockLength) override;
    TidewellFrame* ProcessAudio(SignalValue* value, TidewellFrame* frame) override;

    const std::vector<SplitterVoiceRenderer*>& Voices() const noexcept { return pool.Active(); }

    std::shared_ptr<DFTAnalyzer> analyser;
    SecretTexture* labelTexture = nullptr;
    double sampleRate = 0.0;
    double blockMs = 6.0;
    VoiceSettings settings;

private:
    void MatchVoices(const TidewellFrame& frame) noexcept;

    VoicePool<SplitterVoiceRenderer> pool;
    std::array<float, 256> input{};
    std::array<float, 256> chain{};  // the chain value handed from voice to voice
    std::array<double, 256> tonal{}; // the sum of the voices' tonal outputs
};

class UmberAmpProcessor : public ModuleHostProcessor
{
public:
    UmberAmpProcessor(ModuleAPI& api, int hostIndex);
};

} // namespace ambrin
