#pragma once

#include "engine/core/SignalBlocks.h"

#include <cstdint>

namespace ambrin {

// The kind code of a signal value. Codes outside 0..6 can occur in a value (module
// libraries write the field directly); every operation gives them a defined result.
enum class SignalKind : std::uint32_t
{
    Empty = 0,
    Mono = 1,         // MonoBlock
    Stereo = 2,       // StereoBlock
    QuadPair = 3,     // QuadPairBlock
    MultiChannel = 4, // MultiChannelBlock
    HeldVector = 5,   // HeldVectorBlock
    Partials = 6,     // PartialsBlock
};

// The one audio type that travels between the host side, the player, the output stage and
// every module's audio operation: a kind code, a sample count (0..256 per channel) and the
// kind's block, owned by the value. A value lives on one audio-thread call chain at a time.
//
// Conversions replace the block and change the kind. New blocks come zero-filled from the
// preallocated pools of SignalBlockPool.h, so conversions allocate nothing in steady state;
// a block put into a value by hand must come from there too.
//
// Unknown kind codes convert to silence, mix to zeros, are left alone by ApplyGain and
// Silence, and are set to Empty by Clear without releasing anything.
struct SignalValue
{
    SignalKind kind = SignalKind::Empty;
    std::int32_t count = 0;
    void* block = nullptr; // the kind's block; null for an empty value

    SignalValue() noexcept = default;
    explicit SignalValue(std::int32_t sampleCount) noexcept : count(ClampSignalCount(sampleCount)) {}
    ~SignalValue() { Clear(); }

    SignalValue(SignalValue&& other) noexcept;
    SignalValue& operator=(SignalValue&& other) noexcept;
    SignalValue(const SignalValue&) = delete;
    SignalValue& operator=(const SignalValue&) = delete;

    // Makes the value kind 1 and returns its block (unchanged when it is mono already).
    MonoBlock* ToMono() noexcept;
    // Makes the value kind 2 and returns its block (unchanged when it is stereo already).
    StereoBlock* ToStereo() noexcept;

    // Replace the block by a silent block of the kind, its counts set to the value's count.
    QuadPairBlock* MakeQuadPair() noexcept;
    MultiChannelBlock* MakeMultiChannel() noexcept;
    HeldVectorBlock* MakeHeldVector() noexcept;
    PartialsBlock* MakePartials() noexcept;

    // Releases the block and makes the value empty; count stays.
    void Clear() noexcept;

    // Zeroes every sample of the block in place, whatever the count; a held array is
    // emptied (its storage kept). The kind does not change.
    void Silence() noexcept;

    // Writes count samples into out, channels summed, without changing the value.
    void MixToBuffer(float* out) const noexcept;

    // Scales the samples in place over the block's own count; the kind does not change.
    void ApplyGain(float gain) noexcept;

    // The block as its kind's layout, or null when the value is of another kind.
    MonoBlock* AsMono() const noexcept { return As<MonoBlock>(SignalKind::Mono); }
    StereoBlock* AsStereo() const noexcept { return As<StereoBlock>(SignalKind::Stereo); }
    QuadPairBlock* AsQuadPair() const noexcept { return As<QuadPairBlock>(SignalKind::QuadPair); }
    MultiChannelBlock* AsMultiChannel() const noexcept { return As<MultiChannelBlock>(SignalKind::MultiChannel); }
    HeldVectorBlock* AsHeldVector() const noexcept { return As<HeldVectorBlock>(SignalKind::HeldVector); }
    PartialsBlock* AsPartials() const noexcept { return As<PartialsBlock>(SignalKind::Partials); }

private:
    template <typename Block>
    Block* As(SignalKind k) const noexcept
    {
        return kind == k ? static_cast<Block*>(block) : nullptr;
    }

    // Releases the current block and installs a new one of the given kind.
    void Install(SignalKind newKind, void* newBlock) noexcept;
};

static_assert(sizeof(SignalKind) == 4);
static_assert(offsetof(SignalValue, count) == 4);
static_assert(offsetof(SignalValue, block) == 8);

} // namespace ambrin
