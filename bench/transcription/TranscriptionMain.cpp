// The transcription benchmark's driver (scripts/bench-transcription.sh runs it):
//
//   bench_transcription phrases DIR [--smoke]
//       writes DIR/phrases.mid (every phrase, one track per instrument) and DIR/reference.json,
//       DIR/played.mid and DIR/played.json (the same notes played: vibrato and expression,
//       TranscriptionPhrases.h), and DIR/onsets.mid and DIR/onsets-reference.json (isolated
//       notes, MakeOnsetSet)
//   bench_transcription run WAV RATE BLOCK OUT.json [--smoke | --onsets] [--played] [--input-gain=DB]
//       streams a rendering of phrases.mid (of onsets.mid with --onsets; of played.mid, put in
//       its rooms with its noise, with --played) through the default patch offline, one
//       instrument's section at a time with the lowest-note wheel set for that instrument, in
//       BLOCK-sample blocks, and writes every note the MIDI output sends, stamped at the block
//       it came in; for every played note the time each stage of the tracker first held it
//       (TranscriptionChain.h); and each section's peak and RMS level.
//   bench_transcription room WAV RATE OUT.wav [--smoke]
//       writes a rendering of played.mid as the played runs hear it (TranscriptionRoom.h).
//   bench_transcription onsets WAV RATE OUT.json
//       writes the sound font's own onset of each isolated note of a rendering of onsets.mid.
//   bench_transcription trace WAV RATE INSTRUMENT FROM TO [--smoke | --onsets] [--played] [--input-gain=DB]
//       prints the tracker's frames between FROM and TO seconds of the file (256-sample
//       blocks): the strongest notes of the scan, the remembered sets, the candidates, the published
//       notes and those sent on, to study where a wrong note comes from.
//
// The scoring is bench/transcription/score.py's.

#include "TranscriptionChain.h"
#include "TranscriptionPhrases.h"
#include "TranscriptionRoom.h"
#include "tests/system/SystemRig.h"
#include "trackers/BaseTrackerModule.h"
#include "trackers/DFTModule.h"
#include "trackers/FinalTracker3Module.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace ambrin {

using namespace ambrin::transcription;

namespace {

std::vector<float> ReadMono(const std::string& path, double& rate);

// The flags after a command: --smoke (the smoke slice of the phrases), --onsets (the
// isolated notes instead), --played (a rendering of the played phrases, heard in their rooms),
// --input-gain=DB (the host-wide input gain the input module starts from, 0..20 dB; the
// product's default without it).
struct Options
{
    bool smoke = false;
    bool onsets = false;
    bool played = false;
    double inputGainDb = -1.0;

    PhraseSet Set() const { return onsets ? MakeOnsetSet() : MakePhraseSet(smoke); }

    // A rendering read from `wav` as the runs hear it: the played one in its rooms, with its
    // noise. Empty when it cannot be read; `rate` is the file's.
    std::vector<float> Heard(const std::string& wav, double& rate) const
    {
        std::vector<float> x = ReadMono(wav, rate);
        if (played && !onsets && !x.empty())
            PlayInRoom(x, rate, Set(), kPlayedSeed);
        return x;
    }

    // A rig with the default patch loaded under these options; null when it does not load.
    std::unique_ptr<test::SystemRig> Rig() const
    {
        auto rig = std::make_unique<test::SystemRig>();
        if (inputGainDb >= 0.0)
            rig->api.SetInputGain(float(inputGainDb / 20.0));
        return rig->LoadMiniPatch() ? std::move(rig) : nullptr;
    }
};

// The mean of the file's channels (as the recorded input hands them on); empty when it cannot be read.
std::vector<float> ReadMono(const std::string& path, double& rate)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(juce::File(path)));
    if (reader == nullptr || reader->numChannels < 1)
        return {};
    rate = reader->sampleRate;
    juce::AudioBuffer<float> buffer(int(reader->numChannels), int(reader->lengthInSamples));
    reader->read(&buffer, 0, buffer.getNumSamples(), 0, true, true);
    std::vector<float> x(std::size_t(buffer.getNumSamples()), 0.0f);
    const float share = 1.0f / float(buffer.getNumChannels());
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            x[std::size_t(i)] += share * buffer.getSample(c, i);
    return x;
}

std::string Number(double x)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.6f", x);
    return text;
}

