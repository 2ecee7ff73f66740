/*
 * Runs a block through a mono gain chain: a cut around 800 Hz, a high-pass, a gate, a mid band
 * boost or cut, input gain, a look-ahead limiter, an optional soft clipper, a low-pass and the
 * output level. The constructor creates the parameters, prepareToPlay sets the follower
 * coefficients and the delay, and RunChain does the audio work, calling UpdateDerived first so
 * that changed parameters become factors and filters once per block. Programs and saved state only
 * write parameters, so they reach the sound at the next block. Filters, ring, gate and follower
 * carry their state from block to block.
 */
#include "modules/umber/radovudur/GainProcessor.h"

#include "modules/umber/radovudur/RadovUdurState.h"

#include "engine/core/SignalBlocks.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace ambrin {

namespace RadovUdur {

namespace {

constexpr double kOmega5 = 31.400001049041748;          // 31.4 as a float: about 5 Hz with pi as 3.14
// DesignFilters divides this by the rate, as it does with a note's frequency times pi, so 800 pi
// stands for 800 Hz and the 10 pi below for 10 Hz.
constexpr double kScoopArgument = 2513.2741228718346;   // 800 pi
constexpr double kSmootherArgument = 31.41592653589793; // 10 pi
constexpr double kPi = 3.141592653589793;
constexpr double kScoopMix = 0.68377;
constexpr double kShaperThreshold = 0.10000000149011612; // 0.1 as a float

struct Program
{
    const char* name;
    float gain;
    int low;
    float amount;
    int mid, high;
    float overdrive;
};
constexpr Program kProgramRows[GainProcessor::kPrograms] = {
    {"Old Fashioned", 24, 46, 6, 92, 104, 0},  {"Almost clean", 20, 45, 0, 80, 136, 12},
    {"Fusion Lead 1", 30, 70, 15, 74, 99, 30}, {"Fusion Lead 2", 30, 70, 0, 80, 103, 30},
    {"Rhythm", 15, 40, -10, 81, 120, 0},       {"Spanky Drive", 21, 41, 11, 107, 108, 20},
    {"Thick Drive", 10, 22, 20, 78, 129, 40},  {"Clean Comp", 20, 40, 0, 80, 136, 0}};

juce::NormalisableRange<float> Linear(float low, float high) { return {low, high, 0.01f}; }

} // namespace

GainProcessor::GainProcessor(int sampleRate)
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::mono(), true)
                               .withOutput("Output", juce::AudioChannelSet::mono(), true)),
      rate(sampleRate)
{
    // The raw pointers are noted before addParameter takes ownership. A given index is filled in
    // either floats or ints, and Value relies on the unused float entry being null.
    auto addFloat = [this](int index, const char* id, const char* name, float low, float high, float initial) {
        auto p =
            std::make_unique<juce::AudioParameterFloat>(juce::ParameterID{id, 1}, name, Linear(low, high), initial);
        floats[static_cast<std::size_t>(index)] = p.get();
        parameters[static_cast<std::size_t>(index)] = p.get();
        addParameter(p.release());
    };
    auto addInt = [this](int index, const char* id, const char* name, int low, int high, int initial) {
        auto p = std::make_unique<juce::AudioParameterInt>(juce::ParameterID{id, 1}, name, low, high, initial);
        ints[static_cast<std::size_t>(index)] = p.get();
        parameters[static_cast<std::size_t>(index)] = p.get();
        addParameter(p.release());
    };
    // The IDs do not match the displayed names: "limiter" is Gain and "gain" is Overdrive. The
    // saved attributes follow the IDs, so go by the index when tracing a setting.
    addFloat(kGain, "limiter", "Gain", 0.0f, 30.0f, 10.0f);
    addFloat(kNoisegate, "noisegate", "Noisegate", -120.0f, 0.0f, -60.0f);
    addInt(kLow, "bassCut", "Low", 14, 70, 14);
    addFloat(kAmount, "midGain", "Amount", -20.0f, 20.0f, 0.0f);
    addInt(kMid, "midFreq", "Mid", 40, 128, 64);
    addInt(kHigh, "driveTone", "High", 69, 136, 136);
    addFloat(kOverdrive, "gain", "Overdrive", 0.0f, 40.0f, 0.0f);
    addFloat(kMaster, "level", "Master", -30.0f, 0.0f, -10.0f);
}

