#pragma once

#include <Core/ObjectImpl.h>
#include <Data/Interfaces/IEncoding.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Data::impl {

// Base64 with one alphabet: the standard one with padding, or the URL- and
// file-name-safe one without. The instance holds only constants fixed at creation,
// so it may serve any number of conversions from several threads at once.
class Base64Impl final : public Core::impl::ObjectImpl<Data::Interfaces::IEncoding> {
public:
    static constexpr std::string_view StandardAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    static constexpr std::string_view UrlSafeAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

    Base64Impl(std::string_view alphabet, bool omitPadding);

    static Base64Impl* CreateStandard() { return new Base64Impl(StandardAlphabet, false); }
    static Base64Impl* CreateUrlSafe() { return new Base64Impl(UrlSafeAlphabet, true); }

    bool Encode(Data::Interfaces::IArray* input, Data::Interfaces::IArray** output,
                Core::IErrorCode** error) override;
    bool Decode(Data::Interfaces::IArray* input, Data::Interfaces::IArray** output,
                Core::IErrorCode** error) override;

    // Number of characters that encoding `size` bytes writes.
    std::uint64_t EncodedLength(std::uint64_t size) const;
    void EncodeTo(const std::uint8_t* data, std::size_t size, char* text) const;

    // Checks the whole text and returns the number of bytes it decodes to; throws
    // with the offset of the first character that does not belong.
    std::size_t DecodedLength(const char* text, std::size_t length, std::size_t& characters) const;
    void DecodeTo(const char* text, std::size_t characters, std::uint8_t* data) const;

private:
    static constexpr std::uint8_t Invalid = 0xFF;

    std::array<char, 64> m_alphabet{};
    // Two characters for every 12-bit value, so that three bytes take two look-ups.
    std::array<std::array<char, 2>, 4096> m_pairs{};
    // 6-bit value of every byte, or Invalid outside the alphabet.
    std::array<std::uint8_t, 256> m_values{};
    bool m_omitPadding;
};

} // namespace Data::impl