void PrintNotes(const char* tag, const TidewellFrame& frame)
{
    std::printf(" %s", tag);
    for (int i = 0; i < frame.noteCount; ++i)
    {
        const NoteRecord& n = frame.notes[i];
        std::printf(" %d#%d:%.2f:%.1f:a%d", n.note, n.id % 100000, double(n.pitchRing.Latest()),
                    double(n.levelRing.Latest()), n.age);
    }
}

void PrintFrame(double seconds, const FinalTracker3Module& tracker)
{
    std::printf("%8.3f", seconds);
    const auto& strength = tracker.state.notes.noteStrength;
    int best[3] = {-1, -1, -1};
    for (int k = 0; k < int(strength.size()); ++k)
        for (int r = 0; r < 3; ++r)
            if (strength[std::size_t(k)] > 0.0f &&
                (best[r] < 0 || strength[std::size_t(k)] > strength[std::size_t(best[r])]))
            {
                for (int m = 2; m > r; --m)
                    best[m] = best[m - 1];
                best[r] = k;
                break;
            }
    std::printf(" scan");
    for (int k : best)
        if (k >= 0)
            std::printf(" %d:%.0f:c%.1f", k, double(strength[std::size_t(k)]),
                        double(tracker.state.notes.chainLengthAverage[std::size_t(k)]));
    std::printf(" | sets");
    for (const auto& e : tracker.state.sets.setHistory0)
    {
        std::printf(" {");
        for (float p : e.key)
            std::printf("%.2f ", double(p));
        std::printf("}=%.2f", double(e.value));
    }
    std::printf(" |");
    PrintNotes("cand", tracker.candidates);
    // Chain-length averages of each candidate's note and of the octave below it.
    const auto& chain = tracker.state.notes.chainLengthAverage;
    for (int i = 0; i < tracker.candidates.noteCount; ++i)
    {
        const int k = tracker.candidates.notes[i].note;
        if (k >= 12 && k < int(chain.size()))
            std::printf(" c%.1f/%.1f", double(chain[std::size_t(k)]), double(chain[std::size_t(k - 12)]));
    }
    std::printf(" |");
    PrintNotes("pub", tracker.published);
    std::printf(" |");
    PrintNotes("out", tracker.output);
    std::printf("\n");
}

int Trace(const std::string& wav, int rate, const std::string& name, double from, double to, const Options& options)
{
    double read = 0.0;
    const std::vector<float> x = options.Heard(wav, read);
    const PhraseSet set = options.Set();
    const auto instrument = std::find_if(set.instruments.begin(), set.instruments.end(),
                                         [&](const Instrument& i) { return i.name == name; });
    if (x.empty() || read != double(rate) || instrument == set.instruments.end())
        return 1;
    char folder[] = "/tmp/ambrin-transcription-XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return 1;
    setenv("XDG_DATA_HOME", folder, 1);
    const auto first = std::size_t(instrument->start * rate);
    const auto last = std::min(x.size(), std::size_t(instrument->end * rate));
    const std::vector<float> section(x.begin() + std::ptrdiff_t(first), x.begin() + std::ptrdiff_t(last));
    auto rig = options.Rig();
    BaseTrackerModule* input = rig != nullptr ? rig->InputModule() : nullptr;
    if (input == nullptr || input->finalTracker3 == nullptr)
        return 1;
    input->lowestNoteSelector.Select(instrument->wheelItem);
    rig->Prepare(rate, 256);
    std::size_t sent = 0;
    for (std::size_t start = 0; start < section.size(); start += 256)
    {
        rig->RunBlock(section, start);
        const double seconds = double(first + start + 256) / rate;
        if (seconds >= from && seconds <= to)
        {
            PrintFrame(seconds, *input->finalTracker3);
            for (; sent < rig->midi.size(); ++sent)
                if (rig->midi[sent].second.isNoteOnOrOff())
                    std::printf("         midi %s\n", rig->midi[sent].second.getDescription().toRawUTF8());
        }
        sent = rig->midi.size();
    }
    std::filesystem::remove_all(folder);
    return 0;
}

