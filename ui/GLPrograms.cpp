/*
 * Builds, fills and deletes the OpenGL objects for drawing sprites and lines. The program types
 * compile and link a shader pair and look up its locations; the object types hold the vertex
 * arrays and buffers that feed those programs. A GL context must be current throughout, and a
 * LineProgram must be built before LineObjects::Create, which records that program's attribute
 * locations in its vertex array. Build failures come back as text ending in the driver's log.
 */
#include "ui/GLPrograms.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace ambrin {

using namespace juce::gl;

namespace {

constexpr GLsizei kLogBytes = 512;

// The shader's info log, at most 512 bytes.
std::string ShaderLog(GLuint shader)
{
    char log[kLogBytes] = {};
    GLsizei length = 0;
    glGetShaderInfoLog(shader, kLogBytes, &length, log);
    // The clamp keeps the string inside the array whatever length the driver reports.
    return std::string(log, static_cast<std::size_t>(std::clamp<GLsizei>(length, 0, kLogBytes)));
}

std::string ProgramLog(GLuint program)
{
    char log[kLogBytes] = {};
    GLsizei length = 0;
    glGetProgramInfoLog(program, kLogBytes, &length, log);
    return std::string(log, static_cast<std::size_t>(std::clamp<GLsizei>(length, 0, kLogBytes)));
}

// 0 with the driver's log when the shader does not compile.
GLuint Compile(std::string_view source, GLenum type, std::string& log)
{
    const GLuint shader = glCreateShader(type);
    const GLchar* text = source.data();
    // The length goes along because a string_view need not end in a null character.
    const GLint length = static_cast<GLint>(source.size());
    glShaderSource(shader, 1, &text, &length);
    glCompileShader(shader);
    GLint status = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status == GL_TRUE)
        return shader;
    log = ShaderLog(shader);
    glDeleteShader(shader);
    return 0;
}

// Links the two shaders (deleting them) with the attribute locations bound first; 0 with the
// driver's log when it does not link.
GLuint Link(GLuint vertex, GLuint fragment, std::initializer_list<std::pair<GLuint, const char*>> attributes,
            std::string& log)
{
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    // Bound locations take effect at the next link, so this has to precede glLinkProgram.
    for (const auto& [location, name] : attributes)
        glBindAttribLocation(program, location, name);
    glLinkProgram(program);
    GLint status = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    // GL only marks an attached shader for deletion and frees it once the program is gone, so this
    // is right whether or not the link succeeded.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    if (status == GL_TRUE)
        return program;
    log = ProgramLog(program);
    glDeleteProgram(program);
    return 0;
}

const char* const kCompileFailure = "Error in compilation of shader:\n";
const char* const kLinkFailure = "Error in linking of shaders:\n";

// Leaves the new buffer bound, which the callers rely on: glVertexAttribPointer takes its source
// from the current array buffer binding. Null data with 0 bytes makes a buffer whose storage comes
// later.
void CreateBuffer(GLuint& buffer, GLenum target, GLsizeiptr bytes, const void* data, GLenum usage)
{
    glGenBuffers(1, &buffer);
    glBindBuffer(target, buffer);
    glBufferData(target, bytes, data, usage);
}

} // namespace

// Appends to the error text instead of replacing it, so the failures of several shaders add up,
// each on a new line.
GLuint CompileShader(std::string_view source, GLenum type, std::string& error)
{
    std::string log;
    const GLuint shader = Compile(source, type, log);
    if (shader == 0)
        error += "\n" + std::string(kCompileFailure) + log;
    return shader;
}

