/*
 * Seals secret property values into marked byte cells and opens them again. Sealing takes the
 * clear text out of the secure string, hands it to SealSecret with the secret and context, and
 * puts the mark and version byte in front of the result. Opening checks that header, passes the
 * remaining bytes to OpenSecret with the caller's context, and wraps the text in a new secure
 * string. Both directions clear their intermediate plain string before they return.
 */
#include "SealedPropertyValue.h"

#include <Core/ErrorCode.h>
#include <Core/StringFormat.h>
#include <Core/TypeName.h>
#include <Data/ExportsSecurity.h>
#include <Data/Interfaces/IString.h>
#include <Data/String.h>

#include <openssl/crypto.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace ZR::Data::impl {

namespace {

constexpr char Mark[] = {'Z', 'R', 'S', 'e', 'a', 'l', ':'};
constexpr std::uint8_t CurrentVersion = 1;
// Mark is a brace-initialised array without a terminating zero, so its size is 7 and the header
// with the version byte is 8.
constexpr std::size_t HeaderSize = sizeof Mark + 1;

// The view borrows the cell's bytes and must not outlive the cell. A null interface or buffer
// gives an empty view, which then counts as not sealed.
std::string_view View(const ::Data::Array& cell) {
    const auto& array = cell.GetInterface();
    const auto* data = array ? static_cast<const char*>(array->GetData()) : nullptr;
    return data != nullptr ? std::string_view(data, array->GetSize()) : std::string_view();
}

} // namespace

::Data::Array SealPropertyValue(const Platform::Secrets::SecretKey& secret, ::Data::Interfaces::ISecureString& value,
                                std::string_view context) {
    Core::Ptr<::Data::Interfaces::IString> plain;
    Core::CallChecked([&](Core::IErrorCode** e) { return value.GetText(plain.GetAddressOf(), e); });
    if (!plain)
        Core::detail::ThrowNull(Core::TypeName<::Data::Interfaces::IString>());
    const char* bytes = plain->GetUtf8();
    const std::string_view text(bytes != nullptr ? bytes : "", bytes != nullptr ? plain->GetLength() : 0);
    std::vector<std::uint8_t> sealed;
    // The text view points into the plain string's buffer, so Clear has to wait until SealSecret
    // has returned or thrown.
    try {
        sealed = Platform::Secrets::SealSecret(secret, text, context);
    } catch (...) {
        plain->Clear();
        throw;
    }
    plain->Clear();
    ::Data::Array cell;
    cell.GetInterface()->Append(Mark, sizeof Mark);
    cell.GetInterface()->Append(&CurrentVersion, 1);
    cell.GetInterface()->Append(sealed.data(), sealed.size());
    return cell;
}

bool IsSealedPropertyValue(const ::Data::Array& cell) {
    const std::string_view bytes = View(cell);
    return bytes.size() >= HeaderSize && bytes.compare(0, sizeof Mark, std::string_view(Mark, sizeof Mark)) == 0;
}

Core::Ptr<::Data::Interfaces::ISecureString> OpenPropertyValue(const Platform::Secrets::SecretKey& secret,
                                                               const ::Data::Array& cell, std::string_view context) {
    const std::string_view bytes = View(cell);
    if (!IsSealedPropertyValue(cell))
        throw std::runtime_error("A secret property value is not sealed!");
    // The check above guarantees at least 8 bytes, so index 7 exists.
    const auto version = static_cast<std::uint8_t>(bytes[sizeof Mark]);
    if (version != CurrentVersion)
        throw std::runtime_error(
            Core::StringFormat("A secret property value is sealed in an unknown form (version %d)!", int(version)));
    const std::vector<std::uint8_t> sealed(bytes.begin() + HeaderSize, bytes.end());
    std::optional<std::string> text = Platform::Secrets::OpenSecret(secret, sealed, context);
    if (!text)
        throw std::runtime_error("A secret property value cannot be opened: it was stored under another "
                                 "installation's secret or is damaged!");
    ::Data::String plain(text->data(), text->size());
    OPENSSL_cleanse(text->data(), text->size());
    Core::Ptr<::Data::Interfaces::ISecureString> result;
    const bool made = Data_CreateSecureString(plain.GetRaw(), result.GetAddressOf(), nullptr);
    // Cleared before the result is checked, so the failure path drops the plain text too.
    plain.GetRaw()->Clear();
    if (!made || !result)
        Core::detail::ThrowNull(Core::TypeName<::Data::Interfaces::ISecureString>());
    return result;
}

} // namespace ZR::Data::impl
