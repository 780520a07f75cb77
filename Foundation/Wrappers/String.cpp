#include <Data/Exports.h>
#include <Data/String.h>

#include <stdexcept>

namespace Data {

namespace {

[[noreturn]] void ThrowNoString() {
    throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                             Core::TypeName<Interfaces::IString>());
}

Core::Ptr<Interfaces::IString> CreateString() {
    Core::Ptr<Interfaces::IString> string;
    Data_CreateString(string.GetAddressOf());
    if (string.IsEmpty())
        ThrowNoString();
    return string;
}

} // namespace

String::String() : m_string(CreateString()) {}

String::String(const char* text, std::size_t length, Encoding encoding, std::uint32_t codePage)
    : m_string(CreateString()) {
    Assign(text, length, encoding, codePage);
}

String::String(const std::string& text, Encoding encoding, std::uint32_t codePage) : m_string(CreateString()) {
    Assign(text, encoding, codePage);
}

String::String(const char16_t* text, std::size_t length) : m_string(CreateString()) {
    Assign(text, length, Encoding::Utf16);
}

String::String(const std::u16string& text) : m_string(CreateString()) { Assign(text, Encoding::Utf16); }

void String::Assign(const char* text, std::size_t length, Encoding encoding, std::uint32_t codePage) {
    switch (encoding) {
    case Encoding::MultiByte:
        m_string->SetMultiByte(text, length, codePage);
        return;
    case Encoding::Utf8:
        m_string->SetUtf8(text, length);
        return;
    case Encoding::Utf16:
        throw std::runtime_error("Not supported. Use char16_t constructor version.");
    }
    throw std::runtime_error("Encoding not supported.");
}

void String::Assign(const std::string& text, Encoding encoding, std::uint32_t codePage) {
    Assign(text.data(), text.size(), encoding, codePage);
}

void String::Assign(const char16_t* text, std::size_t length, Encoding encoding) {
    switch (encoding) {
    case Encoding::Utf16:
        m_string->SetUtf16(text, length);
        return;
    case Encoding::MultiByte:
    case Encoding::Utf8:
        throw std::runtime_error("Not supported. Use wchar_t constructor version.");
    }
    throw std::runtime_error("Encoding not supported.");
}

void String::Assign(const std::u16string& text, Encoding encoding) { Assign(text.data(), text.size(), encoding); }

const char* String::GetText(Encoding encoding, std::uint32_t codePage) const {
    switch (encoding) {
    case Encoding::Utf8:
        return m_string->GetUtf8();
    case Encoding::MultiByte:
        return m_string->GetMultiByte(codePage);
    case Encoding::Utf16:
        break;
    }
    throw std::runtime_error("Encoding not supported!");
}

std::string_view String::GetView(Encoding encoding, std::uint32_t codePage) const {
    const char* text = GetText(encoding, codePage);
    return std::string_view(text, static_cast<std::size_t>(m_string->GetLength()));
}

std::string String::ToStdString() const { return ToStdString(m_string.GetRaw()); }

std::string String::ToStdString(Interfaces::IString* string) {
    if (string == nullptr)
        ThrowNoString();
    const char* text = string->GetUtf8();
    return std::string(text, static_cast<std::size_t>(string->GetLength()));
}

bool String::Equals(const Core::Ptr<Interfaces::IString>& left, const Core::Ptr<Interfaces::IString>& right) {
    if (left.IsEmpty() || right.IsEmpty())
        return false;
    if (left.GetRaw() == right.GetRaw())
        return true;
    return left->Compare(right.GetRaw(), false) == 0;
}

std::string ToUtf8(const std::u16string& text) {
    Core::Ptr<Interfaces::IString> string = CreateString();
    string->SetUtf16(text.data(), text.size());
    return std::string(string->GetUtf8());
}

std::u16string ToUtf16(const std::string& text) {
    Core::Ptr<Interfaces::IString> string = CreateString();
    string->SetUtf8(text.data(), text.size());
    return std::u16string(string->GetUtf16());
}

} // namespace Data
