/*
 * Turns the flat token list captured from a geometry's coordinates into shape parts. BuildParts
 * picks the nesting depth from the geometry code, and a reader with a single forward cursor
 * consumes brackets and numbers, each list level calling the one below it down to a position.
 * Malformed nesting ends in a runtime_error whose text names the level that failed.
 */
#include "GeoJsonReading.h"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace ZR::Spatial::Shape::Backends::GeoJsonReading {

namespace {

constexpr const char* ListError = "JsonObject is not array! Array of point segments or parts is expected!";
constexpr const char* MultiPolygonError = "JsonObject is not array! MultiPart collection of MultiPolygon is expected!";

// Reads the captured coordinates of one geometry by its type.
class CoordinateReader {
public:
    // Keeps only a reference, so the token vector must outlive the reader.
    explicit CoordinateReader(const std::vector<Token>& tokens) : m_tokens(tokens) {}

    bool Empty() const { return m_tokens.empty(); }
    // Whether a position had a fourth number (a measure), which a shape does not keep.
    bool HadMeasures() const { return m_measures; }
    // Looks at the whole token list without moving the cursor, so a position can still be read
    // afterwards.
    bool IsEmptyArray() const {
        return m_tokens.size() == 2 && m_tokens[0].kind == Token::Open && m_tokens[1].kind == Token::Close;
    }

    Point ReadPosition() {
        if (!Next(Token::Open))
            throw std::runtime_error(PositionError);
        // A missing third number stays 0: [10, 20] gives {10, 20, 0}. With [10, 20, 5, 7] the
        // result is {10, 20, 5}, and the 7 is only noted as a measure.
        double values[3] = {0, 0, 0};
        std::size_t count = 0;
        Token::Kind first = Token::Number;
        while (!Next(Token::Close)) {
            if (m_index >= m_tokens.size())
                throw std::runtime_error(PositionError);
            const Token& token = m_tokens[m_index++];
            if (token.kind != Token::Number && token.kind != Token::Text)
                throw std::runtime_error(PositionError);
            // The first element fixes the kind for the rest, so [1, 2] and ["1", "2"] are both
            // accepted but [1, "2"] throws.
            if (count == 0)
                first = token.kind;
            else if (token.kind != first)
                throw std::runtime_error(PositionError);
            if (count < 3)
                values[count] = token.value;
            ++count;
        }
        if (count < 2)
            throw std::runtime_error(PositionError);
        // The flag is never reset, so one such position marks the whole geometry.
        if (count > 3)
            m_measures = true;
        return {values[0], values[1], values[2]};
    }

    std::vector<Point> ReadPositionList() {
        if (!Next(Token::Open))
            throw std::runtime_error(ListError);
        std::vector<Point> points;
        while (!Next(Token::Close))
            points.push_back(ReadPosition());
        return points;
    }

    std::vector<std::vector<Point>> ReadPositionLists() {
        if (!Next(Token::Open))
            throw std::runtime_error(ListError);
        std::vector<std::vector<Point>> lists;
        while (!Next(Token::Close))
            lists.push_back(ReadPositionList());
        return lists;
    }

    std::vector<std::vector<std::vector<Point>>> ReadPolygons() {
        if (!Next(Token::Open))
            throw std::runtime_error(MultiPolygonError);
        std::vector<std::vector<std::vector<Point>>> polygons;
        while (!Next(Token::Close))
            polygons.push_back(ReadPositionLists());
        return polygons;
    }

private:
    // Consumes the token when it is of the kind.
    bool Next(Token::Kind kind) {
        if (m_index < m_tokens.size() && m_tokens[m_index].kind == kind) {
            ++m_index;
            return true;
        }
        // Running out of tokens throws instead of returning false; otherwise the loops that wait
        // for a Close would not end on a truncated list.
        if (m_index >= m_tokens.size())
            throw std::runtime_error(kind == Token::Open ? ListError : PositionError);
        return false;
    }

    const std::vector<Token>& m_tokens;
    std::size_t m_index = 0;
    bool m_measures = false;
};

// Appends the rings of one polygon: the first is the outer ring and the later ones are holes. It
// must be called once per polygon, because the index restarts there; two polygons of two rings
// each give outer, hole, outer, hole.
void AddRings(std::vector<ShapePart>& parts, std::vector<std::vector<Point>>& rings) {
    for (std::size_t i = 0; i < rings.size(); ++i) {
        ShapePart part(rings[i]);
        if (i > 0)
            part.MarkHole(1);
        parts.push_back(std::move(part));
    }
}

} // namespace

// The match is case-sensitive. GeometryCollection also gives 0, so code that accepts it has to
// test for that name separately.
std::int32_t GeometryCode(std::string_view type) {
    if (type == "Point")
        return 1;
    if (type == "LineString")
        return 2;
    if (type == "Polygon")
        return 3;
    if (type == "MultiPoint")
        return 4;
    if (type == "MultiLineString")
        return 5;
    if (type == "MultiPolygon")
        return 6;
    return 0;
}

// The early returns leave measures untouched, so the caller must initialise it.
std::vector<ShapePart> BuildParts(std::int32_t code, const std::vector<Token>& tokens, bool hasCoordinates,
                                  bool& measures) {
    std::vector<ShapePart> parts;
    if (code == 0)
        return parts;
    // A geometry without coordinates is empty (the Point of a shape without points is
    // written so).
    if (!hasCoordinates)
        return parts;
    CoordinateReader reader(tokens);
    switch (code) {
    case 1:
        // An empty point, as GDAL writes POINT EMPTY.
        if (!reader.IsEmptyArray()) {
            const Point point = reader.ReadPosition();
            parts.emplace_back(&point, 1);
        }
        break;
    // A line and a multipoint have the same nesting, and both become one part: [[0,0],[1,1]] is a
    // single part of two points.
    case 2:
    case 4: parts.emplace_back(reader.ReadPositionList()); break;
    case 5:
        for (const auto& line : reader.ReadPositionLists())
            parts.emplace_back(line);
        break;
    case 3: {
        auto rings = reader.ReadPositionLists();
        AddRings(parts, rings);
        break;
    }
    case 6:
        for (auto& polygon : reader.ReadPolygons())
            AddRings(parts, polygon);
        break;
    default: break;
    }
    measures = reader.HadMeasures();
    return parts;
}

} // namespace ZR::Spatial::Shape::Backends::GeoJsonReading
