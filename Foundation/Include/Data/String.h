#pragma once

#include <Core/Ptr.h>
#include <Data/Interfaces/IString.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Data {

// Value wrapper of a string object. Every constructor creates a new object; copies
// share it. Reading the text in another encoding converts the object in place.
class String {
public:
    enum class Encoding : std::int32_t { MultiByte = 0, Utf8 = 1, Utf16 = 2 };

    // An empty string object.
    String();
    String(const char* text, std::size_t length, Encoding encoding = Encoding::Utf8, std::uint32_t codePage = 0);
    String(const std::string& text, Encoding encoding = Encoding::Utf8, std::uint32_t codePage = 0);
    String(const char16_t* text, std::size_t length);
    String(const std::u16string& text);

    // Narrow text: MultiByte (with its code page) or Utf8.
    void Assign(const char* text, std::size_t length, Encoding encoding = Encoding::Utf8,
                std::uint32_t codePage = 0);
    void Assign(const std::string& text, Encoding encoding = Encoding::Utf8, std::uint32_t codePage = 0);
    // UTF-16 text: Utf16 only.
    void Assign(const char16_t* text, std::size_t length, Encoding encoding = Encoding::Utf16);
    void Assign(const std::u16string& text, Encoding encoding = Encoding::Utf16);

    // The zero-terminated text in Utf8 or in MultiByte with the code page.
    const char* GetText(Encoding encoding = Encoding::Utf8, std::uint32_t codePage = 0) const;
    // The same text with its full length; valid until the object changes.
    std::string_view GetView(Encoding encoding = Encoding::Utf8, std::uint32_t codePage = 0) const;

    std::string ToStdString() const;
    static std::string ToStdString(Interfaces::IString* string);

    // False when either is null; otherwise equal without regard to ASCII case.
    static bool Equals(const Core::Ptr<Interfaces::IString>& left, const Core::Ptr<Interfaces::IString>& right);

    const Core::Ptr<Interfaces::IString>& GetInterface() const noexcept { return m_string; }
    Interfaces::IString* GetRaw() const noexcept { return m_string.GetRaw(); }

private:
    Core::Ptr<Interfaces::IString> m_string;
};

// UTF-16 to UTF-8 and back through a temporary string object; the result ends at
// the first zero unit of the source.
std::string ToUtf8(const std::u16string& text);
std::u16string ToUtf16(const std::string& text);

} // namespace Data
