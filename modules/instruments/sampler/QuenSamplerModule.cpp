/*
 * Builds an instrument's layers from a description text, loads their samples and picks the regions
 * a voice sounds. All file work happens in the constructor: ReadLayers parses the description and
 * its banks, LoadLayerSamples narrows and fills each layer, and both add to one list of refusals
 * that BuildLayers reports. The layers stay unchanged afterwards, so ChooseRegions can hand voices
 * plain pointers into them. ProcessAudio runs the voice engine on each block and gives it
 * ChooseRegions as a callback.
 */
#include "modules/instruments/sampler/QuenSamplerModule.h"

#include "engine/core/SignalValue.h"
#include "engine/core/TransportState.h"
#include "modules/instruments/banks/ExsReader.h"
#include "modules/instruments/banks/SampleBankPaths.h"
#include "modules/instruments/banks/SfzReader.h"
#include "platform/FileBytes.h"
#include "render/SecretTexture.h"
#include "render/SpriteEntry.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace ambrin {

namespace {

std::vector<QuenplerLayer> ReadLayers(const std::string& path, std::vector<std::string>& refusals)
{
    // An empty path or a failed read goes on as an empty text; clearing drops whatever the read
    // may have left behind.
    std::vector<char> bytes;
    if (path.empty() || !ReadFileBytes(path, bytes))
        bytes.clear();
    QuenplerBankReaders readers;
    readers.readExs = [](const std::string& bank, SampleGroupList& groups) { return ParseEXS(bank, groups); };
    // Lines refused by an SFZ bank join the description's own in one list; ParseEXS is given no
    // such list.
    readers.readSfz = [&refusals](const std::string& bank, SampleGroupList& groups) {
        ParseSFZ(bank, groups, &refusals);
    };
    return ReadQuenplerDescription(std::string_view(bytes.data(), bytes.size()), path, readers, &refusals);
}

// The layer's regions within its pitch range, their rooted samples loaded. A sample that is
// not loaded leaves its region silent, and refusals gets its path and the reason.
void LoadLayerSamples(QuenplerLayer& layer, juce::AudioFormatManager* formats, double rate,
                      std::vector<std::string>& refusals)
{
    // Filtering by key centre before loading saves reading samples the layer cannot choose. The
    // range is half open: 60 to 72 keeps centres 60 to 71.
    std::erase_if(layer.regions, [&](const SampleRegion& r) {
        return !(layer.pitchLow <= r.keyCenter && r.keyCenter < layer.pitchHigh);
    });
    for (SampleRegion& region : layer.regions)
    {
        if (region.path.empty() || formats == nullptr)
            continue;
        // Only rooted samples load here: a relative one is kept silent, and said so.
        if (region.path[0] != '~' && region.path[0] != '/')
        {
            refusals.push_back(region.path + ": a relative sample path, not loaded");
            continue;
        }
        const std::filesystem::path file = ResolveSampleBankPath(layer.bankPath, region.path);
        std::string why = "no such file";
        // An empty file skips the load, so why keeps its first text and the line below names the
        // path as the bank wrote it.
        if (file.empty() || !LoadRegionSamplesFromFile(region, file.string(), *formats, &why))
        {
            refusals.push_back((file.empty() ? region.path : file.string()) + ": " + why);
            // Clears all of the sample data together, so that a load that failed halfway leaves no
            // channel or length behind.
            region.leftSamples.reset();
            region.rightSamples.reset();
            region.sampleRate = 0.0f;
            region.dataLength = 0;
        }
    }
    ResampleRegions(layer.regions, rate);
}

// The rate samples load at: the audio settings' rate, 0 without them.
int LoadRate(ModuleAPI& api)
{
    int rate = 0, blockSize = 0, hostBlock = 0, buffered = 0;
    return api.GetAudioSettings(&rate, &blockSize, &hostBlock, &buffered) ? rate : 0;
}

// The layers, their samples loaded; what was left out or left silent is said: the first line
// as the module's message, every line in the log.
std::vector<QuenplerLayer> BuildLayers(ModuleAPI& api, const std::string& path, juce::AudioFormatManager* formats,
                                       double rate)
{
    std::vector<std::string> refusals;
    // Reading comes before loading, so a refusal from the description or a bank takes the message
    // ahead of any missing sample.
    std::vector<QuenplerLayer> layers = ReadLayers(path, refusals);
    for (QuenplerLayer& layer : layers)
        LoadLayerSamples(layer, formats, rate, refusals);
    if (!refusals.empty())
    {
        for (std::size_t i = 1; i < refusals.size(); ++i)
            api.LogString(std::string(QuenSamplerModule::kRefused) + refusals[i], true);
        api.SetMessage(std::string(QuenSamplerModule::kRefused) + refusals[0] +
                       (refusals.size() > 1 ? " (more in the log)" : ""));
    }
    return layers;
}

} // namespace

