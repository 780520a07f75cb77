/*
 * Parses well-known text into shape parts and maps geometry keywords to numeric codes and back.
 * ParseWktGeometry splits the text into prefix, keyword and bracketed body, checks the outer
 * brackets and hands the body to Parser, where PartList cuts out the parts, Part removes their
 * brackets, PointList splits at commas and Point reads the numbers. Errors in the text are
 * returned as a message with a position, not thrown. Positions come from the addresses of the
 * pieces, so the pieces should stay views into the caller's text, which must outlive the parse.
 */
#include <ZR/Spatial/Shape/WktParser.h>

#include <Core/StringFormat.h>
#include <Core/StringFunctions.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>

namespace ZR::Spatial::Shape {

namespace {

constexpr std::string_view Whitespace = "\t\n\v\f\r ";

bool IsSpace(char c) { return Whitespace.find(c) != std::string_view::npos; }

// Built on the first call and shared from then on. The transparent comparison lets a string_view
// be looked up without making a string.
const std::map<std::string, std::int32_t, std::less<>>& Keywords() {
    static const std::map<std::string, std::int32_t, std::less<>> keywords = [] {
        std::map<std::string, std::int32_t, std::less<>> table;
        const char* bases[] = {"POINT", "LINESTRING", "POLYGON", "MULTIPOINT", "MULTILINESTRING", "MULTIPOLYGON"};
        for (std::int32_t i = 0; i < 6; ++i) {
            const std::string base = bases[i];
            // The order of bases fixes the codes. For POLYGON, i is 2: the plain form is 3, Z is
            // 1003, M is 2003 and ZM is 3003.
            table[base] = i + 1;
            table[base + "Z"] = 1001 + i;
            table[base + "M"] = 2001 + i;
            table[base + "ZM"] = 3001 + i;
            // The forms with a blank match the names that WktGeometryTypeName returns, so those
            // names can be looked up again.
            table[base + " Z"] = 1001 + i;
            table[base + " M"] = 2001 + i;
            table[base + " ZM"] = 3001 + i;
        }
        const char* others[] = {"GEOMETRYCOLLECTION",
                                "CIRCULARSTRING",
                                "COMPOUNDCURVE",
                                "CURVEPOLYGON",
                                "MULTICURVE",
                                "MULTISURFACE",
                                "CURVE",
                                "SURFACE",
                                "POLYHEDRALSURFACE",
                                "TIN",
                                "TRIANGLE"};
        // Continues the numbering: GEOMETRYCOLLECTION is 7 and TRIANGLE, the eleventh, is 17.
        // WktGeometryTypeName lists the names in the same order.
        for (std::int32_t i = 0; i < 11; ++i)
            table[others[i]] = 7 + i;
        table["GEOMETRY"] = 0;
        return table;
    }();
    return keywords;
}

// The position of the piece in the whole text: by address when the piece is a view into
// it, by search otherwise.
std::int32_t Location(std::string_view whole, std::string_view piece) {
    // The address tells equal pieces apart: in "(1 x,1 x)" a search would report the first one for
    // both.
    if (!whole.empty() && piece.data() >= whole.data() && piece.data() <= whole.data() + whole.size())
        return static_cast<std::int32_t>(piece.data() - whole.data());
    const auto position = whole.find(piece);
    return position == std::string_view::npos ? -1 : static_cast<std::int32_t>(position);
}

// The position of the first ")" followed, after any whitespace, by `next`, from `from`;
// `end` receives the position of `next`.
std::size_t FindCloseThen(std::string_view text, char next, std::size_t from, std::size_t& end) {
    // In "(1 2) , (3 4)" with a comma as next, the result is 4 and end is 6. A ")" followed by
    // something else is passed over, and end is left unchanged if nothing matches.
    for (std::size_t i = text.find(')', from); i != std::string_view::npos; i = text.find(')', i + 1)) {
        std::size_t j = i + 1;
        while (j < text.size() && IsSpace(text[j]))
            ++j;
        if (j < text.size() && text[j] == next) {
            end = j;
            return i;
        }
    }
    return std::string_view::npos;
}

bool HasDoubleBracket(std::string_view text, char bracket) {
    // Blanks between the two brackets are allowed, so "( (" counts as double.
    for (std::size_t i = text.find(bracket); i != std::string_view::npos; i = text.find(bracket, i + 1)) {
        std::size_t j = i + 1;
        while (j < text.size() && IsSpace(text[j]))
            ++j;
        if (j < text.size() && text[j] == bracket)
            return true;
    }
    return false;
}

using Step = WktStepResult;

Step Fail(std::string message) { return {std::move(message), false}; }

// Called for a number that is out of range for a double, where a negative exponent is taken as the
// sign of a value too small: true for 1e-400, false for 1e400.
bool Underflows(std::string_view number) {
    const auto exponent = number.find_first_of("eE");
    return exponent != std::string_view::npos && exponent + 1 < number.size() && number[exponent + 1] == '-';
}

bool AllSpace(std::string_view text) { return text.find_first_not_of(Whitespace) == std::string_view::npos; }

// The position of the bracket that closes the one at `open`, or npos.
std::size_t MatchingClose(std::string_view text, std::size_t open) {
    // There must be a "(" at open. With a ")" first, the unsigned depth would wrap from zero to
    // its largest value.
    std::size_t depth = 0;
    for (std::size_t i = open; i < text.size(); ++i) {
        if (text[i] == '(') {
            ++depth;
        } else if (text[i] == ')') {
            if (--depth == 0)
                return i;
        }
    }
    return std::string_view::npos;
}

class Parser {
public:
    explicit Parser(std::string_view whole) : m_whole(whole) {}

