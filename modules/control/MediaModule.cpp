/*
 * Plays an opened file as the module's audio, started on the host's beat, and keeps a video window
 * near the same time. OpenFile does the slow work of reading and decoding, then publishes a
 * finished Player; ProcessAudio adopts it and is what moves its position. The panel reads length
 * and position from atomics, while the timer frees replaced players and corrects the window.
 * Opening, closing a window, the timer and destruction meet under playersLock, which ProcessAudio
 * does not take.
 */
#include "modules/control/MediaModule.h"

#include "modules/control/QuotedValue.h"

#include "engine/core/LoadData.h"
#include "engine/core/SignalValue.h"
#include "engine/modules/Widgets.h"
#include "formats/Notation.h"
#include "modules/effects/MuteModule.h"
#include "platform/CafAudioFormat.h"
#include "render/SecretTexture.h"
#include "render/SpriteEntry.h"

#include <algorithm>
#include <cmath>

namespace ambrin {

namespace {

constexpr int kEnableControl = 3;

// The default window of this platform: no video playback, so it opens nothing.
class NullVideoWindow final : public MediaVideoWindow
{
public:
    // OpenVideoWindow logs this message but keeps the window, so the file is not tried again at
    // each tick.
    juce::Result Load(const juce::File&) override { return juce::Result::fail("Couldn't open movie"); }
    bool IsLoaded() const override { return false; }
    void SetVolume(float) override {}
    // OpenVideoWindow seeks and plays even after a failed load, so these calls have to be harmless
    // without a movie.
    void Seek(double) override {}
    void Play() override {}
    double CurrentTime() const override { return 0.0; }
};

// One registry shared by the modules that bring no formats of their own. The static flag makes the
// registration run once, on first use, also when several threads arrive together. The manager
// takes ownership of the CAF format.
juce::AudioFormatManager& OwnFormats()
{
    static juce::AudioFormatManager formats;
    static const bool registered = [] {
        formats.registerBasicFormats();
        formats.registerFormat(new CafAudioFormat(), false);
        return true;
    }();
    static_cast<void>(registered);
    return formats;
}

// An empty registry counts as none, because it could not make a reader for any file. The module
// keeps the reference, so a registry passed in must outlive it.
juce::AudioFormatManager& FormatsFor(juce::AudioFormatManager* formats)
{
    return formats != nullptr && formats->getNumKnownFormats() > 0 ? *formats : OwnFormats();
}

} // namespace

MediaModule::Player::~Player()
{
    // The decoding thread holds a plain pointer to the stream, so the stream is deregistered here,
    // before the members are destroyed. Removal waits for a slice in progress. Both pointers are
    // null for a file without a reader; readAhead alone is null for one that needs no decoding
    // thread.
    if (readAhead != nullptr && stream != nullptr)
        readAhead->removeTimeSliceClient(stream.get());
}

MediaModule::MediaModule(ModuleAPI& api_, juce::AudioFormatManager* formats_)
    : TidewellModule(api_, 2), formats(FormatsFor(formats_))
{
    // A public member, so another maker can replace it before the first window is opened.
    videoWindowMaker = [](const juce::String&) { return std::make_unique<NullVideoWindow>(); };
    // The module starts enabled; a loaded "enable" entry can change that later.
    if (editRow != nullptr)
        editRow[kEnableSlot].StoreValue(1.0f);
    api.SetSlotControlKind(0, kEnableSlot, kEnableControl);
    progressTexture = api.NewTexture(1);
}

MediaModule::~MediaModule()
{
    // The order matters: no further ticks, then the players and their windows go, and the thread
    // that decodes for them stops last, with up to two seconds to finish.
    stopTimer();
    const std::lock_guard<std::recursive_mutex> hold(playersLock);
    players.Clear();
    closedWindows.clear();
    if (readAhead != nullptr)
        readAhead->stopThread(2000);
}

// At tempo j the file holds length * j / 60 beats. A file of 8 seconds gives 8 beats at 60, 10 at
// 75, 12 at 90, 14 at 105 and 16 at 120, and the search ends there with five; 61 gives 8.13 and is
// passed over. A length of 0 fits every tempo and returns 60 to 64.
std::vector<int> MediaModule::TempoCandidates(double length)
{
    std::vector<int> found;
    for (int j = 60; j < 200 && found.size() < 5; ++j)
    {
        const double beats = length * j / 60.0;
        if (std::abs(beats - std::round(beats)) < 0.01)
            found.push_back(j);
    }
    return found;
}

bool MediaModule::IsVideoPath(const std::string& path)
{
    for (const char* extension : {".mp4", ".m4v", ".avi", ".mov"})
    {
        const std::size_t n = std::char_traits<char>::length(extension);
        // The size is tested first because path.size() - n is unsigned and would wrap for a path
        // shorter than the extension. The comparison is exact, so "clip.MOV" does not match.
        if (path.size() >= n && path.compare(path.size() - n, n, extension) == 0)
            return true;
    }
    return false;
}

// Lit on both sides of the beat: 7.96 is 0.04 away from 8 and lights, 7.9 is 0.1 away and does
// not.
bool MediaModule::BeatLit(double beat) noexcept { return std::abs(beat - std::round(beat)) < 0.05; }

// Writes *rate only on success, so a caller must not use it after false. A rate below 1 counts as
// none, which keeps later divisions by the rate valid.
bool MediaModule::HasSampleRate(int* rate)
{
    int sampleRate = 0;
    int block = 0;
    if (!api.GetAudioSettings(&sampleRate, &block, nullptr, nullptr) || sampleRate < 1)
        return false;
    if (rate != nullptr)
        *rate = sampleRate;
    return true;
}

void MediaModule::OpenFile(const std::string& path)
{
    int rate = 0;
    if (!HasSampleRate(&rate))
        return;
    auto player = std::make_unique<Player>();
    player->path = path;
    player->sampleRate = rate;
    const juce::File file(juce::String::fromUTF8(path.c_str()));
    // A missing or unreadable file leaves the reader null, yet the player is still published,
    // without a stream and with length 0. It replaces the previous file, and an enabled module
    // then gives silence.
    std::unique_ptr<juce::AudioFormatReader> reader(file.existsAsFile() ? formats.createReaderFor(file) : nullptr);
    // MediaStream divides by the file's rate and reads from the reader at once, so unusable
    // readers are turned away here.
    if (reader != nullptr && reader->numChannels > 0 && reader->sampleRate > 0.0 && reader->lengthInSamples > 0)
    {
        // The constructor decodes the start of the file on this thread, before the lock is taken,
        // so the timer is not held up by it.
        player->stream = std::make_unique<MediaStream>(std::move(reader), static_cast<double>(rate));
        player->length = static_cast<double>(player->stream->TotalLength()) / rate;
        player->tempoCandidates = TempoCandidates(player->length);
        if (player->stream->NeedsReadAhead())
        {
            // The thread is made for the first stream that needs it and shared by later ones.
            // Setting player->readAhead is what lets the player's destructor deregister the
            // stream.
            const std::lock_guard<std::recursive_mutex> hold(playersLock);
            if (readAhead == nullptr)
                readAhead = std::make_unique<juce::TimeSliceThread>("mediareadahead");
            readAhead->addTimeSliceClient(player->stream.get());
            player->readAhead = readAhead.get();
            if (!readAhead->isThreadRunning())
                readAhead->startThread();
        }
    }
    const std::lock_guard<std::recursive_mutex> hold(playersLock);
    // The length is stored before the move, which leaves player empty.
    length.store(player->length, std::memory_order_relaxed);
    players.Publish(std::move(player));
    ReleaseRetired();
}

// Both callers hold playersLock, since freeing a player can deregister its stream and destroy its
// window.
void MediaModule::ReleaseRetired() { players.Collect(); }

bool MediaModule::IsBypassed() { return AudioRowValue(*this, kEnableSlot) < 0.5f; }

TidewellFrame* MediaModule::ProcessAudio(SignalValue* value, TidewellFrame* frame)
{
    if (value == nullptr)
        return frame;
    const int n = ClampSignalCount(value->count);
    StereoBlock* stereo = value->ToStereo();
    const bool enabled = AudioRowValue(*this, kEnableSlot) > 0.5f;
    // An enabled module replaces its input, so the whole block is silenced first; it stays silent
    // while no file is open, the host is stopped or a start waits for its beat. Disabled, the
    // input is left as it came.
    if (enabled)
    {
        std::fill(std::begin(stereo->left), std::end(stereo->left), 0.0f);
        std::fill(std::begin(stereo->right), std::end(stereo->right), 0.0f);
    }
    // Adopted once and used for the whole block, so a file opened meanwhile takes effect at a
    // later block.
    Player* const player = players.Adopt();
    if (player == nullptr)
    {
        positionSeconds.store(0.0, std::memory_order_relaxed);
        return frame;
    }
    const TransportState transport = api.GetTransport();
    std::int64_t position = player->position.load(std::memory_order_relaxed);
    if (!enabled || !transport.playing)
    {
        // Rewind without stopping: switched on again, or the host playing again, the file
        // plays from its start at once.
        if (position > 0)
        {
            // Under the position test the stream is sought once on going idle, not again in each
            // idle block.
            if (player->stream != nullptr)
                player->stream->Seek(0);
            position = 0;
        }
    }
    else
    {
        // The tempo test guards the division below; without a tempo the start keeps waiting.
        if (!player->running && transport.tempo > 0)
        {
            const double p = transport.beatPosition;
            // The distance from the nearest beat, from -0.5 up to but not including 0.5. Beat 4.25
            // gives 0.25 and starts now: at 120 BPM that is 0.125 s, or frame 6000 at 48000 Hz.
            // Beat 4.75 gives -0.25 and waits for beat 5.
            const double h = p - std::floor(p + 0.5);
            if (h >= 0.0)
            {
                const double offset = h * 60.0 / transport.tempo;
                position = static_cast<std::int64_t>(std::floor(player->sampleRate * offset + 0.5));
                // The read starts at the same rounded frame (truncating could land one early).
                if (player->stream != nullptr)
                    player->stream->Seek(position);
                player->running = true;
            }
        }
        if (player->running)
        {
            if (player->stream != nullptr)
            {
                player->stream->Read(stereo->left, stereo->right, n);
                // Stopped at its end: the next start waits for a beat.
                if (player->stream->ReadPosition() >= player->stream->TotalLength())
                    player->running = false;
            }
        }
        // Counts on also while a start waits or after the file's end; the next start assigns the
        // position afresh.
        position += n;
    }
    // Relaxed order is enough, as readers take each number by itself and no other data hangs on
    // it.
    player->position.store(position, std::memory_order_relaxed);
    positionSeconds.store(static_cast<double>(position) / player->sampleRate, std::memory_order_relaxed);
    return frame;
}

void MediaModule::DrawNamePlate(const std::string& title)
{
    TidewellModule::DrawNamePlate(title);
    if (progressTexture != nullptr)
    {
        // Painted at full size here; DrawPanel shows progress by the width of the sprite it places
        // the texture in.
        progressTexture->ClearLayers();
        progressTexture->FillGrey(0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.5f);
        progressTexture->GetLayer(kLevelLayer).FillLevelRect(0.0f, 0.0f, 1.0f, 1.0f, 0.5f);
    }
}

void MediaModule::DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input)
{
    TidewellModule::DrawPanel(area, mouse, input);
    const double fileLength = Length();
    if (fileLength > 0.0 && progressTexture != nullptr)
    {
        // The clamp is needed because the position can run past the file's end, and because length
        // and position are separate atomics that may briefly belong to different files. At 30 of
        // 120 seconds the bar takes 0.9 * 0.25 = 0.225 of the width.
        const double done = std::clamp(Position() / fileLength, 0.0, 1.0);
        SpriteEntry bar = area;
        bar.x = area.x + 0.05f * area.w;
        bar.y = area.y + 0.7f * area.h;
        bar.w = static_cast<float>(0.9 * done) * area.w;
        bar.h = 0.025f * area.h;
        const bool lit = BeatLit(api.GetTransport().beatPosition);
        api.AddTextureSpriteIn(0.0f, lit ? 1.0f : 0.0f, bar, progressTexture);
    }
    DrawModuleEnableToggle(*this, area, mouse);
}

