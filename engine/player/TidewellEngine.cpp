/*
 * Runs the transport and the single actor for each host block, and holds the observer, actor and
 * keep-alive lists used around it. A block clears the output, works out the internal position and
 * beats, lets a running host's transport override them, stores the result and only then runs the
 * actor. Start and stop requests wait in an atomic until the actor has returned. Prepare sets the
 * sample rate that all time arithmetic depends on; before it, position and beats do not advance in
 * seconds.
 */
#include "engine/player/TidewellEngine.h"

#include "engine/core/RealtimeThread.h"
#include "engine/core/SignalBlockPool.h"
#include "engine/core/SignalValue.h"
#include "engine/player/TidewellPlayer.h"
#include "engine/processors/PluginDisplayName.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ambrin {

namespace {

// A host's tempo truncated to whole beats per minute; values no int holds read as 0.
std::int32_t TruncatedTempo(double bpm) noexcept
{
    // The negated comparison also catches NaN, which fails every comparison, so the cast below
    // never gets a value it cannot represent. A tempo of 120.9 gives 120.
    if (!(std::fabs(bpm) < static_cast<double>(std::numeric_limits<std::int32_t>::max())))
        return 0;
    return static_cast<std::int32_t>(bpm);
}

} // namespace

TidewellEngineObserver::~TidewellEngineObserver()
{
    if (observedEngine != nullptr)
        observedEngine->RemoveObserver(this);
}

TidewellEngine::TidewellEngine()
    : audioFormats(std::make_unique<juce::AudioFormatManager>()),
      pluginFormats(std::make_unique<juce::AudioPluginFormatManager>())
{
}

TidewellEngine::~TidewellEngine()
{
    NotifyObservers(0, "Shutting down TIDEWELL Engine...");
    if (platform != nullptr)
        platform->ClearObservers();
    // Must run while the observers are still listed, since it notifies them.
    StopTransport();
    NotifyObservers(0, "Engine stopped");
    // Replaced processors may still point into the player's grid, which goes with the player.
    loadedProcessors.clear();
    actors.clear();
    observers.clear();
    platform.reset();
    clock.reset();
    pendingJob.reset();
    pluginFormats.reset();
    audioFormats.reset();
}

void TidewellEngine::KeepProcessorAlive(std::shared_ptr<Processor2> processor)
{
    if (processor == nullptr)
        return;
    const std::lock_guard guard(loadedProcessorsLock);
    if (std::find(loadedProcessors.begin(), loadedProcessors.end(), processor) == loadedProcessors.end())
        loadedProcessors.push_back(std::move(processor));
}

std::shared_ptr<Processor2> TidewellEngine::TakeUnusedProcessor()
{
    const std::lock_guard guard(loadedProcessorsLock);
    // A use count of 1 means that the list holds the only reference.
    if (loadedProcessors.empty() || loadedProcessors.back() == nullptr || loadedProcessors.back().use_count() != 1)
        return nullptr;
    // Moving the pointer out hands the last reference to the caller, so the processor's destructor
    // does not run under the lock.
    std::shared_ptr<Processor2> last = std::move(loadedProcessors.back());
    loadedProcessors.pop_back();
    return last;
}

void TidewellEngine::NotifyObservers(int level, const juce::String& text)
{
    for (int i = 0; i < observers.size(); ++i)
        observers.getUnchecked(i)->Notify(level, text);
}

void TidewellEngine::Prepare(int rate, int block)
{
    NotifyObservers(0, "Tidewell Engine processing " + juce::String(rate) + " " + juce::String(block));
    sampleRate.store(rate);
    blockSize.store(block);
    // ProcessBlock increments before use, so the first block after this is number 1.
    blockCounter.store(0);
    for (const auto& actor : actors)
        actor->Prepare(rate, block);
}

void TidewellEngine::Suspend()
{
    NotifyObservers(0, "Tidewell Engine suspending " + juce::String(sampleRate.load()) + " " +
                           juce::String(blockSize.load()));
    blockCounter.store(-1);
    for (const auto& actor : actors)
        actor->Suspend();
}

