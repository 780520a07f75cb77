#include <Data/SecureString.h>

#include <Data/Errors.h>
#include <Data/Exports.h>
#include <Data/ExportsSecurity.h>

namespace Data {

SecureString::SecureString(std::string_view text) {
    Core::Ptr<Interfaces::IString> plain;
    Data_CreateString(plain.GetAddressOf());
    if (plain.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<Interfaces::IString>());
    plain->SetUtf8(text.data() != nullptr ? text.data() : "", text.size());
    ThrowIfError([&](Core::IErrorCode** error) {
        return Data_CreateSecureString(plain.GetRaw(), m_secret.GetAddressOf(), error);
    });
    if (m_secret.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<Interfaces::ISecureString>());
}

std::string SecureString::GetText() const {
    if (m_secret.IsEmpty())
        return std::string();
    Core::Ptr<Interfaces::IString> plain;
    ThrowIfError([&](Core::IErrorCode** error) { return m_secret->GetText(plain.GetAddressOf(), error); });
    if (plain.IsEmpty())
        return std::string();
    // The string object the secret hands out wipes its own buffers.
    const char* utf8 = plain->GetUtf8();
    return utf8 != nullptr ? std::string(utf8, static_cast<std::size_t>(plain->GetLength())) : std::string();
}

} // namespace Data