// The initialisers build on one another and run in the order the header declares the members:
// descriptionPath and sampleRate before layers, layers before engine. Moving a field there could
// pass on a value not yet set. The engine gets at least 1, even when the description yields no
// layer.
QuenSamplerModule::QuenSamplerModule(ModuleAPI& api_, const juce::File& description, juce::AudioFormatManager* formats_)
    : TidewellModule(api_, 1), descriptionPath(description.getFullPathName().toStdString()), formats(formats_),
      sampleRate(LoadRate(api_)), layers(BuildLayers(api_, descriptionPath, formats_, sampleRate)),
      // One region per layer at most: the voices' region lists are sized once, here.
      engine(std::max<int>(1, static_cast<int>(layers.size())))
{
    spareTexture = api.NewTexture(1);
    fillTexture = api.NewTexture(1);
    pathTexture = api.NewTexture(1);
    // GLIDE at its centre: the framework's default value of 1 would lift every voice by a
    // semitone from its second block on.
    if (editRow != nullptr)
        editRow[SamplerVoiceEngine::kGlideSlot].StoreValue(0.5f);
}

void QuenSamplerModule::DrawNamePlate(const std::string&)
{
    if (pathTexture != nullptr)
    {
        // Cleared first, so that drawing the plate again does not stack the text on the earlier
        // one.
        pathTexture->ClearLayers();
        pathTexture->PaintText(descriptionPath.c_str(), 2, 1, FloatRect{0.0f, 0.0f, 1.0f, 1.0f}, 1.0f);
    }
    if (fillTexture != nullptr)
    {
        fillTexture->ClearLayers();
        fillTexture->FillGrey(0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f);
    }
}

void QuenSamplerModule::DrawPanel(const SpriteEntry& area, InputSnapshot&, RenderLoop*)
{
    // Shows what DrawNamePlate last painted into the texture; nothing is painted here.
    if (pathTexture != nullptr)
        api.AddTextureSpriteIn(0.0f, 0.0f, api.MakeSprite(0.0f, 0.1f, 1.0f, 0.1f, 0.0f, area), pathTexture);
}

// Nothing is written or restored: the layers follow from the description given at construction.
bool QuenSamplerModule::SaveState(StateTextOutput&, FileTree*) { return false; }

bool QuenSamplerModule::LoadState(const LoadData&) { return false; }

// The new rate reaches the engine with the next ProcessAudio.
void QuenSamplerModule::Prepare(int, int rate, int) { sampleRate = rate; }

TidewellFrame* QuenSamplerModule::ProcessFrame(TidewellFrame* frame) { return frame; }

PanelStyle QuenSamplerModule::GetPanelStyle()
{
    PanelStyle style;
    style.width = 4.0f;
    style.colour = 0xff000000u;
    return style;
}

void QuenSamplerModule::ChooseRegions(SamplerVoice& voice) const
{
    const int k = voice.note;
    // Strikes can be fractional, and one of 130 counts as 127.
    const double s = std::min(voice.level, 127.0);
    for (const QuenplerLayer& layer : layers)
    {
        // Both ranges leave out their upper end, so layers that meet do not sound together: with
        // strikes 0 to 64 and 64 to 128, a level of 63.5 takes the first and 64 the second.
        if (!(layer.pitchLow <= k && k < layer.pitchHigh && layer.strikeLow <= s && s < layer.strikeHigh))
            continue;
        // Articulation 0 takes every note and 2 only notes with a flag; a layer with another value
        // is passed over.
        if (!(layer.articulation == 0 || (layer.articulation == 2 && voice.noteFlag != 0)))
            continue;
        const SampleRegion* best = nullptr;
        // Only a centre at most 9 keys away can win, and on a tie the earlier region stays: note
        // 60 with centres 57 and 63 takes whichever is listed first. Whether a sample loaded plays
        // no part, so a silent region can win over a loaded one further off.
        int bestDistance = 10;
        for (const SampleRegion& r : layer.regions)
            if (std::abs(k - r.keyCenter) < bestDistance)
            {
                best = &r;
                bestDistance = std::abs(k - r.keyCenter);
            }
        // The capacity test keeps push_back from allocating on the audio thread; a region beyond
        // it is dropped.
        if (best != nullptr && voice.regions.size() < voice.regions.capacity())
            voice.regions.push_back(best);
    }
}

TidewellFrame* QuenSamplerModule::ProcessAudio(SignalValue* value, TidewellFrame* frame)
{
    // Without a value or a frame there is nothing to render, and the frame goes back untouched.
    if (value == nullptr || frame == nullptr)
        return frame;
    const double beat = api.GetTransport().beatPosition;
    SamplerBlockOptions options;
    options.outputGain = 1.0;
    options.evaluateNewVoices = false;
    options.safetyClamp = false;
    engine.Process(value, *frame, audioRow, sampleRate, beat, options,
                   [this](SamplerVoice& voice) { ChooseRegions(voice); });
    return frame;
}

} // namespace ambrin
