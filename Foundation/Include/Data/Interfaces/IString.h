#pragma once

#include <Core/IObject.h>

#include <cstddef>
#include <cstdint>

namespace Data::Interfaces {

// Text held in one encoding at a time (code page, UTF-8 or UTF-16) and converted
// on demand; reading it in another encoding converts the stored text in place.
struct ZR_INTERFACE IString : Core::IObject {
    virtual void SetUtf16(const char16_t* text, std::size_t length) = 0;
    virtual void SetMultiByte(const char* text, std::size_t length, std::uint32_t codePage) = 0;
    virtual void SetUtf8(const char* text, std::size_t length) = 0;
    virtual void Clear() = 0;
    virtual const char* GetMultiByte(std::uint32_t codePage) = 0;
    virtual const char* GetUtf8() = 0;
    virtual const char16_t* GetUtf16() = 0;
    virtual const void* GetData() const = 0;
    virtual std::uint64_t GetLength() const = 0;
    virtual std::uint64_t GetSize() const = 0;
    virtual std::int32_t Compare(IString* other, bool caseSensitive) = 0;
};

// Code page of UTF-8.
inline constexpr std::uint32_t CodePageUtf8 = 65001;

} // namespace Data::Interfaces
