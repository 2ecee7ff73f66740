#pragma once

// Helpers for tests of draw-command streams: expected bytes written in a small notation, and a
// decoded view of a layer that names each command by opcode and reads its fields.
#include "render/DrawCommandBuffer.h"
#include "render/DrawCommandFormat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace ambrin {

namespace rendertest {

// Bytes from tokens separated by blanks: "0B" a byte in hex, "f:0.25" a little-endian float,
// "s:text" the text's bytes (no NUL). Example: "05 FF FF FF 80".
inline std::vector<std::uint8_t> Expect(const std::string& tokens)
{
    std::vector<std::uint8_t> out;
    std::istringstream in(tokens);
    std::string t;
    while (in >> t)
    {
        if (t.rfind("f:", 0) == 0)
        {
            const float f = std::stof(t.substr(2));
            std::uint32_t u;
            std::memcpy(&u, &f, 4);
            for (int i = 0; i < 4; ++i)
                out.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
        }
        else if (t.rfind("s:", 0) == 0)
        {
            for (char c : t.substr(2))
                out.push_back(static_cast<std::uint8_t>(c));
        }
        else
        {
            out.push_back(static_cast<std::uint8_t>(std::stoul(t, nullptr, 16)));
        }
    }
    return out;
}

inline std::vector<std::uint8_t> BytesOf(const ByteBuffer& b)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(b.data());
    return {p, p + b.length()};
}

inline std::string Hex(const std::vector<std::uint8_t>& bytes)
{
    std::string s;
    char h[4];
    for (std::uint8_t b : bytes)
    {
        std::snprintf(h, sizeof h, "%02X ", b);
        s += h;
    }
    if (!s.empty())
        s.pop_back();
    return s;
}

// One decoded command of a layer.
struct Command
{
    std::uint8_t op = 0;
    const std::uint8_t* bytes = nullptr; // the opcode byte
    std::int64_t size = 0;

    float F(int offset) const { return drawformat::ReadFloat(bytes + offset); }
    std::uint32_t U32(int offset) const { return drawformat::ReadU32(bytes + offset); }
    std::uint8_t U8(int offset) const { return bytes[offset]; }
    std::string Text() const { return reinterpret_cast<const char*>(bytes + drawformat::kTextOffset); }
    bool Is(DrawOp o) const { return op == static_cast<std::uint8_t>(o); }
};

// The commands of a layer in order; a command cut by the end fails the test.
inline std::vector<Command> Decode(const DrawCommandBuffer& layer)
{
    std::vector<Command> out;
    const auto* p = reinterpret_cast<const std::uint8_t*>(layer.data());
    std::int64_t i = 0;
    while (i < layer.length())
    {
        const std::int64_t size = drawformat::CommandSize(p, layer.length(), i);
        EXPECT_GT(size, 0) << "cut command at " << i;
        if (size <= 0)
            break;
        out.push_back({p[i], p + i, size});
        i += size;
    }
    return out;
}

inline int Count(const std::vector<Command>& commands, DrawOp op)
{
    int n = 0;
    for (const Command& c : commands)
        n += c.Is(op) ? 1 : 0;
    return n;
}

// The opcodes of a layer as a list, for order checks.
inline std::vector<int> Opcodes(const DrawCommandBuffer& layer)
{
    std::vector<int> ops;
    for (const Command& c : Decode(layer))
        ops.push_back(c.op);
    return ops;
}

} // namespace rendertest

} // namespace ambrin
