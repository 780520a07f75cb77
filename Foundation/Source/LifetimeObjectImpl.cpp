#include "LifetimeObjectImpl.h"

namespace Data::impl {

LifetimeImpl::~LifetimeImpl() {
    if (m_callback == nullptr)
        return;
    // Destruction always completes, whatever the callback does.
    try {
        m_callback(m_userData);
    } catch (...) {
    }
}

} // namespace Data::impl
