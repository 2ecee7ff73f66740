/*
 * Defines GLSL sources as constants built from adjacent string literals, which the compiler joins.
 * The sprite fragment shaders start with one macro, so a uniform added there reaches them all;
 * they output colour premultiplied by coverage, while the line program outputs plain colour beside
 * its alpha and needs a blend that multiplies by it. FlatTexel and BitmapTexel repeat the flat and
 * bitmap arithmetic on the CPU and have to change along with it. Directives such as #version need
 * their \n, since GLSL ends them at the line break.
 */
#include "render/ShaderSources.h"

namespace ambrin {

namespace shaders {

// What the three sprite fragment shaders declare before their sampler.
#define SPRITE_FRAGMENT_DECLARATIONS                                                                                   \
    "#version 330\n"                                                                                                   \
    "precision mediump float;\n"                                                                                       \
    "out vec4 color;\n"                                                                                                \
    "in vec2 uv;\n"                                                                                                    \
    "uniform float invWidth;\n"                                                                                        \
    "uniform float invHeight;\n"                                                                                       \
    "uniform float pixelSize;\n"                                                                                       \
    "uniform float lightIntensity;\n"                                                                                  \
    "uniform float lightDistance;\n"                                                                                   \
    "uniform float lightX;\n"                                                                                          \
    "uniform float lightY;\n"                                                                                          \
    "uniform float meter;\n"                                                                                           \
    "uniform vec3 ambientColor;\n"

// invWidth and invHeight are reciprocals of the target size: at 800 pixels wide, x = 200 becomes
// 200 / 800 * 2 - 1 = -0.5. y is subtracted from 1 because clip space points up.
const std::string_view kSpriteVertex =
    "#version 330\n"
    "precision mediump float;\n"
    "in vec2 vert;\n"
    "in vec2 _uv;\n"
    "out vec2 uv;\n"
    "uniform float invWidth;\n"
    "uniform float invHeight;\n"
    "void main()\n"
    "{\n"
    "    uv = _uv;\n"
    "    gl_Position = vec4((vert.x) * invWidth*2.0 - 1.0, 1.0-(vert.y) * invHeight*2.0, 0.0, 1.0);\n"
    "}\n";

// The test is strict, so level 0 stays unlit even at meter 0. Coverage multiplies last and scales
// the ambient part too: brightness 0.4 plus ambient 0.2 at half coverage gives 0.3.
const std::string_view kFlatFragment = SPRITE_FRAGMENT_DECLARATIONS
    "uniform sampler2D tex;void main()\n"
    "{\n"
    "vec4 col = texture(tex, uv);vec3 Ambient = ambientColor;float grey = col.b;float greyness = "
    "clamp(1.0-col.g*200.0, 0.0,1.0);color = vec4(vec3(grey), 1.0);if (col.g > meter)    color = "
    "vec4(grey+Ambient, 1.0);color *= col.a;}\n";

// The normal comes from the depth differences between the left and right and the upper and lower
// neighbours; where they are equal it is (0, 0, 1). A smaller pixelSize tilts the normals more,
// and 0 would hand normalize a zero vector on level ground, which has no defined result. sigmoid
// maps -1..1 to -0.5..0.5, so the highlight shifts brightness by at most half, up or down.
const std::string_view kReliefFragment = SPRITE_FRAGMENT_DECLARATIONS
    "uniform sampler2D tex;\n"
    "float sigmoid(float x)\n"
    "{\n"
    "    return x * (1.0 - abs(x) * 0.5);\n"
    "}\n"
    "void main()\n"
    "{\n"
    "    vec2 size = vec2(pixelSize, 0.0);\n"
    "    vec4 wave = texture(tex, uv);\n"
    "    float s11 = wave.x;\n"
    "    float s01 = textureOffset(tex, uv, ivec2(-1, 0)).x;\n"
    "    float s21 = textureOffset(tex, uv, ivec2(1, 0)).x;\n"
    "    float s10 = textureOffset(tex, uv, ivec2(0, -1)).x;\n"
    "    float s12 = textureOffset(tex, uv, ivec2(0, 1)).x;\n"
    "    vec3 va = normalize(vec3(size.x, size.y, s01 - s21));\n"
    "    vec3 vb = normalize(vec3(size.y, size.x, s12 - s10));\n"
    "    vec3 norm = cross(va, vb);\n"
    "    vec4 col = texture(tex, uv);\n"
    "    vec3 pixel = vec3(gl_FragCoord.x * invWidth - (lightX - 0.5), gl_FragCoord.y * invHeight + (lightY - 0.5),\n"
    "                      0.1 * lightDistance);\n"
    "    vec3 specularLightDirection = normalize(pixel + vec3(-0.5, -0.5, 0.0));\n"
    "    vec3 reflectedDirection = normalize(reflect(-specularLightDirection, norm));\n"
    "    float SpecularBrightness = dot(reflectedDirection, vec3(0.0, 0.0, 1.0));\n"
    "    float intensity = lightIntensity;\n"
    "    float grey = sigmoid(SpecularBrightness) + col.b;\n"
    "    color = vec4(grey, grey, grey, 1.0);\n"
    "    if (wave.g > meter)\n"
    "        color = vec4(vec3(grey) + ambientColor * 1.0, 1.0);\n"
    "    color *= wave.a;\n"
    "}\n";

// The 1 in fourth place turns into the coverage when the whole vector is multiplied by col.a.
// There is no level test, so meter has no effect here.
const std::string_view kBitmapFragment = SPRITE_FRAGMENT_DECLARATIONS
    "uniform sampler2D bitmapTex;void main()\n"
    "{\n"
    "vec4 col = texture(bitmapTex, uv);color = vec4(col.g, col.b, col.r, 1);color *= col.a;}\n";

// aIdx modulo 4 picks the corner: 0 and 1 at the start, 2 and 3 at the end, odd and even on
// opposite sides. A segment from (0, 0) to (0.5, 0) with uSize 0.01 covers x -0.01..0.51 and y
// -0.01..0.01. Without length it gets the direction (1, 0), so it still spans a square.
const std::string_view kLineVertex =
    "#version 330\n"
    "precision highp float;\n"
    "uniform float uSize;\n"
    "in vec2 aStart;\n"
    "in vec2 aEnd;\n"
    "in float aIdx;\n"
    "out vec4 uvl;\n"
    "#define EPS 1E-6\n"
    "void main() {float tang;vec2 current;float idx = mod(aIdx, 4.0);if (idx >= 2.0) {\tcurrent = aEnd;\ttang = "
    "1.0;}else {\tcurrent = aStart;\ttang = -1.0;}float side = (mod(idx, 2.0) - 0.5) * 2.0;uvl.xy = vec2(tang, "
    "side);uvl.w = mod(aIdx, 8.0);vec2 dir = aEnd - aStart;uvl.z = length(dir);if (uvl.z > EPS) {\tdir = dir / "
    "uvl.z;}else {\tdir = vec2(1.0, 0.0);}vec2 norm = vec2(-dir.y, dir.x);gl_Position = vec4((current + (tang * "
    "dir + norm * side) * uSize), 0.0, 1.0);}";

// sigma is a quarter of uSize, so the quad's edge lies 4 sigma out, where the profile has faded to
// about 0.0003. On a long segment the erf terms sum to 2 in the middle and 1 at an end point,
// giving alpha 1 and 0.5. At length 0 they would cancel, hence the separate round spot. uSize must
// not be 0, as sigma is a divisor.
const std::string_view kLineFragment =
    "#version 330\n"
    "precision highp float;\n"
    "#define EPS 1E-6\n"
    "#define TAU 6.283185307179586\n"
    "#define TAUR 2.5066282746310002\n"
    "#define SQRT2 1.4142135623730951\n"
    "uniform float uSize;\n"
    "uniform float pieceWise;\n"
    "uniform vec4 uColor;\n"
    "in vec4 uvl;\n"
    "out vec4 fragColor;\n"
    "float gaussian(float x, float sigma)\n"
    "{\n"
    "    return exp(-(x * x) / (2.0 * sigma * sigma)) / (TAUR * sigma);\n"
    "}\n"
    "float erf(float x)\n"
    "{\n"
    "    float s = sign(x);\n"
    "    float a = abs(x);\n"
    "    float t = 1.0 + (0.278393 + (0.230389 + (0.000972 + 0.078108 * a) * a) * a) * a;\n"
    "    t *= t;\n"
    "    return s - s / (t * t);\n"
    "}\n"
    "void main()\n"
    "{\n"
    "    if (pieceWise > 0.5 && uvl.w > 3.9)\n"
    "        discard;\n"
    "    float len = uvl.z;\n"
    "    vec2 xy = vec2((len / 2.0 + uSize) * uvl.x + len / 2.0, uSize * uvl.y);\n"
    "    float sigma = uSize / 4.0;\n"
    "    float alpha;\n"
    "    if (len < EPS)\n"
    "        alpha = exp(-dot(xy, xy) / (2.0 * sigma * sigma)) / 2.0 / sqrt(uSize);\n"
    "    else\n"
    "    {\n"
    "        alpha = erf((len - xy.x) / SQRT2 / sigma) + erf(xy.x / SQRT2 / sigma);\n"
    "        alpha *= exp(-xy.y * xy.y / (2.0 * sigma * sigma)) / 2.0 / uSize * uSize;\n"
    "    }\n"
    "    fragColor = vec4(uColor.rgb, uColor.a * alpha);\n"
    "}\n";

#undef SPRITE_FRAGMENT_DECLARATIONS

} // namespace shaders

} // namespace ambrin