    Step Point(std::string_view text, Geometry::Point3<double>& point) const {
        // Pieces between whitespace; the first three are the ordinates.
        std::string_view pieces[3];
        std::size_t count = 0;
        for (std::size_t i = 0; i < text.size();) {
            while (i < text.size() && IsSpace(text[i]))
                ++i;
            const std::size_t start = i;
            while (i < text.size() && !IsSpace(text[i]))
                ++i;
            // Pieces after the third are counted but not kept, so "1 2 3 4" reads as 1, 2, 3.
            if (i > start) {
                if (count < 3)
                    pieces[count] = text.substr(start, i - start);
                ++count;
            }
        }
        if (count < 2)
            return Fail(Core::StringFormat(
                "Point does not have enough components. Count must be at least 2: (%s). Error location: %d",
                std::string(text), Location(m_whole, text)));
        // An ordinate that is not given stays 0, so a point with two numbers gets z = 0.
        double values[3] = {0, 0, 0};
        for (std::size_t i = 0; i < std::min<std::size_t>(count, 3); ++i) {
            const std::string_view piece = pieces[i];
            double value = 0;
            // The whole piece is one finite number: no trailing characters, no overflow, no nan or inf.
            const auto result = std::from_chars(piece.data(), piece.data() + piece.size(), value);
            // For a number out of range, from_chars still moves ptr past it but leaves value
            // alone. Hence "1e-400" is recognised as whole and set to zero below, with the sign
            // kept for "-1e-400".
            const bool whole = result.ptr == piece.data() + piece.size();
            // A number too small for a double reads as zero; one too large is an error.
            if (result.ec == std::errc::result_out_of_range && whole && Underflows(piece))
                value = piece.front() == '-' ? -0.0 : 0.0;
            else if (result.ec != std::errc() || !whole || !std::isfinite(value))
                return Fail(Core::StringFormat("Point[%d] has invalid numeric component: (%s). Error location: %d",
                                               static_cast<int>(i), std::string(text), Location(m_whole, text)));
            values[i] = value;
        }
        // Set only once every component has been read; a failure leaves the caller's point as it
        // was.
        point = {values[0], values[1], values[2]};
        return {};
    }

    Step PointList(std::string_view text, std::vector<Geometry::Point3<double>>& points) const {
        // An empty or blank list is a success without points, which lets "()" through as a part
        // with no points.
        if (text.empty() || Core::TrimView(text).empty())
            return {};
        // Pieces between commas; empty pieces are dropped.
        bool any = false;
        for (std::size_t start = 0; start <= text.size();) {
            std::size_t comma = text.find(',', start);
            if (comma == std::string_view::npos)
                comma = text.size();
            // Only a piece of length zero is dropped. "1 2,,3 4" gives two points, while "1 2, ,3
            // 4" fails in Point on the blank piece.
            if (comma > start) {
                Geometry::Point3<double> point{};
                Step step = Point(text.substr(start, comma - start), point);
                if (!step.Success)
                    return step;
                points.push_back(point);
                any = true;
            }
            start = comma + 1;
        }
        // Reached when the text holds nothing but commas. Point then finds too few components, so
        // this ends as an error and not as an empty list.
        if (!any) {
            Geometry::Point3<double> point{};
            Step step = Point(text, point);
            if (!step.Success)
                return step;
            points.push_back(point);
        }
        return {};
    }

