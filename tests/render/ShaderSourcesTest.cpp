#include "render/ShaderSources.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace ambrin {

namespace {

std::uint64_t Fnv1a(std::string_view text)
{
    std::uint64_t h = 0xcbf29ce484222325u;
    for (unsigned char c : text)
    {
        h ^= c;
        h *= 0x100000001b3u;
    }
    return h;
}

// The quoted sources, pinned byte for byte by length and a hash of their text.
TEST(ShaderSources, TheQuotedSourcesAreExact)
{
    const struct
    {
        const char* name;
        std::string_view text;
        std::size_t length;
        std::uint64_t hash;
    } cases[] = {
        {"sprite vertex", shaders::kSpriteVertex, 252, 0x1199413a369a2b6au},
        {"flat fragment", shaders::kFlatFragment, 552, 0x5598909f4e47df46u},
        {"bitmap fragment", shaders::kBitmapFragment, 421, 0x5ed08e83db28f266u},
        {"line vertex", shaders::kLineVertex, 593, 0xbb8ae2ba5acb6a55u},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.text.size(), c.length) << c.name;
        EXPECT_EQ(Fnv1a(c.text), c.hash) << c.name;
    }
}

// The relief shader is the flat one's interface with lighting: the same declarations.
TEST(ShaderSources, TheReliefShaderDeclaresWhatTheFlatOneDoes)
{
    const std::string flat(shaders::kFlatFragment);
    const std::string declarations = flat.substr(0, flat.find("uniform sampler2D tex;") + 22);
    EXPECT_EQ(std::string(shaders::kReliefFragment).rfind(declarations, 0), 0u);
    for (const char* uniform :
         {"uniform float uSize;", "uniform float pieceWise;", "uniform vec4 uColor;", "in vec4 uvl;"})
        EXPECT_NE(std::string(shaders::kLineFragment).find(uniform), std::string::npos) << uniform;
}

} // namespace

} // namespace ambrin
