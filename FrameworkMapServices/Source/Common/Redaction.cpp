/*
 * Masks credentials in two passes: the platform's redactor treats the URLs, then a scan from one
 * '=' to the next masks each non-empty value whose name is listed, ignoring case. What lies
 * between is copied unchanged.
 */
#include <Common/Redaction.h>
#include <Core/StringFunctions.h>

#include <Platform/UrlRedaction.h>

#include <array>
#include <cctype>

namespace MapServices::impl {

namespace {

constexpr std::array<std::string_view, 5> CredentialNames{"key", "apikey", "token", "access_token", "signature"};

bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-'; }

bool EndsValue(char c) {
    return c == '&' || c == ';' || c == '#' || c == '"' || c == '\'' ||
           std::isspace(static_cast<unsigned char>(c)) != 0;
}

bool IsCredentialName(std::string_view name) {
    for (std::string_view known : CredentialNames)
        if (Core::EqualsIgnoreCase(name, known))
            return true;
    return false;
}

} // namespace

std::string RedactForLog(std::string_view text) {
    const std::string urls = Platform::Logger::RedactUrls(text);
    std::string out;
    out.reserve(urls.size());
    std::size_t i = 0;
    while (i < urls.size()) {
        const std::size_t equals = urls.find('=', i);
        if (equals == std::string::npos) {
            out.append(urls, i, std::string::npos);
            break;
        }
        // The name is read backwards from '=', but not past i, where text already copied ends. In
        // "x=1&token=abc&y=2" the walk stops at '&' and finds "token", giving "x=1&token=***&y=2".
        std::size_t nameStart = equals;
        while (nameStart > i && IsNameChar(urls[nameStart - 1]))
            --nameStart;
        out.append(urls, i, equals + 1 - i);
        std::size_t valueEnd = equals + 1;
        while (valueEnd < urls.size() && !EndsValue(urls[valueEnd]))
            ++valueEnd;
        if (IsCredentialName(std::string_view(urls).substr(nameStart, equals - nameStart)) && valueEnd > equals + 1) {
            out += "***";
            i = valueEnd;
        } else {
            // Resumes inside the value instead of after it, so in "a=token=abc" the inner token is
            // still found and masked.
            i = equals + 1;
        }
    }
    return out;
}

} // namespace MapServices::impl