int WritePhrases(const std::string& folder, bool smoke)
{
    const PhraseSet set = MakePhraseSet(smoke);
    std::filesystem::create_directories(folder);
    if (!WritePhraseMidi(set, folder + "/phrases.mid"))
    {
        std::fprintf(stderr, "cannot write %s/phrases.mid\n", folder.c_str());
        return 1;
    }
    std::ofstream(folder + "/reference.json") << PhraseSetJson(set);
    const PlayedSet played = MakePlayedSet(set, kPlayedSeed);
    if (!WritePlayedMidi(set, played, folder + "/played.mid"))
    {
        std::fprintf(stderr, "cannot write %s/played.mid\n", folder.c_str());
        return 1;
    }
    std::ofstream(folder + "/played.json") << PlayedSetJson(played);
    const PhraseSet onsets = MakeOnsetSet();
    if (!WritePhraseMidi(onsets, folder + "/onsets.mid"))
    {
        std::fprintf(stderr, "cannot write %s/onsets.mid\n", folder.c_str());
        return 1;
    }
    std::ofstream(folder + "/onsets-reference.json") << PhraseSetJson(onsets);
    return 0;
}

// A rendering of played.mid as the played runs hear it, as a 24-bit WAV file.
int WriteRoom(const std::string& wav, int rate, const std::string& out, const Options& options)
{
    double read = 0.0;
    Options played = options;
    played.played = true;
    const std::vector<float> x = played.Heard(wav, read);
    if (x.empty() || read != double(rate))
    {
        std::fprintf(stderr, "cannot read %s at %d Hz\n", wav.c_str(), rate);
        return 1;
    }
    juce::File target(out);
    target.deleteFile();
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        format.createWriterFor(new juce::FileOutputStream(target), double(rate), 1, 24, {}, 0));
    if (writer == nullptr)
    {
        std::fprintf(stderr, "cannot write %s\n", out.c_str());
        return 1;
    }
    const float* channels[] = {x.data()};
    return writer->writeFromFloatArrays(channels, 1, int(x.size())) ? 0 : 1;
}

int WriteOnsets(const std::string& wav, int rate, const std::string& out)
{
    double read = 0.0;
    const std::vector<float> x = ReadMono(wav, read);
    if (x.empty() || read != double(rate))
    {
        std::fprintf(stderr, "cannot read %s at %d Hz\n", wav.c_str(), rate);
        return 1;
    }
    std::ofstream(out) << "{\"wav\": \"" << std::filesystem::path(wav).filename().string() << "\", \"rate\": " << rate
                       << ",\n \"onsets\": " << OnsetsJson(MakeOnsetSet(), x, double(rate)) << "}\n";
    return 0;
}

// Peak and RMS of a section in dB of full scale.
std::string LevelJson(const std::string& name, const std::vector<float>& x)
{
    double peak = 0.0, sum = 0.0;
    for (float v : x)
    {
        peak = std::max(peak, double(std::fabs(v)));
        sum += double(v) * double(v);
    }
    const double rms = x.empty() ? 0.0 : std::sqrt(sum / double(x.size()));
    char text[128];
    std::snprintf(text, sizeof(text), "\"%s\": [%.2f, %.2f]", name.c_str(), 20.0 * std::log10(std::max(peak, 1e-10)),
                  20.0 * std::log10(std::max(rms, 1e-10)));
    return text;
}

