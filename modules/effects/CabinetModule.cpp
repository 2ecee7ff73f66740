/*
 * Produces the cabinet's impulse response, from a seed or a WAV file, and wraps it in convolution
 * engines for the audio thread. A nonzero seed stands for a generated response and seed 0 for one
 * read from a file; saving and the reference text both rely on this. An action changes the
 * response under stateLock, then builds an engine and publishes it. ProcessAudio adopts that
 * engine at its next block and takes over its seed, and the panel redraws a spectrum once it sees
 * the seed or reference text change.
 */
#include "modules/effects/CabinetModule.h"

#include "engine/core/LoadData.h"
#include "engine/core/SignalBlocks.h"
#include "engine/core/SignalValue.h"
#include "engine/core/StateTextOutput.h"
#include "formats/ByteBuffer.h"
#include "formats/Notation.h"
#include "formats/NotationValues.h"
#include "modules/effects/dsp/ImpulseResponseFiles.h"
#include "render/DrawCommandBuffer.h"
#include "render/SecretTexture.h"
#include "render/SpriteEntry.h"
#include "ui/core/InputSnapshot.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace ambrin {

namespace {

// Draws until the value is above zero, so about half of the draws are thrown away. Zero must not
// come out because it marks a response read from a file, and the search treats negative seeds as
// file names.
std::int64_t PositiveRandom(juce::Random& random)
{
    std::int64_t v = 0;
    while (v <= 0)
        v = random.nextInt64();
    return v;
}

// A click counts only while no other control has handled the mouse, so one click can't set off two
// actions.
bool Clicked(const InputSnapshot& mouse, const SpriteEntry& r)
{
    return PointerInside(mouse, r.x, r.y, r.w, r.h) && mouse.handled == 0 && mouse.clicked > 0;
}

} // namespace

// Every constructor calls this first: MakeEngine needs the rate and block size stored here.
void ConvolverModule::CommonConstruction()
{
    similarTexture = api.NewButtonTexture("SIMILAR TO REFERENCE");
    randomTexture = api.NewButtonTexture("RANDOM");
    referenceTexture = api.NewButtonTexture("SET AS REFERENCE");
    currentPicture = api.NewTexture(1);
    referencePicture = api.NewTexture(1);
    int rate = 0, block = 0, hostBlock = 0, buffered = 0;
    api.GetAudioSettings(&rate, &block, &hostBlock, &buffered);
    sampleRate = rate;
    blockSize = block;
}

// The state tree is tried first, then the raw bytes, then the default seed. A tree that LoadState
// turns down falls through to the raw bytes.
ConvolverModule::ConvolverModule(ModuleAPI& api_, const LoadData& state) : TidewellModule(api_, 1)
{
    CommonConstruction();
    if (state.stateTree != nullptr && LoadState(state))
    {
    }
    else if (state.rawState != nullptr && state.rawStateSize > 0)
        TidewellModule::LoadBinaryState(state.rawState, state.rawStateSize);
    else
        seed = kDefaultSeed;
    // Without a file name the response must come from the seed, whichever branch set it. With one,
    // LoadState has already dealt with the response.
    if (fileName.empty())
    {
        impulseResponseRate = kCabinetImpulseResponseRate;
        GenerateCabinetImpulseResponse(seed.load(), impulseResponse);
    }
    engines.Install(MakeEngine(seed.load()));
}

ConvolverModule::ConvolverModule(ModuleAPI& api_, const juce::File& file) : TidewellModule(api_, 1)
{
    CommonConstruction();
    fileName = file.getFullPathName().toStdString();
    ReadWholeFile(file);
    engines.Install(MakeEngine(seed.load()));
}

// The name is not used; the seed alone defines the response. Setting the reference text here makes
// the first RefreshPictures draw the reference picture from this same response.
ConvolverModule::ConvolverModule(ModuleAPI& api_, const juce::String&, std::int64_t s) : TidewellModule(api_, 1)
{
    CommonConstruction();
    seed = s;
    impulseResponseRate = kCabinetImpulseResponseRate;
    GenerateCabinetImpulseResponse(s, impulseResponse);
    referenceText = GetReferenceText();
    engines.Install(MakeEngine(seed.load()));
}

ConvolverModule::~ConvolverModule() = default;

// Reads into a local buffer so that response and rate change together, and only on success. It
// takes no lock, as only a constructor calls it.
void ConvolverModule::ReadWholeFile(const juce::File& file)
{
    juce::AudioBuffer<float> read;
    int rate = 0;
    if (ReadImpulseResponseFile(file, kLongestFileSeconds, true, read, rate))
    {
        impulseResponse = std::move(read);
        impulseResponseRate = rate;
    }
}

