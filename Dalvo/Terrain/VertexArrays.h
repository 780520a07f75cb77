#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class CVertexBuffer;

// The drawing data of a terrain grid or a road overlay, kept on the CPU for the
// view's vertex buffer to mirror: planar per-vertex parts of three floats each (a
// part may be empty) and 32-bit quad indices, four per quad.
struct VertexArrays {
    std::vector<float> positions;
    std::vector<float> colours;
    std::vector<float> normals;
    std::vector<std::uint32_t> indices;
    // Counts colour replacements, so that a copy on the GPU knows when to follow.
    std::uint32_t colourRevision = 0;

    std::size_t VertexCount() const { return positions.size() / 3; }
    // A copy of the colour part; empty when there is none.
    std::vector<float> ReadColours() const { return colours; }
    // Replaces the colour part with count colours; a count other than the vertex
    // count changes nothing.
    void SetColours(std::size_t count, const std::vector<float>& data) {
        if (count == VertexCount() && data.size() >= count * 3) {
            colours.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(count * 3));
            ++colourRevision;
        }
    }
};

// The view's vertex buffer mirroring one VertexArrays (made and drawn by the view's
// library, which holds the OpenGL context; released with its last owner).
struct VertexMirror {
    std::shared_ptr<CVertexBuffer> buffer;
    const VertexArrays* source = nullptr;
    std::uint32_t colourRevision = 0;
};
