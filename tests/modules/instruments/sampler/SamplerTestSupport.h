#pragma once

// Helpers of the sampler tests: an in-memory audio reader, sample files and banks written into
// a temporary folder, and a factory rig whose engine opens WAV and CAF files at a chosen rate.

#include "engine/core/LoadData.h"
#include "engine/modules/ModuleFactory.h"
#include "engine/modules/ModuleHostProcessor.h"
#include "engine/player/TidewellEngine.h"
#include "formats/Notation.h"
#include "modules/instruments/sampler/QuenSamplerModule.h"
#include "modules/instruments/sampler/SFZSamplerModule.h"
#include "platform/CafAudioFormat.h"
#include "shell/ModuleFactoryTable.h"
#include "tests/engine/ModuleTestSupport.h"
#include "tests/modules/instruments/sampler/MemoryReader.h"
#include "tests/support/TestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace ambrin::test {

inline std::vector<float> Sine(int count, double frequency, double rate, double amplitude = 0.5)
{
    std::vector<float> s(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        s[static_cast<std::size_t>(i)] =
            static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * frequency * i / rate));
    return s;
}

// Writes a 32-bit float WAV file of the channels.
inline void WriteWav(const std::filesystem::path& path, const std::vector<std::vector<float>>& channels, double rate)
{
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::remove(path);
    juce::WavAudioFormat wav;
    auto stream = std::make_unique<juce::FileOutputStream>(juce::File(path.string()));
    ASSERT_TRUE(stream->openedOk()) << path;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), rate, static_cast<unsigned int>(channels.size()), 32, {}, 0));
    ASSERT_NE(writer, nullptr);
    static_cast<void>(stream.release()); // the writer owns it now
    juce::AudioBuffer<float> buffer(static_cast<int>(channels.size()), static_cast<int>(channels[0].size()));
    for (std::size_t c = 0; c < channels.size(); ++c)
        buffer.copyFrom(static_cast<int>(c), 0, channels[c].data(), static_cast<int>(channels[c].size()));
    ASSERT_TRUE(writer->writeFromAudioSampleBuffer(buffer, 0, buffer.getNumSamples()));
}

// Writes a mono linear-PCM CAF file (32-bit float, big-endian).
inline void WriteCaf(const std::filesystem::path& path, const std::vector<float>& samples, double rate)
{
    auto big = [](std::uint64_t v, int n) {
        std::string s;
        for (int i = n - 1; i >= 0; --i)
            s += static_cast<char>((v >> (8 * i)) & 0xff);
        return s;
    };
    auto chunk = [&](const std::string& type, const std::string& body) { return type + big(body.size(), 8) + body; };
    std::uint64_t rateBits;
    std::memcpy(&rateBits, &rate, 8);
    const std::string desc = big(rateBits, 8) + "lpcm" + big(1, 4) + big(4, 4) + big(1, 4) + big(1, 4) + big(32, 4);
    std::string data = big(0, 4);
    for (float v : samples)
    {
        std::uint32_t b;
        std::memcpy(&b, &v, 4);
        data += big(b, 4);
    }
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    const std::string file = std::string("caff") + big(1, 2) + big(0, 2) + chunk("desc", desc) + chunk("data", data);
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
}

inline void WriteText(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// The module API with the audio settings' rate chosen by the test.
class RateAPI : public FakeMainAPI
{
public:
    bool GetAudioSettings(int* sampleRate, int* blockSize, int*, int*) override
    {
        if (!hasSettings)
            return false;
        *sampleRate = rate;
        *blockSize = 256;
        return true;
    }
    void SetMessage(const std::string& text) override
    {
        messages.push_back(text);
        FakeMainAPI::SetMessage(text);
    }

    int rate = 44100;
    bool hasSettings = true;
    std::vector<std::string> messages;
};

// The program's factory over an engine whose format registry opens WAV, AIFF, FLAC, Ogg, MP3
// and CAF, as the interface sets it up; a temporary user data folder.
struct SamplerRig
{
    SamplerRig()
    {
        engine.audioFormats->registerBasicFormats();
        engine.audioFormats->registerFormat(new CafAudioFormat(), false);
    }

    std::unique_ptr<Processor2> Create(const std::string& identifier, const std::string& format = {},
                                       const std::string& stateText = {})
    {
        juce::PluginDescription d;
        d.fileOrIdentifier = juce::String::fromUTF8(identifier.c_str());
        d.pluginFormatName = format;
        error.clear();
        std::unique_ptr<NotationNode> tree;
        LoadData state;
        if (!stateText.empty())
        {
            tree = ParseNotationText("state : {\n" + stateText + "\n}");
            state.stateTree = tree.get();
        }
        return CreateModule(*table, api, engine, d, state, kHost, error);
    }

    template <class M>
    static M* ModuleOf(const std::unique_ptr<Processor2>& p)
    {
        auto* host = dynamic_cast<ModuleHostProcessor*>(p.get());
        return host != nullptr ? dynamic_cast<M*>(host->module) : nullptr;
    }

    // Publishes the edit rows to the audio rows, as the player does.
    void Publish()
    {
        api.grid.PublishGrid();
        api.grid.CopyPendingGrid();
    }

    std::filesystem::path Path(const std::string& name) const { return folder.path() / name; }

    static constexpr int kHost = 6;
    TemporaryFolder dataHome;
    ScopedEnvironment environment{"XDG_DATA_HOME", dataHome.path().string()};
    TemporaryFolder folder;
    RateAPI api;
    TidewellEngine engine;
    std::shared_ptr<ModuleConstructors> table = MakeModuleFactoryTable();
    juce::String error;
};

} // namespace ambrin::test
