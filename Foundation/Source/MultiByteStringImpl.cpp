#include "MultiByteStringImpl.h"

#include "TextConversion.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

namespace Data::impl {

namespace {

constexpr char EmptyText[1] = {};
constexpr char16_t EmptyUtf16[1] = {};

inline unsigned char FoldAscii(unsigned char c) noexcept { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }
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
        const auto* l = reinterpret_cast<const unsigned char*>(left);
        const auto* r = reinterpret_cast<const unsigned char*>(right);
        for (std::size_t i = 0; i < common; ++i) {
            const unsigned char a = FoldAscii(l[i]);
            const unsigned char b = FoldAscii(r[i]);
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

std::size_t CheckedUtf16Bytes(std::size_t length) {
    if (length > std::numeric_limits<std::size_t>::max() / sizeof(char16_t) - 1)
        throw std::length_error("Text is too long!");
    return length * sizeof(char16_t);
}

} // namespace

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
    m_data = std::move(data);
    m_size = size;
    m_capacity = capacity;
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
    const std::size_t bytes = MeasuredBytes();
    if (m_encoding == Utf8 || TextConversion::IsUtf8CodePage(m_codePage)) {
        // Straight into new storage: no intermediate copy of a long text.
        const std::size_t capacity = CheckedUtf16Bytes(TextConversion::MaxUtf16Units(bytes)) + sizeof(char16_t);
        std::unique_ptr<char[]> data(new char[capacity]);
        auto* units = reinterpret_cast<char16_t*>(data.get());
        const std::size_t length = TextConversion::Utf8ToUtf16(m_data.get(), bytes, units);
        units[length] = 0;
        Adopt(std::move(data), (length + 1) * sizeof(char16_t), capacity);
    } else {
        const std::u16string text = TextConversion::MultiByteToUtf16(std::string_view(m_data.get(), bytes), m_codePage);
        Store(text.data(), text.size() * sizeof(char16_t), sizeof(char16_t));
    }
    m_encoding = Utf16;
}

void MultiByteStringImpl::ConvertToUtf8() {
    if (m_encoding == Utf16) {
        const auto* units = reinterpret_cast<const char16_t*>(m_data.get());
        const std::size_t length = MeasuredUnits();
        const std::size_t size = TextConversion::Utf8Size(units, length) + 1;
        std::unique_ptr<char[]> data(new char[size]);
        TextConversion::Utf16ToUtf8(units, length, data.get());
        data[size - 1] = '\0';
        Adopt(std::move(data), size, size);
    } else {
        // A code page goes through UTF-16.
        const std::u16string text =
            TextConversion::MultiByteToUtf16(std::string_view(m_data.get(), MeasuredBytes()), m_codePage);
        const std::string utf8 = TextConversion::Utf16ToUtf8(text);
        Store(utf8.data(), utf8.size(), 1);
    }
    m_encoding = Utf8;
}

void MultiByteStringImpl::ConvertToMultiByte(std::uint32_t codePage) {
    std::u16string converted;
    std::u16string_view text;
    if (m_encoding == Utf16) {
        text = std::u16string_view(reinterpret_cast<const char16_t*>(m_data.get()), MeasuredUnits());
    } else {
        converted = TextConversion::Utf8ToUtf16(std::string_view(m_data.get(), MeasuredBytes()));
        text = converted;
    }
    // Converted before anything is stored: a code page that cannot be converted leaves the text as it was.
    const std::string result = TextConversion::Utf16ToMultiByte(text, codePage);
    Store(result.data(), result.size(), 1);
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
        // Stored bytes are returned as they are, whatever page is asked for.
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
