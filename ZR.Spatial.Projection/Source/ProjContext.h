#pragma once

#include <proj.h>

#include <cstdint>
#include <string>
#include <utility>

namespace ZR::Spatial::Projection::impl {

// The calling thread's PROJ context: made on first use with network access off,
// destroyed when the thread ends. PROJ objects are used only on the thread whose
// context made them; the serial tells threads apart (it is never reused).
struct ThreadContext {
    PJ_CONTEXT* context = nullptr;
    std::uint64_t serial = 0;
    std::string lastError; // the last error PROJ logged on this context
};

// Throws when the thread has no context any more (while it ends).
ThreadContext& CurrentContext();

// PROJ's last error on this thread's context, for messages; "" when none was logged.
std::string TakeLastError(ThreadContext& context);

// Destroys a PROJ object from any thread, whichever context made it.
void DestroyPj(PJ* pj) noexcept;

// Sole owner of one PROJ object.
class PjHandle {
public:
    PjHandle() noexcept = default;
    explicit PjHandle(PJ* pj) noexcept : m_pj(pj) {}
    PjHandle(PjHandle&& other) noexcept : m_pj(std::exchange(other.m_pj, nullptr)) {}
    PjHandle& operator=(PjHandle&& other) noexcept {
        if (this != &other)
            DestroyPj(std::exchange(m_pj, std::exchange(other.m_pj, nullptr)));
        return *this;
    }
    PjHandle(const PjHandle&) = delete;
    PjHandle& operator=(const PjHandle&) = delete;
    ~PjHandle() { DestroyPj(m_pj); }

    PJ* Get() const noexcept { return m_pj; }
    explicit operator bool() const noexcept { return m_pj != nullptr; }

private:
    PJ* m_pj = nullptr;
};

} // namespace ZR::Spatial::Projection::impl