    Step Part(std::string_view text, std::vector<ShapePart>& parts) const {
        const auto open = text.find('(');
        if (open == std::string_view::npos)
            return Fail(Core::StringFormat("Missing token ( at the begining: Part: %s. Error location: %d",
                                           std::string(text), Location(m_whole, text)));
        // The first ")" ends the part. A bracket nested inside would end up in the point list and
        // fail there as a number.
        const auto close = text.find(')', open);
        if (close == std::string_view::npos)
            return Fail(Core::StringFormat("Missing token ) at the end: Part: %s. Error location: %d",
                                           std::string(text), Location(m_whole, text)));
        // These two checks keep stray text around the brackets from being silently ignored, as in
        // "x(1 2)" or "(1 2)y".
        if (!AllSpace(text.substr(0, open)))
            return Fail(Core::StringFormat("Unexpected text before (: Part: %s. Error location: %d", std::string(text),
                                           Location(m_whole, text)));
        if (!AllSpace(text.substr(close + 1))) {
            const std::string_view rest = Core::TrimView(text.substr(close + 1));
            return Fail(Core::StringFormat("Unexpected text after ): %s. Error location: %d", std::string(rest),
                                           Location(m_whole, rest)));
        }
        // Built apart and added only on success, so a part that fails never reaches the list.
        ShapePart part;
        Step step = PointList(text.substr(open + 1, close - open - 1), part.Points);
        if (step.Success) {
            // One flag per point: Flags and Points have the same length.
            part.Flags.assign(part.Points.size(), DefaultPointFlags);
            parts.push_back(std::move(part));
        }
        return step;
    }