bool SpriteProgram::Build(std::string_view vertex, std::string_view fragment, const char* samplerName,
                          std::string& failure)
{
    std::string log;
    const GLuint vs = Compile(vertex, GL_VERTEX_SHADER, log);
    // A failed vertex shader skips the fragment shader, so the log holds the first failure alone
    // and only vs can be left to delete.
    const GLuint fs = vs != 0 ? Compile(fragment, GL_FRAGMENT_SHADER, log) : 0;
    if (vs == 0 || fs == 0)
    {
        if (vs != 0)
            glDeleteShader(vs);
        failure = kCompileFailure + log;
        return false;
    }
    // Locations 0 and 1 are the ones QuadBatchObjects::Create sets up, so its vertex array fits
    // every program built here.
    program = Link(vs, fs, {{0, "vert"}, {1, "_uv"}}, log);
    if (program == 0)
    {
        failure = kLinkFailure + log;
        return false;
    }
    // A uniform the shaders do not use gets location -1, which glUniform calls ignore, so a shader
    // may leave out some of these.
    sampler = glGetUniformLocation(program, samplerName);
    pixelSize = glGetUniformLocation(program, "pixelSize");
    invWidth = glGetUniformLocation(program, "invWidth");
    invHeight = glGetUniformLocation(program, "invHeight");
    meter = glGetUniformLocation(program, "meter");
    ambientColor = glGetUniformLocation(program, "ambientColor");
    lightIntensity = glGetUniformLocation(program, "lightIntensity");
    lightDistance = glGetUniformLocation(program, "lightDistance");
    lightX = glGetUniformLocation(program, "lightX");
    lightY = glGetUniformLocation(program, "lightY");
    return true;
}

void SpriteProgram::Destroy()
{
    if (program != 0)
        glDeleteProgram(program);
    *this = SpriteProgram();
}

void LineProgram::Build(std::string_view vertex, std::string_view fragment, std::string& error)
{
    // Both shaders are compiled even when the first fails, so the error text can hold both logs.
    // The caller learns of a failure from that text, as nothing is returned.
    const GLuint vs = CompileShader(vertex, GL_VERTEX_SHADER, error);
    const GLuint fs = CompileShader(fragment, GL_FRAGMENT_SHADER, error);
    if (vs == 0 || fs == 0)
    {
        if (vs != 0)
            glDeleteShader(vs);
        if (fs != 0)
            glDeleteShader(fs);
        return;
    }
    std::string log;
    // No locations are bound, so the linker chooses them; they are queried below for
    // LineObjects::Create.
    program = Link(vs, fs, {}, log);
    if (program == 0)
    {
        error += "\n" + std::string(kLinkFailure) + log;
        return;
    }
    size = glGetUniformLocation(program, "uSize");
    pieceWise = glGetUniformLocation(program, "pieceWise");
    colour = glGetUniformLocation(program, "uColor");
    index = glGetAttribLocation(program, "aIdx");
    start = glGetAttribLocation(program, "aStart");
    end = glGetAttribLocation(program, "aEnd");
}

void LineProgram::Destroy()
{
    if (program != 0)
        glDeleteProgram(program);
    *this = LineProgram();
}

void QuadBatchObjects::Create(const QuadBatch& batch)
{
    constexpr GLsizeiptr bytes = QuadBatch::kFloats * sizeof(float);
    glGenVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    // The full capacity is allocated once, so Upload can later overwrite parts of it without new
    // storage. The attribute call that follows ties this buffer to location 0 in the vertex array.
    CreateBuffer(positions, GL_ARRAY_BUFFER, bytes, batch.positions.get(), GL_STATIC_DRAW);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glEnableVertexAttribArray(0);
    CreateBuffer(coordinates, GL_ARRAY_BUFFER, bytes, batch.coordinates.get(), GL_STATIC_DRAW);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glEnableVertexAttribArray(1);
    glBindVertexArray(0);
}

