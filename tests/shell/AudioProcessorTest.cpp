/*
 * Drives the audio processor the way a host does: asks its fixed properties and bus layouts,
 * prepares it, then passes blocks and looks at what comes back. In most block tests an EngineSpy
 * takes the place of the player; it notes the signal it is given and writes a known output, so
 * input conversion and output copying are tested apart from the real sound. Tests of preparation,
 * patches and modules run without the spy, and the patch tests tick the interface until it is
 * idle. Just blocks of 128 or 256 samples at a prepared rate get through to the engine.
 */
#include "engine/player/TidewellPlayer.h"
#include "tests/shell/ProcessorTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace ambrin {

using namespace shelltest;
using Wrapper = juce::AudioProcessor::WrapperType;

namespace {

// Channel c of the block holds (c + 1) / 10 throughout.
juce::AudioBuffer<float> Block(int channels, int samples)
{
    juce::AudioBuffer<float> buffer(channels, samples);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill(buffer.getWritePointer(c), 0.1f * static_cast<float>(c + 1), samples);
    return buffer;
}

// Compares exactly, so any residue and NaN count as sound. An empty buffer counts as silent, which
// is why the size 0 case below does not rely on it.
bool Silent(const juce::AudioBuffer<float>& buffer, int channel)
{
    const float* s = buffer.getReadPointer(channel);
    return std::all_of(s, s + buffer.getNumSamples(), [](float x) { return x == 0.0f; });
}

// A stereo recording of frames frames at 48 kHz, left 0.5 and right 0.25 throughout unless
// change alters them, written as take.wav in folder.
juce::File WriteTake(const std::string& folder, int frames, int bits,
                     const std::function<void(juce::AudioBuffer<float>&)>& change = {})
{
    const juce::File file(folder + "/take.wav");
    juce::WavAudioFormat wav;
    // The writer takes over the stream. It is destroyed when this function returns, which
    // completes the file before a test opens it for reading.
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(new juce::FileOutputStream(file), 48000.0, 2, bits, {}, 0));
    EXPECT_NE(writer, nullptr);
    juce::AudioBuffer<float> samples(2, frames);
    juce::FloatVectorOperations::fill(samples.getWritePointer(0), 0.5f, frames);
    juce::FloatVectorOperations::fill(samples.getWritePointer(1), 0.25f, frames);
    if (change)
        change(samples);
    if (writer != nullptr)
        writer->writeFromAudioSampleBuffer(samples, 0, frames);
    return file;
}

// Builds a layout with exactly one bus each way. A disabled set still adds a bus, one without
// channels, which is a different case from a layout whose bus list is empty.
juce::AudioProcessor::BusesLayout Layout(const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(in);
    layout.outputBuses.add(out);
    return layout;
}

} // namespace

