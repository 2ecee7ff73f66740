/*
 * Runs one audio block through a player's processors and writes the sound to the output value.
 * Process sends the note frame through the fixed hosts, then runs each planned chain into its own
 * accumulator pair, and finally passes the pairs through the output chain or sums them to stereo.
 * The plan, the accumulator and the resynthesis states live in the object between calls, so calls
 * to Process must not overlap. The player's loading and fadeDone flags steer a patch change: one
 * faded block, then silence until loading ends.
 */
#include "engine/modules/UmberAmpWiring.h"

#include "engine/api/ModuleAPI.h"
#include "engine/api/ProductInfo.h"
#include "engine/core/EngineParameters.h"
#include "engine/core/SignalValue.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace ambrin {

namespace {

// The gain falls by this factor with every sample: the first is scaled by 0.96, the second by
// 0.9216 and the hundredth by about 0.017.
constexpr double kFadeOutFactor = 0.96;
// Built when the library loads: a text made on the audio thread would allocate.
const std::string kTooHighBufferSize = "Error: Too high buffersize!";
const std::string kBufferSizeMismatch = "Error: buffersize mismatch!";

// A negative n copies nothing; cast to size_t without the max it would become a huge length. The
// two ranges must not overlap.
void CopySamples(float* to, const float* from, int n) noexcept
{
    std::memcpy(to, from, static_cast<std::size_t>(std::max(n, 0)) * sizeof(float));
}

// Replaces the value by a mono value of n samples holding the whole block of samples.
void BecomeMono(SignalValue& value, const float* samples, int n) noexcept
{
    // The samples may lie inside value itself, as a partials block's mono signal does, so the new
    // value is filled before it replaces the old one.
    SignalValue mono(n);
    CopySamples(mono.ToMono()->samples, samples, kSignalBlockSize);
    value = std::move(mono);
}

double MillisecondsOf(const TidewellFrame* frame) noexcept { return frame != nullptr ? frame->frameMs : 0.0; }

} // namespace

// The arguments of one Process call, bundled for the chain methods. The pointers are borrowed for
// that call; engineParameters may be null and is tested before use.
struct UmberAmpWiring::Block
{
    TidewellPlayer& player;
    SignalValue* input;
    SignalValue* output;
    TidewellFrame* chainFrame;
    EngineParameters* engineParameters;
    int rate;
    int count;
    bool split;
};

UmberAmpWiring::UmberAmpWiring(ModuleAPI* moduleApi) : api(moduleApi)
{
    std::memset(&accumulator, 0, sizeof accumulator);
    for (int i = 0; i < kSignalBlockSize; ++i)
        fadeOut[i] = static_cast<float>(std::pow(kFadeOutFactor, i + 1));
}

void UmberAmpWiring::Prepare(int newBlockSize, double newSampleRate)
{
    // A reload needs a real change between two positive rates: 44100 to 48000 reloads the patch,
    // while 0 to 44100 does not.
    const bool rateChanged = newSampleRate != sampleRate && newSampleRate > 0.0 && sampleRate > 0.0;
    if (rateChanged && api != nullptr)
        api->ReloadCurrentPatch();
    sampleRate = newSampleRate;
    blockSize = newBlockSize;
}

// Runs the processors from first to last in index order, limited to the table. Each gets the frame
// its predecessor returned, and a null return keeps the frame as it was. They share one audio
// value, which is dropped at the end, so the frame is the only result.
TidewellFrame* UmberAmpWiring::RunRange(int first, int last, TidewellPlayer* player, TidewellFrame* frame, int count,
                                        int rate)
{
    if (count > kSignalBlockSize || player == nullptr)
        return nullptr;
    SignalValue audio(count);
    const double reference = MillisecondsOf(frame);
    for (int i = std::max(first, 0); i <= last && i < TidewellPlayer::kTableSize; ++i)
    {
        ProcessorCall call(*player, i);
        if (!call)
            continue;
        LoadMeter meter(player->loads[i], reference, player->loadClock);
        Processor2& processor = call.Prepared(rate, count);
        if (TidewellFrame* f = processor.ProcessFrame(frame))
            frame = f;
        if (TidewellFrame* r = processor.ProcessAudio(&audio, frame))
            frame = r;
        meter.Finish();
    }
    audio.Clear();
    return frame;
}

