#include "MultiByteStringImpl.h"

#include <Core/StringFunctions.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

namespace Data::impl {

namespace {

constexpr char EmptyText[1] = {};
constexpr char16_t EmptyUtf16[1] = {};

inline char16_t FoldAscii(char16_t c) noexcept { return (c >= u'A' && c <= u'Z') ? c + (u'a' - u'A') : c; }

inline std::int32_t ByLength(std::size_t left, std::size_t right) noexcept {
    return left < right ? -1 : (left > right ? 1 : 0);
}

std::int32_t CompareBytes(const char* left, std::size_t leftLength, const char* right, std::size_t rightLength,
                          bool caseSensitive) noexcept {
    const std::size_t common = std::min(leftLength, rightLength);
    if (caseSensitive) {
        if (common > 0) {
            int result = std::memcmp(left, right, common);
            if (result != 0)
                return result;
        }
    } else {
        for (std::size_t i = 0; i < common; ++i) {
            const auto a = static_cast<unsigned char>(Core::ToLower(left[i]));
            const auto b = static_cast<unsigned char>(Core::ToLower(right[i]));
            if (a != b)
                return a < b ? -1 : 1;
        }
    }
    return ByLength(leftLength, rightLength);
}

std::int32_t CompareUnits(const char16_t* left, std::size_t leftLength, const char16_t* right,
                          std::size_t rightLength, bool caseSensitive) noexcept {
    const std::size_t common = std::min(leftLength, rightLength);
    for (std::size_t i = 0; i < common; ++i) {
        const char16_t a = caseSensitive ? left[i] : FoldAscii(left[i]);
        const char16_t b = caseSensitive ? right[i] : FoldAscii(right[i]);
        if (a != b)
            return a < b ? -1 : 1;
    }
    return ByLength(leftLength, rightLength);
}

// The page a stored 8-bit text is decoded with.
std::uint32_t SourceCodePage(MultiByteStringImpl::Encoding encoding, std::uint32_t codePage) noexcept {
    return encoding == MultiByteStringImpl::Utf8 ? Data::Interfaces::CodePageUtf8 : codePage;
}

// Overwrites text in a way the compiler cannot leave out.
void WipeText(void* data, std::size_t size) noexcept { OPENSSL_cleanse(data, size); }

std::size_t CheckedUtf16Bytes(std::size_t length) {
    if (length > std::numeric_limits<std::size_t>::max() / sizeof(char16_t) - 1)
        throw std::length_error("Text is too long!");
    return length * sizeof(char16_t);
}

} // namespace

MultiByteStringImpl::~MultiByteStringImpl() { Drop(std::move(m_data), m_capacity); }

void MultiByteStringImpl::Store(const void* text, std::size_t bytes, std::size_t terminator) {
    if (text == nullptr && bytes != 0)
        throw std::invalid_argument("Text must not be null when its length is not zero!");
    if (bytes > std::numeric_limits<std::size_t>::max() - terminator)
        throw std::length_error("Text is too long!");
    const std::size_t size = bytes + terminator;
    if (size <= m_capacity) {
        // The source may be this buffer itself.
        if (bytes != 0)
            std::memmove(m_data.get(), text, bytes);
        std::memset(m_data.get() + bytes, 0, terminator);
        if (m_sensitive && m_size > size)
            WipeText(m_data.get() + size, m_size - size);
        m_size = size;
        return;
    }
    std::unique_ptr<char[]> data(new char[size]);
    if (bytes != 0)
        std::memcpy(data.get(), text, bytes);
    std::memset(data.get() + bytes, 0, terminator);
    Adopt(std::move(data), size, size);
}

void MultiByteStringImpl::Adopt(std::unique_ptr<char[]> data, std::size_t size, std::size_t capacity) noexcept {
    Drop(std::move(m_data), m_capacity);
    m_data = std::move(data);
    m_size = size;
    m_capacity = capacity;
}

void MultiByteStringImpl::Adopt(TextConversion::TextBuffer& buffer, std::size_t terminator) noexcept {
    const std::size_t size = buffer.GetSize() + terminator;
    const std::size_t capacity = buffer.GetCapacity();
    Adopt(buffer.Release(), size, capacity);
}

void MultiByteStringImpl::Drop(std::unique_ptr<char[]> data, std::size_t capacity) noexcept {
    if (data && m_sensitive) {
        WipeText(data.get(), capacity);
        if (m_wipeCounter != nullptr)
            ++*m_wipeCounter;
    }
}

TextConversion::WipeFunction MultiByteStringImpl::Wiper() const noexcept {
    return m_sensitive ? &WipeText : nullptr;
}

void MultiByteStringImpl::SetUtf16(const char16_t* text, std::size_t length) {
    Store(text, CheckedUtf16Bytes(length), sizeof(char16_t));
    m_encoding = Utf16;
}

void MultiByteStringImpl::SetMultiByte(const char* text, std::size_t length, std::uint32_t codePage) {
    Store(text, length, 1);
    m_encoding = MultiByte;
    m_codePage = codePage;
}

void MultiByteStringImpl::SetUtf8(const char* text, std::size_t length) {
    Store(text, length, 1);
    m_encoding = Utf8;
}

void MultiByteStringImpl::Clear() {
    // The allocation stays, so a secret must not.
    if (m_sensitive && m_data)
        WipeText(m_data.get(), m_capacity);
    m_size = 0;
    m_encoding = Empty;
}

std::size_t MultiByteStringImpl::MeasuredBytes() const noexcept {
    const void* zero = std::memchr(m_data.get(), 0, m_size);
    return zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - m_data.get()) : m_size;
}