// Takes the entries in tree order and passes over other names. The tree must not be null;
// LoadState checks that first.
void MediaModule::LoadMediaState(const NotationNode* tree)
{
    for (const auto& child : tree->children)
    {
        if (child->text == "enable")
            LoadSlotState(child.get(), kEnableSlot, ParameterSlot{});
        else if (child->text == "file")
        {
            std::string path;
            // A missing or empty path, or no sample rate yet, leaves the current player in place.
            if (QuotedValue(child.get(), path) && !path.empty() && HasSampleRate())
                OpenFile(path);
        }
    }
}

// False means only that there was no tree; a file that cannot be opened still gives true.
bool MediaModule::LoadState(const LoadData& data)
{
    if (data.stateTree == nullptr)
        return false;
    LoadMediaState(data.stateTree);
    return true;
}

PanelStyle MediaModule::GetPanelStyle()
{
    PanelStyle style;
    style.width = 2.0f;
    style.colour = 0xff000000;
    return style;
}

void MediaModule::OpenVideoWindow(Player& player)
{
    // Cleared before anything can fail, so that one file gets one attempt.
    player.videoPending.store(false);
    const juce::File file(juce::String::fromUTF8(player.path.c_str()));
    std::unique_ptr<MediaVideoWindow> window = videoWindowMaker(file.getFileName());
    if (window == nullptr)
        return;
    const juce::Result loaded = window->Load(file);
    if (loaded.failed())
        api.Log(loaded.getErrorMessage().toRawUTF8(), true);
    // Muted, because the sound already comes from ProcessAudio.
    window->SetVolume(0.0f);
    // Taken before the move below. The close handler only compares it and does not own the window.
    MediaVideoWindow* shown = window.get();
    // The close button removes the window from its player; it is deleted at the next tick,
    // outside its own handler, and does not come back until the file is opened again.
    shown->onClose = [this, shown] {
        const std::lock_guard<std::recursive_mutex> hold(playersLock);
        // Only while the window still belongs to the newest player; a replaced player takes
        // its window along when it is freed.
        players.WithNewest([&](Player* p) {
            if (p != nullptr && p->videoWindow.get() == shown)
                closedWindows.push_back(std::move(p->videoWindow));
        });
    };
    if (player.videoWindow != nullptr)
        closedWindows.push_back(std::move(player.videoWindow));
    // Stored before SeekVideo, which uses player.videoWindow without a check.
    player.videoWindow = std::move(window);
    SeekVideo(player);
}