void UmberAmpWiring::Process(TidewellPlayer* player, SignalValue* input, SignalValue* output, TidewellFrame* frame,
                             EngineParameters* engineParameters, int rate, bool split)
{
    if (player == nullptr || input == nullptr || output == nullptr)
        return;
    // Silencing comes before the checks that follow, so their early returns leave silence and not
    // old samples.
    output->Silence();
    // The faded block has already gone out, so nothing runs until loading ends.
    if (player->loading.load() && player->fadeDone.load())
        return;
    if (input->count > kSignalBlockSize)
    {
        if (api != nullptr)
            api->SetMessage(kTooHighBufferSize);
        return;
    }
    if (output->count != input->count)
    {
        if (api != nullptr)
            api->SetMessage(kBufferSizeMismatch);
        return;
    }

    const int count = input->count;
    TidewellFrame* chainFrame = RunRange(kFirstFixedHost, kLastFixedHost, player, frame, count, rate);
    // Loading may have begun while the fixed hosts ran. The chains then get the module's own
    // loadingFrame, with just the block's milliseconds taken from the incoming frame.
    if (player->loading.load())
    {
        loadingFrame.frameMs = frame != nullptr ? frame->frameMs : 0.0f;
        chainFrame = &loadingFrame;
    }

    // A chain that leaves its pair unwritten, or a plan with fewer chains than pairs, must add
    // silence and not the previous block's sound.
    accumulator.count = count;
    for (StereoBlock& pair : accumulator.pairs)
    {
        pair.count = count;
        std::memset(pair.left, 0, sizeof pair.left);
        std::memset(pair.right, 0, sizeof pair.right);
    }

    TakeChainPlan(*player);
    const Block b{*player, input, output, chainFrame, engineParameters, rate, count, split};
    for (int c = 0; c < plan.chains; ++c)
        RunChain(b, c);

    if (plan.hasOutputChain)
        RunOutputChain(b);
    else
    {
        StereoBlock* out = output->ToStereo();
        // The pairs are added without scaling or limiting: 0.7 and 0.6 give 1.3.
        for (const StereoBlock& pair : accumulator.pairs)
            for (int i = 0; i < count; ++i)
            {
                out->left[i] += pair.left[i];
                out->right[i] += pair.right[i];
            }
    }

    // The flag is set after the fade has been applied, so the next call during loading can go
    // silent without a jump. The first block after loading clears it again.
    if (player->loading.load())
    {
        FadeOut(*output);
        player->fadeDone.exchange(true);
    }
    else
        player->fadeDone.exchange(false);
}

void UmberAmpWiring::TakeChainPlan(TidewellPlayer& player) noexcept
{
    // The audio code must not wait for the lock. If it is taken, the previous plan stays in use
    // for this block.
    if (!player.playerLock.try_lock())
        return;
    // Positions without a module are left out, and ids beyond kMaxChainModules are dropped.
    // Copying the ids means that the tree is not read after the unlock.
    auto fill = [](ChainModules& chain, const ModuleTreeNode& node) {
        chain.count = 0;
        for (const ModuleTreeNode& position : node.children)
            if (position.moduleId != 0 && chain.count < kMaxChainModules)
                chain.ids[chain.count++] = position.moduleId;
    };
    plan.chains = 0;
    plan.hasOutputChain = false;
    const std::vector<ModuleTreeNode>& nodes = player.moduleTree.children;
    // Children with module id 0 are the chains, in order: ids 7, 0, 0 give two chains and no
    // output chain. The node right after the last possible chain becomes the output chain,
    // whatever its own id.
    for (std::size_t k = 0; k < nodes.size(); ++k)
    {
        if (nodes[k].moduleId != 0)
            continue; // the tracker's node and other module nodes are not chains
        fill(plan.chain[plan.chains++], nodes[k]);
        if (plan.chains == kChains)
        {
            if (k + 1 < nodes.size())
            {
                fill(plan.outputChain, nodes[k + 1]);
                plan.hasOutputChain = true;
            }
            break;
        }
    }
    // The lock is released by hand, so any new exit after the try_lock must also unlock.
    player.playerLock.unlock();
}

