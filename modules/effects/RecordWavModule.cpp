/*
 * Records the passing audio to a stereo WAV file without making the audio thread wait for the
 * disk. While the switch is on, ProcessAudio copies frames into a ring; the writer thread drains
 * it in RunWriter and passes chunks to Writer, which opens a temporary file at the first chunk and
 * gives it a dated name in Finish. Switching off only pauses: one module makes at most one
 * recording, completed when the destructor stops and joins the thread. The two threads share the
 * ring and atomic counters, and the panel learns of a reached limit through full.
 */
#include "modules/effects/RecordWavModule.h"

#include "engine/core/LoadData.h"
#include "engine/core/SignalValue.h"
#include "engine/modules/ModuleFactory.h"
#include "formats/FileTree.h"
#include "formats/MotherFileTree.h"
#include "formats/Notation.h"
#include "formats/NotationValues.h"
#include "modules/effects/MuteModule.h"
#include "render/SpriteEntry.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace ambrin {

namespace {

constexpr int kSwitchControl = 3;
// The switch is left out on purpose of the saved keys' effect: a restored module comes up with it
// off and does not start recording by itself.
constexpr SlotStateKey kStateKeys[] = {{"gain", RecordWavModule::kGainSlot}};
constexpr int kChunkFrames = 4096;
constexpr int kMostSuffixes = 1000;
// The writer's nap while the ring is empty; at 48000 Hz about 240 frames arrive meanwhile.
constexpr auto kIdleWait = std::chrono::milliseconds(5);

// A seekable stream over a file descriptor this object owns; remembers whether any write or
// seek failed.
class DescriptorOutputStream : public juce::OutputStream
{
public:
    DescriptorOutputStream(int fd_, bool& failed_) : fd(fd_), failed(failed_) {}
    ~DescriptorOutputStream() override
    {
        // close can report a write error that came late. The flag lives in Writer, so it can still
        // be read once the stream is gone.
        if (::close(fd) != 0)
            failed = true;
    }
    void flush() override {}
    bool setPosition(juce::int64 newPosition) override
    {
        if (::lseek(fd, static_cast<off_t>(newPosition), SEEK_SET) < 0)
            return failed = true, false;
        return true;
    }
    juce::int64 getPosition() override { return static_cast<juce::int64>(::lseek(fd, 0, SEEK_CUR)); }
    bool write(const void* data, size_t size) override
    {
        const char* bytes = static_cast<const char*>(data);
        // write may take fewer bytes than asked, so the loop carries on with the rest. An
        // interrupted call is repeated; a result of 0 counts as failure, or the loop might never
        // end.
        while (size > 0)
        {
            const ssize_t n = ::write(fd, bytes, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return failed = true, false;
            bytes += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }

private:
    int fd;
    bool& failed;
};

std::string Joined(const std::string& folder, const std::string& name) { return folder + "/" + name; }

} // namespace

// The writer thread's side of one recording: the temporary file and its WAV writer.
class RecordWavModule::Writer
{
public:
    Writer(RecordWavModule& m) : module(m), left(kChunkFrames), right(kChunkFrames) {}

    void Take(const Frame* frames, int n)
    {
        // The file is opened with the first frames, so a module that never records leaves none
        // behind. After a failure, frames are dropped here while the ring goes on being drained.
        if (broken || (writer == nullptr && !Open()))
            return;
        for (int i = 0; i < n; ++i)
        {
            left[static_cast<std::size_t>(i)] = frames[i].left;
            right[static_cast<std::size_t>(i)] = frames[i].right;
        }
        const float* channels[] = {left.data(), right.data()};
        // The stream's flag is checked as well as the result, so a failed seek or write ends the
        // recording either way.
        if (!writer->writeFromFloatArrays(channels, 2, n) || failed)
        {
            Fail("could not write " + temporaryPath);
            return;
        }
        module.framesWritten.fetch_add(n, std::memory_order_relaxed);
    }