// Returns a copy made under the lock, so the caller holds nothing that a later load could change.
std::string ConvolverModule::FileName() const
{
    std::lock_guard<std::recursive_mutex> guard(stateLock);
    return fileName;
}

int ConvolverModule::ImpulseResponseLength() const
{
    std::lock_guard<std::recursive_mutex> guard(stateLock);
    return impulseResponse.getNumSamples();
}

// The seed's digits for a generated cabinet, the file path when the seed is 0. SetAsReference
// calls this with stateLock held and FileName locks it again, which is one reason the mutex is
// recursive.
std::string ConvolverModule::GetReferenceText() const
{
    if (const std::int64_t s = seed.load(); s != 0)
        return std::to_string(s);
    return FileName();
}

// Builds a stereo engine for the stored rate and block size. The lock keeps response and rate a
// matching pair while the processor is constructed; the seed travels with the engine so that both
// change over together.
std::unique_ptr<ConvolverModule::Engine> ConvolverModule::MakeEngine(std::int64_t engineSeed)
{
    std::lock_guard<std::recursive_mutex> guard(stateLock);
    auto engine = std::make_unique<Engine>();
    engine->seed = engineSeed;
    engine->processor = std::make_unique<ConvolverProcessor>(&impulseResponse, impulseResponseRate);
    engine->processor->setPlayConfigDetails(2, 2, sampleRate.load(), blockSize.load());
    engine->processor->prepareToPlay(sampleRate.load(), blockSize.load());
    return engine;
}

void ConvolverModule::BuildPending(std::int64_t withSeed) { engines.Publish(MakeEngine(withSeed)); }

// Writes the seed, and the file only when the seed is 0: a cabinet loaded from a file and then
// randomised saves its new seed alone. Without a buffer nothing is written and the result is still
// true.
bool ConvolverModule::SaveState(StateTextOutput& output, FileTree*)
{
    if (output.buffer == nullptr)
        return true;
    std::string text = "seed : " + std::to_string(seed.load()) + "\n";
    // A cabinet from a file also names it, so it comes back as that file.
    if (const std::string file = FileName(); !file.empty() && seed.load() == 0)
        text += "file : \"" + file + "\"\n";
    output.buffer->AppendString(text.c_str());
    return true;
}

// True once a seed was found or a file was read. It changes only the fields and publishes no
// engine; the constructor builds one afterwards.
bool ConvolverModule::LoadState(const LoadData& data)
{
    if (data.stateTree == nullptr)
        return false;
    bool met = false;
    for (const auto& child : data.stateTree->children)
    {
        if (child->text == "seed")
        {
            seed = SeedFromText(GetEntryValue(child.get(), false));
            met = true;
        }
        else if (child->text == "file")
        {
            const std::string path = child->count() == 1 ? std::string(StripQuotes(child->child(0)->text)) : "";
            const juce::File file = ImpulseResponseFileAt(path);
            std::lock_guard<std::recursive_mutex> guard(stateLock);
            // Unlike in LoadResource, the name is stored before the read, so it stays even when
            // the file can't be read.
            fileName = file.getFullPathName().toStdString();
            juce::AudioBuffer<float> read;
            int rate = 0;
            if (ReadImpulseResponseFile(file, kLongestFileSeconds, true, read, rate))
            {
                impulseResponse = std::move(read);
                impulseResponseRate = rate;
                met = true;
            }
        }
    }
    return met;
}

// Returns an empty string on success, else the message. The file is read before the lock is taken,
// so other users of the response don't wait for the disk.
std::string ConvolverModule::LoadResource(const std::string& path)
{
    const juce::File file = ImpulseResponseFileAt(path);
    if (!file.hasFileExtension(".wav"))
        return "Wrong IR file format";
    juce::AudioBuffer<float> read;
    int rate = 0;
    if (!ReadImpulseResponseFile(file, kFileSeconds, true, read, rate))
        return "Could not read IR file format";
    {
        std::lock_guard<std::recursive_mutex> guard(stateLock);
        // The name changes only with a successful read.
        fileName = file.getFullPathName().toStdString();
        impulseResponse = std::move(read);
        impulseResponseRate = rate;
    }
    // Seed 0 marks the response as a file's; the member seed follows when the audio thread adopts
    // this engine.
    BuildPending(0);
    return {};
}

void ConvolverModule::Prepare(int, int rate, int block)
{
    // Stored before the check below, because MakeEngine reads both values when a new engine is
    // needed.
    sampleRate = rate;
    blockSize = block;
    // The newest engine is compared, so a repeated call with the same rate and block builds
    // nothing. The processor's rate is a double and is rounded before the comparison.
    const bool fits = engines.WithNewest([&](Engine* newest) {
        return newest != nullptr && static_cast<int>(std::lround(newest->processor->getSampleRate())) == rate &&
               newest->processor->getBlockSize() == block;
    });
    // Built here, off the audio thread; the current engine plays until the new one is in.
    if (!fits)
        BuildPending(seed.load());
}

