/*
 * Carries out the ownership and conversion rules of a signal value. A conversion that needs a new
 * block acquires a zero-filled one, fills it from the old block, then passes it to Install, which
 * releases the old block and switches the kind. The kind decides both how the untyped block is
 * read and which pool it returns to, so kind and block must change together. Malformed input has a
 * defined result: counts are clamped to 0..256, and a null block or unlisted kind ends in silence
 * or no action.
 */
#include "engine/core/SignalValue.h"

#include "engine/core/SignalBlockPool.h"

#include <cstdlib>
#include <cstring>

namespace ambrin {

namespace {

// Callers write into the result without a null check, relying on Acquire never returning null.
template <typename Block>
Block* NewBlock() noexcept
{
    return SignalBlockPool<Block>::Acquire();
}

// Block must be the type the memory was acquired as: a void pointer carries no type, so a wrong
// argument would hand the block to another type's pool.
template <typename Block>
void FreeBlock(void* block) noexcept
{
    SignalBlockPool<Block>::Release(static_cast<Block*>(block));
}

void ReleaseBlock(SignalKind kind, void* block) noexcept
{
    if (block == nullptr)
        return;
    switch (kind)
    {
    case SignalKind::Mono: FreeBlock<MonoBlock>(block); break;
    case SignalKind::Stereo: FreeBlock<StereoBlock>(block); break;
    case SignalKind::QuadPair: FreeBlock<QuadPairBlock>(block); break;
    case SignalKind::MultiChannel: FreeBlock<MultiChannelBlock>(block); break;
    case SignalKind::HeldVector:
    {
        if (SignalBlockPool<HeldVectorBlock>::IsOverflow(static_cast<HeldVectorBlock*>(block)))
            break; // shared by every exhausted value: its array is not this value's to free
        // The array is an allocation apart from the block, so it is freed before the block goes
        // back. If it was never filled its pointers are null, which std::free ignores.
        HeldArray& held = static_cast<HeldVectorBlock*>(block)->held;
        held.end = held.begin;
        std::free(held.begin);
        // Leaves no pointer to the freed array behind in the block, so it cannot be freed again
        // through it.
        held = HeldArray{};
        FreeBlock<HeldVectorBlock>(block);
        break;
    }
    case SignalKind::Partials: FreeBlock<PartialsBlock>(block); break;
    default: break; // unknown code: the block is not ours to release
    }
}

// Eight-lane sum of frame i, each array summed as (lane0 + lane2) + (lane1 + lane3) first.
inline float QuadSumPerArray(const QuadPairBlock& q, int i) noexcept
{
    const float* a = q.first[i].lane;
    const float* b = q.second[i].lane;
    return ((a[0] + a[2]) + (a[1] + a[3])) + ((b[0] + b[2]) + (b[1] + b[3]));
}

// Eight-lane sum of frame i with the two arrays added lane by lane first.
inline float QuadSumLaneWise(const QuadPairBlock& q, int i) noexcept
{
    const float* a = q.first[i].lane;
    const float* b = q.second[i].lane;
    // The order of additions affects float rounding, so the two sums are not interchangeable. With
    // a = {1e8, 0, 0, 0} and b = {-1e8, 1, 0, 0}, the lanes here become 0, 1, 0, 0 and the result
    // is 1, while QuadSumPerArray loses the 1 against -1e8 and returns 0.
    const float l0 = a[0] + b[0], l1 = a[1] + b[1], l2 = a[2] + b[2], l3 = a[3] + b[3];
    return (l0 + l2) + (l1 + l3);
}

} // namespace

// Takes over the block without copying samples. The source is left empty with a null pointer, so
// its destructor releases nothing; its count stays as it was.
SignalValue::SignalValue(SignalValue&& other) noexcept : kind(other.kind), count(other.count), block(other.block)
{
    other.kind = SignalKind::Empty;
    other.block = nullptr;
}

SignalValue& SignalValue::operator=(SignalValue&& other) noexcept
{
    // Without this test a self-move would release the value's own block in Clear and lose the
    // signal.
    if (this != &other)
    {
        Clear();
        kind = other.kind;
        count = other.count;
        block = other.block;
        other.kind = SignalKind::Empty;
        other.block = nullptr;
    }
    return *this;
}

void SignalValue::Install(SignalKind newKind, void* newBlock) noexcept
{
    // Must run before kind is overwritten, because the old kind selects the pool the old block
    // returns to.
    ReleaseBlock(kind, block);
    kind = newKind;
    block = newBlock;
}

void SignalValue::Clear() noexcept
{
    ReleaseBlock(kind, block);
    kind = SignalKind::Empty;
    // Unlike a bare kind reset, drop the pointer too, so a cleared value can never release
    // its old block twice.
    block = nullptr;
}

MonoBlock* SignalValue::ToMono() noexcept
{
    // A value marked mono but without a block goes on to receive a silent one, so the caller gets
    // a usable pointer either way.
    if (kind == SignalKind::Mono && block != nullptr)
        return static_cast<MonoBlock*>(block);

    MonoBlock* mono = NewBlock<MonoBlock>();
    mono->count = ClampSignalCount(count);
    float* out = mono->samples;
    if (block != nullptr)
    {
        switch (kind)
        {
        case SignalKind::Stereo:
        {
            const auto& s = *static_cast<const StereoBlock*>(block);
            // The source's own count bounds the loop. If it is smaller than the value's count, the
            // remaining output samples stay zero from the pool.
            const int n = ClampSignalCount(s.count);
            for (int i = 0; i < n; ++i)
                out[i] = s.left[i] + s.right[i];
            break;
        }
        case SignalKind::QuadPair:
        {
            const auto& q = *static_cast<const QuadPairBlock*>(block);
            const int n = ClampSignalCount(q.count);
            for (int i = 0; i < n; ++i)
                out[i] = QuadSumPerArray(q, i);
            break;
        }
        case SignalKind::MultiChannel:
        {
            const auto& m = *static_cast<const MultiChannelBlock*>(block);
            // Accumulates with +=, which works because the new block starts at zero. Each pair
            // adds only its own count of samples, so a pair with count 0 adds nothing.
            for (const StereoBlock& pair : m.pairs)
            {
                const int n = ClampSignalCount(pair.count);
                for (int i = 0; i < n; ++i)
                    out[i] += pair.left[i] + pair.right[i];
            }
            break;
        }
        default: break; // empty, held vector, partials and unknown codes: silence
        }
    }
    // The source block is read up to this point, so it may be released only now.
    Install(SignalKind::Mono, mono);
    return mono;
}

StereoBlock* SignalValue::ToStereo() noexcept
{
    if (kind == SignalKind::Stereo && block != nullptr)
        return static_cast<StereoBlock*>(block);

    StereoBlock* stereo = NewBlock<StereoBlock>();
    const int n = ClampSignalCount(count);
    stereo->count = n;
    float* left = stereo->left;
    float* right = stereo->right;
    if (block != nullptr)
    {
        switch (kind)
        {
        case SignalKind::Mono:
        {
            // The signal is copied to both sides at full level, and ToMono adds the sides without
            // halving: a mono sample of 0.25 becomes 0.25 left and right, then 0.5 if converted
            // back.
            const float* in = static_cast<const MonoBlock*>(block)->samples;
            std::memcpy(left, in, static_cast<std::size_t>(n) * sizeof(float));
            std::memcpy(right, in, static_cast<std::size_t>(n) * sizeof(float));
            break;
        }
        case SignalKind::QuadPair:
        {
            const auto& q = *static_cast<const QuadPairBlock*>(block);
            const int k = ClampSignalCount(q.count);
            // Quad lanes have no left and right side here, so all eight are summed once and the
            // same mix serves both channels.
            for (int i = 0; i < k; ++i)
                left[i] = QuadSumPerArray(q, i);
            std::memcpy(right, left, static_cast<std::size_t>(n) * sizeof(float));
            break;
        }
        case SignalKind::MultiChannel:
        {
            const auto& m = *static_cast<const MultiChannelBlock*>(block);
            // Folds the even channels 0, 2, 4, 6 into left and the odd channels 1, 3, 5, 7 into
            // right, again relying on the zeroed block for the first addition.
            for (const StereoBlock& pair : m.pairs)
            {
                for (int i = 0; i < n; ++i)
                    left[i] += pair.left[i];
                for (int i = 0; i < n; ++i)
                    right[i] += pair.right[i];
            }
            break;
        }
        case SignalKind::Partials:
        {
            // Partials already carry a mono signal, so no resynthesis is needed; the three partial
            // arrays are ignored.
            const float* in = static_cast<const PartialsBlock*>(block)->mono;
            std::memcpy(left, in, static_cast<std::size_t>(n) * sizeof(float));
            std::memcpy(right, in, static_cast<std::size_t>(n) * sizeof(float));
            break;
        }
        default: break; // empty, held vector and unknown codes: silence
        }
    }
    Install(SignalKind::Stereo, stereo);
    return stereo;
}

// Nothing is converted: the previous signal is discarded with its block. The count is set because
// ToMono, ToStereo and ApplyGain loop over the block's count, and at zero they would skip whatever
// is written later.
QuadPairBlock* SignalValue::MakeQuadPair() noexcept
{
    auto* q = NewBlock<QuadPairBlock>();
    q->count = ClampSignalCount(count);
    Install(SignalKind::QuadPair, q);
    return q;
}

MultiChannelBlock* SignalValue::MakeMultiChannel() noexcept
{
    auto* m = NewBlock<MultiChannelBlock>();
    m->count = ClampSignalCount(count);
    // ToMono and ApplyGain go by each pair's count rather than the outer one, so all four must be
    // filled in too.
    for (StereoBlock& pair : m->pairs)
        pair.count = m->count;
    Install(SignalKind::MultiChannel, m);
    return m;
}

// This layout has no count of its own; the length remains in the value alone. The held array
// starts with null pointers.
HeldVectorBlock* SignalValue::MakeHeldVector() noexcept
{
    auto* h = NewBlock<HeldVectorBlock>();
    Install(SignalKind::HeldVector, h);
    return h;
}

PartialsBlock* SignalValue::MakePartials() noexcept
{
    auto* p = NewBlock<PartialsBlock>();
    Install(SignalKind::Partials, p);
    return p;
}

void SignalValue::Silence() noexcept
{
    if (block == nullptr)
        return;
    switch (kind)
    {
    case SignalKind::Mono:
    {
        auto* m = static_cast<MonoBlock*>(block);
        // Clears the whole array rather than count samples, so no old sample reappears if the
        // count grows later. The count itself is kept.
        std::memset(m->samples, 0, sizeof m->samples);
        break;
    }
    case SignalKind::Stereo:
    {
        auto* s = static_cast<StereoBlock*>(block);
        std::memset(s->left, 0, sizeof s->left);
        std::memset(s->right, 0, sizeof s->right);
        break;
    }
    case SignalKind::QuadPair:
    {
        auto* q = static_cast<QuadPairBlock*>(block);
        std::memset(q->first, 0, sizeof q->first);
        std::memset(q->second, 0, sizeof q->second);
        break;
    }
    case SignalKind::MultiChannel:
        for (StereoBlock& pair : static_cast<MultiChannelBlock*>(block)->pairs)
        {
            std::memset(pair.left, 0, sizeof pair.left);
            std::memset(pair.right, 0, sizeof pair.right);
        }
        break;
    case SignalKind::HeldVector:
    {
        HeldArray& held = static_cast<HeldVectorBlock*>(block)->held;
        // An end equal to begin marks the array empty, while begin and capacity still describe its
        // storage, which ReleaseBlock frees later.
        held.end = held.begin;
        break;
    }
    case SignalKind::Partials:
    {
        auto* p = static_cast<PartialsBlock*>(block);
        std::memset(p->frequency, 0, sizeof p->frequency);
        std::memset(p->phase, 0, sizeof p->phase);
        std::memset(p->amplitude, 0, sizeof p->amplitude);
        std::memset(p->mono, 0, sizeof p->mono);
        break;
    }
    default: break;
    }
}

void SignalValue::MixToBuffer(float* out) const noexcept
{
    if (out == nullptr)
        return;
    // The value's count sets the length here, not the block's. A count of 300 becomes 256 and -5
    // becomes 0, and out needs room for that many floats.
    const int n = ClampSignalCount(count);
    // Zeroing first gives silence for a null block or a kind without a mix, and gives the
    // multi-channel case a zero start for its sums.
    std::memset(out, 0, static_cast<std::size_t>(n) * sizeof(float));
    if (block == nullptr)
        return;
    switch (kind)
    {
    case SignalKind::Mono:
        std::memcpy(out, static_cast<const MonoBlock*>(block)->samples, static_cast<std::size_t>(n) * sizeof(float));
        break;
    case SignalKind::Stereo:
    {
        const auto& s = *static_cast<const StereoBlock*>(block);
        for (int i = 0; i < n; ++i)
            out[i] = s.left[i] + s.right[i];
        break;
    }
    case SignalKind::QuadPair:
    {
        const auto& q = *static_cast<const QuadPairBlock*>(block);
        for (int i = 0; i < n; ++i)
            out[i] = QuadSumLaneWise(q, i);
        break;
    }
    case SignalKind::MultiChannel:
        for (const StereoBlock& pair : static_cast<const MultiChannelBlock*>(block)->pairs)
            for (int i = 0; i < n; ++i)
                out[i] += pair.left[i] + pair.right[i];
        break;
    default: break; // empty, held vector, partials and unknown codes: zeros
    }
}

void SignalValue::ApplyGain(float gain) noexcept
{
    if (block == nullptr)
        return;
    switch (kind)
    {
    case SignalKind::Mono:
    {
        auto& m = *static_cast<MonoBlock*>(block);
        // The block's own count is used, so samples beyond it keep their old level.
        const int n = ClampSignalCount(m.count);
        for (int i = 0; i < n; ++i)
            m.samples[i] *= gain;
        break;
    }
    case SignalKind::Stereo: static_cast<StereoBlock*>(block)->ApplyGain(gain); break;
    case SignalKind::QuadPair:
    {
        auto& q = *static_cast<QuadPairBlock*>(block);
        const int n = ClampSignalCount(q.count);
        // All eight lanes get the same gain, so either lane sum scales with it: lanes of 0.5 sum
        // to 4, and after a gain of 0.5 to 2.
        for (int i = 0; i < n; ++i)
            for (int lane = 0; lane < 4; ++lane)
            {
                q.first[i].lane[lane] *= gain;
                q.second[i].lane[lane] *= gain;
            }
        break;
    }
    case SignalKind::MultiChannel: static_cast<MultiChannelBlock*>(block)->ApplyGain(gain); break;
    default: break; // empty, held vector, partials and unknown codes: nothing to scale
    }
}

} // namespace ambrin