GainProcessor::~GainProcessor() = default;

float GainProcessor::Value(int index) const noexcept
{
    const std::size_t i = static_cast<std::size_t>(index);
    if (floats[i] != nullptr)
        return floats[i]->get();
    return static_cast<float>(ints[i]->get());
}

void GainProcessor::SetNormalised(int index, float value) noexcept
{
    if (index < 0 || index >= kParameterCount || !std::isfinite(value))
        return;
    // Sets the value without telling the host, unlike the assignments in LoadProgram. 0.5 on Gain,
    // which runs from 0 to 30, gives 15 dB.
    parameters[static_cast<std::size_t>(index)]->setValue(std::clamp(value, 0.0f, 1.0f));
}

juce::AudioProcessorEditor* GainProcessor::createEditor() { return new juce::GenericAudioProcessorEditor(*this); }

bool GainProcessor::isBusesLayoutSupported(const BusesLayout& layout) const
{
    return layout.getMainInputChannelSet() == layout.getMainOutputChannelSet() &&
           !layout.getMainInputChannelSet().isDisabled();
}

void GainProcessor::setCurrentProgram(int index)
{
    currentProgram = index;
    if (index >= 0 && index < kPrograms)
        LoadProgram(index);
}

const juce::String GainProcessor::getProgramName(int index)
{
    return index >= 0 && index < kPrograms ? juce::String(kProgramRows[index].name) : juce::String();
}

void GainProcessor::LoadProgram(int row)
{
    const Program& p = kProgramRows[row];
    *floats[kGain] = p.gain;
    *floats[kNoisegate] = -60.0f;
    *ints[kLow] = p.low;
    *floats[kAmount] = p.amount;
    *ints[kMid] = p.mid;
    *ints[kHigh] = p.high;
    *floats[kOverdrive] = p.overdrive;
    *floats[kMaster] = -10.0f;
}

void GainProcessor::getStateInformation(juce::MemoryBlock& destination)
{
    juce::XmlElement xml("Radovudur");
    xml.setAttribute("bassCutInt", ints[kLow]->get());
    xml.setAttribute("midGain", static_cast<double>(floats[kAmount]->get()));
    xml.setAttribute("noisegate", static_cast<double>(floats[kNoisegate]->get()));
    xml.setAttribute("gain", static_cast<double>(floats[kOverdrive]->get()));
    xml.setAttribute("driveToneInt", ints[kHigh]->get());
    xml.setAttribute("limiter", static_cast<double>(floats[kGain]->get()));
    xml.setAttribute("level", static_cast<double>(floats[kMaster]->get()));
    xml.setAttribute("midFreq", ints[kMid]->get());
    copyXmlToBinary(xml, destination);
}

void GainProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    const std::optional<StateAttributes> state = ReadStateXml(data, sizeInBytes);
    if (!state)
        return;
    // Each through the parameter's assignment, so it is held to the range; a value that is
    // not finite leaves its parameter alone.
    auto assignFloat = [&](int index, double v) {
        if (std::isfinite(v))
            *floats[static_cast<std::size_t>(index)] = static_cast<float>(v);
    };
    auto assignInt = [&](int index, double v) {
        // The clamp comes before the cast because converting a double beyond the range of int is
        // undefined. 45.9 becomes 45, and 1e9 is cut to 1000000 before the parameter applies its
        // own range.
        if (std::isfinite(v))
            *ints[static_cast<std::size_t>(index)] = static_cast<int>(std::clamp(std::trunc(v), -1e6, 1e6));
    };
    assignFloat(kNoisegate, state->noisegate);
    assignInt(kLow, state->bassCut);
    assignFloat(kAmount, state->midGain);
    assignFloat(kOverdrive, state->drive);
    assignInt(kHigh, state->driveTone);
    assignFloat(kGain, state->limiter);
    assignFloat(kMaster, state->level);
    *ints[kMid] = state->midFreq;
}

