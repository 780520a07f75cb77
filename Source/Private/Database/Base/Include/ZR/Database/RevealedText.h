#pragma once

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Data/Interfaces/ISecureString.h>
#include <Data/Interfaces/IString.h>

#include <string_view>

namespace ZR::Database {

// The plain text of a secure string (a connection string, an API key) for one use.
// The text lives only in the string object the secure string hands out, which wipes
// its buffers when it is released; take no std::string copy of it, and never log it.
class RevealedText {
public:
    explicit RevealedText(::Data::Interfaces::ISecureString* secure) {
        Core::CheckNotNull(secure);
        Core::CallChecked([&](Core::IErrorCode** error) { return secure->GetText(m_text.GetAddressOf(), error); });
        if (m_text.IsEmpty())
            throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                     Core::TypeName<::Data::Interfaces::IString>());
    }
    RevealedText(const RevealedText&) = delete;
    RevealedText& operator=(const RevealedText&) = delete;

    // Valid while this object lives.
    std::string_view View() const {
        const char* text = m_text->GetUtf8();
        return text != nullptr ? std::string_view(text) : std::string_view();
    }

private:
    Core::Ptr<::Data::Interfaces::IString> m_text;
};

} // namespace ZR::Database
