#pragma once

#include "engine/core/ObjectHandOver.h"
#include "engine/modules/ModuleHostProcessor.h"
#include "engine/modules/TidewellModule.h"
#include "modules/control/MediaStream.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ambrin {

// A window showing a video file muted, kept in step with the player's sound. This platform
// has no video playback: the window made by default opens nothing ("Couldn't open movie") and
// shows nothing; tests give a window of their own.
class MediaVideoWindow
{
public:
    virtual ~MediaVideoWindow() = default;
    // Loads the file into the window's video component.
    virtual juce::Result Load(const juce::File& file) = 0;
    virtual bool IsLoaded() const = 0;
    virtual void SetVolume(float volume) = 0;
    // Moves the video to seconds, without tolerance before or after.
    virtual void Seek(double seconds) = 0;
    virtual void Play() = 0;
    // The video's current time in seconds; 0 when there is none.
    virtual double CurrentTime() const = 0;

    // Called by the window's close button (message thread).
    std::function<void()> onClose;
};

// Makes the window titled with a file's name (message thread).
using MediaVideoWindowMaker = std::function<std::unique_ptr<MediaVideoWindow>(const juce::String& title)>;

// The common base of the modules that play one audio file, or a video file's sound, in step
// with the host's beat: while enabled (slot 0, "enable") and the host plays, the file starts
// on the next whole beat, or at once at the offset since the last beat when the block lies up
// to half a beat past it, and replaces the module's audio input; at its end it starts again on
// a whole beat. Disabled, the input passes and the file rewinds, without stopping, so that it
// plays from the start at once when switched on again.
//
// Threads: OpenFile, the timer (every 1000 ms once started), painting and loading run on the
// message, interface and loading threads, under a lock of their own; ProcessAudio on the
// audio thread. A new player is published through the module's hand-over (ObjectHandOver) and
// adopted by the audio thread at its next block; the player it replaces (with its window)
// waits in the hand-over's retire ring until the timer or the next OpenFile frees it. The
// file's sound comes from a MediaStream: nothing on the audio thread reads a file, locks or
// allocates.
class MediaModule : public TidewellModule, public juce::Timer
{
public:
    static constexpr int kEnableSlot = 0;
    static constexpr int kTimerMs = 1000;
    static constexpr double kVideoOffset = 0.1;    // seconds ahead the video is sought
    static constexpr double kVideoTolerance = 0.2; // seconds of drift left alone

    // One opened file.
    struct Player
    {
        ~Player();

        std::string path;
        int sampleRate = 0;
        std::atomic<bool> videoPending{true};
        double length = 0.0;                   // seconds; 0 when the file gave no reader
        std::atomic<std::int64_t> position{0}; // samples at the engine's rate
        std::vector<int> tempoCandidates;
        std::unique_ptr<MediaStream> stream; // none for an unreadable file
        bool running = false;                // audio thread: the file is playing
        std::unique_ptr<MediaVideoWindow> videoWindow;
        juce::TimeSliceThread* readAhead = nullptr; // stream's decoding thread, when registered
    };

    // formats: the engine's audio formats; null or empty uses a registry of the framework's
    // readers and the CAF reader.
    MediaModule(ModuleAPI& api, juce::AudioFormatManager* formats);
    ~MediaModule() override;

    // Whole tempos 60..199 BPM at which a file of length seconds holds a whole number of
    // beats (within 0.01), the first five in ascending order.
    static std::vector<int> TempoCandidates(double length);
    // Whether a path names a video the window shows (extension as written: ".mp4", ".m4v",
    // ".avi", ".mov").
    static bool IsVideoPath(const std::string& path);
    // The progress bar is lit within 0.05 beat of a whole beat.
    static bool BeatLit(double beat) noexcept;

    // Makes a player for the file and makes it the current one; nothing without a sample rate.
    void OpenFile(const std::string& path);
    virtual void ListFolder(const std::string& folder) = 0;

    // The newest player, waiting or playing (panels and tests; not the audio thread).
    Player* CurrentPlayer() const
    {
        return players.WithNewest([](Player* newest) { return newest; });
    }
    double Length() const noexcept { return length.load(std::memory_order_relaxed); }
    double Position() const noexcept { return positionSeconds.load(std::memory_order_relaxed); }
    // Players replaced and not yet released.
    std::size_t RetiredCount() const { return static_cast<std::size_t>(players.RetiredCount()); }
    SecretTexture* ProgressTexture() const { return progressTexture; }

    void DrawNamePlate(const std::string& title) override;
    void DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input) override;
    // "enable" and "file".
    bool LoadState(const LoadData& data) override;
    bool IsBypassed() override;
    TidewellFrame* ProcessAudio(SignalValue* value, TidewellFrame* frame) override;
    PanelStyle GetPanelStyle() override;
    void timerCallback() override;

    MediaVideoWindowMaker videoWindowMaker;

protected:
    // The media base's "enable" and "file" entries of a state tree.
    void LoadMediaState(const NotationNode* tree);
    bool HasSampleRate(int* rate = nullptr);

private:
    void ReleaseRetired();
    void OpenVideoWindow(Player& player);
    // The timer's work on the newest player: its window opened and kept in step.
    void KeepVideoInStep(Player& player);
    void SeekVideo(Player& player);

    // Declared first, so destroyed last: players deregister from it before it stops.
    std::unique_ptr<juce::TimeSliceThread> readAhead;
    juce::AudioFormatManager& formats;
    // Collected here (timer, OpenFile), not by the service: players hold windows.
    ObjectHandOver<Player> players{ObjectHandOver<Player>::Collector::Owner};
    // Opening files (interface and loading threads) and the timer (message thread) share the
    // windows and the read-ahead thread under this lock; the audio thread never takes it.
    mutable std::recursive_mutex playersLock;
    std::vector<std::unique_ptr<MediaVideoWindow>> closedWindows;
    std::atomic<double> length{0.0};
    std::atomic<double> positionSeconds{0.0};
    SecretTexture* progressTexture = nullptr;
};

} // namespace ambrin
