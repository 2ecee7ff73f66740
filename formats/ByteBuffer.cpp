/*
 * Maintains a growing byte array and writes the state text into it as NUL-terminated strings,
 * which RenderStateText later turns into indented text. The appending methods check the size limit
 * first, then make room, then copy, so a refused append leaves the contents unchanged. Growth
 * keeps used below allocated, leaving at least one spare byte. The line writers go through
 * AppendLine, while AppendBlock stores another buffer's bytes behind a length prefix and grows by
 * its own rule.
 */
#include "formats/ByteBuffer.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <utility>

namespace ambrin {

ByteBuffer::ByteBuffer() : bytes(new char[kInitialCapacity]), used(0), allocated(kInitialCapacity) {}

ByteBuffer::~ByteBuffer() { delete[] bytes; }

// The source is left with a null array and zero capacity; GrowFor and AppendBlock allocate afresh
// when such a buffer is used again.
ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : bytes(std::exchange(other.bytes, nullptr)), used(std::exchange(other.used, 0)),
      allocated(std::exchange(other.allocated, 0))
{
}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept
{
    if (this != &other)
    {
        delete[] bytes;
        bytes = std::exchange(other.bytes, nullptr);
        used = std::exchange(other.used, 0);
        allocated = std::exchange(other.allocated, 0);
    }
    return *this;
}

std::int32_t ByteBuffer::GrownCapacity(std::int32_t capacity, std::int64_t newLength) noexcept
{
    std::int64_t c = capacity > 0 ? capacity : kInitialCapacity;
    // Equality doubles too, which keeps the spare byte: capacity 1024 becomes 2048 for length 1024
    // and 8192 for length 5000. The 64-bit c cannot overflow while doubling.
    while (c <= newLength)
        c *= 2;
    return static_cast<std::int32_t>(std::min<std::int64_t>(c, INT32_MAX));
}

std::unique_ptr<char[]> ByteBuffer::Reallocate(std::int32_t newCapacity)
{
    // Allocating first means a throwing new changes nothing. The copy covers the whole old
    // capacity, not just used, so newCapacity must not be smaller than allocated. A caller that
    // drops the result frees the old array at once.
    char* grown = new char[static_cast<std::size_t>(newCapacity)];
    if (bytes != nullptr)
        std::memcpy(grown, bytes, static_cast<std::size_t>(allocated));
    std::unique_ptr<char[]> old(std::exchange(bytes, grown));
    allocated = newCapacity;
    return old;
}

std::unique_ptr<char[]> ByteBuffer::GrowFor(std::int64_t newLength)
{
    if (newLength < allocated)
        return nullptr;
    return Reallocate(GrownCapacity(allocated, newLength));
}

bool ByteBuffer::AppendBytes(const void* source, std::size_t count)
{
    // The unsigned limit comes first, so that a huge count cannot become negative in the cast.
    if (count > static_cast<std::size_t>(kMaxLength) || !Fits(static_cast<std::int64_t>(count)))
        return false;
    const std::int64_t newLength = std::int64_t{used} + static_cast<std::int64_t>(count);
    // The old array lives until the copy is done: the source may lie inside it.
    const auto old = GrowFor(newLength);
    if (count > 0)
        std::memmove(bytes + used, source, count);
    used = static_cast<std::int32_t>(newLength);
    return true;
}

bool ByteBuffer::GrowCapacityBy(std::int64_t extra)
{
    // Subtracting on the right avoids overflow in allocated + extra. The capacity grows by exactly
    // extra, without doubling, and the length stays.
    if (extra < 0 || extra > std::int64_t{INT32_MAX} - allocated)
        return false;
    if (extra > 0)
        Reallocate(static_cast<std::int32_t>(allocated + extra));
    return true;
}

bool ByteBuffer::ExtendLength(std::int32_t count) noexcept
{
    // Takes spare bytes into the length without writing them and never reallocates. With 1024
    // allocated and 1000 used, 23 is accepted and 24 refused.
    if (count < 0 || std::int64_t{used} + count >= allocated)
        return false;
    used += count;
    return true;
}

bool ByteBuffer::AppendString(const char* text)
{
    if (text == nullptr)
        return false;
    return AppendBytes(text, std::strlen(text) + 1);
}

void ByteBuffer::DropLastByte() noexcept
{
    if (used > 0)
        --used;
}

bool ByteBuffer::AppendLine(std::initializer_list<Piece> pieces)
{
    std::int64_t total = 0;
    for (const Piece& p : pieces)
        total += static_cast<std::int64_t>(p.text.size()) + (p.withNul ? 1 : 0);
    if (!Fits(total))
        return false;
    // Growing once for the whole line gives the capacity that growing piece by piece gives,
    // and no half-written line when the allocation fails.
    const auto old = GrowFor(used + total);
    // Pieces may point into this buffer, which is why old must stay alive until the loop ends.
    for (const Piece& p : pieces)
    {
        std::memmove(bytes + used, p.text.data(), p.text.size());
        used += static_cast<std::int32_t>(p.text.size());
        if (p.withNul)
            bytes[used++] = '\0';
    }
    return true;
}

bool ByteBuffer::AppendIntLine(const char* key, std::int32_t value)
{
    char digits[16];
    const auto r = std::to_chars(digits, digits + sizeof digits, value);
    // Key "volume " and value 7 give "volume 7", NUL, newline, NUL. No separator is added, so the
    // key brings its own; to_chars writes no NUL, hence the explicit end pointer.
    return AppendLine({{key ? key : "", false}, {{digits, r.ptr}, true}, {"\n", true}});
}

bool ByteBuffer::AppendFloatLine(const char* key, double value)
{
    // The largest double in fixed form has 309 digits before the point.
    char digits[400];
    const auto r = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 2);
    return AppendLine({{key ? key : "", false}, {{digits, r.ptr}, true}, {"\n", true}});
}

