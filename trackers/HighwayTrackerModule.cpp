/*
 * Connects an expressive note tracker to a guitar front end and draws its plate and knobs. Each
 * audio call gathers the front end's three spectra, noise floor and mono pitch, then has the
 * tracker step the recognised frame into eventFrame, whose notes stay in place from one call to
 * the next. The step's result is left in the embedded retrigger tracker as its spectral-change
 * flag. When the spectra or a sample rate are missing, the recognised frame goes back as it came.
 */
#include "trackers/HighwayTrackerModule.h"

#include "engine/core/SignalValue.h"
#include "engine/core/TransportState.h"
#include "render/SecretTexture.h"
#include "trackers/DFTModule.h"
#include "trackers/InputPanelParts.h"
#include "trackers/OverlayFill.h"

#include <cmath>
#include <cstdio>

namespace ambrin {

HighwayTrackerModule::HighwayTrackerModule(ModuleAPI& api_, DFTModule* frontEnd_)
    : TidewellModule(api_, 0), frontEnd(frontEnd_), retrigger(api_, frontEnd_),
      plateTexture(api_.NewTexture(SecretTexture::kDrawnTexture)),
      meterTexture(api_.NewTexture(SecretTexture::kDrawnTexture))
{
    // Never placed in a patch on its own: the owner's slots stay the owner's.
    editRow = localEditRow;
    audioRow = localAudioRow;
}

HighwayTrackerModule::~HighwayTrackerModule() = default;

void HighwayTrackerModule::DrawNamePlate(const std::string& title)
{
    retrigger.DrawNamePlate(title);
    if (plateTexture != nullptr)
        plateTexture->DrawGreyShape(0, 0, 1, 1, 0, 0, 0.0f);
    if (meterTexture != nullptr)
    {
        meterTexture->DrawGreyShape(0, 0, 1, 1, 0, 0, 0.5f);
        FillOverlayRect(*meterTexture, 0, 0, 1, 1, 0.01f);
    }
}

void HighwayTrackerModule::Prepare(int, int rate, int)
{
    sampleRate = double(rate);
    retrigger.rate = double(rate);
}

TidewellFrame* HighwayTrackerModule::ProcessFrame(TidewellFrame* frame) { return frame; }

PanelStyle HighwayTrackerModule::GetPanelStyle()
{
    PanelStyle style;
    style.width = 2.0f;
    style.extra = 1;
    style.colour = 0xff000000;
    return style;
}

TidewellFrame* HighwayTrackerModule::ProcessAudio(SignalValue* audio, TidewellFrame* recognisedFrame)
{
    const int count = audio != nullptr ? audio->count : 0;
    // 512 samples at 48000 Hz make about 10.67 ms. Null audio counts as 0 samples, and an unset
    // rate gives 0 ms so that nothing is divided by zero.
    eventFrame.frameMs = sampleRate > 0.0 ? float(double(count) / sampleRate * 1000.0) : 0.0f;
    eventFrame.sourceFlags = 2; // as every tracker marks the frames it returns
    // Empties the note list once, ahead of the early returns below. Later calls must leave it
    // alone, because Step is handed eventFrame with the notes of the call before.
    if (firstCall)
    {
        eventFrame.noteCount = 0;
        firstCall = false;
    }
    if (frontEnd == nullptr || frontEnd->spectra.shortSpectrum == nullptr ||
        frontEnd->spectra.mediumSpectrum == nullptr || frontEnd->spectra.longSpectrum == nullptr)
        return recognisedFrame;

    ExpressiveInputs in;
    in.longSpectrum = frontEnd->spectra.longSpectrum;
    in.mediumSpectrum = frontEnd->spectra.mediumSpectrum;
    in.shortSpectrum = frontEnd->spectra.shortSpectrum;
    in.noiseFloorDb = frontEnd->noiseFloorDb;
    in.sampleRate = sampleRate > 0.0 ? sampleRate : frontEnd->rate;
    in.monoPitch = frontEnd->monoPitch;
    in.monoNoteAge = frontEnd->monoNoteAge;
    // Written as a negation so that a NaN rate is turned away along with zero and negative ones.
    if (!(in.sampleRate > 0.0))
        return recognisedFrame;
    retrigger.spectralChange = expressive.Step(in, recognisedFrame, eventFrame);
    return &eventFrame;
}

void HighwayTrackerModule::DrawSlot(int index, SecretTexture* texture, bool highlighted)
{
    if (texture == nullptr || index < 0 || index >= kRowSlots)
        return;
    const SkinRecord skin = ToSkinRecord(SkinOrDefaults(GetSkin()));
    // These two slots have a plain face and no value, so they return before a knob is evaluated.
    if (index == 0 || index == 7)
    {
        texture->DrawSlotFace(index == 0 ? ' ' : 'R', false, highlighted, skin);
        return;
    }
    const float v = ParameterSlot::Evaluate(&editRow[index], float(publishedTransport.BeatClock()));
    const KnobFace face = KnobFaceOf(index, v);
    texture->DrawKnob(false, skin, face.label, face.text, 0, v, 0.0f, 1.0f);
}

HighwayTrackerModule::KnobFace HighwayTrackerModule::KnobFaceOf(int index, float v) noexcept
{
    KnobFace face{"...", {}};
    // Rounds to a whole percentage: 0.756 becomes 75.6, then 76.1 with the half added, and prints
    // 76. Slot 4 overwrites this text below.
    std::snprintf(face.text, sizeof face.text, "%d", int(std::floor(double(v) * 100.0 + 0.5)));
    switch (index)
    {
    case 1: face.label = "STABILITY"; break;
    case 2: face.label = "POLYPHONY"; break;
    case 3: face.label = "OFFSET"; break;
    case 4:
        face.label = "NOISEFLOOR";
        std::snprintf(face.text, sizeof face.text, "%f", double(v) * 0.2);
        break;
    case 5: face.label = "SUST.THRES"; break;
    case 6: face.label = "CENT vs DB"; break;
    case 9: face.label = "OUT GAIN"; break;
    case 15: face.label = "RETRIG.1"; break;
    case 16: face.label = "RETRG.2"; break;
    default: break;
    }
    return face;
}

} // namespace ambrin
