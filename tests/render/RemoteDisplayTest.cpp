// The remote display's datagrams as bytes: what the server writes and what the peer makes
// of what it receives, lying lengths included. Also built under AddressSanitizer.
#include "render/RemoteDisplay.h"
#include "render/SecretTexture.h"
#include "tests/render/DatagramBytes.h"
#include "tests/render/SpriteTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace ambrin {

using namespace remotedisplay;

namespace {

using namespace datagramtest;

// A 'q' datagram as a server would write it, with lengths that may lie: stated lengths go in
// the headers, the bytes given follow them.
Bytes TextureBytes(std::int32_t id, std::int32_t statedL0, const Bytes& colour, std::int32_t statedL1,
                   const Bytes& depth, bool withDepthHeader = true)
{
    // The id starts at byte 3, the colour mode is byte 7, the stated colour length starts at byte
    // 8 and the colour bytes at 12. The depth header goes after the colour bytes really given, not
    // after the stated count, so a lying length shifts where a reader looks for it.
    Bytes b = {0x71, 0x00, 0x2A};
    PutInt(b, id);
    b.push_back(0); // colour mode
    PutInt(b, statedL0);
    b.insert(b.end(), colour.begin(), colour.end());
    // Without the header the datagram ends right after the colour bytes, and statedL1 and depth
    // are not used.
    if (withDepthHeader)
    {
        b.push_back(3); // depth mode
        PutInt(b, statedL1);
        b.insert(b.end(), depth.begin(), depth.end());
    }
    return b;
}

Bytes Filled(std::size_t n, std::uint8_t v) { return Bytes(n, v); }

// The length passed is the vector's real size, the one figure the reader can hold the stated
// lengths against. Empty Bytes pass length 0, and data() may then be null.
void Read(const Bytes& b, PeerInbox& inbox) { ReadPeerDatagram(b.data(), static_cast<int>(b.size()), inbox); }

} // namespace

// Both layouts are checked at fixed offsets. The marker is a type byte, a 32-bit round and 0x2A.
// The input datagram is a type byte, four 32-bit integers at 1, 5, 9 and 13, four button bytes
// from 17 and the after byte at 21, which makes 22.
TEST(RemoteDisplayWriters, TheRoundMarkerAndTheInputDatagramHaveTheirFixedLayout)
{
    std::uint8_t m[kRoundMarkerBytes];
    ASSERT_EQ(WriteRoundMarker(0x01020304, m), 6);
    // Integers go low byte first, so 0x01020304 is sent as 04 03 02 01.
    EXPECT_EQ(Bytes(m, m + 6), (Bytes{0x6D, 0x04, 0x03, 0x02, 0x01, 0x2A}));

    PointerRecord p;
    p.x = 10;
    p.y = -20;
    p.dragX = 300;
    p.dragY = 4;
    p.buttons[0] = 1;
    p.buttons[3] = 7;
    p.after = 9;
    std::uint8_t in[kInputBytes];
    ASSERT_EQ(WriteInputDatagram(p, in), 22);
    EXPECT_EQ(in[0], 0x4D);
    EXPECT_EQ(IntAt(in + 1), 10);
    EXPECT_EQ(IntAt(in + 5), -20);
    EXPECT_EQ(IntAt(in + 9), 300);
    EXPECT_EQ(IntAt(in + 13), 4);
    EXPECT_EQ(Bytes(in + 17, in + 22), (Bytes{1, 0, 0, 7, 9}));

    // Reading the bytes back must restore the whole record, the negative y and the buttons left at
    // zero included.
    PointerRecord back;
    ASSERT_TRUE(ReadInputDatagram(in, 22, back));
    EXPECT_EQ(back, p);
}

TEST(RemoteDisplayWriters, OnlyAFullInputDatagramIsRead)
{
    PointerRecord p;
    p.x = 5;
    // Four spare bytes let the longer length below be passed without reading beyond the array.
    std::uint8_t in[kInputBytes + 4] = {};
    WriteInputDatagram(p, in);
    // The y of 77 differs from a fresh record, so a refused read that cleared or half filled its
    // output would be noticed.
    const PointerRecord untouched = [] {
        PointerRecord u;
        u.y = 77;
        return u;
    }();
    for (const int length : {0, 1, 10, 21})
    {
        PointerRecord out = untouched;
        EXPECT_FALSE(ReadInputDatagram(in, length, out)) << length;
        EXPECT_EQ(out, untouched) << length;
    }
    PointerRecord longer;
    EXPECT_TRUE(ReadInputDatagram(in, kInputBytes + 4, longer));
    EXPECT_EQ(longer.x, 5);
    // 'm' is 0x6D, the type byte of the round marker. A full length is not enough: the first byte
    // must be 0x4D.
    in[0] = 'm';
    PointerRecord other = untouched;
    EXPECT_FALSE(ReadInputDatagram(in, kInputBytes, other));
}

