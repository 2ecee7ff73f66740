#pragma once

#include "render/DrawCommandBuffer.h"
#include "render/SpriteEntry.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ambrin {

class Texture;

// The remote display's datagrams. A display server (the editor of one instance) sends each
// round a round marker 'm', the draw commands of its changed textures ('q') and the sprite
// lists of its views ('o') to a peer (the Remote module of another instance), which sends its
// pointer back ('M'). Integers are little-endian two's complement, floats IEEE single
// precision little-endian. Writers and readers are pure functions over byte arrays; the
// readers never read outside the datagram.
namespace remotedisplay {

inline constexpr int kServerPort = 2117; // the display server binds it
inline constexpr int kPeerPort = 2118;   // the Remote module binds it
inline constexpr const char* kLoopback = "127.0.0.1";

// Every datagram stays below this (a typical MTU), so that none is fragmented; it is also the
// read buffer of both ends.
inline constexpr int kMaxDatagram = 1400;
inline constexpr int kRoundMarkerBytes = 6;
inline constexpr int kTextureHeaderBytes = 17;
inline constexpr int kSpriteHeaderBytes = 3;
inline constexpr int kSpriteRecordBytes = 20;
inline constexpr int kSpritesPerDatagram = 50;
inline constexpr int kMaxSpriteDatagram = kSpriteHeaderBytes + kSpriteRecordBytes * kSpritesPerDatagram;
inline constexpr int kInputBytes = 22;
// A received layer is taken only when it is shorter than this.
inline constexpr int kMaxReceivedLayer = 1300;
// Texture ids equal modulo this share one texture at the peer.
inline constexpr int kTextureKeyModulus = 9997;
// Entries of each of the peer's two rings (one slot stays free).
inline constexpr int kRingEntries = 10000;
// The rectangle a sprite that is no quad is sent with.
inline constexpr float kNoQuadExtent = 0.01f;

// What an 'M' datagram carries of the peer's input: the pointer position and the drag, the
// low bytes of the four button fields and of the field after them.
struct PointerRecord
{
    std::int32_t x = 0, y = 0, dragX = 0, dragY = 0;
    std::uint8_t buttons[4] = {};
    std::uint8_t after = 0;

    bool operator==(const PointerRecord&) const = default;
};

// 'm': 6D, the round number, 2A. out holds kRoundMarkerBytes.
int WriteRoundMarker(std::int32_t round, std::uint8_t* out) noexcept;

// 'q': 71 00 2A, the texture's id, then the colour and the depth layer, each as its mode's low
// byte, its length and its commands; the level layer is not sent. out is resized to the
// datagram (its storage reused); the datagram may be sent only when shorter than
// kMaxDatagram. Returns its length.
int WriteTextureDatagram(const Texture& texture, std::vector<std::uint8_t>& out);

// 'o': 6F, the record count (at most kSpritesPerDatagram of the sprites are written), 2A, then
// per sprite the texture id (0 without texture or for sprites that are no quad) and x, y, w, h
// (four times kNoQuadExtent for sprites that are no quad). out holds kMaxSpriteDatagram.
int WriteSpriteDatagram(std::span<const SpriteEntry> sprites, std::uint8_t* out) noexcept;

// 'M': 4D, the four position and drag fields, the four button bytes and the one after.
// out holds kInputBytes.
int WriteInputDatagram(const PointerRecord& pointer, std::uint8_t* out) noexcept;
// False, leaving out as it was, unless the datagram is an 'M' of at least kInputBytes.
bool ReadInputDatagram(const std::uint8_t* data, int length, PointerRecord& out) noexcept;

// A ring between one producer thread and one consumer thread whose slots are written and read
// in place, so that records holding buffers keep their storage from one use to the next.
// Capacity is fixed at construction; one slot stays free. A full ring refuses the new record
// (the producer never moves the read index).
template <typename T>
class SlotRing
{
public:
    explicit SlotRing(int capacity) : slots(static_cast<std::size_t>(capacity < 2 ? 2 : capacity)) {}
    SlotRing(const SlotRing&) = delete;
    SlotRing& operator=(const SlotRing&) = delete;

    int Capacity() const noexcept { return static_cast<int>(slots.size()); }
    // Records waiting (exact only on the consumer's side).
    int Ready() const noexcept
    {
        const int d = writeIndex.load(std::memory_order_acquire) - readIndex.load(std::memory_order_acquire);
        return d < 0 ? d + Capacity() : d;
    }

    // Producer: the slot to fill, or null when the ring is full. Publish makes it readable.
    T* Reserve() noexcept
    {
        const int w = writeIndex.load(std::memory_order_relaxed);
        if (Next(w) == readIndex.load(std::memory_order_acquire))
            return nullptr;
        return &slots[static_cast<std::size_t>(w)];
    }
    void Publish() noexcept
    {
        writeIndex.store(Next(writeIndex.load(std::memory_order_relaxed)), std::memory_order_release);
    }

    // Consumer: the oldest record, or null when empty. Release frees its slot.
    T* Front() noexcept
    {
        const int r = readIndex.load(std::memory_order_relaxed);
        if (r == writeIndex.load(std::memory_order_acquire))
            return nullptr;
        return &slots[static_cast<std::size_t>(r)];
    }
    void Release() noexcept
    {
        readIndex.store(Next(readIndex.load(std::memory_order_relaxed)), std::memory_order_release);
    }

    // The slot at index, for set-up and tests.
    T& SlotAt(int index) { return slots.at(static_cast<std::size_t>(index)); }

private:
    int Next(int i) const noexcept { return i + 1 == Capacity() ? 0 : i + 1; }

    std::vector<T> slots;
    std::atomic<int> readIndex{0};
    std::atomic<int> writeIndex{0};
};

// One sprite of a received frame: the round it came in, its texture's key and its rectangle.
struct ReceivedSprite
{
    std::int32_t frame = 0;
    std::int32_t key = 0;
    float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;
};

// One received texture: its key and its three layers (a layer not received is empty, mode 3).
struct ReceivedTexture
{
    ReceivedTexture();
    std::int32_t key = 0;
    DrawCommandBuffer layers[3];
};

// What the peer's network thread hands to its panel: received textures and sprites, and the
// round of the last marker.
struct PeerInbox
{
    PeerInbox() : sprites(kRingEntries), textures(kRingEntries) {}

    SlotRing<ReceivedSprite> sprites;
    SlotRing<ReceivedTexture> textures;
    std::int32_t remoteFrame = 0; // the network thread's own
    std::int64_t droppedRecords = 0;
};

// The peer's reading of one datagram of the server: 'q' becomes a texture record (a layer only
// when its length lies in 1..kMaxReceivedLayer - 1 and it lies wholly in the datagram), each
// 'o' record that lies wholly in the datagram a sprite of the current frame, 'm' sets the
// current frame; anything else is ignored. Records that find their ring full are dropped.
void ReadPeerDatagram(const std::uint8_t* data, int length, PeerInbox& inbox);

// The key a texture id is known by at the peer (remainder of truncated division).
inline std::int32_t TextureKey(std::int32_t id) noexcept { return id % kTextureKeyModulus; }

} // namespace remotedisplay

} // namespace ambrin