std::size_t MultiByteStringImpl::MeasuredUnits() const noexcept {
    const auto* units = reinterpret_cast<const char16_t*>(m_data.get());
    const std::size_t count = m_size / sizeof(char16_t);
    std::size_t length = 0;
    while (length < count && units[length] != 0)
        ++length;
    return length;
}

void MultiByteStringImpl::ConvertToUtf16() {
    // Straight into new storage, which the string then takes over.
    TextConversion::TextBuffer converted(Wiper());
    TextConversion::MultiByteToUtf16(m_data.get(), MeasuredBytes(), SourceCodePage(m_encoding, m_codePage),
                                     converted);
    Adopt(converted, sizeof(char16_t));
    m_encoding = Utf16;
}

void MultiByteStringImpl::ConvertToUtf8() {
    TextConversion::TextBuffer converted(Wiper());
    if (m_encoding == Utf16) {
        TextConversion::Utf16ToMultiByte(reinterpret_cast<const char16_t*>(m_data.get()), MeasuredUnits(),
                                         Data::Interfaces::CodePageUtf8, converted);
    } else {
        // A code page goes through UTF-16.
        TextConversion::TextBuffer wide(Wiper());
        TextConversion::MultiByteToUtf16(m_data.get(), MeasuredBytes(), m_codePage, wide);
        TextConversion::Utf16ToMultiByte(reinterpret_cast<const char16_t*>(wide.GetData()),
                                         wide.GetSize() / sizeof(char16_t), Data::Interfaces::CodePageUtf8,
                                         converted);
    }
    Adopt(converted, 1);
    m_encoding = Utf8;
}

void MultiByteStringImpl::ConvertToMultiByte(std::uint32_t codePage) {
    TextConversion::TextBuffer wide(Wiper());
    const char16_t* units = nullptr;
    std::size_t length = 0;
    if (m_encoding == Utf16) {
        units = reinterpret_cast<const char16_t*>(m_data.get());
        length = MeasuredUnits();
    } else {
        // UTF-8 or another code page: through UTF-16.
        TextConversion::MultiByteToUtf16(m_data.get(), MeasuredBytes(), SourceCodePage(m_encoding, m_codePage),
                                         wide);
        units = reinterpret_cast<const char16_t*>(wide.GetData());
        length = wide.GetSize() / sizeof(char16_t);
    }
    // Converted before anything is stored: a code page that cannot be converted leaves the text as it was.
    TextConversion::TextBuffer converted(Wiper());
    TextConversion::Utf16ToMultiByte(units, length, codePage, converted);
    Adopt(converted, 1);
    if (codePage == Data::Interfaces::CodePageUtf8) {
        m_encoding = Utf8;
    } else {
        m_encoding = MultiByte;
        m_codePage = codePage;
    }
}

const char* MultiByteStringImpl::GetMultiByte(std::uint32_t codePage) {
    switch (m_encoding) {
    case Empty:
        return EmptyText;
    case MultiByte:
        // Stored bytes are returned as they are when their own page is asked for.
        if (codePage != m_codePage)
            ConvertToMultiByte(codePage);
        break;
    case Utf8:
    case Utf16:
        ConvertToMultiByte(codePage);
        break;
    }
    return m_data.get();
}

const char* MultiByteStringImpl::GetUtf8() {
    switch (m_encoding) {
    case Empty:
        return EmptyText;
    case Utf8:
        break;
    case MultiByte:
    case Utf16:
        ConvertToUtf8();
        break;
    }
    return m_data.get();
}

const char16_t* MultiByteStringImpl::GetUtf16() {
    switch (m_encoding) {
    case Empty:
        return EmptyUtf16;
    case Utf16:
        break;
    case MultiByte:
    case Utf8:
        ConvertToUtf16();
        break;
    }
    return reinterpret_cast<const char16_t*>(m_data.get());
}

const void* MultiByteStringImpl::GetData() const { return m_data.get(); }

std::uint64_t MultiByteStringImpl::GetLength() const {
    switch (m_encoding) {
    case MultiByte:
    case Utf8:
        return m_size - 1;
    case Utf16:
        return m_size / sizeof(char16_t) - 1;
    case Empty:
        break;
    }
    return 0;
}

std::uint64_t MultiByteStringImpl::GetSize() const { return m_encoding == Empty ? 0 : m_size; }

std::int32_t MultiByteStringImpl::Compare(Data::Interfaces::IString* other, bool caseSensitive) {
    if (other == nullptr)
        return -1;
    if (m_encoding == Empty) {
        // 0 minus the other's length, held within the result's range.
        const std::uint64_t length = other->GetLength();
        constexpr std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()) + 1;
        return length >= limit ? std::numeric_limits<std::int32_t>::min()
                               : -static_cast<std::int32_t>(length);
    }
    switch (m_encoding) {
    case MultiByte: {
        const char* text = other->GetMultiByte(m_codePage);
        return CompareBytes(m_data.get(), GetLength(), text, other->GetLength(), caseSensitive);
    }
    case Utf8: {
        const char* text = other->GetUtf8();
        return CompareBytes(m_data.get(), GetLength(), text, other->GetLength(), caseSensitive);
    }
    case Utf16: {
        const char16_t* text = other->GetUtf16();
        return CompareUnits(reinterpret_cast<const char16_t*>(m_data.get()), GetLength(), text, other->GetLength(),
                            caseSensitive);
    }
    case Empty:
        break;
    }
    return 0;
}

} // namespace Data::impl