    void Finish()
    {
        if (const std::int64_t dropped = module.droppedFrames.load(); dropped > 0)
            Log("dropped " + std::to_string(dropped) + " frames the writer could not keep up with");
        if (writer == nullptr)
            return;
        writer.reset(); // completes the header and closes the file
        if (failed)
        {
            Fail("could not complete " + temporaryPath);
            return;
        }
        if (module.framesWritten.load() <= kShortestKept)
        {
            ::unlink(temporaryPath.c_str());
            return;
        }
        // The name carries the time the recording ended, not when it began. localtime_r need not
        // load the time zone itself, hence the tzset before it.
        const std::time_t now = module.clock();
        std::tm local{};
        ::tzset();
        localtime_r(&now, &local);
        // Recordings that end in the same minute share a base name; the second becomes " (2)".
        // Errors other than a taken name end the search at once.
        for (int suffix = 1; suffix <= kMostSuffixes; ++suffix)
        {
            const std::string target = Joined(folder, RecordingName(local, suffix));
            // A hard link never replaces an existing name; then the temporary name goes.
            if (::link(temporaryPath.c_str(), target.c_str()) == 0)
            {
                ::unlink(temporaryPath.c_str());
                return;
            }
            if (errno != EEXIST)
                break;
        }
        Fail("could not name the recording " + temporaryPath);
    }

private:
    bool Open()
    {
        // The temporary file sits in the folder of the finished one, because a hard link cannot
        // cross file systems.
        std::shared_ptr<FileTree> tree = MakeUserFileTree("Temp");
        folder = tree != nullptr ? tree->RootPath() : std::string();
        if (folder.empty())
            return Fail("there is no user data folder");
        // Hidden, and never ending in ".wav": no finished recording has such a name.
        for (int attempt = 0; attempt < kMostSuffixes; ++attempt)
        {
            temporaryPath = Joined(folder, ".recording-" + std::to_string(::getpid()) + "-" +
                                               std::to_string(reinterpret_cast<std::uintptr_t>(this)) + "-" +
                                               std::to_string(attempt) + ".part");
            const int fd = ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (fd < 0 && errno == EEXIST)
                continue;
            if (fd < 0)
                break;
            auto stream = std::make_unique<DescriptorOutputStream>(fd, failed);
            juce::WavAudioFormat format;
            // The rate is fixed in the header when the file is opened; a later Prepare does not
            // alter it.
            const double rate = module.sampleRate.load();
            juce::AudioFormatWriter* made =
                format.createWriterFor(stream.get(), rate > 0.0 ? rate : 44100.0, juce::AudioChannelSet::stereo(), 32,
                                       juce::StringPairArray(), 0);
            if (made == nullptr)
            {
                stream.reset();
                ::unlink(temporaryPath.c_str());
                return Fail("could not make a WAV writer for " + temporaryPath);
            }
            stream.release(); // the writer owns it now
            writer.reset(made);
            return true;
        }
        return Fail("could not create a recording file in " + folder);
    }

    // Returns false so that Open can return it directly. The writer goes first, which closes the
    // file before its name is removed. broken makes the loss final and keeps the log to one
    // message.
    bool Fail(const std::string& why)
    {
        writer.reset();
        if (!temporaryPath.empty())
            ::unlink(temporaryPath.c_str());
        temporaryPath.clear();
        if (!broken)
            Log(why);
        broken = true;
        return false;
    }

    void Log(const std::string& text) { module.api.LogString("Record Wav: " + text, true); }