int Run(const std::string& wav, int rate, int block, const std::string& out, const Options& options)
{
    double read = 0.0;
    const std::vector<float> x = options.Heard(wav, read);
    if (x.empty() || read != double(rate))
    {
        std::fprintf(stderr, "cannot read %s at %d Hz\n", wav.c_str(), rate);
        return 1;
    }
    // Preferences the fixed modules write go to a folder of their own.
    char folder[] = "/tmp/ambrin-transcription-XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return 1;
    setenv("XDG_DATA_HOME", folder, 1);

    const PhraseSet set = options.Set();
    std::string notes, stages, levels;
    double gainDb = 0.0, floorDb = 0.0;
    for (const Instrument& instrument : set.instruments)
    {
        const auto first = std::size_t(instrument.start * rate);
        const auto last = std::min(x.size(), std::size_t(instrument.end * rate));
        if (first >= last)
            continue;
        const std::vector<float> section(x.begin() + std::ptrdiff_t(first), x.begin() + std::ptrdiff_t(last));

        auto rig = options.Rig();
        if (rig == nullptr)
        {
            std::fprintf(stderr, "AMBRIN MINI does not load\n");
            return 1;
        }
        BaseTrackerModule* input = rig->InputModule();
        if (input == nullptr)
        {
            std::fprintf(stderr, "AMBRIN MINI has no input module\n");
            return 1;
        }
        input->lowestNoteSelector.Select(instrument.wheelItem);
        rig->Prepare(rate, block);
        // Every analysis frame's stages, at the block that ran it (the frames end on every
        // 256th sample of the section).
        std::vector<FrameNotes> frames;
        std::size_t heard = 0;
        for (std::size_t start = 0; start < section.size(); start += std::size_t(block))
        {
            rig->RunBlock(section, start);
            if ((start + std::size_t(block)) % 256 == 0 && input->finalTracker3 != nullptr)
                frames.push_back(ReadFrame(std::int64_t(start), *input->finalTracker3));
            for (; heard < rig->midi.size(); ++heard)
                if (rig->midi[heard].second.isNoteOn() && !frames.empty())
                    frames.back().sent.push_back(rig->midi[heard].second.getNoteNumber());
        }
        std::vector<NoteStages> noteStages = StagesOf(set, instrument.name, frames, std::int64_t(first), rate);
        // The attacks, in the order StagesOf lists the notes.
        std::size_t k = 0;
        for (const Phrase& phrase : set.phrases)
            if (phrase.instrument == instrument.name)
                for (std::size_t i = 0; i < phrase.notes.size() && k < noteStages.size(); ++i, ++k)
                    std::tie(noteStages[k].attack10, noteStages[k].attack3) =
                        AttackOf(phrase, i, section, std::int64_t(first), rate);
        const std::string json = StagesJson(noteStages);
        stages += std::string(stages.empty() ? "" : ",\n ") + "\"" + instrument.name + "\": " + json;
        levels += std::string(levels.empty() ? "" : ", ") + LevelJson(instrument.name, section);
        // What the input module ran with: the host-wide gain it started from, the front
        // end's noise floor.
        gainDb = double(rig->api.GetInputGain()) * 20.0;
        floorDb = input->frontEnd->noiseFloorDb;

        for (const test::HeardNote& n : test::NotesOf(rig->midi))
        {
            const double onset = double(std::int64_t(first) + n.onset) / rate;
            const double end = n.end >= 0 ? double(std::int64_t(first) + n.end) / rate : instrument.end;
            notes += std::string(notes.empty() ? "" : ", ") + "[" + Number(onset) + ", " + Number(end) + ", " +
                     std::to_string(n.note) + ", \"" + instrument.name + "\"]";
        }
    }
    std::ofstream(out) << "{\"wav\": \"" << std::filesystem::path(wav).filename().string() << "\", \"rate\": " << rate
                       << ", \"block\": " << block << ", \"way\": \"" << (options.played ? "played" : "plain")
                       << "\", \"input gain dB\": " << Number(gainDb) << ", \"noise floor dB\": " << Number(floorDb)
                       << ",\n \"levels\": {" << levels << "},\n \"notes\": [" << notes << "],\n \"stages\": {"
                       << stages << "}}\n";
    std::filesystem::remove_all(folder);
    return 0;
}

} // namespace

} // namespace ambrin

int main(int argc, char** argv)
{
    using namespace ambrin;
    std::vector<std::string> args;
    Options options;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        if (a == "--smoke")
            options.smoke = true;
        else if (a == "--onsets")
            options.onsets = true;
        else if (a == "--played")
            options.played = true;
        else if (a.rfind("--input-gain=", 0) == 0)
            options.inputGainDb = std::clamp(std::atof(a.c_str() + 13), 0.0, 20.0);
        else
            args.push_back(a);
    }
    const std::size_t given = args.size();
    if (given == 2 && args[0] == "phrases")
        return WritePhrases(args[1], options.smoke);
    if (given == 5 && args[0] == "run")
        return Run(args[1], std::atoi(args[2].c_str()), std::atoi(args[3].c_str()), args[4], options);
    if (given == 4 && args[0] == "room")
        return WriteRoom(args[1], std::atoi(args[2].c_str()), args[3], options);
    if (given == 4 && args[0] == "onsets")
        return WriteOnsets(args[1], std::atoi(args[2].c_str()), args[3]);
    if (given == 6 && args[0] == "trace")
        return Trace(args[1], std::atoi(args[2].c_str()), args[3], std::atof(args[4].c_str()),
                     std::atof(args[5].c_str()), options);
    std::fprintf(stderr, "usage: bench_transcription phrases DIR [--smoke]\n"
                         "       bench_transcription run WAV RATE BLOCK OUT.json [--smoke | --onsets] [--played] "
                         "[--input-gain=DB]\n"
                         "       bench_transcription room WAV RATE OUT.wav [--smoke]\n"
                         "       bench_transcription onsets WAV RATE OUT.json\n"
                         "       bench_transcription trace WAV RATE INSTRUMENT FROM TO [--smoke | --onsets] [--played] "
                         "[--input-gain=DB]\n");
    return 2;
}
