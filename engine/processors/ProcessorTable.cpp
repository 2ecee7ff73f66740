#include "engine/processors/ProcessorTable.h"

#include "engine/processors/Processor2.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace ambrin {

ProcessorTableEntry::ProcessorTableEntry() = default;

// Out of line: the window type is complete only here.
ProcessorTableEntry::~ProcessorTableEntry() = default;

} // namespace ambrin