void QuadBatchObjects::Upload(QuadBatch& batch, bool positionsToo)
{
    if (positionsToo)
    {
        glBindBuffer(GL_ARRAY_BUFFER, positions);
        // Only the triangles in use are sent, at three corners of x and y each: 10 triangles take
        // 10 * 6 * 4 = 240 bytes.
        glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(batch.triangles) * 6 * sizeof(float),
                        batch.positions.get());
    }
    if (batch.coordinatesDirty)
    {
        glBindBuffer(GL_ARRAY_BUFFER, coordinates);
        glBufferSubData(GL_ARRAY_BUFFER, 0, QuadBatch::kFloats * sizeof(float), batch.coordinates.get());
        // Coordinates go up whole, whatever the triangle count; clearing the flag then spares the
        // next upload until the batch is marked again.
        batch.coordinatesDirty = false;
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void QuadBatchObjects::Destroy()
{
    if (vertexArray != 0)
        glDeleteVertexArrays(1, &vertexArray);
    const GLuint buffers[2] = {positions, coordinates};
    // glDeleteBuffers ignores zeros, so buffers that were not created need no test.
    glDeleteBuffers(2, buffers);
    *this = QuadBatchObjects();
}

void LineObjects::Create(const LineProgram& program)
{
    constexpr int kVertices = SpriteGeometry::kDrawableLineVertices;
    std::vector<std::int16_t> numbers(kVertices);
    // Each vertex carries its own number as an attribute, unnormalised, so number 5 reaches the
    // shader as 5.0.
    for (int i = 0; i < kVertices; ++i)
        numbers[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(i);
    std::vector<std::uint16_t> indices;
    indices.reserve(kVertices / 4 * 6);
    // Every four vertices form two triangles sharing an edge: the group at b = 4 gives 4, 6, 5 and
    // 5, 6, 7.
    for (int b = 0; b < kVertices; b += 4)
        for (int k : {0, 2, 1, 1, 2, 3})
            indices.push_back(static_cast<std::uint16_t>(b + k));

    glGenVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    CreateBuffer(indexNumbers, GL_ARRAY_BUFFER, kVertices * sizeof(std::int16_t), numbers.data(), GL_STATIC_DRAW);
    // A location of -1 means the linked program has no such active attribute, and enabling it
    // would be a GL error.
    if (program.index >= 0)
    {
        glVertexAttribPointer(static_cast<GLuint>(program.index), 1, GL_SHORT, GL_FALSE, 2, nullptr);
        glEnableVertexAttribArray(static_cast<GLuint>(program.index));
    }
    // Has no storage until Upload; the vertex array refers to the buffer itself, so giving it new
    // storage later keeps the pointers below valid.
    CreateBuffer(points, GL_ARRAY_BUFFER, 0, nullptr, GL_STREAM_DRAW);
    if (program.start >= 0)
    {
        glVertexAttribPointer(static_cast<GLuint>(program.start), 2, GL_FLOAT, GL_FALSE, 8, nullptr);
        glEnableVertexAttribArray(static_cast<GLuint>(program.start));
    }
    if (program.end >= 0)
    {
        // Start and end read the same points, 8 bytes apart, with end 32 bytes or four points
        // ahead: vertex 5 gets points 5 and 9. The buffer therefore needs four points beyond the
        // last vertex drawn.
        glVertexAttribPointer(static_cast<GLuint>(program.end), 2, GL_FLOAT, GL_FALSE, 8,
                              reinterpret_cast<const void*>(std::uintptr_t{32}));
        glEnableVertexAttribArray(static_cast<GLuint>(program.end));
    }
    CreateBuffer(elements, GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(std::uint16_t)),
                 indices.data(), GL_STATIC_DRAW);
    // The element buffer binding belongs to the vertex array, so the array is unbound while that
    // buffer is still attached.
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void LineObjects::Upload(const LinePoints& lines)
{
    glBindBuffer(GL_ARRAY_BUFFER, points);
    // Allocates afresh at the current size, so the line count may change from call to call; 100
    // vertices take 800 bytes.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(lines.vertices) * 2 * sizeof(float), lines.points.get(),
                 GL_STREAM_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void LineObjects::Destroy()
{
    if (vertexArray != 0)
        glDeleteVertexArrays(1, &vertexArray);
    const GLuint buffers[3] = {indexNumbers, elements, points};
    glDeleteBuffers(3, buffers);
    *this = LineObjects();
}

} // namespace ambrin
