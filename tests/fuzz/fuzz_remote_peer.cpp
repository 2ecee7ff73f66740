// Feeds arbitrary datagrams to the Remote module's reader of the display server's 'q', 'o'
// and 'm' datagrams, as its network thread receives them (at most 1400 bytes each), and then
// takes the records out as its panel does: nothing may be read outside the datagram or
// written outside the rings and the layers.
#include "render/RemoteDisplay.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace ambrin;
    // One inbox lives across inputs, as the module's does; it fills up and is emptied.
    static remotedisplay::PeerInbox inbox;
    static DrawCommandBuffer copy;
    const int length = static_cast<int>(std::min<std::size_t>(size, remotedisplay::kMaxDatagram));
    remotedisplay::ReadPeerDatagram(data, length, inbox);
    if (inbox.textures.Ready() > 100)
        while (remotedisplay::ReceivedTexture* t = inbox.textures.Front())
        {
            for (const DrawCommandBuffer& layer : t->layers)
            {
                copy.Clear();
                copy.AppendBytes(layer.data(), static_cast<std::size_t>(layer.length()));
            }
            inbox.textures.Release();
        }
    if (inbox.sprites.Ready() > 5000)
        while (inbox.sprites.Front() != nullptr)
            inbox.sprites.Release();
    return 0;
}
