#pragma once

#include "render/SpriteGeometry.h"

#include <juce_opengl/juce_opengl.h>

#include <string>
#include <string_view>

// The GPU objects of the sprite server: its three programs with their uniform locations, the
// vertex arrays of the quad batches and of the lines. Everything here runs on the render
// thread with the server's context current.

namespace ambrin {

// Compiles one shader. On failure appends "\nError in compilation of shader:\n" and at most 512
// bytes of the driver's log to error and answers 0.
GLuint CompileShader(std::string_view source, GLenum type, std::string& error);

// A program drawing textured quads from the sprite vertex shader: "vert" at attribute 0 and
// "_uv" at attribute 1. Locations are -1 where the program has no such uniform.
struct SpriteProgram
{
    GLuint program = 0;
    GLint sampler = -1;
    GLint pixelSize = -1, invWidth = -1, invHeight = -1, meter = -1, ambientColor = -1;
    GLint lightIntensity = -1, lightDistance = -1, lightX = -1, lightY = -1;

    // False, with the driver's words in failure ("Error in compilation of shader:\n…" or
    // "Error in linking of shaders:\n…"), when a shader does not compile or the program does
    // not link; nothing is left behind then.
    bool Build(std::string_view vertex, std::string_view fragment, const char* samplerName, std::string& failure);
    void Destroy();
};

// The line program. A failure appends its text to error and leaves program 0.
struct LineProgram
{
    GLuint program = 0;
    GLint size = -1, pieceWise = -1, colour = -1;
    GLint index = -1, start = -1, end = -1;

    void Build(std::string_view vertex, std::string_view fragment, std::string& error);
    void Destroy();
};

// The vertex array and buffers of one quad batch: positions at attribute 0, atlas
// coordinates at attribute 1, both sized for the whole batch.
struct QuadBatchObjects
{
    GLuint vertexArray = 0, positions = 0, coordinates = 0;

    void Create(const QuadBatch& batch);
    // Positions of the triangles in use; the coordinates too when marked dirty (then clears it).
    void Upload(QuadBatch& batch, bool positionsToo);
    void Destroy();
};

// The vertex array of the lines: vertex numbers 0 to 16383, the fixed element list of six
// indices per quad, and the points, refilled every frame ("aStart" the vertex's point,
// "aEnd" the point four vertices later).
struct LineObjects
{
    GLuint vertexArray = 0, indexNumbers = 0, elements = 0, points = 0;

    void Create(const LineProgram& program);
    void Upload(const LinePoints& lines);
    void Destroy();
};

} // namespace ambrin