    RecordWavModule& module;
    std::vector<float> left, right;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    std::string folder;
    std::string temporaryPath;
    bool failed = false; // set by the stream
    bool broken = false; // the recording is lost; later frames are discarded
};

std::string RecordWavModule::RecordingName(const std::tm& local, int suffix)
{
    char text[64];
    // tm_year counts from 1900 and tm_mon from 0. With tm_year 125, tm_mon 2, tm_mday 7 and 9:05
    // the name is "rec 250307 9 5.wav", and with suffix 2 "rec 250307 9 5 (2).wav"; hour and
    // minute are not padded.
    std::snprintf(text, sizeof text, "rec %d%02d%02d %d %d", local.tm_year + 1900 - 2000, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min);
    std::string name = text;
    if (suffix > 1)
        name += " (" + std::to_string(suffix) + ")";
    return name + ".wav";
}

RecordWavModule::RecordWavModule(ModuleAPI& api_, const LoadData& state) : TidewellModule(api_, 1)
{
    if (editRow != nullptr)
    {
        editRow[kSwitchSlot].StoreValue(0.0f);
        editRow[kGainSlot].StoreValue(kDefaultGain);
    }
    api.SetSlotControlKind(0, kSwitchSlot, kSwitchControl);
    LoadModuleState(*this, state);
    // Started last, since the thread uses this object's members straight away.
    writerThread = std::thread([this] { RunWriter(); });
}

RecordWavModule::~RecordWavModule()
{
    // The thread works on this object's members, so it must be joined before they go. The join
    // lasts until the ring is drained and the file is finished.
    stopping.store(true, std::memory_order_release);
    if (writerThread.joinable())
        writerThread.join();
}

void RecordWavModule::RunWriter()
{
    Writer writer(*this);
    std::vector<Frame> chunk(kChunkFrames);
    for (;;)
    {
        // Read before the ring, not after: if the flag is already set and the ring then turns out
        // empty, nothing stored before the stop is left. The other order could miss frames written
        // between the two reads.
        const bool last = stopping.load(std::memory_order_acquire);
        const int n = ring.Read(chunk.data(), kChunkFrames);
        if (n > 0)
            writer.Take(chunk.data(), n);
        else if (last)
            break;
        else
            std::this_thread::sleep_for(kIdleWait);
    }
    writer.Finish();
}

void RecordWavModule::Prepare(int, int rate, int) { sampleRate.store(rate); }

TidewellFrame* RecordWavModule::ProcessAudio(SignalValue* value, TidewellFrame* frame)
{
    if (value == nullptr || AudioRowValue(*this, kSwitchSlot) < 0.5f)
        return frame;
    const int count = value->count;
    const MonoBlock* mono = value->AsMono();
    const StereoBlock* stereo = value->AsStereo();
    if (count < 1 || count > 256 || (mono == nullptr && stereo == nullptr))
        return frame;
    const std::int64_t p = position.load(std::memory_order_relaxed);
    // A block that would reach the limit is refused whole, so position stays below it. The audio
    // side only raises the flag; DrawPanel turns the switch off in editRow.
    if (p + count >= limit)
    {
        full.store(true, std::memory_order_relaxed);
        return frame;
    }
    // Mono is doubled into both sides, as the file is stereo.
    for (int i = 0; i < count; ++i)
        scratch[i] =
            mono != nullptr ? Frame{mono->samples[i], mono->samples[i]} : Frame{stereo->left[i], stereo->right[i]};
    const std::int32_t stored = ring.Write(scratch, count);
    if (stored < count)
        droppedFrames.fetch_add(count - stored, std::memory_order_relaxed);
    const std::int32_t used = ring.Ready();
    if (used > ringHighWater.load(std::memory_order_relaxed))
        ringHighWater.store(used, std::memory_order_relaxed);
    // Moves on by the whole block even if the ring took less of it, so dropped frames count
    // towards the limit too.
    position.store(p + count, std::memory_order_relaxed);
    return frame;
}

void RecordWavModule::DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input)
{
    TidewellModule::DrawPanel(area, mouse, input);
    // exchange clears the flag as it reads it, so one stop turns the switch off once. Done before
    // the toggle is drawn, so that it already shows as off in this frame.
    if (full.exchange(false) && editRow != nullptr)
        editRow[kSwitchSlot].StoreValue(0.0f);
    DrawSwitchToggle(*this, area, mouse, kSwitchSlot);
}

void RecordWavModule::DrawSlot(int index, SecretTexture* texture, bool highlighted)
{
    PaintSwitchAndGainSlot(*this, index, texture, highlighted);
}

bool RecordWavModule::SaveState(StateTextOutput& output, FileTree*)
{
    SaveSlotKeys(*this, output, kStateKeys);
    return true;
}

bool RecordWavModule::LoadState(const LoadData& data)
{
    if (data.stateTree == nullptr)
        return false;
    // Only "gain" is looked up; a state without it keeps the current slot and still loads.
    LoadSlotKeys(*this, data.stateTree, kStateKeys);
    return true;
}

RecordWavProcessor::RecordWavProcessor(ModuleAPI& parent, int hostIndex, const LoadData& state)
    : ModuleHostProcessor(&parent, "Record Wav", "Record Wav", hostIndex)
{
    // api here is the host's inherited member, not the constructor's parameter, which is called
    // parent.
    module = std::make_unique<RecordWavModule>(api, state).release();
}

} // namespace ambrin