void GainProcessor::prepareToPlay(double, int)
{
    // The rate comes from the constructor, not from the arguments. A rate above kHighestRate
    // leaves everything as it was.
    if (rate > kHighestRate)
        return;
    prepared = true;
    DesignFilters();
    const double r = static_cast<double>(rate);
    // Each is w / (rate + w), the share of the remaining distance a one-pole follower covers per
    // sample. At 48000 Hz they are about 0.00065, 0.0129 and 0.1157. ResetState puts back the
    // struct's defaults, so it belongs before this call, not after.
    derived.c5 = static_cast<float>(kOmega5 / (r + kOmega5));
    derived.c100 = static_cast<float>(20.0 * kOmega5 / (r + 20.0 * kOmega5));
    derived.c1000 = static_cast<float>(200.0 * kOmega5 / (r + 200.0 * kOmega5));
    // One millisecond; at least one sample, so the ring index never runs modulo 0.
    lookAhead = std::clamp(static_cast<int>(std::lround(r / 1000.0)), 1, kRingSize);
    writeIndex = 0;
    std::fill_n(ring.begin(), lookAhead, 0.0f);
}

void GainProcessor::DesignFilters() noexcept
{
    const double fs = static_cast<double>(static_cast<float>(rate));
    if (!(fs > 0.0))
        return;
    const int low = ints[kLow]->get();
    const int mid = ints[kMid]->get();
    const int high = ints[kHigh]->get();
    DesignBandPass(scoop, kScoopArgument / fs);
    DesignHighPass(lowCut, static_cast<double>(NoteFrequency(low)) * kPi / fs);
    DesignBandPass(midBand, static_cast<double>(NoteFrequency(mid)) * kPi / fs);
    DesignLowPass(smoother, kSmootherArgument / fs);
    DesignLowPass(highCut, static_cast<double>(NoteFrequency(high)) * kPi / fs);
    lastLow = low;
    lastHigh = high;
    lastMid = mid;
}

void GainProcessor::UpdateDerived() noexcept
{
    // The first block derives everything: a setting that happens to equal its start value
    // (0 dB of input gain, say) would otherwise leave its factor at 0 and silence the chain.
    const bool all = !derivedOnce;
    derivedOnce = true;
    if (all || ints[kLow]->get() != lastLow || ints[kHigh]->get() != lastHigh || ints[kMid]->get() != lastMid)
        DesignFilters();
    const double midDb = floats[kAmount]->get();
    if (all || midDb != lastMidDb)
    {
        lastMidDb = midDb;
        // One is subtracted because RunChain adds the band on top of the full signal: 0 dB gives
        // 0, 20 dB gives 9 and -20 dB gives -0.9.
        derived.midFactor = static_cast<float>(std::pow(10.0, midDb / 20.0) - 1.0);
    }
    const double gateDb = floats[kNoisegate]->get();
    if (all || gateDb != lastGateDb)
    {
        lastGateDb = gateDb;
        derived.gateThreshold = static_cast<float>(std::pow(10.0, gateDb / 20.0));
    }
    const double levelDb = floats[kMaster]->get();
    if (all || levelDb != lastLevelDb)
    {
        lastLevelDb = levelDb;
        derived.level = static_cast<float>(std::pow(10.0, levelDb / 20.0));
    }
    const double driveDb = floats[kOverdrive]->get();
    const double inputDb = floats[kGain]->get();
    if (all || driveDb != lastDriveDb || inputDb != lastInputDb)
    {
        lastDriveDb = driveDb;
        lastInputDb = inputDb;
        // Unity drive sits at 20 dB: 0 dB gives 0.1 and 40 dB gives 10. The makeup is 1 at unity
        // and grows as the drive falls, to 1 / 0.325 or about 3.08 at 0.1.
        derived.driveFactor = static_cast<float>(std::pow(10.0, (driveDb - 20.0) / 20.0));
        derived.inputGain = static_cast<float>(std::pow(10.0, inputDb / 20.0));
        const float oneLessY = 1.0f - derived.driveFactor;
        derived.makeup = static_cast<float>(1.0 / (1.0 - 0.75 * static_cast<double>(oneLessY)));
    }
}

