#pragma once

// The thin wrapper over the Direct3D interfaces: every result other than S_OK, success codes
// such as S_FALSE included, throws Prismo::Exception with the code.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace Prismo {

class Exception : public std::runtime_error {
public:
    explicit Exception(std::int32_t result) : std::runtime_error("Direct3D call failed"), m_result(result) {}
    // With the text the call gave (a compiler's log).
    Exception(std::int32_t result, const std::string& message) : std::runtime_error(message), m_result(result) {}
    std::int32_t GetResult() const noexcept { return m_result; }

private:
    std::int32_t m_result;
};

inline void Check(std::int32_t result) {
    if (result != 0)
        throw Exception(result);
}

} // namespace Prismo
