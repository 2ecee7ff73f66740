/*
 * Packs draw-command layers, sprite rectangles and pointer state into byte datagrams and unpacks
 * them again, without doing any network calls itself. The writers fill a buffer of the caller's
 * and return the byte count. On the peer, ReadPeerDatagram picks a reader by the first byte, and
 * the readers put records into the two rings of PeerInbox. Sprites are stamped with the round of
 * the last marker read, so a round's marker has to be read before its sprite lists.
 */
#include "render/RemoteDisplay.h"

#include "render/SecretTexture.h"

#include <algorithm>
#include <cstring>

namespace ambrin {

namespace remotedisplay {

namespace {

constexpr std::uint8_t kRoundMarker = 0x6D; // 'm'
constexpr std::uint8_t kTexture = 0x71;     // 'q'
constexpr std::uint8_t kSpriteList = 0x6F;  // 'o'
constexpr std::uint8_t kInput = 0x4D;       // 'M'
// The writers put it in, but the readers step over it without checking it.
constexpr std::uint8_t kTerminator = 0x2A;  // '*'
constexpr std::int32_t kEmptyLayerMode = 3;

// Shifting an unsigned copy gives the same byte order on any host and keeps negative values
// intact: 9997 (0x270D) becomes 0D 27 00 00.
void PutInt(std::uint8_t* out, std::int32_t v) noexcept
{
    const auto u = static_cast<std::uint32_t>(v);
    for (int k = 0; k < 4; ++k)
        out[k] = static_cast<std::uint8_t>(u >> (8 * k));
}

void PutFloat(std::uint8_t* out, float v) noexcept
{
    std::uint32_t u = 0;
    std::memcpy(&u, &v, 4);
    PutInt(out, static_cast<std::int32_t>(u));
}

std::int32_t GetInt(const std::uint8_t* in) noexcept
{
    std::uint32_t u = 0;
    for (int k = 0; k < 4; ++k)
        u |= static_cast<std::uint32_t>(in[k]) << (8 * k);
    return static_cast<std::int32_t>(u);
}

float GetFloat(const std::uint8_t* in) noexcept
{
    const auto u = static_cast<std::uint32_t>(GetInt(in));
    float v = 0.0f;
    std::memcpy(&v, &u, 4);
    return v;
}

// Appends one layer as mode byte, length and commands at offset; returns the next offset.
std::size_t PutLayer(const DrawCommandBuffer& layer, std::vector<std::uint8_t>& out, std::size_t at)
{
    const auto length = static_cast<std::size_t>(std::max(layer.length(), 0));
    out[at] = static_cast<std::uint8_t>(layer.mode);
    PutInt(&out[at + 1], static_cast<std::int32_t>(length));
    // With an empty depth layer, at + 5 equals out.size(), so out[at + 5] must not be formed.
    if (length > 0)
        std::memcpy(&out[at + 5], layer.data(), length);
    return at + 5 + length;
}

// Takes a received layer when its length is in bounds and it lies in the datagram; otherwise
// the layer stays empty.
void TakeLayer(const std::uint8_t* data, std::int64_t length, std::int64_t header, DrawCommandBuffer& layer)
{
    // The caller must have checked that the five header bytes at header lie in the datagram.
    const std::int32_t bytes = GetInt(data + header + 1);
    // A layer of 10 bytes with its header at 7 needs a datagram of at least 7 + 5 + 10 = 22 bytes.
    if (bytes <= 0 || bytes >= kMaxReceivedLayer || header + 5 + std::int64_t{bytes} > length)
        return;
    if (!layer.AppendBytes(data + header + 5, static_cast<std::size_t>(bytes)))
        return;
    layer.dirty = true;
    layer.mode = data[header];
}

void ReadTexture(const std::uint8_t* data, int length, PeerInbox& inbox)
{
    // 12 is the 3-byte prefix, the 4-byte id and the colour layer's 5-byte header.
    if (length < 12)
        return; // no id and colour header
    ReceivedTexture* record = inbox.textures.Reserve();
    if (record == nullptr)
    {
        ++inbox.droppedRecords;
        return;
    }
    record->key = TextureKey(GetInt(data + 3));
    // Ring slots are reused in place, so the previous record's commands must go first. The level
    // layer, which is never sent, stays in this empty state.
    for (DrawCommandBuffer& layer : record->layers)
    {
        layer.Clear();
        layer.dirty = false;
        layer.mode = kEmptyLayerMode;
    }
    TakeLayer(data, length, 7, record->layers[kColourLayer]);
    // The depth header follows the colour layer's stated length, which may lie.
    const std::int64_t colourLength = GetInt(data + 8);
    // A colour length of 100 puts the depth header at 112. The sum is 64-bit because a stated
    // length near the int32 maximum would overflow it, and a negative length is refused below. A
    // colour layer refused for its size can still be followed by a depth layer that is taken.
    const std::int64_t depthHeader = 12 + colourLength;
    if (colourLength >= 0 && depthHeader + 5 <= length)
        TakeLayer(data, length, depthHeader, record->layers[kDepthLayer]);
    // The record goes out even when neither layer was taken, so it may carry just a key.
    inbox.textures.Publish();
}

void ReadSprites(const std::uint8_t* data, int length, PeerInbox& inbox)
{
    if (length < 2)
        return;
    // The stated count may be up to 255, so the bound that matters is the check of each record:
    // record 2 starts at 3 + 40 = 43 and needs 63 bytes.
    const int n = data[1];
    for (int k = 0; k < n; ++k)
    {
        const int at = kSpriteHeaderBytes + kSpriteRecordBytes * k;
        if (at + kSpriteRecordBytes > length)
            return;
        ReceivedSprite* s = inbox.sprites.Reserve();
        // Sprites published before the ring filled stay available to the consumer.
        if (s == nullptr)
        {
            ++inbox.droppedRecords;
            return;
        }
        s->frame = inbox.remoteFrame;
        // Id 9998 gets key 1, the same as id 1.
        s->key = TextureKey(GetInt(data + at));
        s->x = GetFloat(data + at + 4);
        s->y = GetFloat(data + at + 8);
        s->w = GetFloat(data + at + 12);
        s->h = GetFloat(data + at + 16);
        inbox.sprites.Publish();
    }
}

} // namespace

ReceivedTexture::ReceivedTexture()
{
    for (DrawCommandBuffer& layer : layers)
        layer.mode = kEmptyLayerMode;
}

int WriteRoundMarker(std::int32_t round, std::uint8_t* out) noexcept
{
    out[0] = kRoundMarker;
    PutInt(out + 1, round);
    out[5] = kTerminator;
    return kRoundMarkerBytes;
}

int WriteTextureDatagram(const Texture& texture, std::vector<std::uint8_t>& out)
{
    const DrawCommandBuffer& colour = texture.GetLayer(kColourLayer);
    const DrawCommandBuffer& depth = texture.GetLayer(kDepthLayer);
    // The header constant covers the 7 bytes up to the id's end and both 5-byte layer headers.
    // Layers of 30 and 20 bytes give 17 + 50 = 67.
    const std::size_t size = static_cast<std::size_t>(kTextureHeaderBytes) +
                             static_cast<std::size_t>(std::max(colour.length(), 0)) +
                             static_cast<std::size_t>(std::max(depth.length(), 0));
    out.resize(size);
    out[0] = kTexture;
    out[1] = 0;
    out[2] = kTerminator;
    PutInt(&out[3], texture.GetId());
    // The inner call writes the colour layer at 7 and returns where the depth layer starts, 42 for
    // 30 colour bytes. The depth layer then ends exactly at size.
    PutLayer(depth, out, PutLayer(colour, out, 7));
    return static_cast<int>(std::min<std::size_t>(size, INT32_MAX));
}

int WriteSpriteDatagram(std::span<const SpriteEntry> sprites, std::uint8_t* out) noexcept
{
    // The cap keeps the count within its byte and the datagram at 3 + 20 * 50 = 1003 bytes or
    // less. Sprites past the cap are left for the caller to send in another call.
    const auto n = static_cast<int>(std::min<std::size_t>(sprites.size(), kSpritesPerDatagram));
    out[0] = kSpriteList;
    out[1] = static_cast<std::uint8_t>(n);
    out[2] = kTerminator;
    for (int k = 0; k < n; ++k)
    {
        const SpriteEntry& s = sprites[static_cast<std::size_t>(k)];
        std::uint8_t* record = out + kSpriteHeaderBytes + kSpriteRecordBytes * k;
        const bool quad = s.kind == static_cast<std::int32_t>(SpriteKind::Quad);
        PutInt(record, quad && s.texture != nullptr ? s.texture->GetId() : 0);
        PutFloat(record + 4, quad ? s.x : kNoQuadExtent);
        PutFloat(record + 8, quad ? s.y : kNoQuadExtent);
        PutFloat(record + 12, quad ? s.w : kNoQuadExtent);
        PutFloat(record + 16, quad ? s.h : kNoQuadExtent);
    }
    return kSpriteHeaderBytes + kSpriteRecordBytes * n;
}

// The offsets mirror those in ReadInputDatagram, so a change to the layout has to be made in both.
int WriteInputDatagram(const PointerRecord& pointer, std::uint8_t* out) noexcept
{
    out[0] = kInput;
    PutInt(out + 1, pointer.x);
    PutInt(out + 5, pointer.y);
    PutInt(out + 9, pointer.dragX);
    PutInt(out + 13, pointer.dragY);
    for (int k = 0; k < 4; ++k)
        out[17 + k] = pointer.buttons[k];
    out[21] = pointer.after;
    return kInputBytes;
}

bool ReadInputDatagram(const std::uint8_t* data, int length, PointerRecord& out) noexcept
{
    // All checks come before the first write, which is what leaves out untouched on failure. Bytes
    // beyond kInputBytes are ignored.
    if (data == nullptr || length < kInputBytes || data[0] != kInput)
        return false;
    out.x = GetInt(data + 1);
    out.y = GetInt(data + 5);
    out.dragX = GetInt(data + 9);
    out.dragY = GetInt(data + 13);
    for (int k = 0; k < 4; ++k)
        out.buttons[k] = data[17 + k];
    out.after = data[21];
    return true;
}

void ReadPeerDatagram(const std::uint8_t* data, int length, PeerInbox& inbox)
{
    if (data == nullptr || length <= 0)
        return;
    switch (data[0])
    {
    case kTexture: ReadTexture(data, length, inbox); break;
    case kSpriteList: ReadSprites(data, length, inbox); break;
    case kRoundMarker:
        // Five bytes hold the marker and the round, so the terminator may be absent. A shorter
        // marker leaves the current round as it was.
        if (length >= 5)
            inbox.remoteFrame = GetInt(data + 1);
        break;
    default: break;
    }
}

} // namespace remotedisplay

} // namespace ambrin
