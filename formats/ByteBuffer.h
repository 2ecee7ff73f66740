#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

namespace ambrin {

// The system's one growable byte array. It carries state text, draw-command streams, file
// contents and length-prefixed binary blocks. It has no text semantics of its own: content is
// NUL-terminated only where an appender put a NUL.
//
// State text is written as fragments that each end in a NUL. A NUL is a soft break where
// RenderStateText inserts the current indentation; writers write braces, never indentation.
// A writer that wants the next piece on the same fragment drops the NUL first (DropLastByte).
//
// Invariants: a new buffer owns 64 bytes; after every append length < capacity, so at least
// one byte past the content is allocated; the capacity only grows.
//
// Size limit: length and capacity are signed 32-bit, so the content stays below 2^31 - 1
// bytes. An append that would take the length to kMaxLength + 1 or more appends nothing and
// returns false; the buffer is unchanged. Near the limit the capacity stops at INT32_MAX
// instead of doubling past it.
//
// An allocation failure during growth throws std::bad_alloc and leaves the buffer as it was:
// the new array is installed only once it exists.
class ByteBuffer
{
public:
    static constexpr std::int32_t kInitialCapacity = 64;
    static constexpr std::int32_t kMaxLength = INT32_MAX - 1;

    ByteBuffer();
    ~ByteBuffer();
    ByteBuffer(ByteBuffer&& other) noexcept;
    ByteBuffer& operator=(ByteBuffer&& other) noexcept;
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;

    // The text's bytes and its terminating NUL (strlen + 1 bytes). A null text appends nothing.
    bool AppendString(const char* text);

    // Removes the last byte; an empty buffer stays empty.
    void DropLastByte() noexcept;

    // Empties the buffer and keeps its capacity, so that a buffer written again and again
    // (a texture layer) stops growing once it is large enough.
    void Clear() noexcept { used = 0; }
    // Keeps the first length bytes (all of them when there are fewer), and the capacity.
    void Truncate(std::int32_t length) noexcept
    {
        if (length >= 0 && length < used)
            used = length;
    }

    // key without its NUL, the value ("%d") and a NUL, then "\n" and a NUL.
    bool AppendIntLine(const char* key, std::int32_t value);

    // As AppendIntLine with the value in "%.2f" form, independent of the C locale.
    bool AppendFloatLine(const char* key, double value);

    // As AppendIntLine with a text value: key, value and a NUL, "\n" and a NUL.
    bool AppendTextLine(const char* key, const char* value);

    // As AppendTextLine with the value in double quotes. The notation has no escape: a double
    // quote in the value is written as an apostrophe (QuotableText), so the line and the rest
    // of the text still read back.
    bool AppendQuotedLine(const char* key, const char* value);

    // The other buffer's length as four bytes, least significant first, then its bytes.
    // Grows by its own rule: the prefix may double the capacity once, then a payload of n
    // bytes that does not fit adds n to the capacity.
    bool AppendBlock(const ByteBuffer& other);

    // Raw bytes (file contents, binary fields), growing as byte-wise appends do. The source
    // may lie inside this buffer.
    bool AppendBytes(const void* bytes, std::size_t count);

    // Adds extra bytes to the capacity, so that decoders can write extra bytes in place after
    // the content. False, with the buffer unchanged, when extra is negative or the capacity
    // would pass INT32_MAX; an allocation failure throws std::bad_alloc as growth does.
    bool GrowCapacityBy(std::int64_t extra);

    // Makes count bytes written directly after the content (through data() + length()) part
    // of it. False, with the buffer unchanged, when count is negative or the content would no
    // longer stay below the capacity.
    bool ExtendLength(std::int32_t count) noexcept;

    char* data() noexcept { return bytes; }
    const char* data() const noexcept { return bytes; }
    std::int32_t length() const noexcept { return used; }
    std::int32_t capacity() const noexcept { return allocated; }

    // The growth rule of byte-wise appends: the smallest capacity * 2^k that exceeds
    // newLength (capacity 0, left by a move, counts as a new buffer's 64), but no more than
    // INT32_MAX. newLength must be at most kMaxLength.
    static std::int32_t GrownCapacity(std::int32_t capacity, std::int64_t newLength) noexcept;

private:
    // One text of a line writer; withNul ends it as a fragment.
    struct Piece
    {
        std::string_view text;
        bool withNul;
    };

    // Appends the pieces as one unit: all of them, or none when they would pass the limit.
    bool AppendLine(std::initializer_list<Piece> pieces);
    // Whether count more bytes fit below the size limit.
    bool Fits(std::int64_t count) const noexcept { return count <= std::int64_t{kMaxLength} - used; }
    // Grows by the byte-wise rule so that newLength bytes fit.
    std::unique_ptr<char[]> GrowFor(std::int64_t newLength);
    // Installs an array of newCapacity bytes holding the old array's bytes and returns the
    // old array, so that a caller may still copy from it.
    std::unique_ptr<char[]> Reallocate(std::int32_t newCapacity);

    char* bytes;
    std::int32_t used;
    std::int32_t allocated;
};

// Turns state text into indented notation text. level is the caller's nesting counter: the
// text starts with level copies of three blanks (when there is any text and level > 0),
// every "{" raises it, every "}" lowers it and takes back three blanks that end the result,
// and every NUL but the last byte becomes level copies of three blanks. The counter keeps its
// final value so that several pieces can be rendered in turn; it may go below 0, and then no
// indentation is produced until it is above 0 again. Braces inside quoted values count too.
std::string RenderStateText(const ByteBuffer& buffer, int& level);

// The same from level 0.
std::string RenderStateText(const ByteBuffer& buffer);

// The text as it can stand between double quotes and read back as one token: the notation
// has no escape, so each double quote becomes an apostrophe (nothing else changes).
std::string QuotableText(std::string_view text);

} // namespace ambrin