void MediaModule::SeekVideo(Player& player)
{
    // The position counts engine frames: 96000 at 48000 Hz is 2.0 s, and the video is sent to 2.1.
    // That lead is smaller than kVideoTolerance, so a seek that lands where asked does not cause
    // another one at the next tick.
    const double now = static_cast<double>(player.position.load(std::memory_order_relaxed)) / player.sampleRate;
    player.videoWindow->Seek(now + kVideoOffset);
    player.videoWindow->Play();
}

void MediaModule::timerCallback()
{
    const std::lock_guard<std::recursive_mutex> hold(playersLock);
    // Windows closed since the last tick are destroyed here; one set aside later in this tick
    // waits for the next.
    closedWindows.clear();
    ReleaseRetired();
    players.WithNewest([&](Player* player) {
        if (player != nullptr)
            KeepVideoInStep(*player);
    });
}

void MediaModule::KeepVideoInStep(Player& p)
{
    Player* const player = &p;
    if (player->videoPending.load() && player->videoWindow == nullptr && IsVideoPath(player->path))
        OpenVideoWindow(*player);
    MediaVideoWindow* window = player->videoWindow.get();
    // An empty window (the movie did not open) has no video to keep in step.
    if (window == nullptr || !window->IsLoaded())
        return;
    const double now = static_cast<double>(player->position.load(std::memory_order_relaxed)) / player->sampleRate;
    // With the sound at 10.0 s, a video at 10.15 is left alone and one at 9.7 is sought to 10.1. A
    // rewind or restart of the sound needs no message of its own, since it shows up here as drift.
    if (std::abs(window->CurrentTime() - now) > kVideoTolerance)
    {
        SeekVideo(*player);
        api.Log("Video synced", true);
    }
}

} // namespace ambrin
