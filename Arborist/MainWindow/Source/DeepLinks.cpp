/*
 * Takes apart the text of a link and turns it into a list of map actions. ParseLink cuts the
 * message at ":", "?", "&" and "=" in turn with SplitText, whose quote handling thus applies at
 * each level, and reads coordinates with ReadNumber. Actions read before a bad argument are kept,
 * and the bad argument itself goes into unread. EscapeControlCharacters stands apart and rewrites
 * control characters as visible escapes.
 */
#include <Arb/MainWindow/DeepLinks.h>

#include <Core/StringFunctions.h>

#include <charconv>
#include <cmath>
#include <cstddef>
#include <optional>

namespace Arb {

namespace {

std::string_view Trimmed(std::string_view text, std::string_view trim) {
    if (trim.empty())
        return text;
    const std::size_t first = text.find_first_not_of(trim);
    if (first == std::string_view::npos)
        return {};
    const std::size_t last = text.find_last_not_of(trim);
    return text.substr(first, last - first + 1);
}

// A double as strtod reads one: leading blanks, a sign, then the number; blanks may follow.
// Nothing for no number, one out of range or one not finite, or other text after it.
std::optional<double> ReadNumber(std::string_view text) {
    std::size_t at = 0;
    // std::from_chars skips no blanks and takes no plus sign, so both are handled here. For "
    // -12.5 " the number starts at index 2, value is 12.5, one blank is left over, and the result
    // is -12.5.
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r')))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    // A second sign is refused here because std::from_chars itself accepts a minus and would read
    // "+-5" as a number.
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        return std::nullopt;
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), value);
    if (error != std::errc() || end == text.data() + at || !std::isfinite(value))
        return std::nullopt;
    for (const char* rest = end; rest != text.data() + text.size(); ++rest)
        if (!(*rest == ' ' || (*rest >= '\t' && *rest <= '\r')))
            return std::nullopt;
    return negative ? -value : value;
}

} // namespace

std::vector<std::string> SplitText(std::string_view text, std::string_view delimiter, bool skipEmpty,
                                   std::string_view trim) {
    // before[i]: counted quotes in text[0, i).
    std::vector<std::size_t> before(text.size() + 1, 0);
    // Two quotes in a row count as none, and neither does a quote after a backslash. In a"b:c"d
    // the colon at index 3 has before[3] = 1 and total is 2, so the text is not cut there.
    for (std::size_t i = 0; i < text.size();) {
        std::size_t counted = 0, step = 1;
        if (text[i] == '"') {
            if (i + 1 < text.size() && text[i + 1] == '"')
                step = 2;
            else if (i == 0 || text[i - 1] != '\\')
                counted = 1;
        }
        for (std::size_t k = 0; k < step; ++k)
            before[i + k + 1] = before[i] + (k == 0 ? counted : 0);
        i += step;
    }
    const std::size_t total = before[text.size()];

    std::vector<std::string> pieces;
    const auto keep = [&](std::string_view piece) {
        const std::string_view trimmed = Trimmed(piece, trim);
        if (!(skipEmpty && trimmed.empty()))
            pieces.emplace_back(trimmed);
    };
    bool cut = false;
    std::size_t start = 0;
    if (!delimiter.empty()) {
        for (std::size_t at = text.find(delimiter); at != std::string_view::npos; at = text.find(delimiter, at)) {
            const std::size_t quotesBefore = before[at];
            // An odd count means that the delimiter follows an opening quote, but it is passed
            // over just when a further counted quote comes later. In a"b:c the total equals
            // quotesBefore, so the unclosed quote does not stop the cut.
            if (quotesBefore % 2 == 1 && total > quotesBefore) {
                at += delimiter.size();
                continue;
            }
            keep(text.substr(start, at - start));
            cut = true;
            start = at + delimiter.size();
            at = start;
        }
    }
    if (cut)
        keep(text.substr(start));
    // The result thus holds at least one piece: ":" split at ":" with skipEmpty drops both empty
    // ends and gives back ":" itself. An uncut text also ends up here, even an empty one.
    if (pieces.empty())
        pieces.emplace_back(Trimmed(text, trim));
    return pieces;
}

ParsedLink ParseLink(std::string_view message) {
    ParsedLink link;
    // "app:view?extent=1,2,3,4" gives "app" and the rest, which is then cut at "?" into "view" and
    // "extent=1,2,3,4". Empty pieces are dropped, so a doubled colon makes no extra part.
    const std::vector<std::string> parts = SplitText(message, ":", true, {});
    if (parts.size() != 2)
        return link;
    const std::vector<std::string> request = SplitText(parts[1], "?", true, {});
    if (request.size() != 2) {
        link.outcome = ParsedLink::FormatError;
        return link;
    }
    link.outcome = ParsedLink::Request;
    link.component = request[0];
    if (!Core::EqualsIgnoreCase(link.component, "view"))
        return link;
    for (const std::string& argument : SplitText(request[1], "&", true, {})) {
        const std::vector<std::string> pair = SplitText(argument, "=", true, {});
        if (pair.size() != 2) {
            // "key=" with nothing after it (a link written while no raster shows) ends quietly.
            if (!(pair.size() == 1 && argument.size() > 1 && argument.find('=') == argument.size() - 1))
                link.unread = argument;
            break;
        }
        // Keys are compared without regard to case, and a key that matches neither branch is
        // passed over without setting unread.
        if (Core::EqualsIgnoreCase(pair[0], "extent")) {
            const std::vector<std::string> numbers = SplitText(pair[1], ",", true, {});
            if (numbers.size() != 4) {
                link.unread = argument;
                break;
            }
            double values[4] = {};
            bool read = true;
            for (int i = 0; i < 4 && read; ++i) {
                const std::optional<double> value = ReadNumber(numbers[i]);
                read = value.has_value();
                values[i] = value.value_or(0.0);
            }
            if (!read) {
                link.unread = argument;
                break;
            }
            LinkAction action;
            action.kind = LinkAction::Extent;
            // Extending an empty box puts the corners in order whichever way they come: 5,6,1,2
            // gives min (1, 2) and max (5, 6).
            action.extent = Geometry::BoundingBox<Geometry::Point2<double>>::Empty();
            action.extent.Extend({values[0], values[1]});
            action.extent.Extend({values[2], values[3]});
            link.actions.push_back(std::move(action));
        } else if (Core::EqualsIgnoreCase(pair[0], "rasters")) {
            LinkAction action;
            action.kind = LinkAction::Rasters;
            action.rasters = SplitText(pair[1], ",", true, {});
            link.actions.push_back(std::move(action));
        }
    }
    return link;
}

std::string EscapeControlCharacters(std::string_view text) {
    static constexpr char Hex[] = "0123456789abcdef";
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // The test is on the unsigned byte: where char is signed, the bytes of a UTF-8 letter
        // beyond ASCII are negative and would fall below 0x20 and be escaped.
        if (byte >= 0x20 && byte != 0x7f) {
            escaped += c;
            continue;
        }
        switch (c) {
        case '\n': escaped += "\\n"; break;
        case '\r': escaped += "\\r"; break;
        case '\t': escaped += "\\t"; break;
        default:
            escaped += "\\x";
            escaped += Hex[byte >> 4];
            escaped += Hex[byte & 0xf];
        }
    }
    return escaped;
}

} // namespace Arb
