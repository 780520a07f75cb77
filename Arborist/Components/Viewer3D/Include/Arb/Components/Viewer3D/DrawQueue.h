#pragma once

// The 3-D viewer's heavy draws, whole or in parts with few of them queued ahead of the rasteriser.

#include <Arb/Components/Viewer3D/ComPtr.h>

#include <Outside/Direct3D/D3D11.h>

#include <cstddef>
#include <vector>

namespace Arb::Components::impl {

// Heavy draws in parts. Bounded (on a software rasteriser), every part is marked by an event and
// at most PartsAhead parts wait for the rasteriser: Mesa's llvmpipe bins each flushed part into a
// scene of its own, makes a new scene whenever its threads are still busy with the others, and
// keeps every scene it made (with its bins) for the device's life, which is the program's.
class DrawQueue {
public:
    static constexpr UINT PartsAhead = 2;

    DrawQueue(ID3D11Device* device, ID3D11DeviceContext* context) : m_device(device), m_context(context) {}
    void SetBounded(bool bounded) { m_bounded = bounded; }
    // draw(first, count) once for the whole range, or bounded once per part of at most `part`.
    template <class Draw>
    void InParts(UINT first, UINT count, UINT part, Draw draw) {
        if (!m_bounded || part == 0) {
            draw(first, count);
            return;
        }
        for (UINT done = 0; done < count; done += part) {
            draw(first + done, count - done < part ? count - done : part);
            Mark();
        }
    }

private:
    // The event after the part just drawn; waits for the one PartsAhead parts before it.
    void Mark();

    ID3D11Device* m_device;
    ID3D11DeviceContext* m_context;
    bool m_bounded = false;
    std::vector<ComPtr<ID3D11Query>> m_marks;
    std::size_t m_next = 0;
};

} // namespace Arb::Components::impl