TidewellFrame* ConvolverModule::ProcessAudio(SignalValue* value, TidewellFrame* frame)
{
    // Taken before Adopt, as comparing the two pointers is how a change of engine is noticed.
    const Engine* previous = engines.Current();
    const Engine* engine = engines.Adopt();
    // Written only on a change. Writing it every block would put the old seed back over the one
    // SearchSimilarCabinet sets before its engine is published.
    if (engine != previous && engine != nullptr)
        seed = engine->seed;
    if (engine == nullptr || value == nullptr || value->count <= 0)
        return frame;
    StereoBlock* block = value->ToStereo();
    if (block == nullptr)
        return frame;
    float* channels[2] = {block->left, block->right};
    // The buffer refers to the block's own channels, so the convolution works in place and nothing
    // is copied back.
    juce::AudioBuffer<float> buffer(channels, 2, value->count);
    engine->processor->processBlock(buffer, midi);
    return frame;
}

// The response is replaced at once, but the seed is left to ProcessAudio, which sets it when it
// adopts the engine.
void ConvolverModule::RandomCabinet()
{
    juce::Random random;
    const std::int64_t s = PositiveRandom(random);
    {
        std::lock_guard<std::recursive_mutex> guard(stateLock);
        impulseResponseRate = kCabinetImpulseResponseRate;
        GenerateCabinetImpulseResponse(s, impulseResponse);
    }
    BuildPending(s);
}

void ConvolverModule::SetAsReference()
{
    std::lock_guard<std::recursive_mutex> guard(stateLock);
    referenceText = GetReferenceText();
}

// A random search: for about a second it draws seeds, generates their responses and keeps the seed
// whose spectrum has the smallest weighted squared distance to the target. It blocks the calling
// thread meanwhile.
void ConvolverModule::SearchSimilarCabinet()
{
    std::array<float, kCabinetSpectrumBins> target{};
    const std::string text = std::to_string(seed.load());
    if (seed.load() >= 0)
    {
        juce::AudioBuffer<float> scratch(1, 512);
        GenerateCabinetImpulseResponse(seed.load(), scratch);
        ComputeCabinetSpectrum(512, scratch.getReadPointer(0), target.data());
    }
    else
    {
        // A negative seed's text names a file, as the reference of a loaded cabinet does.
        const juce::File file = ImpulseResponseFileAt(text);
        juce::AudioBuffer<float> read;
        int rate = 0;
        if (file.hasFileExtension(".wav") && ReadImpulseResponseFile(file, kFileSeconds, true, read, rate))
            ComputeCabinetSpectrum(read.getNumSamples(), read.getReadPointer(0), target.data());
    }

    // Held for the whole search, because each candidate is generated in impulseResponse itself.
    // The target was computed before, in its own buffer.
    std::lock_guard<std::recursive_mutex> guard(stateLock);
    impulseResponseRate = kCabinetImpulseResponseRate;
    impulseResponse.setSize(1, 512, false, true, false);
    juce::Random random;
    std::int64_t best = 0;
    double bestDistance = 100000.0;
    std::array<float, kCabinetSpectrumBins> candidate{};
    const auto t0 = std::chrono::steady_clock::now();
    searchBatches = 0;
    // The clock is read only between batches of 100, so the search overruns the second by up to
    // one batch.
    while (std::chrono::steady_clock::now() - t0 < std::chrono::seconds(1))
    {
        ++searchBatches;
        for (int i = 0; i < 100; ++i)
        {
            const std::int64_t c = PositiveRandom(random);
            GenerateCabinetImpulseResponse(c, impulseResponse);
            ComputeCabinetSpectrum(512, impulseResponse.getReadPointer(0), candidate.data());
            float d = 0.0f;
            for (int k = 0; k < 128; ++k)
            {
                const float e = candidate[static_cast<std::size_t>(k)] - target[static_cast<std::size_t>(k)];
                // Low bins weigh most: a difference of 0.1 adds 1.28 in bin 0 but only 0.01 in bin
                // 127.
                d += static_cast<float>(128 - k) * e * e;
            }
            if (bestDistance > d)
                best = c;
            bestDistance = std::min(static_cast<double>(d), bestDistance);
        }
    }
    // The buffer holds the last candidate, not the best, so the best one is generated again before
    // the engine is built from it.
    GenerateCabinetImpulseResponse(best, impulseResponse);
    seed = best;
    BuildPending(best);
}

