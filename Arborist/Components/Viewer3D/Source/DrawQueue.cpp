#include <Arb/Components/Viewer3D/DrawQueue.h>

#include <thread>
#include <utility>

namespace Arb::Components::impl {

void DrawQueue::Mark() {
    if (m_marks.size() <= PartsAhead) {
        const D3D11_QUERY_DESC desc{D3D11_QUERY_EVENT, 0};
        ComPtr<ID3D11Query> mark;
        // Without an event the parts are not held back, as without a bound.
        if (FAILED(m_device->CreateQuery(&desc, &mark)))
            return;
        m_marks.push_back(std::move(mark));
    }
    m_context->End(m_marks[m_next % m_marks.size()].Get());
    ++m_next;
    if (m_marks.size() <= PartsAhead)
        return;
    ID3D11Query* before = m_marks[m_next % m_marks.size()].Get();
    BOOL done = FALSE;
    while (m_context->GetData(before, &done, sizeof done, 0) == S_FALSE)
        std::this_thread::yield();
}

} // namespace Arb::Components::impl
