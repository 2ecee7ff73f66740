#pragma once

namespace ambrin {

class ByteBuffer;

// Where SaveState writes a module's state text: the holder of the ByteBuffer that collects
// the text as NUL-separated fragments (rendered into the patch text later).
struct StateTextOutput
{
    ByteBuffer* buffer = nullptr;
};

} // namespace ambrin