TEST(RemoteDisplayWriters, ATextureCarriesItsColourAndDepthLayersButNotItsLevelLayer)
{
    SecretTexture t;
    rendertest::PaintPlain(t, 10, 10, 0.5f, 0.25f, 0.75f, true);
    const DrawCommandBuffer& colour = t.GetLayer(kColourLayer);
    const DrawCommandBuffer& depth = t.GetLayer(kDepthLayer);
    std::vector<std::uint8_t> out;
    const int n = WriteTextureDatagram(t, out);
    // The 17 fixed bytes are 3 of prefix, 4 of id, and 5 for the mode and length of either layer.
    // The sum leaves no room for a level layer.
    ASSERT_EQ(n, 17 + colour.length() + depth.length());
    ASSERT_EQ(out.size(), static_cast<std::size_t>(n));
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 3), (Bytes{0x71, 0x00, 0x2A}));
    EXPECT_EQ(IntAt(&out[3]), t.GetId());
    EXPECT_EQ(out[7], static_cast<std::uint8_t>(colour.mode));
    EXPECT_EQ(IntAt(&out[8]), colour.length());
    EXPECT_EQ(0, std::memcmp(&out[12], colour.data(), static_cast<std::size_t>(colour.length())));
    // The depth header follows the colour bytes directly: its mode at d, its length at d + 1 and
    // its bytes from d + 5.
    const std::size_t d = 12 + static_cast<std::size_t>(colour.length());
    EXPECT_EQ(out[d], static_cast<std::uint8_t>(depth.mode));
    EXPECT_EQ(IntAt(&out[d + 1]), depth.length());
    EXPECT_EQ(0, std::memcmp(&out[d + 5], depth.data(), static_cast<std::size_t>(depth.length())));
}

TEST(RemoteDisplayWriters, TextureDatagramsBelow1400BytesAreTheOnlySendableOnes)
{
    // The lengths are 17 plus both layers: 17 + 691 + 691 = 1399 can still be sent, and one more
    // depth byte gives 1400, which cannot. The writer builds the datagram either way, so the
    // caller has to compare the result with kMaxDatagram.
    const struct
    {
        int colour, depth, length;
        bool sendable;
    } cases[] = {{600, 700, 1317, true}, {700, 700, 1417, false}, {691, 691, 1399, true}, {691, 692, 1400, false}};
    for (const auto& c : cases)
    {
        SecretTexture t;
        // The temporary from Filled lives until the end of the statement, so its data pointer is
        // good for the whole call.
        t.GetLayer(kColourLayer)
            .AppendBytes(Filled(static_cast<std::size_t>(c.colour), 1).data(), static_cast<std::size_t>(c.colour));
        t.GetLayer(kDepthLayer)
            .AppendBytes(Filled(static_cast<std::size_t>(c.depth), 2).data(), static_cast<std::size_t>(c.depth));
        // These 500 bytes must not show up in the length: 600 + 700 still gives 1317.
        t.GetLayer(kLevelLayer).AppendBytes(Filled(500, 3).data(), 500);
        std::vector<std::uint8_t> out;
        const int n = WriteTextureDatagram(t, out);
        EXPECT_EQ(n, c.length) << c.colour << " + " << c.depth;
        EXPECT_EQ(n < kMaxDatagram, c.sendable) << c.colour << " + " << c.depth;
    }
}

