/*
 * Turns what a table says about its encoding into an iconv name, and the table's texts into UTF-8.
 * ShapefileEncodingName normalises the text and tries the known spellings in turn; its result goes
 * into a ShapefileTextDecoder, which settles on one of three ways at construction: pass the bytes
 * through, recode ISO-8859-1 itself, or use an iconv handle. A handle carries conversion state
 * that Decode resets and changes, so two threads must not use one decoder at the same time.
 * CutUtf8 stands apart and needs no decoder.
 */
#include "ShapefileEncoding.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdint>

#include <iconv.h>

namespace ZR::Spatial::Shape::Backends::impl {

namespace {

// Blanks go wherever they stand, not just at the ends: "ansi 1251" with a line end behind it
// becomes "ANSI1251", which the prefix tests can match.
std::string Upper(std::string_view text) {
    std::string result;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        result += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return result;
}

bool AllDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Windows code page of a dBASE language driver id (the table GDAL and ESRI use).
std::int32_t CodePageOfLanguageDriver(std::int32_t ldid) {
    // 0 stands for an id without a known page. ShapefileEncodingName answers id 87 itself, before
    // it asks here.
    switch (ldid) {
    case 1:
    case 11:
    case 13:
    case 15:
    case 18:
    case 21:
    case 24:
    case 25:
    case 27: return 437;
    case 2:
    case 10:
    case 14:
    case 16:
    case 20:
    case 22:
    case 26:
    case 29:
    case 37:
    case 55: return 850;
    case 3:
    case 88:
    case 89: return 1252;
    case 4: return 10000;
    case 8:
    case 17:
    case 23:
    case 102: return 865;
    case 19:
    case 123: return 932;
    case 28:
    case 108: return 863;
    case 31:
    case 34:
    case 35:
    case 64:
    case 100:
    case 135: return 852;
    case 36: return 860;
    case 38:
    case 101: return 866;
    case 77:
    case 122: return 936;
    case 78:
    case 121: return 949;
    case 79:
    case 120: return 950;
    case 80:
    case 124: return 874;
    case 103: return 861;
    case 106:
    case 134: return 737;
    case 107:
    case 136: return 857;
    case 150: return 10007;
    case 151: return 10029;
    case 200: return 1250;
    case 201: return 1251;
    case 202: return 1254;
    case 203: return 1253;
    case 204: return 1257;
    default: return 0;
    }
}

std::string CodePageName(std::int32_t codePage) {
    switch (codePage) {
    case 65001: return "UTF-8";
    case 10000: return "MACINTOSH";
    case 10007: return "MACCYRILLIC";
    case 10029: return "MACCENTRALEUROPE";
    default: return "CP" + std::to_string(codePage);
    }
}

} // namespace

std::string ShapefileEncodingName(const char* codePage) {
    if (codePage == nullptr)
        return "ISO-8859-1";
    const std::string text = Upper(codePage);
    if (text.empty())
        return "ISO-8859-1";
    if (text.rfind("LDID/", 0) == 0) {
        std::int32_t ldid = 0;
        // Digits that do not parse leave ldid at 0, which has no code page: the name is then empty
        // and the decoder passes the bytes through.
        std::from_chars(text.data() + 5, text.data() + text.size(), ldid);
        if (ldid == 87)
            return "ISO-8859-1";
        const std::int32_t page = CodePageOfLanguageDriver(ldid);
        return page != 0 ? CodePageName(page) : std::string();
    }
    if (text == "UTF-8" || text == "UTF8" || text == "65001")
        return "UTF-8";
    if (AllDigits(text)) {
        std::int32_t page = 0;
        std::from_chars(text.data(), text.data() + text.size(), page);
        // "88591" .. "885915" name ISO-8859 parts.
        if (text.rfind("8859", 0) == 0 && text.size() > 4)
            return "ISO-8859-" + text.substr(4);
        return CodePageName(page);
    }
    // "ANSI1251" gives "CP1251"; a plain "ANSI" has no digits behind it and falls through to the
    // last return.
    if (text.rfind("ANSI", 0) == 0 && AllDigits(text.substr(4)))
        return "CP" + text.substr(4);
    if (text.rfind("8859_", 0) == 0 || text.rfind("8859-", 0) == 0)
        return "ISO-8859-" + text.substr(5);
    if (text.rfind("ISO8859", 0) == 0) {
        std::string rest = text.substr(7);
        if (!rest.empty() && (rest[0] == '-' || rest[0] == '_'))
            rest.erase(0, 1);
        return "ISO-8859-" + rest;
    }
    // Other texts, "ISO-8859-2" among them, are handed on as they are; iconv_open decides whether
    // it knows them.
    return text;
}

ShapefileTextDecoder::ShapefileTextDecoder(const std::string& encoding) {
    if (encoding.empty() || encoding == "UTF-8")
        return;
    // Without iconv, whose modules are libraries loaded on first use: a table is read
    // while another thread may be loading GDAL, which holds the loader's lock.
    if (encoding == "ISO-8859-1") {
        m_latin1 = true;
        return;
    }
    // iconv_open reports a failure as -1, not as null. The failed handle is dropped, so m_handle
    // stays null, which Decode takes as "pass through" and the destructor as "nothing to close".
    iconv_t handle = ::iconv_open("UTF-8", encoding.c_str());
    if (handle != reinterpret_cast<iconv_t>(-1))
        m_handle = handle;
}

ShapefileTextDecoder::~ShapefileTextDecoder() {
    if (m_handle != nullptr)
        ::iconv_close(static_cast<iconv_t>(m_handle));
}

std::string ShapefileTextDecoder::Decode(std::string_view text) {
    if ((!m_latin1 && m_handle == nullptr) ||
        std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::string(text);
    if (m_latin1) {
        std::string result;
        result.reserve(text.size() * 2);
        for (const char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x80) {
                result += c;
            } else {
                // The code point is split into its upper two and lower six bits: 0xE9 gives 0xC0 |
                // 0x03 = 0xC3 and 0x80 | 0x29 = 0xA9.
                result += static_cast<char>(0xC0 | (byte >> 6));
                result += static_cast<char>(0x80 | (byte & 0x3F));
            }
        }
        return result;
    }
    // The call with null arguments puts the descriptor back into its initial state, so that a text
    // that broke off inside a character does not affect this one.
    auto* handle = static_cast<iconv_t>(m_handle);
    ::iconv(handle, nullptr, nullptr, nullptr, nullptr);
    std::string result;
    result.resize(text.size() * 4 + 8);
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char* out = result.data();
    std::size_t outLeft = result.size();
    while (inLeft > 0) {
        if (::iconv(handle, &in, &inLeft, &out, &outLeft) != static_cast<std::size_t>(-1))
            break;
        // The output is full. iconv has already moved `in` past what it converted, so the loop
        // goes on from there; resize may move the buffer, hence `out` is computed anew from the
        // used length.
        if (errno == E2BIG) {
            const std::size_t used = static_cast<std::size_t>(out - result.data());
            result.resize(result.size() * 2);
            out = result.data() + used;
            outLeft = result.size() - used;
            continue;
        }
        // An undecodable byte: the replacement character, then go on after it.
        if (outLeft < 3) {
            const std::size_t used = static_cast<std::size_t>(out - result.data());
            result.resize(result.size() * 2);
            out = result.data() + used;
            outLeft = result.size() - used;
        }
        *out++ = '\xEF';
        *out++ = '\xBF';
        *out++ = '\xBD';
        outLeft -= 3;
        // Only one byte is skipped, so a whole character right behind a bad byte still decodes. A
        // character cut off by the end of the text comes here too.
        ++in;
        --inLeft;
        ::iconv(handle, nullptr, nullptr, nullptr, nullptr);
    }
    result.resize(static_cast<std::size_t>(out - result.data()));
    return result;
}

std::string_view CutUtf8(std::string_view text, std::size_t bytes) noexcept {
    if (text.size() <= bytes)
        return text;
    // text[end] is the first byte left out; it exists because the text is longer than `bytes`. For
    // 61 C3 A9 cut to 2 bytes, A9 is a continuation byte, so end drops to 1 and only 61 remains.
    std::size_t end = bytes;
    // Step back over continuation bytes to the start of the cut character.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

} // namespace ZR::Spatial::Shape::Backends::impl
