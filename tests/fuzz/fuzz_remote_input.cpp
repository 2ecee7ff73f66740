// Feeds arbitrary datagrams to the display server's reader of the peer's 'M' datagrams and
// forms the input snapshot from what it takes: nothing may be read outside the datagram.
#include "render/RemoteDisplay.h"
#include "ui/core/RemotePointer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace ambrin;
    const int length = static_cast<int>(std::min<std::size_t>(size, remotedisplay::kMaxDatagram));
    remotedisplay::PointerRecord pointer;
    if (!remotedisplay::ReadInputDatagram(data, length, pointer))
        return 0;
    const InputSnapshot s = remotedisplay::SnapshotOf(pointer);
    // The snapshot holds exactly what the datagram said.
    if (s.x != pointer.x || s.down != pointer.buttons[0] || s.dropped != pointer.after || s.heldFrames != 0)
        __builtin_trap();
    return 0;
}