bool ByteBuffer::AppendTextLine(const char* key, const char* value)
{
    return AppendLine({{key ? key : "", false}, {value ? value : "", true}, {"\n", true}});
}

std::string QuotableText(std::string_view text)
{
    std::string quotable(text);
    // A double quote inside the value would end the quoted text early, so it becomes a single
    // quote; the length stays the same.
    std::replace(quotable.begin(), quotable.end(), '"', '\'');
    return quotable;
}

bool ByteBuffer::AppendQuotedLine(const char* key, const char* value)
{
    const std::string quotable = QuotableText(value ? value : "");
    return AppendLine({{key ? key : "", false}, {"\"", false}, {quotable.c_str(), false}, {"\"", true}, {"\n", true}});
}

bool ByteBuffer::AppendBlock(const ByteBuffer& other)
{
    // Taken before anything is written: if other is this buffer, the prefix would change its used.
    const std::int32_t n = other.used;
    if (!Fits(std::int64_t{n} + 4))
        return false;

    if (allocated == 0)
        Reallocate(kInitialCapacity);
    // Here used is below allocated and the capacity was made non-zero above, so one doubling is
    // meant to make room for the four prefix bytes.
    if (std::int64_t{used} + 4 >= allocated)
        Reallocate(static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{allocated} * 2, INT32_MAX)));
    const auto u = static_cast<std::uint32_t>(n);
    // Lowest byte first: a block of 300 bytes gets the prefix 2C 01 00 00.
    for (int i = 0; i < 4; ++i)
        bytes[used++] = static_cast<char>((u >> (8 * i)) & 0xffu);

    if (n > 0)
    {
        if (std::int64_t{used} + n >= allocated)
            Reallocate(static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{allocated} + n, INT32_MAX)));
        // other may be this buffer: its first n bytes lie before the prefix just written.
        std::memcpy(bytes + used, other.bytes, static_cast<std::size_t>(n));
        used += n;
    }
    return true;
}

// The level is both input and output, so a text rendered in several parts keeps its nesting from
// one call to the next.
std::string RenderStateText(const ByteBuffer& buffer, int& level)
{
    static constexpr std::string_view kIndent = "   ";
    const char* p = buffer.data();
    const std::int32_t n = buffer.length();

    std::string out;
    if (n == 0)
        return out;
    out.reserve(static_cast<std::size_t>(n) + 64);

    auto indent = [&] {
        for (int i = 0; i < level; ++i)
            out.append(kIndent);
    };
    auto endsInIndent = [&] {
        return out.size() >= kIndent.size() && std::string_view(out).substr(out.size() - kIndent.size()) == kIndent;
    };

    indent();
    for (std::int32_t i = 0; i < n; ++i)
    {
        const char c = p[i];
        if (c == '\0')
        {
            // A NUL is replaced by the indent for the string that follows; the last one adds
            // nothing, leaving no trailing indent.
            if (i + 1 < n)
                indent();
            continue;
        }
        if (c == '{')
            ++level;
        else if (c == '}')
        {
            // The indent before this brace was written at the inner level, so one step is taken
            // back. The strings "{", newline, "x 1", newline, "}" thus end with the closing brace
            // at column 0.
            --level;
            if (endsInIndent())
                out.resize(out.size() - kIndent.size());
        }
        out.push_back(c);
    }
    return out;
}

std::string RenderStateText(const ByteBuffer& buffer)
{
    int level = 0;
    return RenderStateText(buffer, level);
}

} // namespace ambrin
