#include "Base64Impl.h"

#include "ArrayImpl.h"

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Core/StringFormat.h>

#include <stdexcept>

namespace Data::impl {

namespace {

using Data::Interfaces::IArray;

bool IsTrailingSpace(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The input's bytes: its byte size at its address, whatever its element size.
std::size_t InputBytes(IArray& input, const void*& data) {
    data = input.GetData();
    const std::uint64_t size = input.GetSize();
    if (data == nullptr || size == 0)
        return 0;
    if (size > ArrayImpl::MaxSize)
        throw std::length_error("Array size is too large");
    return static_cast<std::size_t>(size);
}

// A new byte array of `size` elements of one byte, for the caller to fill.
Core::Ptr<ArrayImpl> NewByteArray(std::size_t size) {
    auto array = Core::MakeObject<ArrayImpl>();
    array->Resize(1, size);
    return array;
}

} // namespace

Base64Impl::Base64Impl(std::string_view alphabet, bool omitPadding) : m_omitPadding(omitPadding) {
    if (alphabet.size() != m_alphabet.size())
        throw std::invalid_argument("A Base64 alphabet has 64 characters");
    m_values.fill(Invalid);
    for (std::size_t i = 0; i < m_alphabet.size(); ++i) {
        m_alphabet[i] = alphabet[i];
        m_values[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
    }
    for (std::size_t i = 0; i < m_pairs.size(); ++i)
        m_pairs[i] = {m_alphabet[i >> 6], m_alphabet[i & 63]};
}

std::uint64_t Base64Impl::EncodedLength(std::uint64_t size) const {
    if (size / 3 > ArrayImpl::MaxSize / 4 - 1)
        throw std::length_error("Data is too large for Base64 text");
    const std::uint64_t rest = size % 3;
    if (rest == 0)
        return size / 3 * 4;
    return size / 3 * 4 + (m_omitPadding ? rest + 1 : 4);
}

void Base64Impl::EncodeTo(const std::uint8_t* data, std::size_t size, char* text) const {
    const std::uint8_t* end = data + size / 3 * 3;
    for (; data != end; data += 3, text += 4) {
        const std::uint32_t group = (std::uint32_t{data[0]} << 16) | (std::uint32_t{data[1]} << 8) | data[2];
        const auto& high = m_pairs[group >> 12];
        const auto& low = m_pairs[group & 0xFFF];
        text[0] = high[0];
        text[1] = high[1];
        text[2] = low[0];
        text[3] = low[1];
    }
    switch (size % 3) {
    case 1:
        *text++ = m_alphabet[data[0] >> 2];
        *text++ = m_alphabet[(data[0] & 3) << 4];
        if (!m_omitPadding) {
            *text++ = '=';
            *text++ = '=';
        }
        break;
    case 2:
        *text++ = m_alphabet[data[0] >> 2];
        *text++ = m_alphabet[((data[0] & 3) << 4) | (data[1] >> 4)];
        *text++ = m_alphabet[(data[1] & 15) << 2];
        if (!m_omitPadding)
            *text++ = '=';
        break;
    default:
        break;
    }
}

std::size_t Base64Impl::DecodedLength(const char* text, std::size_t length, std::size_t& characters) const {
    std::size_t position = 0;
    while (position < length && m_values[static_cast<unsigned char>(text[position])] != Invalid)
        ++position;
    characters = position;
    const std::size_t partial = characters % 4;

    // Padding is optional; where it is written it only completes the last group.
    std::size_t padding = 0;
    while (position < length && text[position] == '=') {
        ++position;
        ++padding;
    }
    if (padding != 0 && (partial < 2 || partial + padding > 4))
        throw std::runtime_error(
            Core::StringFormat("Invalid Base64 text: unexpected padding at offset %zu", characters));

    // Line ends and spaces are accepted only at the end of the text.
    const std::size_t dataEnd = position;
    while (position < length && IsTrailingSpace(text[position]))
        ++position;
    if (position != length)
        throw std::runtime_error(
            Core::StringFormat("Invalid Base64 text: unexpected character at offset %zu", dataEnd));
    if (partial == 1)
        throw std::runtime_error(
            Core::StringFormat("Invalid Base64 text: incomplete group at offset %zu", characters - 1));
    return characters / 4 * 3 + (partial == 0 ? 0 : partial - 1);
}

void Base64Impl::DecodeTo(const char* text, std::size_t characters, std::uint8_t* data) const {
    const auto value = [this](char c) { return std::uint32_t{m_values[static_cast<unsigned char>(c)]}; };
    const char* end = text + characters / 4 * 4;
    for (; text != end; text += 4, data += 3) {
        const std::uint32_t group = (value(text[0]) << 18) | (value(text[1]) << 12) | (value(text[2]) << 6) |
                                    value(text[3]);
        data[0] = static_cast<std::uint8_t>(group >> 16);
        data[1] = static_cast<std::uint8_t>(group >> 8);
        data[2] = static_cast<std::uint8_t>(group);
    }
    switch (characters % 4) {
    case 2:
        data[0] = static_cast<std::uint8_t>((value(text[0]) << 2) | (value(text[1]) >> 4));
        break;
    case 3:
        data[0] = static_cast<std::uint8_t>((value(text[0]) << 2) | (value(text[1]) >> 4));
        data[1] = static_cast<std::uint8_t>((value(text[1]) << 4) | (value(text[2]) >> 2));
        break;
    default:
        break;
    }
}

bool Base64Impl::Encode(IArray* input, IArray** output, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(input);
        Core::CheckOutPointer(output);
        const void* data = nullptr;
        const std::size_t size = InputBytes(*input, data);
        auto text = NewByteArray(static_cast<std::size_t>(EncodedLength(size)));
        if (size != 0)
            EncodeTo(static_cast<const std::uint8_t*>(data), size, static_cast<char*>(text->GetBuffer()));
        Core::Ptr<IArray>(std::move(text)).MoveTo(output);
        return true;
    });
}

bool Base64Impl::Decode(IArray* input, IArray** output, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(input);
        Core::CheckOutPointer(output);
        const void* data = nullptr;
        const std::size_t length = InputBytes(*input, data);
        const char* text = static_cast<const char*>(data);
        std::size_t characters = 0;
        const std::size_t size = length == 0 ? 0 : DecodedLength(text, length, characters);
        auto bytes = NewByteArray(size);
        if (size != 0)
            DecodeTo(text, characters, static_cast<std::uint8_t*>(bytes->GetBuffer()));
        Core::Ptr<IArray>(std::move(bytes)).MoveTo(output);
        return true;
    });
}

} // namespace Data::impl
