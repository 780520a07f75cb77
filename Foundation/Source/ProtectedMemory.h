#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace Data::impl {

// Byte buffer for plain secrets: wiped before its memory is released.
class SecretBuffer {
public:
    SecretBuffer() = default;
    explicit SecretBuffer(std::size_t size);
    ~SecretBuffer();
    SecretBuffer(SecretBuffer&& other) noexcept;
    SecretBuffer& operator=(SecretBuffer&& other) noexcept;
    SecretBuffer(const SecretBuffer&) = delete;
    SecretBuffer& operator=(const SecretBuffer&) = delete;

    std::uint8_t* GetData() noexcept { return m_data.get(); }
    const std::uint8_t* GetData() const noexcept { return m_data.get(); }
    std::size_t GetSize() const noexcept { return m_size; }

private:
    void Wipe() noexcept;

    std::unique_ptr<std::uint8_t[]> m_data;
    std::size_t m_size = 0;
};

// In-process memory protection: buffers are encrypted in place with AES-256 under a
// random key made once per process and kept in a locked page that is left out of
// core dumps. Only this process can read the protected bytes back.
class ProtectedMemory {
public:
    static constexpr std::size_t BlockSize = 16;
    using Iv = std::array<std::uint8_t, BlockSize>;

    // A fresh random starting vector, so that equal texts never look alike.
    static bool NewIv(Iv& iv) noexcept;
    // Both take a size that is a multiple of BlockSize; false when the operation was refused.
    static bool Protect(std::uint8_t* data, std::size_t size, const Iv& iv) noexcept;
    static bool Unprotect(std::uint8_t* data, std::size_t size, const Iv& iv) noexcept;
};

} // namespace Data::impl