void ConvolverModule::DrawCabinetSpectrum(const char* title, SecretTexture* texture, const float* spectrum)
{
    if (texture == nullptr)
        return;
    DrawCommandBuffer& layer = texture->GetLayer(0);
    layer.Clear();
    layer.SetColour(0xff333333);
    layer.DrawRoundedRect(0.01f, 0.01f, 0.98f, 0.98f, 0.03f, 0.0f);
    // 0.94 / 128, so the 128 stripes fill the height from 0.03 to 0.97, with bin 127 at the 0.03
    // end.
    constexpr float kStripe = 0.00734375f;
    for (int k = 127; k >= 0; --k)
    {
        // The root lifts weak bins: 0.01 gives sqrt(0.3) = 0.548, grey level 140 or 0xff8c8c8c.
        // Values from 1/30 up are white.
        const float v = std::sqrt(30.0f * spectrum[k]);
        const auto level = static_cast<std::uint32_t>(std::lround(255.0f * std::clamp(v, 0.0f, 1.0f)));
        layer.SetColour(0xff000000u + 0x010101u * level);
        layer.FillRect(0.02f, 0.03f + static_cast<float>(127 - k) * kStripe, 0.96f, kStripe, 0.0f);
    }
    const HostSettings* skin = GetSkin();
    const float g = skin != nullptr ? skin->styleLevels[0] : 0.65f;
    layer.SetColour(0xff000000u +
                    0x010101u * static_cast<std::uint32_t>(std::lround(255.0f * std::clamp(g, 0.0f, 1.0f))));
    layer.DrawText(title, 1, 1, 0.0f, 0.05f, 1.0f, 0.2f);
}

// Recomputes a spectrum only when its text or seed differs from the last one drawn. Both come from
// the current response; an empty one is passed as a null pointer with length 0.
void ConvolverModule::RefreshPictures()
{
    std::lock_guard<std::recursive_mutex> guard(stateLock);
    const int n = impulseResponse.getNumChannels() > 0 ? impulseResponse.getNumSamples() : 0;
    const float* samples = n > 0 ? impulseResponse.getReadPointer(0) : nullptr;
    if (referenceText != lastDrawnReference)
    {
        lastDrawnReference = referenceText;
        ComputeCabinetSpectrum(n, samples, referenceSpectrum.data());
        DrawCabinetSpectrum("REFERENCE CABINET", referencePicture, referenceSpectrum.data());
    }
    if (seed.load() != lastDrawnSeed)
    {
        lastDrawnSeed = seed.load();
        ComputeCabinetSpectrum(n, samples, currentSpectrum.data());
        DrawCabinetSpectrum("CURRENT CABINET", currentPicture, currentSpectrum.data());
    }
}

PanelStyle ConvolverModule::GetPanelStyle()
{
    PanelStyle style;
    style.width = 2.0f;
    style.colour = 0xff000000;
    return style;
}

void ConvolverModule::DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input)
{
    TidewellModule::DrawPanel(area, mouse, input);
    const float x = area.x, y = area.y, w = area.w, h = area.h;
    // Maps fractions of the panel to its area: with x = 100 and w = 400, 0.05 and 0.45 give x =
    // 120 and a width of 180.
    auto rect = [&](float rx, float ry, float rw, float rh) {
        SpriteEntry r = area;
        r.x = x + rx * w;
        r.y = y + ry * h;
        r.w = rw * w;
        r.h = rh * h;
        return r;
    };
    const SpriteEntry similar = rect(0.05f, 0.53f, 0.45f, 0.1f);
    api.AddTextureSpriteIn(0.0f, 0.0f, similar, similarTexture);
    if (Clicked(mouse, similar))
        SearchSimilarCabinet();
    const SpriteEntry random = rect(0.05f, 0.43f, 0.45f, 0.1f);
    api.AddTextureSpriteIn(0.0f, 0.0f, random, randomTexture);
    if (Clicked(mouse, random))
        RandomCabinet();
    const SpriteEntry reference = rect(0.5f, 0.53f, 0.45f, 0.1f);
    api.AddTextureSpriteIn(0.0f, 0.0f, reference, referenceTexture);
    if (Clicked(mouse, reference))
        SetAsReference();
    // Comes after the clicks, so a reference set in this pass is drawn from the response it was
    // taken from.
    RefreshPictures();
    api.AddTextureSpriteIn(0.0f, 0.0f, rect(0.05f, 0.11f, 0.9f, 0.3f), currentPicture);
    api.AddTextureSpriteIn(0.0f, 0.0f, rect(0.05f, 0.66f, 0.9f, 0.3f), referencePicture);
}

} // namespace ambrin