TEST(RemoteDisplayWriters, SpriteRecordsNameTheirTextureOrZeroAndLinesGoAsPlaceholders)
{
    SecretTexture frameTexture;
    const float values[] = {0.0f, 1.0f};
    const std::vector<SpriteEntry> sprites = {
        rendertest::Quad(1, 2, 30, 40, &frameTexture),
        rendertest::Line(SpriteKind::ValueLine, values, 2, 1.0f, 0xFF00FF00u),
        rendertest::Quad(5, 6, 7, 8, nullptr),
    };
    std::uint8_t out[kMaxSpriteDatagram];
    ASSERT_EQ(WriteSpriteDatagram(sprites, out), 3 + 3 * 20);
    EXPECT_EQ(out[0], 0x6F);
    EXPECT_EQ(out[1], 3);
    EXPECT_EQ(out[2], 0x2A);
    // A line keeps its place in the list, so the record count matches the sprite count, but it
    // carries id 0 and 0.01 in the four floats. A quad without texture also has id 0, yet keeps
    // its real rectangle.
    const struct
    {
        std::int32_t id;
        float x, y, w, h;
    } expected[] = {{frameTexture.GetId(), 1, 2, 30, 40}, {0, 0.01f, 0.01f, 0.01f, 0.01f}, {0, 5, 6, 7, 8}};
    for (int k = 0; k < 3; ++k)
    {
        // Records are 20 bytes, an id and four floats, after the 3-byte header, so record 2 starts
        // at byte 43.
        const std::uint8_t* r = out + 3 + 20 * k;
        EXPECT_EQ(IntAt(r), expected[k].id) << k;
        EXPECT_EQ(FloatAt(r + 4), expected[k].x) << k;
        EXPECT_EQ(FloatAt(r + 8), expected[k].y) << k;
        EXPECT_EQ(FloatAt(r + 12), expected[k].w) << k;
        EXPECT_EQ(FloatAt(r + 16), expected[k].h) << k;
    }

    // At most 50 records go in one datagram; none is a header alone.
    const std::vector<SpriteEntry> many(120, rendertest::Quad(0, 0, 1, 1, nullptr));
    // The count byte tells the records written, not the 120 sprites handed in; 3 + 50 * 20 bytes
    // fill the buffer exactly.
    EXPECT_EQ(WriteSpriteDatagram(many, out), kMaxSpriteDatagram);
    EXPECT_EQ(out[1], 50);
    EXPECT_EQ(WriteSpriteDatagram({}, out), 3);
    EXPECT_EQ(out[1], 0);
}

TEST(RemoteDisplayPeer, TexturesArriveByKeyWithTheLayersThatLieInBounds)
{
    const Bytes c = Filled(40, 0xC0), d = Filled(30, 0xD0);
    // Keys are the id's remainder by 9997: 10002 gives 5, and -5 stays -5. A colour layer that is
    // too long but lies inside the datagram is stepped over, and the depth after it is still read.
    // If the colour length is negative or runs past the end, the depth header cannot be found and
    // both layers stay empty. The texture is queued in any case.
    const struct
    {
        const char* what;
        Bytes datagram;
        std::int32_t key;
        int colour, depth; // lengths taken
    } cases[] = {
        {"both layers", TextureBytes(5, 40, c, 30, d), 5, 40, 30},
        {"an id one modulus up", TextureBytes(10002, 40, c, 30, d), 5, 40, 30},
        {"a negative id", TextureBytes(-5, 40, c, 30, d), -5, 40, 30},
        {"no colour, still depth", TextureBytes(7, 0, {}, 30, d), 7, 0, 30},
        {"colour too long to take", TextureBytes(7, 1300, Filled(1300, 1), 30, d), 7, 0, 30},
        {"colour longer than the datagram", TextureBytes(7, 400, c, 30, d), 7, 0, 0},
        {"negative colour", TextureBytes(7, -40, c, 30, d), 7, 0, 0},
        {"depth longer than the datagram", TextureBytes(7, 40, c, 31, d), 7, 40, 0},
        {"no depth header", TextureBytes(7, 40, c, 0, {}, false), 7, 40, 0},
        {"negative depth", TextureBytes(7, 40, c, -1, d), 7, 40, 0},
    };
    for (const auto& k : cases)
    {
        PeerInbox inbox;
        Read(k.datagram, inbox);
        ReceivedTexture* t = inbox.textures.Front();
        ASSERT_NE(t, nullptr) << k.what;
        EXPECT_EQ(t->key, k.key) << k.what;
        EXPECT_EQ(t->layers[kColourLayer].length(), k.colour) << k.what;
        EXPECT_EQ(t->layers[kDepthLayer].length(), k.depth) << k.what;
        EXPECT_EQ(t->layers[kLevelLayer].length(), 0) << k.what;
        // TextureBytes writes colour mode 0, so 0 shows that the header's mode was taken together
        // with the bytes. An empty or refused layer has mode 3 and is not dirty.
        EXPECT_EQ(t->layers[kColourLayer].mode, k.colour > 0 ? 0 : 3) << k.what;
        EXPECT_EQ(t->layers[kDepthLayer].mode, 3) << k.what;
        EXPECT_EQ(t->layers[kColourLayer].dirty, k.colour > 0) << k.what;
        if (k.depth > 0)
        {
            EXPECT_EQ(0, std::memcmp(t->layers[kDepthLayer].data(), d.data(), d.size())) << k.what;
        }
        // One datagram makes one entry, so the ring is empty after a single release.
        inbox.textures.Release();
        EXPECT_EQ(inbox.textures.Front(), nullptr) << k.what;
    }
}

