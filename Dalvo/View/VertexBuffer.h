#pragma once

#include <cstdint>

// One OpenGL buffer object of planar per-vertex positions, colours and normals, with an
// optional buffer of 32-bit indices. Needs a current context with the buffer entry points.
class CVertexBuffer {
public:
    std::uint32_t buffer = 0;
    std::int32_t vertexCount = 0;
    std::uint32_t positionBytes = 0;
    std::uint32_t colourBytes = 0;
    std::uint32_t normalBytes = 0;
    std::uint32_t indexBuffer = 0;
    std::int32_t indexCount = 0;
    std::uint32_t mode = 0; // GL_POINTS

    static CVertexBuffer* Create(std::int32_t vertexCount, std::uint32_t positionBytes, std::uint32_t colourBytes,
                                 std::uint32_t normalBytes);
    bool SetIndices(std::int32_t indexCount, std::uint32_t mode, const std::uint32_t* indices);
    void SetPositions(std::int32_t count, const void* data);
    void SetColours(std::int32_t count, const void* data);
    // Replaces each given part whole; nothing when count is not the vertex count.
    std::int32_t Update(std::int32_t count, const void* positions, const void* colours, const void* normals);
    // Copies of the whole part (caller deletes[]), none when the part is empty.
    std::uint8_t* ReadPositions();
    std::uint8_t* ReadColours();
    // Draws the first fraction of the vertices (or indices); fraction returns the number drawn.
    void Draw(float& fraction, float pointSize);
    void Release();

private:
    std::uint8_t* ReadPart(std::uint32_t offset, std::uint32_t bytes);
};

// The twelve edges of an axis-aligned box as line pairs.
void DrawBox(const float* minimum, const float* maximum, const float* colour, float lineWidth);
