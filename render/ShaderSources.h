#pragma once

#include <string_view>

namespace ambrin {

// GLSL 3.30 sources of the sprite server's three programs. The lit and bitmap programs share
// the sprite vertex shader (positions in physical pixels, (0, 0) the top-left corner) and the
// ten uniforms of the flat fragment shader; the line program draws anti-aliased segments from
// points in normalised device coordinates.
//
// Atlas texels of drawn textures hold red = depth, green = level, blue = brightness, alpha =
// coverage; the lit shaders add the ambient colour where the level exceeds the meter threshold
// and output colours premultiplied by the coverage.
namespace shaders {

extern const std::string_view kSpriteVertex;
// Brightness plus the ambient colour above the threshold, no lighting.
extern const std::string_view kFlatFragment;
// The flat look with a specular highlight from the normals of the depth channel.
extern const std::string_view kReliefFragment;
// Colour textures: the texel's bytes in the rasteriser's order, shown swizzled to colour.
extern const std::string_view kBitmapFragment;
// Four vertices per segment (two at its start, two at its end), widened by uSize on every side.
extern const std::string_view kLineVertex;
// A Gaussian profile across the segment, its integral (erf) along it; pieceWise drops every
// second segment.
extern const std::string_view kLineFragment;

} // namespace shaders

} // namespace ambrin
