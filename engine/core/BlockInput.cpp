/*
 * Keeps one input pointer per thread; each scope restores the pointer it replaced, so nested
 * scopes must end in reverse order.
 */
#include "engine/core/BlockInput.h"

namespace ambrin {

namespace {

thread_local const SignalValue* blockInput = nullptr;

} // namespace

const SignalValue* CurrentBlockInput() noexcept { return blockInput; }

ScopedBlockInput::ScopedBlockInput(const SignalValue* input) noexcept : previous(blockInput) { blockInput = input; }

ScopedBlockInput::~ScopedBlockInput() { blockInput = previous; }

} // namespace ambrin