TEST(RemoteDisplayPeer, SpriteRecordsTakeTheCurrentFrameAndThoseBeyondTheDatagramAreIgnored)
{
    PeerInbox inbox;
    // The marker sets the round that later sprite records are stamped with, so it has to be read
    // before the list.
    Bytes marker = {0x6D};
    PutInt(marker, 8);
    marker.push_back(0x2A);
    Read(marker, inbox);
    EXPECT_EQ(inbox.remoteFrame, 8);

    Bytes list = {0x6F, 255, 0x2A}; // claims 255 records, holds two and a half
    for (const std::int32_t id : {20001, -3})
    {
        PutInt(list, id);
        for (const float v : {1.5f, 2.5f, 3.5f, 4.5f})
            PutFloat(list, v);
    }
    // The third record has 8 of its 20 bytes, an id and one float, and must be dropped whole.
    PutInt(list, 9);
    PutFloat(list, 1.0f);
    Read(list, inbox);
    std::vector<ReceivedSprite> got;
    while (ReceivedSprite* s = inbox.sprites.Front())
    {
        // The record is copied before Release gives its slot back to the ring.
        got.push_back(*s);
        inbox.sprites.Release();
    }
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].frame, 8);
    // 20001 - 2 * 9997 = 7, the same reduction as for texture ids.
    EXPECT_EQ(got[0].key, 20001 % 9997);
    EXPECT_EQ(got[1].key, -3);
    EXPECT_EQ(got[1].x, 1.5f);
    EXPECT_EQ(got[1].h, 4.5f);

    // Short markers, short lists and unknown types change nothing.
    for (const Bytes& b : {Bytes{0x6D, 1, 0, 0}, Bytes{0x6F}, Bytes{0x6F, 1, 0x2A, 0, 0}, Bytes{0x4D, 1, 2}, Bytes{}})
        Read(b, inbox);
    EXPECT_EQ(inbox.remoteFrame, 8);
    EXPECT_EQ(inbox.sprites.Front(), nullptr);
    EXPECT_EQ(inbox.textures.Front(), nullptr);
}

TEST(RemoteDisplayPeer, AFullRingRefusesTheNewRecordsAndKeepsTheOldest)
{
    PeerInbox inbox;
    Bytes list = {0x6F, 1, 0x2A};
    PutInt(list, 0);
    for (int k = 0; k < 4; ++k)
        PutFloat(list, 0.0f);
    for (int i = 0; i < kRingEntries + 5; ++i)
    {
        Bytes marker = {0x6D};
        PutInt(marker, i);
        Read(marker, inbox);
        Read(list, inbox);
    }
    // The ring holds one record fewer than it has entries, so of kRingEntries + 5 records sent, 6
    // are refused.
    EXPECT_EQ(inbox.sprites.Ready(), kRingEntries - 1);
    EXPECT_EQ(inbox.droppedRecords, 6);
    ASSERT_NE(inbox.sprites.Front(), nullptr);
    EXPECT_EQ(inbox.sprites.Front()->frame, 0);

    for (int i = 0; i < kRingEntries + 1; ++i)
        Read(TextureBytes(i, 0, {}, 0, {}), inbox);
    EXPECT_EQ(inbox.textures.Ready(), kRingEntries - 1);
    EXPECT_EQ(inbox.textures.Front()->key, 0);
    // Both rings add to the same counter: kRingEntries + 1 textures into kRingEntries - 1 places
    // make 2 more, 6 + 2 = 8.
    EXPECT_EQ(inbox.droppedRecords, 8);
}

} // namespace ambrin
