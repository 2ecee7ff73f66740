#pragma once

#include "engine/processors/VSTHostProcessor.h"

namespace ambrin {

// The default processor: every operation keeps the default of Processor2; the operations
// without a default stay abstract. Never instantiated by itself. Callers test for this class
// (for example before asking a processor for an editor).
class JUCEVSTHostProcessor : public VSTHostProcessor
{};

} // namespace ambrin
