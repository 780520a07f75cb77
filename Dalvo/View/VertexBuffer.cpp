/*
 * Keeps positions, colours and normals in one buffer object, one whole part after another, and
 * draws them as points or through indices. Create fixes the part sizes, and every upload, read and
 * draw derives its offsets from those sizes and the vertex count. Release must run while the
 * context is current, because the class frees no GL names by itself.
 */
#include "VertexBuffer.h"

#include <GL/glew.h>

#include <cmath>
#include <cstring>

namespace {

const void* Offset(std::size_t bytes) { return reinterpret_cast<const void*>(bytes); }

} // namespace

// Reserves storage without filling it, so the parts must be uploaded before drawing. For 4
// vertices with 12 bytes in each part the buffer takes 144 bytes: positions at 0, colours at 48,
// normals at 96.
CVertexBuffer* CVertexBuffer::Create(std::int32_t vertexCount, std::uint32_t positionBytes, std::uint32_t colourBytes,
                                     std::uint32_t normalBytes) {
    auto* vb = new CVertexBuffer;
    vb->vertexCount = vertexCount;
    vb->positionBytes = positionBytes;
    vb->colourBytes = colourBytes;
    vb->normalBytes = normalBytes;
    vb->mode = GL_POINTS;
    glGenBuffers(1, &vb->buffer);
    glBindBuffer(GL_ARRAY_BUFFER, vb->buffer);
    const std::size_t total =
        static_cast<std::size_t>(vertexCount < 0 ? 0 : vertexCount) * (positionBytes + colourBytes + normalBytes);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(total), nullptr, GL_STATIC_DRAW);
    return vb;
}

// The count is in indices, not primitives, at 4 bytes each. Once an index buffer exists, Draw uses
// it with this primitive instead of drawing points.
bool CVertexBuffer::SetIndices(std::int32_t count, std::uint32_t primitive, const std::uint32_t* indices) {
    mode = primitive;
    indexCount = count;
    glGenBuffers(1, &indexBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(count) * 4, indices, GL_STATIC_DRAW);
    return true;
}

void CVertexBuffer::SetPositions(std::int32_t count, const void* data) {
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(count) * positionBytes, data);
}

// The colour part starts after the positions of all vertices, so count has to equal the vertex
// count for the offset to land there.
void CVertexBuffer::SetColours(std::int32_t count, const void* data) {
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(count) * positionBytes,
                    static_cast<GLsizeiptr>(count) * colourBytes, data);
}

std::int32_t CVertexBuffer::Update(std::int32_t count, const void* positions, const void* colours,
                                   const void* normals) {
    // The part offsets hold only for the count the storage was made for, so another count uploads
    // nothing. The count is returned either way.
    if (count != vertexCount)
        return count;
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    const std::size_t n = static_cast<std::size_t>(count);
    if (positions != nullptr)
        glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(n * positionBytes), positions);
    if (colours != nullptr)
        glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(n * positionBytes),
                        static_cast<GLsizeiptr>(n * colourBytes), colours);
    if (normals != nullptr)
        glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(n * (positionBytes + colourBytes)),
                        static_cast<GLsizeiptr>(n * normalBytes), normals);
    return count;
}

// Maps the buffer for reading and returns a heap copy of the range, or null when the range is
// empty or the mapping fails.
std::uint8_t* CVertexBuffer::ReadPart(std::uint32_t offset, std::uint32_t bytes) {
    if (bytes == 0 || vertexCount <= 0)
        return nullptr;
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    const auto* mapped = static_cast<const std::uint8_t*>(glMapBuffer(GL_ARRAY_BUFFER, GL_READ_ONLY));
    if (mapped == nullptr)
        return nullptr;
    auto* copy = new std::uint8_t[bytes];
    // The copy has to be made before unmapping, since the mapped pointer is invalid afterwards.
    std::memcpy(copy, mapped + offset, bytes);
    glUnmapBuffer(GL_ARRAY_BUFFER);
    return copy;
}

std::uint8_t* CVertexBuffer::ReadPositions() {
    return ReadPart(0, static_cast<std::uint32_t>(vertexCount) * positionBytes);
}