void UmberAmpWiring::RunChain(const Block& b, int c) noexcept
{
    TidewellPlayer& player = b.player;
    const ChainModules& modules = plan.chain[c];
    const int n = std::min(b.count, kSignalBlockSize);

    // Split: the first two chains take the stereo input's channels as mono values.
    SignalValue splitInput;
    const SignalValue* chainInput = b.input;
    if (b.split)
    {
        splitInput.count = n;
        MonoBlock* mono = splitInput.ToMono();
        // From chain 2 on, or when the input is not stereo, no input samples are copied.
        if (const StereoBlock* s = b.input->AsStereo(); s != nullptr && c < 2)
            CopySamples(mono->samples, c == 0 ? s->left : s->right, n);
        chainInput = &splitInput;
    }

    // All modules see the note frame before any audio runs, so each ProcessAudio below gets the
    // frame left by the whole chain and not just by the modules before it.
    TidewellFrame* f = b.chainFrame;
    for (int k = 0; k < modules.count; ++k)
        if (const ModuleSlotRecord* place = player.FindModuleSlot(modules.ids[k]))
            if (ProcessorCall call(player, place->processorIndex.load()); call)
                f = call.Prepared(b.rate, b.count).ProcessFrame(f);

    // The chain works on its own copy, since its modules change the value in place and the other
    // chains still need the input.
    SignalValue value;
    if (const StereoBlock* s = chainInput->AsStereo())
    {
        value.count = chainInput->count;
        StereoBlock* v = value.ToStereo();
        CopySamples(v->left, s->left, kSignalBlockSize);
        CopySamples(v->right, s->right, kSignalBlockSize);
    }
    else if (const PartialsBlock* p = chainInput->AsPartials())
    {
        value.count = chainInput->count;
        *value.MakePartials() = *p;
    }
    else
    {
        value.count = n;
        chainInput->MixToBuffer(value.ToMono()->samples);
    }

    for (int k = 0; k < modules.count; ++k)
    {
        const ModuleSlotRecord* place = player.FindModuleSlot(modules.ids[k]);
        if (place == nullptr)
            continue;
        // The index is read once, so that the call and the load meter refer to the same processor
        // even if the slot changes meanwhile.
        const int index = place->processorIndex.load();
        ProcessorCall call(player, index);
        // Partials reach the modules of chains 0 and 2 as their companion mono signal;
        // chain 1 resynthesises them for a module that does not take them itself.
        if (!call)
        {
            // Partials turn mono here too, so the chain goes on in the same form as if the module
            // had run.
            if (const PartialsBlock* p = value.AsPartials(); p != nullptr && c != 1)
                BecomeMono(value, p->mono, n);
            continue;
        }
        LoadMeter meter(player.loads[index], MillisecondsOf(b.chainFrame), player.loadClock);
        if (const PartialsBlock* p = value.AsPartials())
        {
            if (c != 1)
                BecomeMono(value, p->mono, n);
            else if (!call->UsesEngineParameters())
            {
                // After this the value is mono, so later modules in the chain no longer see the
                // partials. Without engine parameters the pitch ratio is 1.
                float synthesised[kSignalBlockSize];
                ResynthesizePartials(*p, resynthStates[1], synthesised,
                                     b.engineParameters != nullptr ? b.engineParameters->pitchRatio : 1.0f);
                BecomeMono(value, synthesised, n);
            }
        }
        // The returned frame is not used; f stays the same for the whole chain.
        call.Prepared(b.rate, b.count).ProcessAudio(&value, f);
        meter.Finish();
    }

    // The pair receives the chain's sound as stereo: partials are resynthesised once and copied to
    // the right side, mono goes to both sides, and stereo is taken over whole.
    StereoBlock& mix = accumulator.pairs[c];
    if (const PartialsBlock* p = value.AsPartials(); p != nullptr && b.engineParameters != nullptr)
    {
        ResynthesizePartials(*p, resynthStates[c], mix.left, b.engineParameters->pitchRatio);
        CopySamples(mix.right, mix.left, kSignalBlockSize);
    }
    else if (const MonoBlock* m = value.AsMono())
    {
        CopySamples(mix.left, m->samples, b.count);
        CopySamples(mix.right, m->samples, b.count);
    }
    else if (const StereoBlock* s = value.AsStereo())
        mix = *s;
}

