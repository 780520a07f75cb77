/*
 * Draws the two grid types through one routine that keeps a GPU copy of their vertex arrays
 * between calls. Each Draw passes its grid's arrays and its own mirror to DrawArrays, which
 * rebuilds the buffer, refreshes the colours or reuses what is there, then draws.
 */
#include "VertexBuffer.h"

#include <Terrain/CDtmGrid.h>
#include <Terrain/CRoadGrid.h>

#include <GL/glew.h>

namespace {

// Mirrors the arrays in the vertex buffer (again when they were replaced, colours when
// they changed) and draws all its quads.
void DrawArrays(const VertexArrays* arrays, VertexMirror& mirror) {
    // With nothing to draw the mirror is reset, so arrays that arrive later start with a fresh
    // upload.
    if (arrays == nullptr || arrays->VertexCount() == 0) {
        mirror = {};
        return;
    }
    const auto count = static_cast<std::int32_t>(arrays->VertexCount());
    // Colours and normals count only when complete, three values per vertex: 4 vertices need 12
    // values, and any other size leaves that part out of the buffer.
    const bool hasColours = arrays->colours.size() == arrays->VertexCount() * 3;
    const bool hasNormals = arrays->normals.size() == arrays->VertexCount() * 3;
    if (mirror.buffer == nullptr || mirror.source != arrays || mirror.buffer->vertexCount != count) {
        mirror.buffer.reset(CVertexBuffer::Create(count, 12, hasColours ? 12 : 0, hasNormals ? 12 : 0),
                            [](CVertexBuffer* buffer) {
                                // The GL names must be freed before the object, which needs a
                                // current context whenever the mirror lets go of its buffer.
                                buffer->Release();
                                delete buffer;
                            });
        mirror.buffer->Update(count, arrays->positions.data(), hasColours ? arrays->colours.data() : nullptr,
                              hasNormals ? arrays->normals.data() : nullptr);
        mirror.buffer->SetIndices(static_cast<std::int32_t>(arrays->indices.size()), GL_QUADS, arrays->indices.data());
        mirror.source = arrays;
        mirror.colourRevision = arrays->colourRevision;
    } else if (mirror.colourRevision != arrays->colourRevision && hasColours && mirror.buffer->colourBytes != 0) {
        mirror.buffer->Update(count, nullptr, arrays->colours.data(), nullptr);
        mirror.colourRevision = arrays->colourRevision;
    }
    if (mirror.buffer->colourBytes == 0) {
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
        glColor3f(0.3f, 0.3f, 0.3f);
    }
    float fraction = 1.0f;
    mirror.buffer->Draw(fraction, 1.0f);
}

} // namespace

void CDtmGrid::Draw() { DrawArrays(m_pBuffer.get(), m_gpuBuffer); }

void CRoadGrid::Draw() { DrawArrays(m_pBuffer.get(), m_gpuBuffer); }
