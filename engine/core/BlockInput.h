#pragma once

namespace ambrin {

struct SignalValue;

// The plug-in's input for the block the calling thread is running, as the player received
// it, or null outside a block. The player publishes it for the duration of each block, so
// modules anywhere in a chain can read it on the audio thread; other threads see null.
const SignalValue* CurrentBlockInput() noexcept;

// Publishes input as the calling thread's block input until the scope ends (nests).
class ScopedBlockInput
{
public:
    explicit ScopedBlockInput(const SignalValue* input) noexcept;
    ~ScopedBlockInput();
    ScopedBlockInput(const ScopedBlockInput&) = delete;
    ScopedBlockInput& operator=(const ScopedBlockInput&) = delete;

private:
    const SignalValue* previous;
};

} // namespace ambrin
