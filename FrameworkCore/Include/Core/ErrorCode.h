#pragma once

#include <Core/IErrorCode.h>
#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>

#include <exception>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace Core {

namespace impl {

// The one implementation of IErrorCode: immutable, counted, without a lock.
class ErrorCodeImpl final : public UnlockedObjectImpl<IErrorCode> {
public:
    ErrorCodeImpl(std::int32_t code, std::string message) : m_code(code), m_message(std::move(message)) {}

    const char* GetMessage() const override { return m_message.c_str(); }
    std::uint32_t GetLength() const override {
        return m_message.size() > std::numeric_limits<std::uint32_t>::max()
                   ? std::numeric_limits<std::uint32_t>::max()
                   : static_cast<std::uint32_t>(m_message.size());
    }
    std::int32_t GetCode() const override { return m_code; }

private:
    std::int32_t m_code;
    std::string m_message;
};

} // namespace impl

// Error codes set by the boundary rule.
inline constexpr std::int32_t ErrorCodeMessage = 0;
inline constexpr std::int32_t ErrorCodeValidation = -1;
inline constexpr std::int32_t ErrorCodeUncaught = 1;
inline constexpr std::int32_t ErrorCodeStandard = 2;

// Stores a new error only into an error out-parameter that exists and is still empty.
// Never throws: a failure to allocate leaves the out-parameter as it was.
inline void StoreError(IErrorCode** error, std::int32_t code, std::string_view message) noexcept {
    if (error == nullptr || *error != nullptr)
        return;
    try {
        *error = new impl::ErrorCodeImpl(code, std::string(message));
    } catch (...) {
    }
}

// Makes a new error object owned by the returned pointer.
inline Ptr<IErrorCode> MakeError(std::int32_t code, std::string message) {
    return Ptr<IErrorCode>::Adopt(new impl::ErrorCodeImpl(code, std::move(message)));
}

// The boundary rule: runs the body, turns any exception into an error code and
// returns the failure value. Exceptions never leave this function.
template <class F, class R = std::invoke_result_t<F>>
R CallBoundary(IErrorCode** error, F&& body, R failure = R{}) noexcept {
    try {
        return std::forward<F>(body)();
    } catch (const std::exception& e) {
        const char* text = e.what();
        StoreError(error, ErrorCodeStandard, (text != nullptr && *text != '\0') ? text : "Unknown exception");
    } catch (...) {
        StoreError(error, ErrorCodeUncaught, "Uncaught exception");
    }
    return failure;
}

// The same rule for operations that return nothing.
template <class F>
void CallBoundaryVoid(IErrorCode** error, F&& body) noexcept {
    try {
        std::forward<F>(body)();
    } catch (const std::exception& e) {
        const char* text = e.what();
        StoreError(error, ErrorCodeStandard, (text != nullptr && *text != '\0') ? text : "Unknown exception");
    } catch (...) {
        StoreError(error, ErrorCodeUncaught, "Uncaught exception");
    }
}

// The inverse rule: calls an operation with a fresh error out-parameter and
// throws the reported error's message as a runtime error.
template <class F>
decltype(auto) CallChecked(F&& call) {
    Ptr<IErrorCode> error;
    if constexpr (std::is_void_v<std::invoke_result_t<F, IErrorCode**>>) {
        std::forward<F>(call)(error.GetAddressOf());
        if (error)
            throw std::runtime_error(std::string(error->GetMessage(), error->GetLength()));
    } else {
        auto result = std::forward<F>(call)(error.GetAddressOf());
        if (error)
            throw std::runtime_error(std::string(error->GetMessage(), error->GetLength()));
        return result;
    }
}

// Value wrapper of an error object; empty means success.
class ErrorCode {
public:
    ErrorCode() = default;
    explicit ErrorCode(Ptr<IErrorCode> error) : m_error(std::move(error)) {}

    bool IsEmpty() const noexcept { return m_error.IsEmpty(); }
    explicit operator bool() const noexcept { return !m_error.IsEmpty(); }

    std::string_view GetMessage() const {
        if (m_error.IsEmpty())
            return std::string_view("", 0);
        return std::string_view(m_error->GetMessage(), m_error->GetLength());
    }

    std::int32_t GetCode() const { return m_error.IsEmpty() ? 0 : m_error->GetCode(); }

    const Ptr<IErrorCode>& GetInterface() const noexcept { return m_error; }
    IErrorCode** GetAddressOf() { return m_error.GetAddressOf(); }

private:
    Ptr<IErrorCode> m_error;
};

} // namespace Core
