// Runs the headless host on the built bundle as the demo scripts do.
#include "tests/plugin/HostHarnessSupport.h"

namespace ambrin {

namespace {

using ambrin::test::HostHarness;

// Both cases use the same file names. The host has to replace the first case's output: a leftover
// would show by its rate, 48000 instead of 44100.
TEST_F(HostHarness, StreamsAFileThroughThePluginAtItsRate)
{
    struct Case
    {
        double rate;
        int channels;
        const char* block;
    } cases[] = {{48000.0, 1, "256"}, {44100.0, 2, "128"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, block " + c.block);
        // 48077 samples are 187 blocks of 256 and 205 over; 44177 are 345 blocks of 128 and 17
        // over. The output must still have exactly the input's length, neither padded to a full
        // block nor cut.
        const int samples = static_cast<int>(c.rate) + 77; // a last block that is not full
        const juce::File in = WriteTone("in.wav", c.rate, c.channels, samples);
        const juce::File mid = File("out.mid");
        const juce::File out = File("out.wav");
        const Result r = Run({"--plugin", AMBRIN_VST3_BUNDLE, "--in", in.getFullPathName(), "--midi",
                              mid.getFullPathName(), "--wav", out.getFullPathName(), "--block", c.block});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_NE(r.output.find("patch AMBRIN MINI"), std::string::npos) << r.output;

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(out));
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->sampleRate, c.rate);
        // The output is stereo even for the first case's mono input.
        EXPECT_EQ(reader->numChannels, 2u);
        EXPECT_EQ(reader->lengthInSamples, samples);

        juce::FileInputStream midiStream(mid);
        juce::MidiFile midi;
        ASSERT_TRUE(midi.readFrom(midiStream));
        // One tick per sample: half the rate per quarter note at the default tempo.
        EXPECT_EQ(midi.getTimeFormat(), static_cast<short>(c.rate / 2.0));
        ASSERT_EQ(midi.getNumTracks(), 1);
        // With one tick per sample, a later stamp would lie beyond the end of the audio.
        EXPECT_LE(midi.getLastTimestamp(), samples);
    }
}

// Each row spoils one argument and keeps the others valid, so the exit code can be tied to its
// cause: 1 for the arguments, 2 for the input file, 3 for its rate, 4 for the plug-in.
TEST_F(HostHarness, RefusesWhatItCannotRunWithAClearMessage)
{
    const juce::String good = WriteTone("good.wav", 48000.0, 1, 4800).getFullPathName();
    const juce::String slow = WriteTone("slow.wav", 22050.0, 1, 2205).getFullPathName();
    // This folder exists but is no bundle, which separates "no VST3 plug-in in" from "plug-in not
    // found".
    const juce::String folder = juce::String(home.path().string());
    const juce::String mid = File("x.mid").getFullPathName();
    const juce::String wav = File("x.wav").getFullPathName();
    struct Case
    {
        juce::String plugin, input, block;
        int exitCode;
        std::string message;
    } cases[] = {
        {AMBRIN_VST3_BUNDLE, folder + "/missing.wav", "256", 2, "input file not found"},
        {AMBRIN_VST3_BUNDLE, slow, "256", 3, "unsupported sample rate 22050 Hz"},
        {folder + "/missing.vst3", good, "256", 4, "plug-in not found"},
        {folder, good, "256", 4, "no VST3 plug-in in"},
        {AMBRIN_VST3_BUNDLE, good, "64", 1, "block size must be 128 or 256"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        const Result r = Run({"--plugin", c.plugin, "--in", c.input, "--midi", mid, "--wav", wav, "--block", c.block});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        // A refused run must leave no output behind. The rows share this path, so a file left by
        // one row also fails the rows after it.
        EXPECT_FALSE(File("x.wav").exists());
    }
    // Missing arguments end with the same code as a bad block size.
    EXPECT_EQ(Run({"--in", good}).exitCode, 1);
}

} // namespace

} // namespace ambrin
