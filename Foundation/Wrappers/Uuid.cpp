#include <Data/Uuid.h>

#include <Core/Ptr.h>
#include <Core/StringFormat.h>
#include <Core/StringFunctions.h>
#include <Core/UuidText.h>
#include <Data/Exports.h>

#include <cctype>
#include <stdexcept>

namespace Data {

namespace {

std::string ToUpper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

Uuid Uuid::FromString(std::string_view text) noexcept {
    text = Core::UuidTextCore(text);
    if (text.empty())
        return Uuid();
    Structures::_UUID value{};
    if (!Data_UuidFromString1(text.data(), text.size(), &value))
        return Uuid();
    return Uuid(value);
}

std::string Uuid::ToString() const {
    Core::Ptr<Interfaces::IString> text;
    Data_UuidToString(&m_value, text.GetAddressOf());
    Interfaces::IString* string = text.operator->();
    const char* utf8 = string->GetUtf8();
    return utf8 == nullptr ? std::string() : std::string(utf8, string->GetLength());
}

std::string Uuid::ToString(Format format) const {
    switch (format) {
    case Format::Default:
        return ToString();
    case Format::UpperCase:
        return ToUpper(ToString());
    case Format::Braces:
        return Core::StringFormat("{%s}", ToString());
    case Format::BracesUpperCase:
        return Core::StringFormat("{%s}", ToUpper(ToString()));
    case Format::Urn:
        return Core::StringFormat("urn:uuid:%s", ToString());
    }
    throw std::runtime_error("Not implemented!");
}

} // namespace Data