void GainProcessor::RunChain(StereoBlock& block, int count) noexcept
{
    const juce::ScopedNoDenormals noDenormals;
    UpdateDerived();
    count = std::clamp(count, 0, kSignalBlockSize);
    // Copied after UpdateDerived so that the loop works on fresh factors; gate and follower run in
    // locals and are written back after the loop.
    const Derived d = derived;
    float g = derived.gate;
    float V = derived.follower;
    const bool shaping = lastDriveDb >= kShaperThreshold;
    const int L = std::max(lookAhead, 1);
    for (int i = 0; i < count; ++i)
    {
        const float x = block.left[i];
        const float s = scoop.Tick(x);
        const float u = static_cast<float>(static_cast<double>(x) - kScoopMix * static_cast<double>(s));
        const float v = lowCut.Tick(u);
        // The gate covers 25 times more of the remaining distance per sample when opening than
        // when closing, so notes come in quickly and fade out gradually.
        if (std::abs(v) > d.gateThreshold)
            g = std::min(g + 25.0f * d.c5 * (1.0f - g), 1.0f);
        else
            g = g - d.c5 * g;
        const float m = midBand.Tick(v);
        const float w = (v + d.midFactor * m) * d.inputGain;
        // The limiter works from w before the delay: r holds down the slowly smoothed size, and V
        // catches peaks the smoother is too slow for, rising with c1000 and falling with c100. If
        // the size of w jumps to 4 while e is still near 1, p is about 2 and V climbs towards 2.
        const float e = smoother.Tick(std::max(1.0f, std::abs(w)));
        const float r = e > 1.0f ? 1.0f / e : 1.0f;
        const float p = std::max(1.0f, 0.5f * std::abs(w * r));
        V = p > V ? V + (p - V) * d.c1000 : V + (p - V) * d.c100;
        // Reading the slot before overwriting it delays w by L samples, 48 at 48000 Hz, so the
        // gain can start to fall before the peak that caused it comes out.
        const float delayed = ring[static_cast<std::size_t>(writeIndex)];
        ring[static_cast<std::size_t>(writeIndex)] = w;
        writeIndex = (writeIndex + 1) % L;
        float y = g * ((1.0f / V) * r * delayed);
        if (shaping)
        {
            const float c = std::clamp(d.driveFactor * y, -1.0f, 1.0f);
            // The cubic reaches about 1 with almost no slope at c = 1, so it meets the clamp
            // without a corner. A drive factor of 1 with y = 0.5 gives 1.5 * 0.5 * (1 - 0.0833),
            // about 0.6875.
            float q = 1.5f * c * (1.0f - 0.33333f * c * c);
            if (d.driveFactor < 1.0f)
                q = q * d.makeup;
            // The gate was already in y before the clipper, which can flatten its fade at high
            // drive, so it is applied again to the result.
            y = q * g;
        }
        block.left[i] = d.level * highCut.Tick(y);
    }
    derived.gate = g;
    derived.follower = V;
    std::memcpy(block.right, block.left, sizeof(float) * static_cast<std::size_t>(count));
}

void GainProcessor::ResetState() noexcept
{
    derived = Derived{};
    // Makes the next block derive its factors and filters again, whatever remembered values are
    // set below.
    derivedOnce = false;
    lastGateDb = 0;
    lastDriveDb = 0;
    lastInputDb = 0;
    lastLevelDb = -1.0;
    lastMidDb = 0;
    lastLow = lastMid = lastHigh = 0;
    ring.fill(0.0f);
    writeIndex = 0;
    for (LockedBiquad* section : {&scoop, &lowCut, &midBand, &smoother, &highCut})
        section->ClearState();
}

} // namespace RadovUdur

} // namespace ambrin
