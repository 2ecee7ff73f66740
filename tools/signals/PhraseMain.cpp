// ambrin-phrase OUT.wav [--rate 44100|48000]: writes the generated bowed phrase and lists
// the notes it holds.

#include "tools/signals/BowedPhrase.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    std::string out;
    int rate = 44100;
    for (int i = 1; i < argc; ++i)
    {
        // Text that is not a number turns into 0, which the check below refuses. When several
        // output names are given, the last one counts.
        if (std::strcmp(argv[i], "--rate") == 0 && i + 1 < argc)
            rate = std::atoi(argv[++i]);
        else
            out = argv[i];
    }
    if (out.empty() || (rate != 44100 && rate != 48000))
    {
        std::fprintf(stderr, "usage: ambrin-phrase OUT.wav [--rate 44100|48000]\n");
        return 2;
    }
    const auto& phrase = ambrin::signals::DemoPhrase();
    const std::vector<float> x = ambrin::signals::RenderBowedPhrase(phrase, rate);

    const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(out));
    // A juce::FileOutputStream on an existing file starts at its end, so an old file would stay in
    // front of the new data.
    file.deleteFile();
    std::unique_ptr<juce::FileOutputStream> stream = file.createOutputStream();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    // The writer takes over the stream only when it is created. Until then the unique_ptr keeps
    // it, so a failure here still frees the stream.
    if (stream != nullptr)
        writer.reset(wav.createWriterFor(stream.get(), double(rate), 1, 24, {}, 0));
    if (writer == nullptr)
    {
        std::fprintf(stderr, "ambrin-phrase: cannot write %s\n", out.c_str());
        return 1;
    }
    stream.release(); // the writer owns it now
    const float* channels[] = {x.data()};
    writer->writeFromFloatArrays(channels, 1, int(x.size()));
    // Destroying the writer completes the WAV header and closes the stream, so the file is
    // finished before the summary is printed.
    writer.reset();

    std::printf("phrase: %s, %d Hz, %.2f s\n", out.c_str(), rate, double(x.size()) / rate);
    for (const auto& n : ambrin::signals::SoundedNotes(phrase))
        std::printf("  played %-4s at %5.2f s for %4.2f s\n", ambrin::signals::NoteName(n.note).c_str(), n.onset,
                    n.duration);
    return 0;
}