void UmberAmpWiring::RunOutputChain(const Block& b) noexcept
{
    TidewellPlayer& player = b.player;
    MultiChannelBlock* out = b.output->AsMultiChannel();
    if (out == nullptr)
        out = b.output->MakeMultiChannel();
    for (int p = 0; p < MultiChannelBlock::kPairs; ++p)
        out->pairs[p] = accumulator.pairs[p];

    TidewellFrame* f = b.chainFrame;
    // The block's length in milliseconds: 480 samples at 48000 give 10. The cast comes first
    // because integer division would give 0. The rate must not be 0.
    const double reference = static_cast<double>(b.output->count) / b.rate * 1000.0;
    for (int k = 0; k < plan.outputChain.count; ++k)
    {
        const ModuleSlotRecord* place = player.FindModuleSlot(plan.outputChain.ids[k]);
        if (place == nullptr)
            continue;
        const int index = place->processorIndex.load();
        ProcessorCall call(player, index);
        if (!call)
            continue;
        LoadMeter meter(player.loads[index], reference, player.loadClock);
        Processor2& processor = call.Prepared(b.rate, b.output->count);
        // The frame from ProcessFrame serves this module's audio. The next module gets the
        // ProcessAudio result, or, when that is null, the same f this one started from.
        TidewellFrame* g = processor.ProcessFrame(f);
        if (TidewellFrame* r = processor.ProcessAudio(b.output, g))
            f = r;
        meter.Finish();
    }
}

void UmberAmpWiring::FadeOut(SignalValue& output) const noexcept
{
    // Scales a whole block whatever the value's count, so the array must hold kSignalBlockSize
    // samples.
    auto fade = [this](float* samples) {
        for (int i = 0; i < kSignalBlockSize; ++i)
            samples[i] *= fadeOut[i];
    };
    if (MonoBlock* m = output.AsMono())
        fade(m->samples);
    else if (StereoBlock* s = output.AsStereo())
    {
        fade(s->left);
        fade(s->right);
    }
    else if (QuadPairBlock* q = output.AsQuadPair())
    {
        // All four lanes of one sample share a gain, which keeps their balance through the fade.
        for (int i = 0; i < kSignalBlockSize; ++i)
            for (int lane = 0; lane < 4; ++lane)
            {
                q->first[i].lane[lane] *= fadeOut[i];
                q->second[i].lane[lane] *= fadeOut[i];
            }
    }
    else if (MultiChannelBlock* mc = output.AsMultiChannel())
    {
        for (StereoBlock& pair : mc->pairs)
        {
            fade(pair.left);
            fade(pair.right);
        }
    }
    else if (output.AsHeldVector() != nullptr)
        output.Silence(); // a held array is emptied
}

} // namespace ambrin
