#pragma once

#include <Core/Ptr.h>
#include <Data/Interfaces/IString.h>
#include <Platform/Interfaces/IFileMetadata.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Platform::IO::impl {

// The longest metadata text a reader accepts; a longer one cannot be a file description.
inline constexpr std::uint64_t MaxMetadataLength = 1024 * 1024;

std::string Utf8Of(Data::Interfaces::IString* text);
Core::Ptr<Data::Interfaces::IString> MakeString(std::string_view text);

// Lowercase hexadecimal SHA-256 digest of the bytes.
std::string Sha256Hex(const void* data, std::size_t size);

// Throws when a description carries a digest that the content does not have.
void VerifyDigest(Interfaces::IFileMetadata* metadata, const void* data, std::size_t size);

// Builds a description from one metadata text.
Core::Ptr<Interfaces::IFileMetadata> ParseMetadata(const char* text, std::size_t length);

// Finds where a metadata object ends. Braces inside JSON strings do not count, so
// no name or value can move the end of the object.
class MetadataScanner {
public:
    enum class Result { More, Done, NoStart };

    Result Feed(unsigned char c) {
        if (m_length++ == 0 && c != '{')
            return Result::NoStart;
        if (m_inString) {
            if (m_escape)
                m_escape = false;
            else if (c == '\\')
                m_escape = true;
            else if (c == '"')
                m_inString = false;
            return Result::More;
        }
        if (c == '"') {
            m_inString = true;
        } else if (c == '{') {
            ++m_depth;
            ++m_opened;
        } else if (c == '}') {
            if (--m_depth == 0)
                return Result::Done;
        }
        return Result::More;
    }

    std::uint64_t Length() const { return m_length; }
    std::uint64_t Opened() const { return m_opened; }

private:
    std::uint64_t m_length = 0;
    std::uint64_t m_depth = 0;
    std::uint64_t m_opened = 0;
    bool m_inString = false;
    bool m_escape = false;
};

// Length of a UTF-8 byte-order mark at the start of the bytes (0 or 3).
inline std::size_t ByteOrderMarkLength(const unsigned char* data, std::size_t size) {
    return size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF ? 3 : 0;
}

} // namespace Platform::IO::impl
