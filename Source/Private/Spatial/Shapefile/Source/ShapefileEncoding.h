#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace ZR::Spatial::Shape::Backends::impl {

// The iconv name of a dBASE table's encoding: the text of its ".cpg" file, or
// "LDID/<n>" for the language driver byte of its header (what shapelib reports),
// or empty when the table says nothing (read as ISO-8859-1, as GDAL does).
// "UTF-8" for UTF-8; empty when the text names nothing known.
std::string ShapefileEncodingName(const char* codePage);

// Recodes the texts of one table into UTF-8. ASCII passes unchanged; bytes that do
// not decode become U+FFFD.
class ShapefileTextDecoder {
public:
    // A decoder from the encoding named by ShapefileEncodingName; an unknown or
    // unsupported name passes the bytes through.
    explicit ShapefileTextDecoder(const std::string& encoding);
    ~ShapefileTextDecoder();
    ShapefileTextDecoder(const ShapefileTextDecoder&) = delete;
    ShapefileTextDecoder& operator=(const ShapefileTextDecoder&) = delete;

    // True when texts are recoded (not UTF-8, not passed through).
    bool Recodes() const noexcept { return m_latin1 || m_handle != nullptr; }
    std::string Decode(std::string_view text);

private:
    // ISO-8859-1, the encoding of tables that name none, is recoded here: each byte is the
    // code point of its value.
    bool m_latin1 = false;
    void* m_handle = nullptr;
};

// The longest prefix of a UTF-8 text of at most `bytes` bytes that ends on a
// character boundary.
std::string_view CutUtf8(std::string_view text, std::size_t bytes) noexcept;

} // namespace ZR::Spatial::Shape::Backends::impl