int TidewellEngine::ProcessBlock(SignalValue* input, StereoBlock* output, int programChange,
                                 const ControllerChangeList& controllerChanges, juce::AudioPlayHead* hostPlayHead,
                                 std::int64_t samplePosition, std::int64_t /*fileLength*/, std::int32_t /*noteKey*/)
{
    const RealtimeThreadScope realtime;
    // fetch_add returns the old value, hence the extra 1. Refused blocks are counted too.
    const std::int32_t block = blockCounter.fetch_add(1) + 1;
    if (output != nullptr)
    {
        // Clearing comes before the size check so that a refused block, or one without an actor,
        // leaves silence.
        std::fill(std::begin(output->left), std::end(output->left), 0.0f);
        std::fill(std::begin(output->right), std::end(output->right), 0.0f);
    }

    const int count = input != nullptr ? input->count : 0;
    blockSize.store(count);
    // Returning here leaves the position unmoved and a pending transport request unserved until a
    // block of valid size arrives.
    if ((count != 128 && count != 256) || output == nullptr || output->count != count)
        return 0;

    // Without a sample rate (not prepared) time stands still instead of becoming infinite.
    const std::int32_t rate = sampleRate.load();
    const bool timed = rate >= 1;
    if (const double step = positionStep.load(); step != 0.0)
    {
        // Seconds become samples, rounded to the nearest: 0.01 s at 44100 Hz moves 441 samples. An
        // unprepared rate of 0 moves nothing.
        const auto move = static_cast<std::int64_t>(std::floor(rate * step + 0.5));
        std::int64_t moved = position.fetch_add(move) + move;
        // Clamps to zero only if the position still holds the negative value just computed, so a
        // position set meanwhile by another thread is kept.
        if (moved < 0)
            position.compare_exchange_strong(moved, 0);
    }

    // Internal transport into the play head.
    const std::int64_t p = position.load();
    const std::int32_t bpm = tempo.load();
    const bool isPlaying = playing.load();
    const double t = timed ? static_cast<double>(p) / rate : 0.0;
    // Beats accumulate from the previous block's values, so a tempo change affects only the time
    // after it. At 120 bpm, 256 samples at 44100 Hz add about 0.0116 beats. Position 0 restarts
    // the count, and the play head's old fields must be read before they are overwritten below.
    const double q = p == 0 ? 0.0 : playHead.musicalPosition + bpm / 60.0 * (t - playHead.timeInSeconds);
    playHead.position = p;
    playHead.tempo = bpm;
    playHead.sampleRate = rate;
    playHead.playing = isPlaying;
    playHead.recording = false;
    playHead.musicalPosition = q;
    playHead.timeInSeconds = t;
    juce::AudioPlayHead::PositionInfo info;
    info.setTimeInSamples(p);
    info.setTimeInSeconds(t);
    info.setPpqPosition(q);
    info.setBpm(bpm);
    info.setIsPlaying(isPlaying);
    playHead.info = info;

    // Starts from the stored state so that fields not set below, such as the time signature, carry
    // over.
    TransportState state = transport.Load();
    state.blockIndex = block;
    state.tempo = bpm;
    state.playing = isPlaying;
    state.recording = 0;
    state.beatPosition = q;
    // For file input the index follows the file: sample 1024 with blocks of 256 gives block 4.
    if (samplePosition >= 0)
        state.blockIndex = static_cast<std::int32_t>(samplePosition / count);
    // While playing, the beat clock runs four beats ahead of the position; when stopped, it keeps
    // advancing by each block's length.
    if (isPlaying)
        state.beatClock = q + 4.0;
    else if (timed)
        state.beatClock += bpm / 60.0 * (static_cast<double>(count) / rate);

    // Advances after the position was read, so this block reports its own start.
    if (isPlaying)
        position.fetch_add(count);

    // A playing or recording host replaces the internal transport for this block.
    juce::AudioPlayHead* actorPlayHead = &playHead;
    if (hostPlayHead != nullptr && timed)
    {
        const auto host = hostPlayHead->getPosition();
        if (host.hasValue() && (host->getIsPlaying() || host->getIsRecording()))
        {
            const auto signature = host->getTimeSignature();
            state.numerator = static_cast<std::uint8_t>(signature ? signature->numerator : 4);
            state.denominator = static_cast<std::uint8_t>(signature ? signature->denominator : 4);
            if (const auto hostBpm = host->getBpm())
                state.tempo = TruncatedTempo(*hostBpm);
            // A fallback for hosts that give no beat position; the value below overrides it.
            // Sample 88200 at 44100 Hz and 120 bpm is 2 s, or 4 beats.
            if (const auto samples = host->getTimeInSamples())
                state.beatPosition = static_cast<double>(*samples) / rate * state.tempo / 60.0;
            if (const auto ppq = host->getPpqPosition())
                state.beatPosition = state.beatClock = *ppq;
            state.playing = host->getIsPlaying();
            state.recording = host->getIsRecording() ? 1 : 0;
            actorPlayHead = hostPlayHead;
        }
    }
    transport.Store(state);
    if (hostPlayHead != nullptr)
        publishedTransport.Store(state);

    if (actors.size() == 1)
    {
        // A changed count after the actor has run means that its output may be mixed up, so the
        // whole block is silenced.
        const std::int64_t overflows = SignalBlockPools::Overflows();
        actors.front()->Process(input, output, programChange, controllerChanges, actorPlayHead, rate);
        // A block pool ran dry: some value of this block shared the overflow block.
        if (SignalBlockPools::Overflows() != overflows && output != nullptr)
        {
            std::fill(std::begin(output->left), std::end(output->left), 0.0f);
            std::fill(std::begin(output->right), std::end(output->right), 0.0f);
        }
    }

    // The exchange takes each request once. Serving it after the position advanced makes the next
    // block begin at 0.
    switch (transportRequest.exchange(0))
    {
    case 1: StartTransport(); break;
    case 2:
    case 3: StopTransport(); break;
    default: break;
    }
    return 0;
}