std::uint8_t* CVertexBuffer::ReadColours() {
    return ReadPart(static_cast<std::uint32_t>(vertexCount) * positionBytes,
                    static_cast<std::uint32_t>(vertexCount) * colourBytes);
}

// On entry fraction is the share to draw, on return the number of elements submitted. Parts with
// zero bytes are skipped, and pointSize matters only without indices.
void CVertexBuffer::Draw(float& fraction, float pointSize) {
    // The pointer calls below take their offsets relative to the buffer bound at that moment, so
    // this binding comes first.
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    const std::size_t n = static_cast<std::size_t>(vertexCount < 0 ? 0 : vertexCount);
    if (positionBytes != 0) {
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(static_cast<GLint>(positionBytes / 4), GL_FLOAT, 0, Offset(0));
    }
    if (colourBytes != 0) {
        glEnableClientState(GL_COLOR_ARRAY);
        // The colour size selects the format: up to 4 bytes means one unsigned byte per channel,
        // so 4 gives four channels, while 12 gives three floats.
        if (colourBytes <= 4)
            glColorPointer(static_cast<GLint>(colourBytes), GL_UNSIGNED_BYTE, 0, Offset(n * positionBytes));
        else
            glColorPointer(static_cast<GLint>(colourBytes / 4), GL_FLOAT, 0, Offset(n * positionBytes));
    }
    if (normalBytes != 0) {
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_FLOAT, 0, Offset(n * (positionBytes + colourBytes)));
    }
    if (indexBuffer != 0) {
        // Truncated to whole indices: 1000 indices at 0.25 give 250. With quads GL then draws 62
        // and ignores the 2 left over. A fraction that is not finite draws nothing.
        fraction = static_cast<float>(indexCount) * fraction;
        const auto count = std::isfinite(fraction) ? static_cast<GLsizei>(fraction) : 0;
        fraction = static_cast<float>(count);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
        if (count > 0)
            glDrawElements(mode, count, GL_UNSIGNED_INT, Offset(0));
    } else {
        glPointSize(pointSize);
        fraction = static_cast<float>(vertexCount) * fraction;
        const auto count = std::isfinite(fraction) ? static_cast<GLsizei>(fraction) : 0;
        fraction = static_cast<float>(count);
        if (count > 0)
            glDrawArrays(GL_POINTS, 0, count);
    }
    // Switched off again so that later drawing does not read arrays from this buffer.
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
}

void CVertexBuffer::Release() {
    if (buffer != 0)
        glDeleteBuffers(1, &buffer);
    if (indexBuffer != 0)
        glDeleteBuffers(1, &indexBuffer);
    // Zeroed names and sizes make a second Release do nothing and leave a later Draw with nothing
    // to submit.
    buffer = indexBuffer = 0;
    vertexCount = indexCount = 0;
    positionBytes = colourBytes = normalBytes = 0;
    mode = GL_POINTS;
}

void DrawBox(const float* mn, const float* mx, const float* colour, float lineWidth) {
    const float xs[2] = {mn[0], mx[0]}, ys[2] = {mn[1], mx[1]}, zs[2] = {mn[2], mx[2]};
    // Corners of one face in order around it.
    static constexpr int Ring[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    glLineWidth(lineWidth);
    glColor3f(colour[0], colour[1], colour[2]);
    // Emits 24 vertices for 12 lines: the loop over both z faces gives 8 edges, the loop after it
    // the 4 upright ones.
    glBegin(GL_LINES);
    for (int face = 0; face < 2; ++face)
        for (int i = 0; i < 4; ++i) {
            const int* a = Ring[i];
            // The remainder closes the ring: corner 3 connects back to corner 0.
            const int* b = Ring[(i + 1) % 4];
            glVertex3f(xs[a[0]], ys[a[1]], zs[face]);
            glVertex3f(xs[b[0]], ys[b[1]], zs[face]);
        }
    for (const auto& corner : Ring) {
        glVertex3f(xs[corner[0]], ys[corner[1]], zs[0]);
        glVertex3f(xs[corner[0]], ys[corner[1]], zs[1]);
    }
    glEnd();
}
