/*
 * Convolves audio blocks with an impulse response prepared in advance. prepareToPlay does the slow
 * work of resampling, measuring and building outside the lock, then swaps the result in under it;
 * processBlock only tries the lock and outputs silence when it cannot have it. Within each
 * Convolver, tail steps move between the audio thread and a worker through the atomic step. The
 * processor keeps just a pointer to its owner's impulse response and reads it at each
 * prepareToPlay, so the buffer must still be alive then.
 */
#include "modules/effects/dsp/ConvolverProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

namespace ambrin {

namespace {

constexpr std::size_t kTailBlock = 8192;
constexpr double kMinimumRate = 5000.0;
constexpr int kMinimumImpulseResponseRate = 1000;

// The smallest power of two that holds the block: 480 gives 512, and 1 or less gives 1. Testing
// for more than 1 first keeps a negative size from becoming a huge unsigned one, for which the
// loop would never end.
std::size_t headBlockFor(int maximumBlockSize)
{
    std::size_t head = 1;
    while (maximumBlockSize > 1 && head < static_cast<std::size_t>(maximumBlockSize))
        head <<= 1;
    return head;
}

} // namespace

// ---------------------------------------------------------------------------------------------

FloatBuffer::Ptr FloatBuffer::FromChannel(const juce::AudioBuffer<float>& buffer, int channel)
{
    const int channels = buffer.getNumChannels();
    const int length = buffer.getNumSamples();
    if (channels * length == 0 || channel < 0 || channel >= channels)
        return nullptr;
    const float* samples = buffer.getReadPointer(channel);
    return new FloatBuffer(std::vector<float>(samples, samples + length));
}

FloatBuffer::Ptr FloatBuffer::Resample(const Ptr& buffer, double sourceRate, double targetRate)
{
    if (buffer == nullptr)
        return nullptr;
    // Hands back the same object, not a copy, so a caller must not alter the result in place.
    if (std::abs(targetRate - sourceRate) < 1e-7)
        return buffer;
    const double ratio = sourceRate / targetRate;
    constexpr int kChunk = 8192;
    // The source holds a reference to this pointer, not a count of its own, so the pointer has to
    // outlive it.
    FloatBufferSource source(buffer);
    juce::ResamplingAudioSource resampler(&source, false, 1);
    resampler.setResamplingRatio(std::max(0.0, ratio));
    resampler.prepareToPlay(kChunk, targetRate);

    // The ratio is source samples per output sample. 485 samples from 48000 to 44100 Hz: 485 /
    // 1.0884 = 445.6, rounded up to 446.
    const double wanted = std::ceil(static_cast<double>(static_cast<int>(buffer->samples.size())) / ratio);
    // Written as a negation so that a NaN is rejected too, before anything is allocated.
    if (!(wanted > 0.0) || wanted > static_cast<double>(std::numeric_limits<int>::max()))
        return nullptr;
    Ptr result = new FloatBuffer(std::vector<float>(static_cast<std::size_t>(wanted)));
    juce::AudioBuffer<float> scratch(1, kChunk);
    std::size_t done = 0;
    while (done < result->samples.size())
    {
        const int n = static_cast<int>(std::min<std::size_t>(kChunk, result->samples.size() - done));
        juce::AudioSourceChannelInfo info(&scratch, 0, n);
        resampler.getNextAudioBlock(info);
        std::memcpy(result->samples.data() + done, scratch.getReadPointer(0),
                    static_cast<std::size_t>(n) * sizeof(float));
        done += static_cast<std::size_t>(n);
    }
    resampler.releaseResources();
    return result;
}

void FloatBufferSource::getNextAudioBlock(const juce::AudioSourceChannelInfo& info)
{
    const juce::int64 size = buffer != nullptr ? static_cast<juce::int64>(buffer->samples.size()) : 0;
    // Past the end the request is filled with silence, which lets the resampler run on beyond the
    // last sample. With 100 samples, position 90 and 32 wanted, 10 are copied and 22 cleared.
    const int n = static_cast<int>(std::clamp<juce::int64>(size - position, 0, info.numSamples));
    auto* destination = info.buffer;
    for (int c = 0; c < destination->getNumChannels(); ++c)
    {
        if (c == 0 && n > 0)
        {
            destination->copyFrom(0, info.startSample, buffer->samples.data() + position, n);
            if (n < info.numSamples)
                destination->clear(0, info.startSample + n, info.numSamples - n);
        }
        else
        {
            destination->clear(c, info.startSample, info.numSamples);
        }
    }
    position += n;
}

// ---------------------------------------------------------------------------------------------

class Convolver::BackgroundThread : public juce::Thread
{
public:
    explicit BackgroundThread(Convolver& c) : juce::Thread("Convolver tail"), owner(c) {}