    // "(part),(part),..." inside one pair of outer brackets; blanks between a ")" and
    // its "," are allowed.
    Step PartList(std::string_view text, std::vector<ShapePart>& parts) const {
        text = Core::TrimView(text);
        // Fewer than two characters cannot hold a pair of brackets; Part reports which one is
        // missing.
        if (text.size() < 2)
            return Part(text, parts);
        // The first bracket must be closed by the last character. "(1 2),(3 4)" starts and ends
        // with brackets too, but its first one closes early and is refused.
        if (text.front() != '(' || MatchingClose(text, 0) != text.size() - 1)
            return Fail(Core::StringFormat("Invalid part list: %s. Error location: %d", std::string(text),
                                           Location(m_whole, text)));
        std::string_view inner = text.substr(1, text.size() - 2);
        std::size_t start = 0;
        while (true) {
            std::size_t comma = 0;
            // Only a comma after a ")" separates parts; commas between points follow a number. In
            // "(0 0,1 1),(2 2,3 3)" the cut is made after the first ")".
            const std::size_t close = FindCloseThen(inner, ',', start, comma);
            // The last part has no comma after it. If the list ends in a comma, the rest is empty
            // and Part reports the missing bracket. Parts added before a failure stay in the list.
            if (close == std::string_view::npos)
                return Part(inner.substr(start), parts);
            Step step = Part(inner.substr(start, close + 1 - start), parts);
            if (!step.Success)
                return step;
            start = comma + 1;
        }
    }

private:
    std::string_view m_whole;
};

} // namespace

// In this and the next three functions, whole serves only to compute the position in error
// messages; text is what gets parsed.
WktStepResult ParseWktPart(std::string_view whole, std::string_view text, std::vector<ShapePart>& parts) {
    return Parser(whole).Part(text, parts);
}

WktStepResult ParseWktPartList(std::string_view whole, std::string_view text, std::vector<ShapePart>& parts) {
    return Parser(whole).PartList(text, parts);
}

WktStepResult ParseWktPointList(std::string_view whole, std::string_view text,
                                std::vector<Geometry::Point3<double>>& points) {
    return Parser(whole).PointList(text, points);
}

WktStepResult ParseWktPoint(std::string_view whole, std::string_view text, Geometry::Point3<double>& point) {
    return Parser(whole).Point(text, point);
}

// Returns -1 for an unknown keyword. Blanks around the word are trimmed, but the comparison is
// case-sensitive and the table is in capitals.
std::int32_t WktGeometryTypeFromKeyword(std::string_view text) {
    const auto& keywords = Keywords();
    const auto found = keywords.find(Core::TrimView(text));
    return found == keywords.end() ? -1 : found->second;
}

std::string WktGeometryTypeName(std::int32_t code) {
    static const char* bases[] = {"GEOMETRY",
                                  "POINT",
                                  "LINESTRING",
                                  "POLYGON",
                                  "MULTIPOINT",
                                  "MULTILINESTRING",
                                  "MULTIPOLYGON",
                                  "GEOMETRYCOLLECTION",
                                  "CIRCULARSTRING",
                                  "COMPOUNDCURVE",
                                  "CURVEPOLYGON",
                                  "MULTICURVE",
                                  "MULTISURFACE",
                                  "CURVE",
                                  "SURFACE",
                                  "POLYHEDRALSURFACE",
                                  "TIN",
                                  "TRIANGLE"};
    if (code >= 0 && code <= 17)
        return bases[code];
    // 2003 splits into base 3 and dimension 2 and gives "POLYGON M". Only bases 1 to 6 have such
    // forms, so 1000 and 1010 end as "UNKNOWN".
    const std::int32_t base = code % 1000, dimension = code / 1000;
    if (code > 1000 && base >= 1 && base <= 6 && dimension >= 1 && dimension <= 3) {
        static const char* suffixes[] = {"", " Z", " M", " ZM"};
        return std::string(bases[base]) + suffixes[dimension];
    }
    return "UNKNOWN";
}

std::string ExtractWktToken(std::string_view text, std::size_t a, std::size_t b) {
    // Here a is the end of the token and b the separator before it. For "SRID=4326;POINT(1 2)"
    // they are 15 and 9, which takes 5 characters from index 10. If b is npos or lies after a, the
    // token starts at the beginning of the text.
    std::string_view token = b < a ? text.substr(b + 1, a - b - 1) : text.substr(0, std::min(a, text.size()));
    std::string result;
    for (char c : token) {
        if (c != ' ')
            result += c;
    }
    return result;
}

// Callers must check Success before they use Parts, which may hold the parts read before an error.
WktParseResult ParseWktGeometry(std::string_view text) {
    WktParseResult result;
    const std::size_t open = text.find('(');
    const bool hasClose = text.find(')') != std::string_view::npos;
    const std::size_t semi = text.find(';');
    if (open != std::string_view::npos && !hasClose) {
        result.Message = Core::StringFormat("Invalid WKT text! Missing ) token! %s", std::string(text));
        return result;
    }
    // The keyword without any whitespace ("POINT Z", "POINT\tZ" and "POINTZ" alike).
    std::string keyword;
    // ExtractWktToken removes only the blank character; tabs and line breaks are dropped here.
    for (char c : ExtractWktToken(text, open, semi)) {
        if (!IsSpace(c))
            keyword += c;
    }
    std::int32_t type = WktGeometryTypeFromKeyword(keyword);
    // "POINT Z EMPTY" arrives as "POINTZEMPTY", is not found, and is looked up again as "POINTZ".
    // The length test keeps a bare "EMPTY" from becoming an empty keyword.
    if (type == -1 && keyword.size() > 5 && keyword.compare(keyword.size() - 5, 5, "EMPTY") == 0)
        type = WktGeometryTypeFromKeyword(std::string_view(keyword).substr(0, keyword.size() - 5));
    // A semicolon after the first bracket is not the end of a prefix.
    const std::string prefix = semi != std::string_view::npos && semi < open ? std::string(text.substr(0, semi)) : "";
    // Text without brackets, such as "POINT EMPTY", yields its type and no parts. Every keyword of
    // the table passes here, even one whose body is not supported below, and an unknown one leaves
    // Type at -1.
    if (open == std::string_view::npos) {
        result.Type = type;
        result.SridPrefix = semi != std::string_view::npos ? std::string(text.substr(0, semi)) : "";
        result.Success = true;
        return result;
    }
    const Parser parser(text);
    const std::string_view body = Core::TrimView(text.substr(open));
    // Nothing may follow the bracket that closes the geometry.
    if ((type >= 1 && type <= 6) || (type >= 1001 && type <= 1006)) {
        // The body starts with the "(" found above, as MatchingClose requires. A ")" somewhere in
        // the text is not enough: "POLYGON((0 0,1 1)" passes the first check and is refused here.
        const std::size_t close = MatchingClose(body, 0);
        if (close == std::string_view::npos) {
            result.Message = Core::StringFormat("Invalid WKT text! Missing ) token! %s", std::string(text));
            return result;
        }
        if (!AllSpace(body.substr(close + 1))) {
            const std::string_view rest = Core::TrimView(body.substr(close + 1));
            result.Message = Core::StringFormat("Unexpected text after the geometry: %s. Error location: %d",
                                                std::string(rest), Location(text, rest));
            return result;
        }
    }
    Step step;
    std::vector<ShapePart> parts;
    switch (type) {
    case 1:
    case 1001:
        step = parser.Part(body, parts);
        // A point uses the same part syntax as a line, so "POINT(1 2,3 4)" parses and has to be
        // refused afterwards. "POINT()" passes with a part that has no points.
        if (step.Success && !parts.empty() && parts.front().Points.size() > 1)
            step = Fail(Core::StringFormat("A point has one position: %s. Error location: %d", std::string(body),
                                           Location(text, body)));
        break;
    case 2:
    case 1002: step = parser.Part(body, parts); break;
    case 3:
    case 1003:
        step = parser.PartList(body, parts);
        // The first ring is the outer one; the rings after it are marked as holes.
        for (std::size_t i = 1; i < parts.size(); ++i)
            parts[i].MarkHole(1);
        break;
    case 4:
    case 1004: {
        // Both spellings of a multipoint are accepted: "(1 2,3 4)" becomes one part with two
        // points, "((1 2),(3 4))" two parts with one point each. WriteWkt goes over parts and
        // points and so writes both alike.
        if (body.size() < 2 || (!HasDoubleBracket(body, '(') && !HasDoubleBracket(body, ')'))) {
            step = parser.Part(body, parts);
            break;
        }
        // The last "))", blanks between the brackets allowed.
        std::size_t last = std::string_view::npos, end = 0;
        for (std::size_t from = 0, close; (close = FindCloseThen(body, ')', from, end)) != std::string_view::npos;
             from = close + 1)
            last = end;
        if (last == std::string_view::npos) {
            result.Message =
                Core::StringFormat("Missing token )) at the end of the wkt: Multipoint: %s. Error location: %d",
                                   std::string(body), Location(text, body));
            return result;
        }
        step = parser.PartList(body.substr(0, last + 1), parts);
        break;
    }
    case 5:
    case 1005: step = parser.PartList(body, parts); break;
    case 6:
    case 1006: {
        // Position is the index of the character before the next polygon: first the outer bracket,
        // later the separating comma.
        std::size_t position = 0;
        while (true) {
            std::size_t end = 0;
            // The first ")" followed by another ")" ends a polygon, as a ring before a hole is
            // followed by a comma. In "(((0 0,1 0,1 1)),((5 5,6 5,6 6)))" the first search gives
            // close 14 and end 15, so characters 1 to 15 go to PartList.
            const std::size_t close = FindCloseThen(body, ')', position + 1, end);
            if (close == std::string_view::npos) {
                // A comma after the last polygon announces one that never comes.
                if (position > 0)
                    step = Fail(Core::StringFormat("Missing polygon after ',': Multipolygon: %s. Error location: %d",
                                                   std::string(body), Location(text, body)));
                break;
            }
            // Marks where this polygon begins in the shared list: its first ring stays an outer
            // ring and those after it become holes.
            const std::size_t first = parts.size();
            step = parser.PartList(body.substr(position + 1, end + 1 - (position + 1)), parts);
            for (std::size_t i = first + 1; i < parts.size(); ++i)
                parts[i].MarkHole(1);
            if (!step.Success)
                break;
            // Polygons are separated by a comma; the last is followed by the closing bracket.
            std::size_t next = end + 1;
            while (next < body.size() && IsSpace(body[next]))
                ++next;
            // In the example above next is 16, the comma, and the search for the second polygon
            // starts at 17.
            if (next < body.size() && body[next] == ',') {
                position = next;
                continue;
            }
            // The closing bracket of the geometry ends the loop without an error. Text after that
            // bracket was already refused before the switch.
            if (next < body.size() && body[next] != ')')
                step = Fail(Core::StringFormat("Unexpected text between polygons: %s. Error location: %d",
                                               std::string(body.substr(next)), Location(text, body.substr(next))));
            break;
        }
        break;
    }
    case -1: result.Message = Core::StringFormat("Unsupported WKT geometry text %s", std::string(text)); return result;
    // Reached by keywords that are known but have no body parser, such as GEOMETRYCOLLECTION and
    // the M and ZM forms.
    default:
        result.Message = Core::StringFormat("Geometry type %s is not supported!", WktGeometryTypeName(type));
        return result;
    }
    // Also done when a step failed, so the type and prefix are set along with the message.
    result.Parts = std::move(parts);
    result.SridPrefix = prefix;
    result.Type = type;
    result.Success = step.Success;
    result.Message = std::move(step.Message);
    return result;
}

std::string WktNumber(double value) {
    char buffer[64];
    // Writes the shortest text that reads back as the same double: 0.1 gives "0.1" and 100000
    // gives "1e+05", which Point accepts. Such a text never fills 64 characters, so the error code
    // is not needed.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

} // namespace ZR::Spatial::Shape
