/*
 * Masks user information and query values in URLs, and the values of credential-like names in
 * other text. RedactCredentials first runs RedactUrls over the whole text, then scans the result
 * for name=value pairs, leaving alone the values that are already masked. Both copy the text
 * around the masked parts unchanged and in order.
 */
#include <Platform/UrlRedaction.h>

#include <array>
#include <cstring>

namespace Platform::Logger {

namespace {

bool IsSchemeChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.';
}

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Characters that end a URL inside running text.
bool EndsUrl(char c) {
    // The cast keeps bytes from 0x80 up, as in UTF-8 text, from comparing as negative and ending
    // the URL. A zero byte is caught by the first test, before strchr could match it to its
    // terminator.
    return static_cast<unsigned char>(c) <= ' ' || std::strchr("\"'<>`{}|\\^", c) != nullptr;
}

// Query "a=1&b=2" becomes "a=***&b=***"; an item without a key is masked whole.
void AppendRedactedQuery(std::string& out, std::string_view query, std::string_view mask) {
    std::size_t start = 0;
    // Start may equal the size after a trailing separator: "a=1&" gives "a=***&", then one empty
    // item that adds nothing.
    while (start <= query.size()) {
        std::size_t end = query.find_first_of("&;", start);
        if (end == std::string_view::npos)
            end = query.size();
        const std::string_view item = query.substr(start, end - start);
        if (!item.empty()) {
            // The first "=" splits the item, so "a=b=c" becomes "a=***".
            const std::size_t equals = item.find('=');
            if (equals == std::string_view::npos)
                out += mask;
            else {
                out += item.substr(0, equals + 1);
                out += mask;
            }
        }
        if (end == query.size())
            break;
        out += query[end];
        start = end + 1;
    }
}

bool IsNameChar(char c) { return IsAlpha(c) || (c >= '0' && c <= '9') || c == '_' || c == '-'; }

bool EndsValue(char c) { return c == '&' || c == ';' || c == '"' || c == '\'' || c == ' ' || (c >= '\t' && c <= '\r'); }

// Only the first argument is folded; the second must already be in lower case.
bool EqualsFolded(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char c = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        if (c != b[i])
            return false;
    }
    return true;
}

// "token" matches as an ending, the other names only as a whole: "accessToken" is a credential
// name, "monkey" is not.
bool IsCredentialName(std::string_view name) {
    constexpr std::array<std::string_view, 3> names{"key", "apikey", "signature"};
    for (std::string_view known : names)
        if (EqualsFolded(name, known))
            return true;
    constexpr std::string_view token = "token";
    return name.size() >= token.size() && EqualsFolded(name.substr(name.size() - token.size()), token);
}

} // namespace

std::string RedactUrls(std::string_view text, std::string_view mask) {
    if (text.find("://") == std::string_view::npos)
        return std::string(text);

    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    std::size_t search = 0;
    while (true) {
        const std::size_t marker = text.find("://", search);
        if (marker == std::string_view::npos)
            break;
        // The scheme: letters, digits, "+", "-", "." back to a letter.
        std::size_t schemeStart = marker;
        // Stops at the text already copied, so a scheme cannot reach back into the previous URL.
        while (schemeStart > copied && IsSchemeChar(text[schemeStart - 1]))
            --schemeStart;
        while (schemeStart < marker && !IsAlpha(text[schemeStart]))
            ++schemeStart;
        if (schemeStart == marker) {
            // Only the search moves on. The skipped text stays uncopied and goes out with the next
            // append.
            search = marker + 3;
            continue;
        }

        std::size_t end = marker + 3;
        while (end < text.size() && !EndsUrl(text[end]))
            ++end;
        // A closing bracket ends the URL unless it closes an IPv6 host literal.
        const std::string_view candidate = text.substr(marker + 3, end - marker - 3);
        std::size_t authorityEnd = candidate.find_first_of("/?#");
        if (authorityEnd == std::string_view::npos)
            authorityEnd = candidate.size();
        std::size_t urlEnd = candidate.size();
        for (std::size_t i = 0; i < candidate.size(); ++i) {
            if (candidate[i] == ']' || candidate[i] == ')') {
                // In "[::1]/x]" the first bracket lies in the authority after a "[" and is kept,
                // while the last one ends the URL.
                const bool ipv6 = candidate[i] == ']' && i < authorityEnd &&
                                  candidate.substr(0, i).find('[') != std::string_view::npos;
                if (!ipv6) {
                    urlEnd = i;
                    break;
                }
            }
        }
        const std::string_view rest = candidate.substr(0, urlEnd);
        // The cut can fall inside the authority: "host)/x" has its slash at 5 but ends at 4.
        if (authorityEnd > rest.size())
            authorityEnd = rest.size();

        out.append(text.substr(copied, marker + 3 - copied));
        const std::string_view authority = rest.substr(0, authorityEnd);
        // The last "@" is used, so a password that contains one is masked whole: "u:p@q@host"
        // becomes "***@host".
        const std::size_t at = authority.rfind('@');
        if (at != std::string_view::npos) {
            out += mask;
            out += authority.substr(at);
        } else {
            out += authority;
        }
        std::string_view tail = rest.substr(authorityEnd);
        const std::size_t question = tail.find('?');
        if (question == std::string_view::npos) {
            out += tail;
        } else {
            out += tail.substr(0, question + 1);
            std::string_view query = tail.substr(question + 1);
            const std::size_t hash = query.find('#');
            AppendRedactedQuery(out, query.substr(0, hash), mask);
            if (hash != std::string_view::npos)
                out += query.substr(hash);
        }
        // A bracket that ended the URL is not skipped; it is copied later as ordinary text.
        copied = marker + 3 + urlEnd;
        search = copied;
    }
    out.append(text.substr(copied));
    return out;
}

std::string RedactCredentials(std::string_view text, std::string_view mask) {
    const std::string urls = RedactUrls(text, mask);
    std::string out;
    out.reserve(urls.size());
    std::size_t i = 0;
    while (i < urls.size()) {
        const std::size_t equals = urls.find('=', i);
        if (equals == std::string::npos) {
            out.append(urls, i, std::string::npos);
            break;
        }
        std::size_t nameStart = equals;
        // Does not go back past the start of the current stretch, so text already written is not
        // taken for a name.
        while (nameStart > i && IsNameChar(urls[nameStart - 1]))
            --nameStart;
        // The name and "=" are written before the name is judged. For an ordinary name the scan
        // goes on at its value, so "a=key=x" still gets its "x" masked.
        out.append(urls, i, equals + 1 - i);
        i = equals + 1;
        if (!IsCredentialName(std::string_view(urls).substr(nameStart, equals - nameStart)))
            continue;
        std::size_t valueEnd = i;
        while (valueEnd < urls.size() && !EndsValue(urls[valueEnd]))
            ++valueEnd;
        // A URL's query value RedactUrls masked keeps the fragment after it.
        const std::string_view value = std::string_view(urls).substr(i, valueEnd - i);
        // "token=***#top" is left as it is. "#" does not end a value here, so masking again would
        // swallow the fragment.
        if (value.substr(0, mask.size()) == mask && (value.size() == mask.size() || value[mask.size()] == '#'))
            continue;
        out += mask;
        i = valueEnd;
    }
    return out;
}

} // namespace Platform::Logger