    // Waits on the step state itself, so handing a step over is a store and a futex wake: no
    // lock on the audio thread.
    void run() override
    {
        for (;;)
        {
            int seen = owner.step.load(std::memory_order_acquire);
            // Both tests are needed: if kExit is stored while a step is running, the kIdle store
            // below overwrites it, and the thread's own exit flag then ends the loop.
            if (seen == Convolver::kExit || threadShouldExit())
                return;
            if (seen != Convolver::kPending)
            {
                // Returns at once if the state has changed since the load, so a step handed over
                // in between is not missed.
                owner.step.wait(seen, std::memory_order_acquire);
                continue;
            }
            // waitForTailProcessing attempts the same exchange. Whichever side moves kPending to
            // kRunning computes the step, so it is never run twice.
            if (owner.step.compare_exchange_strong(seen, Convolver::kRunning, std::memory_order_acq_rel))
            {
                owner.runTailStep();
                // The release pairs with the acquire in waitForTailProcessing, which makes the
                // finished tail visible to the audio thread.
                owner.step.store(Convolver::kIdle, std::memory_order_release);
                owner.step.notify_all();
            }
        }
    }

private:
    Convolver& owner;
};

Convolver::Convolver() : thread(std::make_unique<BackgroundThread>(*this))
{
    // Started in the body, not in the initialiser list, because step is declared after thread and
    // the worker reads it straight away.
    threaded = thread->startRealtimeThread(juce::Thread::RealtimeOptions{});
    if (!threaded)
    {
        // Real-time scheduling needs RLIMIT_RTPRIO; the tail still has a whole block of time.
        static std::once_flag logged;
        std::call_once(logged, [] {
            juce::Logger::writeToLog("Convolver: no real-time priority for the tail thread; "
                                     "running it at normal priority");
        });
        // If this fails as well, threaded stays false and startTailProcessing computes each step
        // on the calling thread.
        threaded = thread->startThread();
    }
}

Convolver::~Convolver()
{
    // The flag is set before the state changes and the sleeper is woken, so the worker finds a
    // reason to leave whichever it checks. It must be gone before the base class is destroyed,
    // because runTailStep works on this object.
    thread->signalThreadShouldExit();
    step.store(kExit, std::memory_order_release);
    step.notify_all();
    thread->stopThread(2000);
    thread.reset();
}

void Convolver::startTailProcessing()
{
    if (!threaded)
    {
        runTailStep();
        return;
    }
    // The release publishes the input written for this step to the worker. The store replaces
    // whatever state is there, so the previous step has to be finished by now.
    step.store(kPending, std::memory_order_release);
    step.notify_all();
}

void Convolver::waitForTailProcessing()
{
    int expected = kPending;
    if (step.compare_exchange_strong(expected, kRunning, std::memory_order_acq_rel))
    {
        // Not started yet: cheaper here than waiting for the worker to wake.
        runTailStep();
        // No notify is needed: a sleeping worker only has to wake for kPending or kExit, and the
        // code storing those notifies.
        step.store(kIdle, std::memory_order_release);
        inlineSteps.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // The failed exchange left the state it found in expected. Without a worker thread step stays
    // kIdle, so this returns here as well.
    if (expected == kIdle)
        return;
    waitedSteps.fetch_add(1, std::memory_order_relaxed);
    for (int seen = step.load(std::memory_order_acquire); seen != kIdle; seen = step.load(std::memory_order_acquire))
        step.wait(seen, std::memory_order_acquire);
}

// ---------------------------------------------------------------------------------------------

std::atomic<bool>& ConvolverProcessor::failRightInitialisationForTesting() noexcept
{
    static std::atomic<bool> fail{false};
    return fail;
}

ConvolverProcessor::ConvolverProcessor(const juce::AudioBuffer<float>* ir, int irRate)
    : impulseResponse(ir), impulseResponseRate(irRate), output(1, 0)
{
}

ConvolverProcessor::~ConvolverProcessor()
{
    releaseResources();
    convolvers.clear();
}

// Leaves a prepared size of 0, for which processBlock outputs silence. The convolvers stay until
// the next prepareToPlay or the destructor.
void ConvolverProcessor::releaseResources()
{
    output.setSize(1, 0);
    work.clear();
    work.shrink_to_fit();
    mid.clear();
    mid.shrink_to_fit();
}

void ConvolverProcessor::prepareToPlay(double, int maximumBlockSize)
{
    releaseResources();
    const int block = std::max(maximumBlockSize, 1);
    {
        // Old convolvers go first, so if preparation stops early below, blocks come out silent and
        // not with the previous response.
        std::lock_guard<RecursivePriorityMutex> guard(lock);
        headBlock = headBlockFor(maximumBlockSize);
        tailBlock = kTailBlock;
        output.setSize(2, block);
        output.clear();
        work.assign(static_cast<std::size_t>(block), 0.0f);
        mid.assign(static_cast<std::size_t>(block), 0.0f);
        convolvers.clear();
        preparedLength = 0;
        dualMonoInput = false;
    }

    // The rate comes from the processor and not from the ignored argument, so the host must have
    // set it before this call.
    const double rate = getSampleRate();
    if (rate < kMinimumRate)
        return;

    int newMode = 2;
    FloatBuffer::Ptr channels[2];
    for (int c = 0; c < 2; ++c)
    {
        if (impulseResponse != nullptr)
            channels[c] = FloatBuffer::FromChannel(*impulseResponse, c);
        // A response without a second channel uses its first for both sides, in mode 1: each input
        // channel is convolved separately. With two response channels mode 2 applies, and both
        // convolve the mean of the inputs.
        if (channels[c] == nullptr && impulseResponse != nullptr)
        {
            channels[c] = FloatBuffer::FromChannel(*impulseResponse, 0);
            newMode = 1;
        }
        if ((c == 0 && (impulseResponseRate < kMinimumImpulseResponseRate || channels[0] == nullptr)) ||
            channels[c] == nullptr)
        {
            std::lock_guard<RecursivePriorityMutex> guard(lock);
            convolutionMode = 0;
            return;
        }
    }
    for (auto& channel : channels)
    {
        if (impulseResponseRate > 0.00001)
            channel = FloatBuffer::Resample(channel, impulseResponseRate, rate);
        if (channel == nullptr)
            return;
    }

    // Both convolvers are initialised with the same length, so the shorter channel is padded with
    // zeros.
    const std::size_t length = std::max(channels[0]->samples.size(), channels[1]->samples.size());
    for (auto& channel : channels)
        if (channel->samples.size() < length)
        {
            std::vector<float> padded(length, 0.0f);
            std::copy(channel->samples.begin(), channel->samples.end(), padded.begin());
            channel = new FloatBuffer(std::move(padded));
        }

    double g = 1.0;
    for (auto& channel : channels)
    {
        double energy = 0.0;
        for (float s : channel->samples)
            energy += static_cast<double>(s) * s;
        // One gain serves both channels, which keeps their balance, and it never exceeds 1: an
        // energy of 4 gives 0.5, an energy of 0.25 leaves 1. A silent channel gives infinity,
        // which the minimum discards.
        g = std::min(g, 1.0 / std::sqrt(energy));
    }

    std::size_t head = 0, tail = 0;
    {
        std::lock_guard<RecursivePriorityMutex> guard(lock);
        head = headBlock;
        tail = tailBlock;
    }

    // Built apart from the live set, because starting threads and initialising would otherwise
    // keep the lock from the audio thread.
    std::vector<std::unique_ptr<Convolver>> built;
    for (int c = 0; c < 2; ++c)
    {
        auto convolver = std::make_unique<Convolver>();
        const bool fail = c == 1 && failRightInitialisationForTesting().load();
        const bool ok =
            !fail && (channels[c]->samples.empty() || convolver->init(head, tail, channels[c]->samples.data(), length));
        if (!ok)
        {
            // A failure on the left leaves the processor silent; one on the right still installs
            // the left convolver alone.
            if (c == 0)
                return;
            break;
        }
        built.push_back(std::move(convolver));
    }

    // Mode, gain and convolvers change under one lock, so a block cannot see a mixture of old and
    // new.
    std::lock_guard<RecursivePriorityMutex> guard(lock);
    convolutionMode = newMode;
    // For example, a g of 0.5 at 88200 Hz gives 0.25.
    outputGain = static_cast<float>(44100.0 / rate * static_cast<float>(g));
    preparedLength = length;
    convolvers = std::move(built);
}

// Adds to output, so the caller clears that first; count must not exceed the prepared size of
// work. A missing convolver adds nothing, which leaves its channel silent.
void ConvolverProcessor::convolveInto(std::size_t index, const float* input, int channel, int count) noexcept
{
    if (index >= convolvers.size())
        return;
    convolvers[index]->process(input, work.data(), static_cast<std::size_t>(count));
    output.addFrom(channel, 0, work.data(), count, outputGain);
}

void ConvolverProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    std::unique_lock<RecursivePriorityMutex> guard(lock, std::try_to_lock);
    const int prepared = std::min(output.getNumSamples(), static_cast<int>(work.size()));
    if (!guard.owns_lock() || channels == 0 || prepared <= 0)
    {
        // Busy (being prepared) or not prepared: a silent block rather than a wait or an
        // allocation on the audio thread.
        buffer.clear();
        return;
    }
    // A block larger than prepared for runs in pieces of the prepared size.
    float* pointers[2] = {buffer.getWritePointer(0), buffer.getWritePointer(channels > 1 ? 1 : 0)};
    // With 512 prepared, a block of 1200 runs as 512, 512 and 176.
    for (int done = 0; done < n; done += prepared)
    {
        float* piece[2] = {pointers[0] + done, pointers[1] + done};
        processPiece(piece, std::min(channels, 2), std::min(prepared, n - done));
    }
}

void ConvolverProcessor::processPiece(float* const* channelData, int channels, int n) noexcept
{
    const float* left = channelData[0];
    const float* right = channelData[channels > 1 ? 1 : 0];
    output.clear();
    if (convolutionMode == 2)
    {
        // The mean goes to a buffer of its own because both convolvers read it.
        for (int i = 0; i < n; ++i)
            mid[static_cast<std::size_t>(i)] = (left[i] + right[i]) * 0.5f;
        convolveInto(0, mid.data(), 0, n);
        convolveInto(1, mid.data(), 1, n);
    }
    else if (convolutionMode == 1)
    {
        bool dual = false;
        // While both inputs are equal one convolution can serve both outputs. The flag persists
        // across blocks until a pair of samples differs; a NaN counts as different.
        if (dualMonoInput)
        {
            dual = true;
            if (channels >= 2 && n >= 1)
                for (int i = 0; i < n; ++i)
                    if (!(left[i] == right[i]))
                    {
                        dual = false;
                        dualMonoInput = false;
                        break;
                    }
        }
        else if (channels >= 2 && n >= 1)
        {
            bool same = true, silent = true;
            for (int i = 0; i < n && same; ++i)
            {
                same = left[i] == right[i];
                silent = silent && right[i] == 0.0f;
            }
            // Silence alone does not start the shared path, although its channels are equal.
            dual = same && !silent;
            dualMonoInput = dual;
        }
        // The left side comes first because the shared path copies its finished output.
        convolveInto(0, left, 0, n);
        if (dual && n >= 1 && !convolvers.empty())
            output.copyFrom(1, 0, output, 0, 0, n);
        else
            convolveInto(1, right, 1, n);
    }

    // Input and result share the caller's buffer, so it is overwritten only after both channels
    // have been read. In mode 0 output is still clear, and silence is written.
    std::memcpy(channelData[0], output.getReadPointer(0), static_cast<std::size_t>(n) * sizeof(float));
    if (channels > 1)
        std::memcpy(channelData[1], output.getReadPointer(1), static_cast<std::size_t>(n) * sizeof(float));
}

} // namespace ambrin
