#pragma once

#include <Data/Internal/TextConversion.h>

#include <Core/LazyLockObjectImpl.h>
#include <Data/Interfaces/IString.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Data::impl {

// The string object: the text in exactly one encoding at a time, followed by its
// terminator; reading it in another encoding converts and replaces the stored text.
class MultiByteStringImpl final : public Core::impl::LazyLockObjectImpl<Data::Interfaces::IString> {
public:
    enum Encoding : std::int32_t { Empty = 0, MultiByte = 1, Utf8 = 2, Utf16 = 3 };

    MultiByteStringImpl() = default;
    ~MultiByteStringImpl() override;

    void SetUtf16(const char16_t* text, std::size_t length) override;
    void SetMultiByte(const char* text, std::size_t length, std::uint32_t codePage) override;
    void SetUtf8(const char* text, std::size_t length) override;
    void Clear() override;
    const char* GetMultiByte(std::uint32_t codePage) override;
    const char* GetUtf8() override;
    const char16_t* GetUtf16() override;
    const void* GetData() const override;
    std::uint64_t GetLength() const override;
    std::uint64_t GetSize() const override;
    std::int32_t Compare(Data::Interfaces::IString* other, bool caseSensitive) override;

    // Marks the text as secret, for good: from now on every buffer the string gives
    // up (on growing, converting, clearing, shrinking and destruction) is wiped first,
    // and conversions keep no unwiped copy. Set by the secure-string code.
    void MakeSensitive() noexcept { m_sensitive = true; }
    __attribute__((no_sanitize("vptr"))) bool IsSensitive() const noexcept { return m_sensitive; }

    // Tests reach these two from outside the library, hence no dynamic type checks on them.
    // The test hook counts the buffers wiped before they were released, destruction included.
    __attribute__((no_sanitize("vptr"))) void SetWipeCounter(std::size_t* counter) noexcept {
        m_wipeCounter = counter;
    }

private:
    // Replaces the buffer with `bytes` bytes of text and a terminator of `terminator` zero bytes.
    // The source may lie inside the current buffer.
    void Store(const void* text, std::size_t bytes, std::size_t terminator);

    // Stores text that is already in new storage of its own.
    void Adopt(std::unique_ptr<char[]> data, std::size_t size, std::size_t capacity) noexcept;
    // Stores a converted text with a terminator of `terminator` zero bytes after its size.
    void Adopt(TextConversion::TextBuffer& buffer, std::size_t terminator) noexcept;

    // Releases storage that held text, wiped first when the text is secret.
    void Drop(std::unique_ptr<char[]> data, std::size_t capacity) noexcept;
    // The wipe function for conversion buffers: none for ordinary text.
    TextConversion::WipeFunction Wiper() const noexcept;

    // The text up to its first zero unit, as conversions measure it.
    std::size_t MeasuredBytes() const noexcept;
    std::size_t MeasuredUnits() const noexcept;

    void ConvertToUtf16();
    void ConvertToUtf8();
    void ConvertToMultiByte(std::uint32_t codePage);

    std::unique_ptr<char[]> m_data;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
    Encoding m_encoding = Empty;
    std::uint32_t m_codePage = 0;
    bool m_sensitive = false;
    std::size_t* m_wipeCounter = nullptr;
};

} // namespace Data::impl