TEST_F(ProcessorTest, AnswersTheHostsFixedQuestions)
{
    auto p = MakeProcessor();
    EXPECT_EQ(p->getName(), "Ambrin");
    EXPECT_FALSE(p->acceptsMidi());
    EXPECT_TRUE(p->producesMidi());
    EXPECT_TRUE(p->supportsMPE());
    EXPECT_FALSE(p->isMidiEffect());
    EXPECT_TRUE(p->hasEditor());
    EXPECT_EQ(p->getTailLengthSeconds(), 0.0);
    EXPECT_EQ(p->getNumPrograms(), 1);
    EXPECT_EQ(p->getCurrentProgram(), 0);
    EXPECT_EQ(p->getProgramName(0), "Ambrin") << "hosts list the one program as a preset by its name";
    // An index past the one program gives an empty name instead of repeating the first.
    EXPECT_EQ(p->getProgramName(1), "");
    ASSERT_EQ(p->getBusCount(true), 1);
    ASSERT_EQ(p->getBusCount(false), 1);
    EXPECT_EQ(p->getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(p->getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(p->getBus(true, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ(p->getBus(false, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ(p->Interface().EditionCode(), 30);
}

TEST_F(ProcessorTest, AcceptsAMonoOrStereoOutputWithAnyInput)
{
    using Set = juce::AudioChannelSet;
    auto p = MakeProcessor();
    struct Case
    {
        juce::AudioProcessor::BusesLayout layout;
        bool accepted;
    } cases[] = {
        {Layout(Set::stereo(), Set::stereo()), true},
        {Layout(Set::mono(), Set::mono()), true},
        {Layout(Set::discreteChannels(6), Set::stereo()), true},
        {Layout(Set::discreteChannels(8), Set::mono()), true},
        {Layout(Set::stereo(), Set::quadraphonic()), false},
        {Layout(Set::stereo(), Set::discreteChannels(4)), false},
        {Layout(Set::disabled(), Set::stereo()), false},
        {Layout(Set::stereo(), Set::disabled()), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(p->checkBusesLayoutSupported(c.layout), c.accepted)
            << c.layout.getMainInputChannels() << " in, " << c.layout.getMainOutputChannels() << " out";
    // Here the input bus is absent, not disabled. JUCE compares the number of buses with the
    // processor's own before it asks about channel sets, so the layout is refused.
    juce::AudioProcessor::BusesLayout noInput;
    noInput.outputBuses.add(Set::stereo());
    EXPECT_FALSE(p->checkBusesLayoutSupported(noInput));
}

TEST_F(ProcessorTest, BlocksOfOtherSizesAreSilentAndNeverReachTheEngine)
{
    auto p = MakeProcessor();
    EngineSpy spy(*p->Interface().engine);
    Prepare(*p, 2, 2);
    // 512 is in the list because it is a whole multiple of 256: such a block is not cut into valid
    // pieces but silenced like the others.
    for (const int size : {64, 512, 100, 0})
    {
        juce::AudioBuffer<float> wrong = Block(2, size);
        juce::MidiBuffer midi;
        p->processBlock(wrong, midi);
        if (size > 0)
        {
            EXPECT_TRUE(Silent(wrong, 0)) << size;
            EXPECT_TRUE(Silent(wrong, 1)) << size;
        }
        EXPECT_EQ(spy.calls, 0) << size;
        // The refused size is still published, 0 included, so the engine's field tells what the
        // host really sends.
        EXPECT_EQ(p->Interface().engine->hostBlockSize.load(), size);
    }
    // The next block of a right size runs as usual.
    juce::AudioBuffer<float> right = Block(2, 256);
    juce::MidiBuffer midi;
    p->processBlock(right, midi);
    EXPECT_EQ(spy.calls, 1);
    // The spy writes a ramp on the left, 0.5 plus 0.001 per sample, so sample 10 is 0.5 + 0.01 =
    // 0.51.
    EXPECT_FLOAT_EQ(right.getSample(0, 10), 0.51f);
}

TEST_F(ProcessorTest, TheEngineHearsOneChannelAsItIsAndTwoSummed)
{
    struct Case
    {
        const char* product;
        int inputs;
        SignalKind kind;
        float first; // the mono value's first sample
        int frameChannels;
    } cases[] = {
        {"Ambrin", 1, SignalKind::Mono, 0.1f, 1},
        {"Ambrin", 2, SignalKind::Mono, 0.3f, 2},
        {"Ambrin", 3, SignalKind::Empty, 0.0f, 3},
        {"Ambrin", 6, SignalKind::Empty, 0.0f, 6},
        {"Virelo HEX", 6, SignalKind::MultiChannel, 0.0f, 6},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.product) + ", " + std::to_string(c.inputs) + " inputs");
        auto p = MakeProcessor(juce::AudioProcessor::wrapperType_VST3, c.product);
        EngineSpy spy(*p->Interface().engine);
        Prepare(*p, c.inputs, 2);
        for (const int size : {128, 256})
        {
            // JUCE hands input and output over in one buffer, so even a single input needs the two
            // channels that the stereo output will fill.
            juce::AudioBuffer<float> buffer = Block(std::max(c.inputs, 2), size);
            juce::MidiBuffer midi;
            p->processBlock(buffer, midi);
            EXPECT_EQ(spy.count, size);
        }
        // An empty signal does not skip the engine: it is still called once for each block, so
        // playback goes on without usable input.
        EXPECT_EQ(spy.calls, 2);
        EXPECT_EQ(spy.kind, c.kind);
        if (c.kind == SignalKind::Mono)
        {
            EXPECT_FLOAT_EQ(spy.mono0, c.first);
            EXPECT_FLOAT_EQ(spy.monoLast, c.first);
        }
        if (c.kind == SignalKind::MultiChannel)
        {
            for (int plane = 0; plane < MultiChannelBlock::kChannels; ++plane)
                EXPECT_FLOAT_EQ(spy.plane0[plane], plane < 6 ? 0.1f * static_cast<float>(plane + 1) : 0.0f);
        }
        // The host's channel count is reported as it is, even where the engine received an empty
        // signal.
        EXPECT_EQ(p->Interface().AudioSystem()->inputChannels.load(), c.frameChannels);
        EXPECT_EQ(p->Interface().AudioSystem()->outputChannels.load(), 2);
    }
}

TEST_F(ProcessorTest, NonFiniteInputReachesTheEngineAsSilence)
{
    // A NaN, both infinities and the largest float (finite, kept) in every input channel.
    struct Case
    {
        const char* product;
        int inputs;
    } cases[] = {{"Ambrin", 1}, {"Ambrin", 2}, {"Virelo HEX", 6}};
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.product) + ", " + std::to_string(c.inputs) + " inputs");
        auto p = MakeProcessor(juce::AudioProcessor::wrapperType_VST3, c.product);
        EngineSpy spy(*p->Interface().engine);
        Prepare(*p, c.inputs, 2);
        // Three blocks rotate the three bad values through three positions, so each value is met
        // at the first sample, inside the block and at the last sample. The inner position moves
        // with the channel, 17 for the first and 18 for the second, so there a bad sample meets a
        // good one in the sum.
        for (int block = 0; block < 3; ++block)
        {
            juce::AudioBuffer<float> buffer = Block(std::max(c.inputs, 2), 256);
            for (int ch = 0; ch < c.inputs; ++ch)
            {
                buffer.setSample(ch, 0, bad[block]);
                buffer.setSample(ch, 17 + ch, bad[(block + 1) % 3]);
                buffer.setSample(ch, 255, bad[(block + 2) % 3]);
            }
            // The largest float has to pass as finite. Adding the second channel's 0.2 is lost in
            // rounding and leaves it unchanged, so the sum does not overflow to infinity and the
            // spy's count stays 0.
            buffer.setSample(0, 100, std::numeric_limits<float>::max());
            juce::MidiBuffer midi;
            p->processBlock(buffer, midi);
            EXPECT_FLOAT_EQ(buffer.getSample(0, 0), spy.leftValue) << "the engine's output, not the input";
        }
        EXPECT_EQ(spy.calls, 3);
        EXPECT_EQ(spy.nonFinite, 0);
        if (c.inputs <= 2)
        {
            // Samples are replaced one by one, before the sum: where both channels were bad, 0 + 0
            // is left.
            EXPECT_FLOAT_EQ(spy.mono0, 0.0f) << "every channel's first sample was not finite";
            EXPECT_FLOAT_EQ(spy.monoLast, 0.0f);
        }
    }
}

TEST_F(ProcessorTest, TheEnginesOutputLeavesInTheSameBlock)
{
    auto p = MakeProcessor();
    EngineSpy spy(*p->Interface().engine);
    Prepare(*p, 2, 2);
    TidewellEngine& engine = *p->Interface().engine;
    for (const int size : {128, 256, 128})
    {
        // A different start value for each size exposes output that arrives a block late: 128
        // starts at 0.128 and ends at 0.128 + 0.127 = 0.255, while 256 starts at 0.256.
        spy.leftValue = static_cast<float>(size) / 1000.0f;
        juce::AudioBuffer<float> buffer = Block(2, size);
        juce::MidiBuffer midi;
        p->processBlock(buffer, midi);
        EXPECT_FLOAT_EQ(buffer.getSample(0, 0), spy.leftValue);
        EXPECT_FLOAT_EQ(buffer.getSample(0, size - 1), spy.leftValue + 0.001f * static_cast<float>(size - 1));
        EXPECT_FLOAT_EQ(buffer.getSample(1, size - 1), -0.25f);
        // Nothing is held back for a later block, also after the size changes from 128 to 256 and
        // back.
        EXPECT_EQ(engine.bufferedSamples.load(), 0);
        EXPECT_EQ(engine.hostInputChannels.load(), 2);
        EXPECT_EQ(engine.hostOutputChannels.load(), 2);
    }
    EXPECT_EQ(spy.calls, 3);
}

TEST_F(ProcessorTest, AMonoOutputWritesOnlyTheFirstChannel)
{
    auto p = MakeProcessor();
    EngineSpy spy(*p->Interface().engine);
    Prepare(*p, 2, 1);
    juce::AudioBuffer<float> buffer = Block(2, 256);
    juce::MidiBuffer midi;
    p->processBlock(buffer, midi);
    // The first channel carries the spy's left output as it is; mixing in the right side's -0.25
    // would change the 0.5.
    EXPECT_FLOAT_EQ(buffer.getSample(0, 0), 0.5f);
    EXPECT_FLOAT_EQ(buffer.getSample(1, 0), 0.2f); // the input, untouched
}

TEST_F(ProcessorTest, WithoutAPreparedRateTheEngineIsSkipped)
{
    auto p = MakeProcessor();
    EngineSpy spy(*p->Interface().engine);
    // This sets channels, rate and block size on the JUCE side without calling prepareToPlay, so
    // the audio system has no rate yet and the block is silenced.
    p->setPlayConfigDetails(2, 2, 48000.0, 256);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> before = Block(2, 256);
    p->processBlock(before, midi);
    EXPECT_TRUE(Silent(before, 0));

    p->prepareToPlay(48000.0, 256);
    EXPECT_EQ(p->Interface().AudioSystem()->sampleRate.load(), 48000);
    EXPECT_TRUE(p->Interface().engine->PlayerAt(0) == nullptr); // the spy stands in for the player
    juce::AudioBuffer<float> during = Block(2, 256);
    p->processBlock(during, midi);
    // The count is 1 after two blocks, which also proves that the block before prepareToPlay never
    // reached the spy.
    EXPECT_EQ(spy.calls, 1);

    p->releaseResources();
    // Releasing sets the rate back to 0, the state in which blocks are silenced; another
    // prepareToPlay is needed before the engine runs again.
    EXPECT_EQ(p->Interface().AudioSystem()->sampleRate.load(), 0);
    juce::AudioBuffer<float> after = Block(2, 256);
    p->processBlock(after, midi);
    EXPECT_TRUE(Silent(after, 0));
    EXPECT_TRUE(Silent(after, 1));
    EXPECT_EQ(spy.calls, 1);
}

TEST_F(ProcessorTest, PreparingSetsTheRateAndMarksThePlayerPrepared)
{
    auto p = MakeProcessor();
    // No spy here: the flag under test belongs to the real player, which a spy would replace.
    TidewellPlayer* player = p->Interface().Player();
    ASSERT_NE(player, nullptr);
    EXPECT_FALSE(player->hostPrepared.load());
    TakeConsole(p->Interface());
    p->prepareToPlay(44099.6, 128);
    // The rate is rounded to the nearest whole number; cutting 44099.6 off would give 44099. The
    // console line below keeps the value as the host gave it.
    EXPECT_EQ(p->Interface().AudioSystem()->sampleRate.load(), 44100);
    EXPECT_EQ(p->Interface().engine->sampleRate.load(), 44100);
    EXPECT_TRUE(player->hostPrepared.load());
    p->releaseResources();
    // Releasing the resources clears the rate but not this flag: it says that the host has
    // prepared the player at some time, not that it is prepared now.
    EXPECT_TRUE(player->hostPrepared.load());
    p->memoryWarningReceived();
    const TextLines lines = ConsoleLines(p->Interface());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Preparing to play: 44099.6/128"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Releasing resources"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Warning: Too high memory usage"), lines.end());
}

// Said at prepareToPlay, before any timer runs: an offline render may be over by then.
TEST_F(ProcessorTest, PreparingLogsABlockSizeAndARateThatAreNotProcessed)
{
    const std::string block512 = "Host block size 512: only 128 or 256 samples are processed";
    const std::string rate96 = "Host sample rate 96000 Hz: only 44100 to 48000 Hz are processed";
    struct Case
    {
        double rate;
        int block;
        std::vector<std::string> said;
    };
    // The lists are compared in order, so with both values out of range the block size must be
    // reported before the rate. The limits 44100 and 48000 themselves cause no message.
    const Case cases[] = {
        {48000.0, 256, {}},
        {44100.0, 128, {}},
        {96000.0, 256, {rate96}},
        {48000.0, 512, {block512}},
        {96000.0, 512, {block512, rate96}},
        {22050.0,
         1024,
         {"Host block size 1024: only 128 or 256 samples are processed",
          "Host sample rate 22050 Hz: only 44100 to 48000 Hz are processed"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.block));
        auto p = MakeProcessor();
        TakeConsole(p->Interface());
        p->prepareToPlay(c.rate, c.block);
        const TextLines lines = ConsoleLines(p->Interface());
        std::vector<std::string> said;
        for (const auto& line : lines)
            if (line.rfind("Host ", 0) == 0)
                said.push_back(line);
        EXPECT_EQ(said, c.said);
    }
}

TEST_F(ProcessorTest, EngineMidiLandsAtTheBlocksStartUnlessAnAudioUnitWraps)
{
    for (const Wrapper wrapper : {juce::AudioProcessor::wrapperType_VST3, juce::AudioProcessor::wrapperType_AudioUnit,
                                  juce::AudioProcessor::wrapperType_AudioUnitv3})
    {
        SCOPED_TRACE(juce::AudioProcessor::getWrapperTypeDescription(wrapper));
        auto p = MakeProcessor(wrapper);
        EngineSpy spy(*p->Interface().engine);
        spy.midiToSend = {juce::MidiMessage::noteOn(2, 60, 0.5f), juce::MidiMessage::noteOff(2, 60)};
        Prepare(*p, 1, 2);
        juce::AudioBuffer<float> buffer = Block(2, 256);
        juce::MidiBuffer midi;
        // This event sits at sample 100 to show that the host's MIDI is dropped: it must be
        // missing from the result under each wrapper, not merged with the engine's notes.
        midi.addEvent(juce::MidiMessage::noteOn(1, 40, 1.0f), 100); // the host's; never read
        p->processBlock(buffer, midi);

        std::vector<std::pair<juce::MidiMessage, int>> events;
        for (const auto event : midi)
            events.emplace_back(event.getMessage(), event.samplePosition);
        // The queue is emptied under the Audio Unit wrappers as well, although nothing is handed
        // to the host there; otherwise events would pile up from block to block.
        EXPECT_EQ(p->Interface().engine->midiQueue.Ready(), 0);
        if (wrapper != juce::AudioProcessor::wrapperType_VST3)
        {
            EXPECT_TRUE(events.empty());
            continue;
        }
        // Both notes come out at position 0, so their order in the buffer is what keeps the
        // note-on before its note-off.
        ASSERT_EQ(events.size(), 2u);
        EXPECT_TRUE(events[0].first.isNoteOn());
        EXPECT_EQ(events[0].first.getNoteNumber(), 60);
        EXPECT_TRUE(events[1].first.isNoteOff());
        EXPECT_EQ(events[0].second, 0);
        EXPECT_EQ(events[1].second, 0);
    }
}

TEST_F(ProcessorTest, PluginWrappersQueueTheEditionsSmallPatchOnce)
{
    struct Case
    {
        const char* product;
        Wrapper wrapper;
        std::vector<std::string> loaded;
    } cases[] = {
        {"Ambrin", juce::AudioProcessor::wrapperType_VST3, {"AMBRIN MINI"}},
        {"Ambrin", juce::AudioProcessor::wrapperType_Standalone, {}},
        {"Virelo 3", juce::AudioProcessor::wrapperType_VST3, {"VIRELO MINI"}},
        {"Quill", juce::AudioProcessor::wrapperType_VST3, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.product);
        auto p = MakeProcessor(c.wrapper, c.product);
        std::vector<std::string> loaded;
        // The hook is set before the first tick because the load is only queued at construction.
        // It notes the name and reports success without loading anything.
        p->Interface().extensions.loadPatch = [&](VireloInterface&, const std::string& name, std::string&) {
            loaded.push_back(name);
            return true;
        };
        ASSERT_TRUE(TickUntil(p->Interface(), [&] { return p->Interface().IsIdle(); }));
        // Comparing the whole list also checks the number of loads: a patch queued twice would
        // show up as two names.
        EXPECT_EQ(loaded, c.loaded);
    }
}

TEST_F(ProcessorTest, AVariantNumberIsNotPartOfTheProductName)
{
    auto p = MakeProcessor(juce::AudioProcessor::wrapperType_VST3, "Virelo 3");
    EXPECT_EQ(p->getName(), "Virelo 3");
    // The host sees the full name, while the product name loses a trailing number. The cases below
    // keep theirs: a 0, a word, and digits followed by a letter are not variant numbers.
    EXPECT_EQ(p->ProductName(), "Virelo");
    EXPECT_EQ(p->Interface().MainApi().product.productName, "Virelo");
    for (const char* kept : {"Virelo 0", "Virelo HEX", "Virelo 3b"})
        EXPECT_EQ(MakeProcessor(juce::AudioProcessor::wrapperType_VST3, kept)->ProductName(), kept);
}

TEST_F(ProcessorTest, ARecordingReplacesTheLiveInputByTheMeanOfItsChannels)
{
    // One second of a stereo recording, left 0.5 and right 0.25 throughout.
    const juce::File file = WriteTake(home.path().string(), 48000, 24);
    auto p = MakeProcessor();
    EngineSpy spy(*p->Interface().engine);
    Prepare(*p, 2, 2);
    // The file is set after Prepare, once the audio system has its rate, and takes the place of
    // the live input from the next block on.
    ASSERT_TRUE(p->Interface().AudioSystem()->SetInputFile(file.getFullPathName()));
    for (int block = 0; block < 4; ++block)
    {
        juce::AudioBuffer<float> buffer = Block(2, 256);
        juce::MidiBuffer midi;
        p->processBlock(buffer, midi);
    }
    EXPECT_EQ(spy.kind, SignalKind::Mono);
    // Channels of a recording are averaged, (0.5 + 0.25) / 2 = 0.375, unlike live channels, which
    // are summed and would give 0.3 here.
    EXPECT_NEAR(spy.mono0, 0.375f, 1e-6f);
    // Four blocks of 256 move the file on by 1024 samples, and 1024 / 256 gives the block index 4
    // checked below.
    EXPECT_EQ(p->Interface().AudioSystem()->InputFile()->position, 1024);
    // The engine's transport follows the file: its block index is the position in blocks.
    EXPECT_EQ(p->Interface().engine->GetBlockIndex(), 4);
}

TEST_F(ProcessorTest, NonFiniteSamplesOfARecordingReachTheEngineAsSilence)
{
    // The file needs 32 bits, which JUCE writes as floating point; integer samples could not hold
    // NaN or infinity.
    const juce::File file = WriteTake(home.path().string(), 4096, 32, [](juce::AudioBuffer<float>& samples) {
        // Each seventh frame gets one bad sample, left when the index is even and right when it is
        // odd, with NaN where the index divides by 3 and infinity elsewhere. The other channel of
        // that frame stays good.
        for (int i = 0; i < samples.getNumSamples(); i += 7)
            samples.setSample(i % 2, i,
                              i % 3 == 0 ? std::numeric_limits<float>::quiet_NaN()
                                         : std::numeric_limits<float>::infinity());
    });
    auto p = MakeProcessor();
    EngineSpy spy(*p->Interface().engine);
    Prepare(*p, 2, 2);
    ASSERT_TRUE(p->Interface().AudioSystem()->SetInputFile(file.getFullPathName()));
    for (int block = 0; block < 8; ++block)
    {
        juce::AudioBuffer<float> buffer = Block(2, 256);
        juce::MidiBuffer midi;
        p->processBlock(buffer, midi);
    }
    EXPECT_EQ(spy.calls, 8);
    EXPECT_EQ(spy.kind, SignalKind::Mono);
    EXPECT_EQ(spy.nonFinite, 0);
    // The last block starts at 1792, where the left sample is infinite: silent, the right kept.
    EXPECT_NEAR(spy.mono0, 0.125f, 1e-6f);
}

TEST_F(ProcessorTest, TheBlockPathAllocatesNothing)
{
    if (!ambrin::test::AllocationCounter::countingEnabled())
        GTEST_SKIP() << "allocation counting is off in this build";
    auto p = MakeProcessor();
    EngineSpy spy(*p->Interface().engine);
    spy.midiToSend = {juce::MidiMessage::noteOn(1, 64, 0.5f)};
    Prepare(*p, 2, 2);
    // Buffers are made before counting starts, one for each path: both valid sizes and a refused
    // one, since silencing must not allocate either.
    juce::AudioBuffer<float> buffer = Block(2, 256);
    juce::AudioBuffer<float> small = Block(2, 128);
    juce::AudioBuffer<float> wrong = Block(2, 64);
    juce::MidiBuffer midi;
    p->processBlock(buffer, midi); // the MIDI buffer grows once

    ambrin::test::AllocationCounter counter;
    for (int block = 0; block < 50; ++block)
        p->processBlock(block % 5 == 4 ? wrong : block % 2 == 0 ? buffer : small, midi);
    EXPECT_EQ(counter.count(), 0);
    // Each fifth block has the wrong size, so 10 of the 50 are refused; the other 40 and the one
    // before counting make 41.
    EXPECT_EQ(spy.calls, 41);
}

TEST_F(ProcessorTest, ThePluginBuildsTheFixedModulesAndLoadsTheEditionsSmallPatch)
{
    auto p = MakeProcessor();
    TidewellPlayer& player = *p->Interface().Player();
    const auto nameAt = [&](int slot) {
        // The shared pointer keeps the module alive while its name is read, and an empty slot
        // gives an empty string instead of a null access.
        const std::shared_ptr<Processor2> processor = player.processorTable[slot].Get();
        return processor != nullptr ? processor->GetName().toStdString() : std::string();
    };
    // Before the first tick: the default modules only.
    EXPECT_EQ(nameAt(32), "MIDI Control");
    EXPECT_EQ(nameAt(34), "Patch Settings");
    EXPECT_EQ(nameAt(1), "");

    // Loading the patch waits for ticks of the interface. Slot 1 is filled by it, while the
    // default modules in slots 32 and 34 must still be in place afterwards.
    ASSERT_TRUE(TickUntil(p->Interface(), [&] { return p->Interface().IsIdle(); }));
    EXPECT_EQ(p->Interface().currentPatch.path, "AMBRIN MINI");
    EXPECT_EQ(nameAt(1), "Ambrin");
    EXPECT_EQ(nameAt(32), "MIDI Control");
    EXPECT_EQ(nameAt(34), "Patch Settings");
}

} // namespace ambrin