void TidewellEngine::StopTransport()
{
    position.exchange(0);
    playing.exchange(false);
    // Two passes, so every observer hears the first call before any hears the second.
    for (int i = 0; i < observers.size(); ++i)
        observers.getUnchecked(i)->TransportStopping();
    for (int i = 0; i < observers.size(); ++i)
        observers.getUnchecked(i)->TransportStopped();
    if (audioInput != nullptr)
        audioInput->SetInputFile({});
}

void TidewellEngine::StartTransport()
{
    position.exchange(0);
    playing.exchange(true);
    for (int i = 0; i < observers.size(); ++i)
        observers.getUnchecked(i)->TransportStarting();
    for (int i = 0; i < observers.size(); ++i)
        observers.getUnchecked(i)->TransportStarted();
}

// Duplicates are not checked: an observer added twice is notified twice.
void TidewellEngine::AddObserver(TidewellEngineObserver* observer) { observers.add(observer); }

void TidewellEngine::RemoveObserver(TidewellEngineObserver* observer)
{
    // The framework's array shrinks its storage when less than half is used (not below 8).
    observers.removeAllInstancesOf(observer);
}

TidewellPlayer* TidewellEngine::PlayerAt(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= actors.size())
        return nullptr;
    return dynamic_cast<TidewellPlayer*>(actors[static_cast<std::size_t>(index)].get());
}

bool TidewellEngine::FindPluginDescription(int category, const juce::String& name, juce::PluginDescription& out) const
{
    // An out-of-range category falls back to list 0. When nothing matches, out is left untouched.
    const int list = category >= 0 && category < kPluginCategories ? category : 0;
    const juce::Array<juce::PluginDescription> types = pluginLists[list].getTypes();
    for (const auto& description : types)
        if (description.name == name || PluginDisplayName(description) == name)
        {
            out = description;
            return true;
        }
    return false;
}

} // namespace ambrin
