/*
 * Fills a shape layer from a GeoJSON FeatureCollection in one pass over JSON events, buffering one
 * feature at a time. Both entry points feed the same reader, which chooses its action from the
 * current mode and the last key, and captures nested values it does not interpret itself as JSON
 * text. When a feature object ends, its buffer becomes parts and attribute values, passes the
 * filters and, if kept, is inserted as a shape. Column types and the geometry type widen as
 * features arrive, so values already inserted may be converted later. Root members may come in any
 * order, which is why the root type and a late "crs" are settled in Finish, to be called after the
 * last event.
 */
#include "GeoJsonReading.h"

#include <Core/LogRecord.h>
#include <Core/StringFunctions.h>
#include <Data/ExportsSecurity.h>
#include <Data/JsonDocument.h>
#include <Data/JsonReader.h>
#include <Data/Properties.h>
#include <Platform/Logger.h>
#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Shape/AttributeDates.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/ShapeStyleImpl.h>
#include <ZR/Spatial/Shape/StyleProperties.h>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace ZR::Spatial::Shape::Backends::GeoJsonReading {

namespace {

// The empty version field between the two last colons is part of the match: a URN that names a
// version there does not begin with this prefix and yields no code.
constexpr const char* CrsPrefix = "urn:ogc:def:crs:EPSG::";
constexpr const char* NotFeature = "Feature is missing the geometry!";

// Two digits per byte, high half first: 47 gives 47 >> 4 = 2 and 47 & 15 = 15, so "2f". Small
// bytes keep their leading zero, so the length is always twice the size.
std::string ToHexString(const std::uint8_t* bytes, std::size_t size) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text(size * 2, '0');
    for (std::size_t i = 0; i < size; ++i) {
        text[2 * i] = digits[bytes[i] >> 4];
        text[2 * i + 1] = digits[bytes[i] & 15];
    }
    return text;
}

// A failed hash ends the read with an exception, so no shape gets an empty or partial identifier.
// The error object may be missing even on failure, hence the fixed message as a fallback.
std::string Digest(::Data::Interfaces::IHashing& hashing, const void* data, std::size_t size) {
    Core::Ptr<::Data::Interfaces::IArray> digest;
    Core::Ptr<Core::IErrorCode> error;
    if (!hashing.Hash(data, size, digest.GetAddressOf(), error.GetAddressOf()) || !digest)
        throw std::runtime_error(error ? error->GetMessage() : "Hashing failed");
    return ToHexString(static_cast<const std::uint8_t*>(digest->GetData()),
                       static_cast<std::size_t>(digest->GetSize()));
}

// The C library's atoi on a text that need not end in a zero.
std::int32_t IntegerOf(std::string_view text) {
    const std::string copy(text);
    // Reading stops at the first character that is not a digit, and text without leading digits
    // gives 0, which callers take as "no code".
    return std::atoi(copy.c_str());
}

// The EPSG code a "crs" member names, 0 when none.
std::int32_t ReadCrsCode(const rapidjson::Value& crs) {
    if (!crs.IsObject())
        return 0;
    // Checks for an object itself, so that "properties" given as a string or number counts as
    // missing. FindMember may not be called on such a value.
    const auto member = [](const rapidjson::Value& object, const char* name) -> const rapidjson::Value* {
        if (!object.IsObject())
            return nullptr;
        const auto found = object.FindMember(name);
        return found == object.MemberEnd() ? nullptr : &found->value;
    };
    const rapidjson::Value* type = member(crs, "type");
    const std::string_view t = type != nullptr && type->IsString()
                                   ? std::string_view(type->GetString(), type->GetStringLength())
                                   : std::string_view();
    const rapidjson::Value* properties = member(crs, "properties");
    // "EPSG::4326" after the URN start and the short "EPSG:4326" both give 4326. Any other name
    // gives 0, and the layer then falls back to another source for its code.
    if (t == "name") {
        const rapidjson::Value* name = properties != nullptr ? member(*properties, "name") : nullptr;
        if (name == nullptr || !name->IsString())
            return 0;
        const std::string_view n(name->GetString(), name->GetStringLength());
        const std::string_view prefix(CrsPrefix);
        // substr clamps to the length of the text, so a name shorter than the prefix compares
        // unequal instead of failing.
        if (n.substr(0, prefix.size()) == prefix)
            return IntegerOf(n.substr(prefix.size()));
        if (n.size() >= 5 && n.substr(0, 5) == "EPSG:")
            return IntegerOf(n.substr(5));
        return 0;
    }
    // The older form carries the number itself in "code", accepted as a JSON integer or as text.
    if (t == "EPSG") {
        const rapidjson::Value* code = properties != nullptr ? member(*properties, "code") : nullptr;
        if (code == nullptr)
            return 0;
        if (code->IsString())
            return IntegerOf(std::string_view(code->GetString(), code->GetStringLength()));
        if (code->IsInt())
            return code->GetInt();
        return 0;
    }
    return 0;
}

// The texts come from the reader's own JSON writer, so a failure here is not expected from
// ordinary input, but it still ends the read rather than giving an empty document.
rapidjson::Document ParseCaptured(const std::string& text) {
    rapidjson::Document document;
    if (!::Data::Json::Parse(text, document))
        throw std::runtime_error("Json document is not valid!");
    return document;
}

// Compares without regard to case, so "FID" and "ObjectId" match. FinishFeature asks this of the
// first property only, when the feature has no "id" of its own.
bool IsIdentifierKey(std::string_view key) {
    const std::string lower = Core::ToLower(key);
    return lower == "id" || lower == "fid" || lower == "gid" || lower == "objectid" || lower == "featureid" ||
           lower == "identifier";
}

// The style record of a feature's "style" object by its geometry type.
Structures::_STYLE ReadStyle(const rapidjson::Value& style, std::int32_t code) {
    Structures::_STYLE record;
    if (!style.IsObject())
        return record;
    // A missing member gives no value, so the record keeps its default for it. This differs from a
    // member that is present with a null.
    const auto value = [&](const char* name) -> std::optional<::Data::Variant> {
        const auto found = style.FindMember(name);
        if (found == style.MemberEnd())
            return std::nullopt;
        return Json::ToVariant(found->value);
    };
    auto& point = record.Symbols[Structures::_STYLE::Point].Color;
    auto& line = record.Symbols[Structures::_STYLE::Outline];
    auto& fill = record.Symbols[Structures::_STYLE::Fill].Color;
    // Single and multi forms share a branch: 1 and 4 are points, 2 and 5 lines, 3 and 6 polygons.
    // Code 0, a feature without geometry, leaves the defaults.
    switch (code) {
    case 1:
    case 4:
        if (auto color = value("color"))
            point = ParseHexColor(color->ToString());
        // Opacity must follow the colour, because assigning the parsed colour replaces the whole
        // value, alpha included. The same order holds in the branches below.
        if (auto opacity = value("opacity"))
            point.a = opacity->ToFloat();
        break;
    case 2:
    case 5:
        if (auto color = value("color"))
            line.Color = ParseHexColor(color->ToString());
        if (auto opacity = value("opacity"))
            line.Color.a = opacity->ToFloat();
        if (auto width = value("stroke-width"))
            line.Size = width->ToFloat();
        break;
    case 3:
    case 6:
        // For polygons "fill" and "fill-opacity" describe the inside, while "color", "opacity" and
        // "weight" describe the outline. The width is thus read from another member than the
        // "stroke-width" of lines.
        if (auto color = value("fill"))
            fill = ParseHexColor(color->ToString());
        if (auto color = value("color"))
            line.Color = ParseHexColor(color->ToString());
        if (auto opacity = value("fill-opacity"))
            fill.a = opacity->ToFloat();
        if (auto opacity = value("opacity"))
            line.Color.a = opacity->ToFloat();
        if (auto width = value("weight"))
            line.Size = width->ToFloat();
        break;
    default: break;
    }
    return record;
}

// Everything kept of one feature until its object ends.
struct FeatureBuffer {
    std::string GeometryType;
    bool HasGeometry = false;
    // Tells a geometry without "coordinates" from one whose array is empty. BuildParts receives it
    // next to the tokens.
    bool HasCoordinates = false;
    // The nested arrays as a flat sequence: [[1,2],[3,4]] becomes Open, Open, 1, 2, Close, Open,
    // 3, 4, Close, Close.
    std::vector<Token> Coordinates;
    // Kept in the order of the text, because the first property may serve as the identifier and
    // the values enter the generated identifier in this order.
    std::vector<std::pair<std::string, ::Data::Variant>> Properties;
    ::Data::Variant Identifier;
    // Members other than "id", "geometry", "crs" and "properties", as JSON texts.
    std::vector<std::pair<std::string, std::string>> Members;
    // JSON text of the feature's own "crs", empty when it has none. It is parsed only once the
    // feature has passed the filters.
    std::string Crs;
    // Grows through Count and returns to 0 only in Clear. Dropping a repeated geometry or
    // properties object does not give its bytes back.
    std::size_t Bytes = 0;
    // Where each key stands in Properties and Members: a repeated key keeps its place and
    // takes the last value, as GDAL and Python's json read it.
    std::unordered_map<std::string, std::size_t> PropertyAt;
    std::unordered_map<std::string, std::size_t> MemberAt;

    // Runs when a feature object starts. A field added to the buffer must be reset here too, or
    // its value would leak into the next feature.
    void Clear() {
        GeometryType.clear();
        HasGeometry = HasCoordinates = false;
        Coordinates.clear();
        Properties.clear();
        Identifier = ::Data::Variant();
        Members.clear();
        Crs.clear();
        Bytes = 0;
        PropertyAt.clear();
        MemberAt.clear();
    }

    void SetProperty(std::string key, ::Data::Variant value) {
        Set(Properties, PropertyAt, std::move(key), std::move(value));
    }
    void SetMember(std::string key, std::string text) { Set(Members, MemberAt, std::move(key), std::move(text)); }

    // A geometry or properties given again replace what came before them.
    void DropGeometry() {
        GeometryType.clear();
        HasGeometry = HasCoordinates = false;
        Coordinates.clear();
    }
    // The positions must go together with the entries: an index left behind would point past the
    // end of the emptied vector.
    void DropProperties() {
        Properties.clear();
        PropertyAt.clear();
    }

private:
    template <class Value>
    static void Set(std::vector<std::pair<std::string, Value>>& entries,
                    std::unordered_map<std::string, std::size_t>& at, std::string key, Value value) {
        // The key is copied into the map and moved only afterwards, when the entry is appended.
        // With {"a":1,"b":2,"a":3} the third call finds "a" at position 0 and overwrites it,
        // giving a=3, b=2. Positions are stored instead of pointers because the vector moves its
        // entries as it grows.
        const auto [found, added] = at.emplace(key, entries.size());
        if (added)
            entries.emplace_back(std::move(key), std::move(value));
        else
            entries[found->second].second = std::move(value);
    }
};

// What the reader knows of one attribute column. Header belongs to the layer's attribute table,
// and Index is the position of the column's slot in the Values of each shape. Kind starts as Null
// and widens through Accept.
struct Column {
    Spatial::Shape::impl::AttributeHeader* Header;
    std::size_t Index;
    ColumnKind Kind;
    // Once set it stays set. It stops a later fractional value from turning the column into
    // doubles, so the column goes to text instead.
    bool LargeIntegers;
};

// Reading events of the whole text, filling the layer feature by feature.
class FeatureCollectionReader {
public:
    FeatureCollectionReader(ShapeLayerImpl& layer, const GeoJsonReadOptions& options)
        : m_layer(layer), m_options(options), m_writer(m_buffer) {
        // Boxes with a minimum above their maximum, or with a NaN bound, fail the comparison and
        // are left out. When no box remains, FinishFeature makes no box test.
        for (const auto& box : options.Boxes) {
            if (box.min.x <= box.max.x && box.min.y <= box.max.y)
                m_boxes.push_back(box);
        }
        // Remembered because features are inserted while reading, possibly before the root "type"
        // is seen. Finish puts these back when the document turns out to be of another kind.
        m_previousType = layer.Information().GeometryType;
        m_previousCrs = layer.Information().SourceCrs;
    }

    // Settles what can be known only after the last event. Call it once, after reading, and while
    // the insertion scope of the entry points is still open.
    void Finish() {
        static constexpr const char* function = "ZR::Spatial::Shape::Backends::impl::GeoJsonIOImpl::LoadFromJson";
        if (!m_hasRootType) {
            Platform::Logger::LogRecord(Platform::Logger::LevelFatal, function, SourceFile, __LINE__,
                                        "Json is not geojson. Missing type property!");
            throw std::runtime_error("Json is not geojson. Missing type property!");
        }
        // "type" may stand after "features", so shapes and columns may already be in the layer
        // here and have to be taken out before the failure is reported.
        if (m_rootType != "FeatureCollection") {
            // Nothing of another kind of document is kept.
            m_layer.RemoveAllShapeObjects();
            m_layer.Information().Attributes.Clear();
            m_layer.Information().GeometryType = m_previousType;
            m_layer.SetGeometryType(m_previousType & ~0x3000);
            m_layer.Information().SourceCrs = m_previousCrs;
            throw std::runtime_error("GeoJSON document of type \"" + m_rootType +
                                     "\" is not read: the root must be a FeatureCollection, a Feature or a geometry");
        }
        if (!m_hasFeatures)
            throw std::runtime_error("GeoJSON FeatureCollection is not valid: it has no \"features\" member");
        // Integer feature ids identify the shapes, as a GeoPackage key does.
        // Text ids stay an attribute but are written back as feature ids.
        if (m_identifierColumn)
            if (auto found = m_columnsByKey.find("id"); found != m_columnsByKey.end()) {
                // The kind is final only now, since one text id among integers widens the column:
                // ids 1, 2 and "a" end as a text column, and the layer then gets a feature id name
                // instead of an identifier name.
                if (m_columns[found->second].Kind == ColumnKind::Integer)
                    m_layer.SetIdentifierName("id");
                else if (m_columns[found->second].Kind == ColumnKind::String)
                    m_layer.Information().FeatureIdName = "id";
            }
        // A root "crs" after the features applies to the shapes read before it.
        if (m_inserted > 0 && m_firstOwnCode <= 0 && m_rootCode > 0 && m_assignedCode != m_rootCode &&
            m_crsAssignedHere)
            m_layer.SetSourceCrs(ZR::Spatial::Projection::CrsFromEpsg(m_rootCode).GetRaw());
    }

    // ---- reader events
    bool Null() { return Scalar(ScalarValue{}); }
    bool Bool(bool value) {
        ScalarValue scalar;
        scalar.Type = ValueType::Bool;
        scalar.Boolean = value;
        return Scalar(scalar);
    }
    bool Int(int value) { return Int64(value); }
    bool Uint(unsigned value) { return Int64(value); }
    bool Int64(std::int64_t value) {
        ScalarValue scalar;
        scalar.Type = ValueType::Int64;
        scalar.Signed = value;
        return Scalar(scalar);
    }
    bool Uint64(std::uint64_t value) {
        // Everything that fits goes the signed way, so ValueType::UInt64 means a value above the
        // signed range: 9223372036854775807 becomes Int64, 9223372036854775808 stays UInt64.
        if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return Int64(static_cast<std::int64_t>(value));
        ScalarValue scalar;
        scalar.Type = ValueType::UInt64;
        scalar.Unsigned = value;
        return Scalar(scalar);
    }
    bool Double(double value) {
        ScalarValue scalar;
        scalar.Type = ValueType::Double;
        scalar.Real = value;
        return Scalar(scalar);
    }
    bool String(const char* text, rapidjson::SizeType length, bool) {
        ScalarValue scalar;
        scalar.Type = ValueType::String;
        // A view into the caller's text, to be used during this event only. Whatever is kept
        // longer must be copied before the event returns.
        scalar.Text = std::string_view(text, length);
        return Scalar(scalar);
    }
    bool Key(const char* text, rapidjson::SizeType length, bool copy) {
        // Inside a capture the key belongs to the captured value and goes to the writer. m_key
        // then still holds the name of the member being captured.
        if (m_mode == Mode::Capture)
            return Count(length), m_writer.Key(text, length, copy);
        m_key.assign(text, length);
        return true;
    }
    bool StartObject() { return Start(true); }
    bool StartArray() { return Start(false); }
    bool EndObject(rapidjson::SizeType) { return End(true); }
    bool EndArray(rapidjson::SizeType) { return End(false); }

private:
    // Where the reader stands in the document. Capture is entered from several modes and returns
    // to the one stored in m_captureBack; the others follow the nesting of root, features array,
    // feature, and its geometry or properties.
    enum class Mode { Top, Root, Features, Feature, Geometry, Properties, Capture, Coordinates, Done };
    // What becomes of a captured text when it is complete. None means that the value is passed
    // over, but the capture is still needed to find its end.
    enum class Target { None, RootCrs, FeatureCrs, Member, Property, Identifier };

    // One JSON scalar of any type, so that the reader events share a single path. Only the field
    // that belongs to Type is meaningful; Text does not own its characters.
    struct ScalarValue {
        ValueType Type = ValueType::Null;
        bool Boolean = false;
        std::int64_t Signed = 0;
        std::uint64_t Unsigned = 0;
        double Real = 0;
        std::string_view Text;
    };

    static ::Data::Variant ToValue(const ScalarValue& scalar) {
        switch (scalar.Type) {
        case ValueType::Bool: return ::Data::Variant(scalar.Boolean);
        case ValueType::Int64: return ::Data::Variant(scalar.Signed);
        case ValueType::UInt64: return ::Data::Variant(scalar.Unsigned);
        case ValueType::Double: return ::Data::Variant(scalar.Real);
        case ValueType::String: return TextValue(scalar.Text);
        default: return ::Data::Variant();
        }
    }

    // The amounts are estimates of what is stored, not exact sizes: a property "name" with the
    // text "Oak" counts 4 + 3 + 16 = 23 bytes. Reaching the limit exactly is allowed. Going past
    // it throws, which ends the whole read and not just this feature.
    void Count(std::size_t bytes) {
        m_feature.Bytes += bytes;
        if (m_feature.Bytes > GeoJsonLimits::MaximumFeatureSize)
            throw std::runtime_error("GeoJSON feature is larger than the limit GeoJsonLimits::MaximumFeatureSize (" +
                                     std::to_string(GeoJsonLimits::MaximumFeatureSize) + " bytes)");
    }

    // A false result comes from the writer refusing the value, as rapidjson does with NaN and
    // infinity under its default flags. Scalar passes it on, which stops the parser.
    bool WriteScalar(const ScalarValue& scalar) {
        switch (scalar.Type) {
        case ValueType::Bool: return m_writer.Bool(scalar.Boolean);
        case ValueType::Int64: return m_writer.Int64(scalar.Signed);
        case ValueType::UInt64: return m_writer.Uint64(scalar.Unsigned);
        case ValueType::Double: return m_writer.Double(scalar.Real);
        case ValueType::String:
            return m_writer.String(scalar.Text.data(), static_cast<rapidjson::SizeType>(scalar.Text.size()));
        default: return m_writer.Null();
        }
    }

    // Switches to copying the coming value into the buffer as JSON. The event that led here has
    // not been written yet, so the caller must pass it again through Scalar or Start.
    void BeginCapture(Target target, Mode back) {
        m_buffer.Clear();
        // A writer that has completed one root value cannot begin another until it is reset, and
        // each captured value is such a root.
        m_writer.Reset(m_buffer);
        m_captureTarget = target;
        m_captureName = m_key;
        m_captureBack = back;
        // Depth 0 makes a scalar complete at once. For {"a":[1]} the depth runs 1, 2, 1, 0, and
        // the last step ends the capture.
        m_captureDepth = 0;
        m_mode = Mode::Capture;
    }

    // Hands the finished text to its target and restores the mode that was active before. The root
    // "crs" is decoded here at once, while a feature's is kept as text until the feature is known
    // to be wanted.
    void EndCapture() {
        std::string text(m_buffer.GetString(), m_buffer.GetSize());
        m_mode = m_captureBack;
        switch (m_captureTarget) {
        case Target::RootCrs: m_rootCode = ReadCrsCode(ParseCaptured(text)); break;
        case Target::FeatureCrs: m_feature.Crs = std::move(text); break;
        case Target::Member: m_feature.SetMember(std::move(m_captureName), std::move(text)); break;
        // The nested value stays a JSON document value, unlike scalar properties, which ToValue
        // turns into plain variants.
        case Target::Property: m_feature.SetProperty(std::move(m_captureName), JsonDocumentValue(text)); break;
        case Target::Identifier: m_feature.Identifier = JsonDocumentValue(text); break;
        case Target::None: break;
        }
    }

    // Takes every value that is not an object or array. Modes that have no use for the value
    // return true to go on; false would stop the parser.
    bool Scalar(const ScalarValue& scalar) {
        switch (m_mode) {
        case Mode::Capture:
            Count(scalar.Text.size() + 8);
            if (!WriteScalar(scalar))
                return false;
            if (m_captureDepth == 0)
                EndCapture();
            return true;
        case Mode::Coordinates: {
            Count(sizeof(Token));
            // Numbers of every JSON type become doubles here. Text is converted by atof, which
            // gives 0 when there is no number, but it keeps its own token kind so that it can be
            // told from a real number. Booleans and null end the read.
            Token token{Token::Number, 0};
            if (scalar.Type == ValueType::Int64)
                token.value = static_cast<double>(scalar.Signed);
            else if (scalar.Type == ValueType::UInt64)
                token.value = static_cast<double>(scalar.Unsigned);
            else if (scalar.Type == ValueType::Double)
                token.value = scalar.Real;
            else if (scalar.Type == ValueType::String)
                token = {Token::Text, std::atof(std::string(scalar.Text).c_str())};
            else
                throw std::runtime_error(PositionError);
            m_feature.Coordinates.push_back(token);
            return true;
        }
        case Mode::Top: RootNotObject(); return false;
        case Mode::Root:
            if (m_key == "type") {
                m_hasRootType = true;
                // A type that is not text still counts as present but is stored empty, so Finish
                // reports an unsupported type and not a missing one.
                m_rootType = scalar.Type == ValueType::String ? std::string(scalar.Text) : std::string();
            } else if (m_key == "features") {
                FeaturesNotArray();
            }
            return true;
        // A null or number among the features is logged and skipped; it does not fail the file.
        case Mode::Features: LogNotFeature(); return true;
        case Mode::Feature:
            if (m_key == "geometry") {
                if (scalar.Type != ValueType::Null)
                    throw std::runtime_error("GeoJSON geometry must be an object or null");
                // A null removes a geometry given earlier in the same feature, so the last
                // "geometry" wins even when it is null.
                m_feature.DropGeometry();
            } else if (m_key == "properties") {
                if (scalar.Type != ValueType::Null)
                    throw std::runtime_error("GeoJSON properties must be an object or null");
                m_feature.DropProperties();
            } else if (m_key == "id") {
                m_feature.Identifier = ToValue(scalar);
            } else {
                // The scalar is captured like a nested value, so that all extra members are stored
                // as JSON text. The repeated call writes it and, at depth 0, ends the capture at
                // once.
                BeginCapture(m_key == "crs" ? Target::FeatureCrs : Target::Member, Mode::Feature);
                return Scalar(scalar);
            }
            return true;
        case Mode::Geometry:
            if (m_key == "type")
                m_feature.GeometryType = scalar.Type == ValueType::String ? std::string(scalar.Text) : std::string();
            else if (m_key == "coordinates")
                throw std::runtime_error(PositionError);
            return true;
        case Mode::Properties:
            Count(m_key.size() + scalar.Text.size() + 16);
            m_feature.SetProperty(m_key, ToValue(scalar));
            return true;
        case Mode::Done: return true;
        }
        return true;
    }

    // Handles the start of an object or array in each mode. Where a capture begins, the function
    // calls itself so that the opening bracket is written and counted as depth 1.
    bool Start(bool object) {
        switch (m_mode) {
        case Mode::Capture:
            ++m_captureDepth;
            Count(1);
            return object ? m_writer.StartObject() : m_writer.StartArray();
        case Mode::Coordinates:
            if (object)
                throw std::runtime_error(PositionError);
            // BuildParts gives the nesting its meaning; here the depth serves only to find the
            // bracket that closes the whole "coordinates" array.
            ++m_coordinateDepth;
            Count(sizeof(Token));
            m_feature.Coordinates.push_back({Token::Open, 0});
            return true;
        case Mode::Top:
            if (!object)
                RootNotObject();
            m_mode = Mode::Root;
            return true;
        case Mode::Root:
            // Features are processed as they arrive, even when "type" has not been seen yet. Other
            // nested root members are passed over, except "crs".
            if (m_key == "features") {
                if (object)
                    FeaturesNotArray();
                m_hasFeatures = true;
                m_mode = Mode::Features;
                return true;
            }
            BeginCapture(m_key == "crs" ? Target::RootCrs : Target::None, Mode::Root);
            return Start(object);
        case Mode::Features:
            if (!object) {
                LogNotFeature();
                // A nested array in place of a feature must be consumed up to its closing bracket,
                // or its contents would be taken for entries of the features array.
                BeginCapture(Target::None, Mode::Features);
                return Start(object);
            }
            // The buffer is reset at the start, not after FinishFeature, so the early returns
            // there need no cleanup.
            m_feature.Clear();
            m_key.clear();
            m_mode = Mode::Feature;
            return true;
        case Mode::Feature:
            if (m_key == "geometry") {
                if (!object)
                    throw std::runtime_error("GeoJSON geometry must be an object or null");
                m_feature.DropGeometry();
                m_feature.HasGeometry = true;
                m_key.clear();
                m_mode = Mode::Geometry;
                return true;
            }
            if (m_key == "properties") {
                if (!object)
                    throw std::runtime_error("GeoJSON properties must be an object or null");
                m_feature.DropProperties();
                m_mode = Mode::Properties;
                return true;
            }
            // An "id" reaches this point only as an object or array; scalar ids are taken in
            // Scalar without a capture.
            BeginCapture(m_key == "id"    ? Target::Identifier
                         : m_key == "crs" ? Target::FeatureCrs
                                          : Target::Member,
                         Mode::Feature);
            return Start(object);
        case Mode::Geometry:
            if (m_key == "coordinates") {
                if (object)
                    throw std::runtime_error(PositionError);
                m_feature.HasCoordinates = true;
                // A repeated "coordinates" member replaces the earlier one, so tokens of both are
                // never joined. The depth starts at 0 and the repeated call raises it to 1.
                m_feature.Coordinates.clear();
                m_mode = Mode::Coordinates;
                m_coordinateDepth = 0;
                return Start(object);
            }
            // Other nested geometry members are dropped and are not kept in Members, unlike those
            // of the feature itself.
            BeginCapture(Target::None, Mode::Geometry);
            return Start(object);
        case Mode::Properties: BeginCapture(Target::Property, Mode::Properties); return Start(object);
        case Mode::Done: return true;
        }
        return true;
    }

    // Leaves the mode that the matching Start entered. The end of a feature object is the point
    // where its buffer is evaluated and perhaps inserted.
    bool End(bool object) {
        switch (m_mode) {
        case Mode::Capture:
            --m_captureDepth;
            if (!(object ? m_writer.EndObject() : m_writer.EndArray()))
                return false;
            if (m_captureDepth == 0)
                EndCapture();
            return true;
        case Mode::Coordinates:
            m_feature.Coordinates.push_back({Token::Close, 0});
            // [[1,2],[3,4]] runs 1, 2, 1, 2, 1, 0, and only the last bracket returns to the
            // geometry.
            if (--m_coordinateDepth == 0)
                m_mode = Mode::Geometry;
            return true;
        case Mode::Root: m_mode = Mode::Done; return true;
        case Mode::Features: m_mode = Mode::Root; return true;
        case Mode::Feature:
            FinishFeature();
            m_mode = Mode::Features;
            return true;
        case Mode::Geometry: m_mode = Mode::Feature; return true;
        case Mode::Properties: m_mode = Mode::Feature; return true;
        default: return true;
        }
    }

    [[noreturn]] static void FeaturesNotArray() {
        throw std::runtime_error("GeoJSON FeatureCollection is not valid: its \"features\" member is not an array");
    }

    [[noreturn]] void RootNotObject() {
        Platform::Logger::LogRecord(Platform::Logger::LevelFatal,
                                    "ZR::Spatial::Shape::Backends::GeoJsonVisitor::VisitFeatureGeometryTypes",
                                    SourceFile, __LINE__, "Json root must be object type!");
        throw std::runtime_error("Json root must be object type!");
    }

    void LogNotFeature() {
        Platform::Logger::LogRecord(Platform::Logger::LevelError,
                                    "ZR::Spatial::Shape::Backends::GeoJsonVisitor::VisitFeature", SourceFile, __LINE__,
                                    NotFeature);
    }

    // ---- one feature

    std::size_t ColumnFor(const std::string& key) {
        // Finds the column of a property name, adding it to the layer when needed. The map answers
        // repeated names without a search in the attribute table.
        if (auto found = m_columnsByKey.find(key); found != m_columnsByKey.end())
            return found->second;
        Spatial::Shape::impl::AttributeObject& table = m_layer.Information().Attributes;
        Spatial::Shape::impl::AttributeHeader* header = table.FindAttribute(key);
        // Two names can lead to the same header. They must then share one Column, or each would
        // track its own kind for the same slot.
        for (std::size_t i = 0; header != nullptr && i < m_columns.size(); ++i) {
            if (m_columns[i].Header == header) {
                m_columnsByKey.emplace(key, i);
                return i;
            }
        }
        if (header == nullptr)
            header = m_layer.AddHeaderObject(key, static_cast<std::int32_t>(ValueType::Null));
        // Kind starts as Null even for a header that was already in the layer, so the first value
        // that is not null sets its type. The push may move the other columns, which is why
        // callers keep an index and not a reference.
        m_columns.push_back({header, static_cast<std::size_t>(table.IndexOf(header)), ColumnKind::Null, false});
        m_columnsByKey.emplace(key, m_columns.size() - 1);
        return m_columns.size() - 1;
    }

    void Retype(Column& column, ColumnKind kind) {
        // Shapes inserted earlier hold values of the old kind and must be converted, so each
        // widening walks over all shapes. A column that is still Null has no values from this read
        // to convert.
        if (column.Kind != ColumnKind::Null) {
            for (std::int32_t i = 0, n = m_layer.GetShapeObjectCount(); i < n; ++i) {
                ShapeObjectImpl* shape = m_layer.GetShapeObjectAt(static_cast<std::uint64_t>(i));
                if (column.Index < shape->Values.size())
                    shape->Values[column.Index].Value =
                        Coerce(shape->Values[column.Index].Value, kind, column.Kind == ColumnKind::Date);
            }
        }
        // Changed only after the loop, because the conversion above needs to know whether the old
        // kind was Date.
        column.Kind = kind;
        m_layer.Information().Attributes.ModifyHeaderObjectDataType(
            column.Header->GetName(), ValueTypeToAttributeType(static_cast<std::int32_t>(ValueTypeOf(kind))));
        // Set back to 0 when a date column widens to date-time or text, so the mark does not
        // outlive the kind.
        column.Header->SetProperty(DateOnlyProperty, kind == ColumnKind::Date ? 1 : 0);
    }

    // Widens the column when the value needs it: integer, then double, then text.
    void Accept(Column& column, const ::Data::Variant& value) {
        const ColumnKind kind = KindOf(value);
        // Null fits every kind and must not decide one: a column with null, null, 5 becomes an
        // integer column at the third value.
        if (kind == ColumnKind::Null)
            return;
        const bool large = IsLargeInteger(value);
        if (column.Kind == ColumnKind::Null) {
            Retype(column, kind);
        } else if (column.Kind != kind && column.Kind != ColumnKind::String) {
            // Text is the widest kind and the fallback for every pair not named below. Values 1,
            // 2.5, "x" take the column from integer to double to text. Large integers never meet
            // doubles in one column: such a mix becomes text, as a double might not hold them
            // exactly.
            ColumnKind wider = ColumnKind::String;
            if (column.Kind == ColumnKind::Integer && kind == ColumnKind::Double && !column.LargeIntegers)
                wider = ColumnKind::Double;
            else if ((column.Kind == ColumnKind::Date && kind == ColumnKind::DateTime) ||
                     (column.Kind == ColumnKind::DateTime && kind == ColumnKind::Date))
                wider = ColumnKind::DateTime;
            else if (column.Kind == ColumnKind::Double && kind == ColumnKind::Integer && !large)
                wider = ColumnKind::Double;
            if (wider != column.Kind)
                Retype(column, wider);
        } else if (column.Kind == ColumnKind::Integer && large) {
            column.LargeIntegers = true;
        }
        if (large)
            column.LargeIntegers = true;
    }

    // A layer holds one kind of geometry; a single and a multi form of the same kind
    // make the layer multi. Any other kind is refused, naming the feature.
    void FitGeometryType(std::int32_t code, std::uint64_t index) {
        using Api::Spatial::GeometryTypes::BaseKindOf;
        // The first feature with points sets the type, even if a filter then drops it.
        if (!m_typeSet) {
            m_typeSet = true;
            m_layer.SetGeometryType(code);
            return;
        }
        // The bits of 0x3000 are masked off because codes compared here carry only the kind and
        // its single or multi form.
        const std::int32_t current = m_layer.Information().GeometryType & ~0x3000;
        if (BaseKindOf(current) != BaseKindOf(code))
            throw std::runtime_error("GeoJSON feature " + std::to_string(index) + " is a " + m_feature.GeometryType +
                                     " in a layer of " + KindName(BaseKindOf(current)) +
                                     ": a shape layer holds one kind of geometry");
        // The multi code is the larger one of each kind: a point (1) followed by a multipoint (4)
        // raises the layer to 4, while a later single point leaves it there.
        if (code > current)
            m_layer.SetGeometryType(code);
    }

    static std::string KindName(std::int32_t kind) { return kind == 1 ? "points" : kind == 2 ? "lines" : "polygons"; }

    ::Data::Interfaces::IHashing& Hashing() {
        // Created on the first feature that needs a generated identifier and then reused for the
        // rest of the read.
        if (!m_hashing) {
            Core::Ptr<Core::IErrorCode> error;
            if (!Data_CreateHashingInstanceSha2(0, m_hashing.GetAddressOf(), error.GetAddressOf()) || !m_hashing)
                throw std::runtime_error(error ? error->GetMessage() : "Hashing is not available");
        }
        return *m_hashing;
    }

    ::Data::Variant GeneratedIdentifier(const std::vector<ShapePart>& parts) {
        // The identifier depends on content alone: the coordinates are hashed first, then that
        // digest followed by all property values is hashed again. Features with equal points and
        // equal values in the same order get the same identifier. Property names and the division
        // into parts do not enter it.
        std::vector<double> coordinates;
        for (const ShapePart& part : parts) {
            for (const Point& point : part.Points) {
                coordinates.push_back(point.x);
                coordinates.push_back(point.y);
                coordinates.push_back(point.z);
            }
        }
        std::string text = Digest(Hashing(), coordinates.data(), coordinates.size() * sizeof(double));
        for (const auto& [key, value] : m_feature.Properties)
            text += value.ToString();
        return ::Data::Variant::FromString(Digest(Hashing(), text.data(), text.size()));
    }

    // Compares the extent of all points with each box, so a bent line may pass although none of it
    // lies inside. Touching edges count: an extent ending at x = 10 meets a box starting at x =
    // 10.
    bool Overlaps(const std::vector<ShapePart>& parts) const {
        ShapeLayerImpl::Box2 extent = ShapeLayerImpl::Box2::Empty();
        bool any = false;
        for (const ShapePart& part : parts) {
            for (const Point& point : part.Points) {
                extent.min.x = std::min(extent.min.x, point.x);
                extent.min.y = std::min(extent.min.y, point.y);
                extent.max.x = std::max(extent.max.x, point.x);
                extent.max.y = std::max(extent.max.y, point.y);
                any = true;
            }
        }
        // Without points there is no extent, so a feature without geometry is left out whenever
        // boxes are given.
        if (!any)
            return false;
        for (const auto& box : m_boxes) {
            if (!(extent.min.x > box.max.x) && !(box.min.x > extent.max.x) && !(box.min.y > extent.max.y) &&
                !(extent.min.y > box.max.y))
                return true;
        }
        return false;
    }

    // Turns the buffered feature into a shape. The order matters: geometry and columns are settled
    // for every feature, then the filters decide, and the costlier work, such as identifier, style
    // and linked members, is done only for features that are kept.
    void FinishFeature() {
        const auto typeMember = std::find_if(m_feature.Members.begin(), m_feature.Members.end(),
                                             [](const auto& member) { return member.first == "type"; });
        // Members hold JSON text, so the type is compared together with its quotes. An entry of
        // another type is logged and skipped, and does not get an index.
        if (typeMember == m_feature.Members.end() || typeMember->second != "\"Feature\"") {
            LogNotFeature();
            return;
        }
        const std::uint64_t index = m_featureIndex++;
        // Code 0 stands for no geometry. It is accepted when the geometry is null, missing or has
        // no type name; a type name without a code ends the read.
        std::int32_t code = m_feature.HasGeometry ? GeometryCode(m_feature.GeometryType) : 0;
        if (code == 0 && !m_feature.GeometryType.empty())
            throw std::runtime_error("GeoJSON feature " + std::to_string(index) + " has a geometry of type " +
                                     m_feature.GeometryType + ", which a shape layer cannot hold");
        bool measures = false;
        std::vector<ShapePart> parts = BuildParts(code, m_feature.Coordinates, m_feature.HasCoordinates, measures);
        // Logged once per read, not once per feature, as a file with measures usually has them
        // throughout.
        if (measures && !m_measuresLogged) {
            m_measuresLogged = true;
            Platform::Logger::LogRecord(Platform::Logger::LevelWarn,
                                        "ZR::Spatial::Shape::Backends::GeoJsonVisitor::VisitFeature", SourceFile,
                                        __LINE__,
                                        "[%s] The measures (M values) of the shapes are not kept: shapes hold x, y "
                                        "and z",
                                        m_layer.GetName());
        }
        // An empty geometry ("coordinates": []) is read as none.
        if (std::all_of(parts.begin(), parts.end(), [](const ShapePart& part) { return part.Points.empty(); })) {
            // all_of is also true without any parts, so both cases end the same way. With code 0
            // the feature neither sets nor contradicts the geometry type of the layer.
            parts.clear();
            code = 0;
        }
        if (code != 0)
            FitGeometryType(code, index);
        // An "id" member is kept as the attribute "id" unless the properties have one.
        if ((m_feature.Identifier.GetType() == ValueType::Int64 ||
             m_feature.Identifier.GetType() == ValueType::String) &&
            std::none_of(m_feature.Properties.begin(), m_feature.Properties.end(),
                         [](const auto& property) { return property.first == "id"; })) {
            // Placed in front so that "id" becomes the feature's first attribute. The positions in
            // PropertyAt no longer match after this, which is harmless only because no property is
            // set again before Clear.
            m_feature.Properties.insert(m_feature.Properties.begin(), {"id", m_feature.Identifier});
            m_identifierColumn = true;
        }

        // Columns follow every feature, whatever the window or the boxes.
        std::vector<std::pair<std::size_t, const ::Data::Variant*>> values;
        values.reserve(m_feature.Properties.size());
        for (const auto& [key, value] : m_feature.Properties) {
            const std::size_t column = ColumnFor(key);
            Accept(m_columns[column], value);
            // The pointers refer into m_feature.Properties, so that vector must not change from
            // here until the values have been copied into the shape.
            values.emplace_back(column, &value);
        }

        const GeoJsonFilter& filter = m_options.Filter;
        if (filter.MatchesGeometry && !filter.MatchesGeometry(Api::Spatial::GeometryTypes::BaseKindOf(code), parts))
            return;
        // Counts features that pass the geometry filter, before the boxes and the attribute filter
        // are applied. The window below refers to this number.
        const std::uint64_t n = m_counter++;
        if (!m_boxes.empty() && !Overlaps(parts))
            return;
        if (filter.MatchesAttributes) {
            // The map is built only when an attribute filter exists, which saves copying all
            // values otherwise.
            std::map<std::string, ::Data::Variant> properties;
            for (const auto& [key, value] : m_feature.Properties)
                properties[key] = value;
            if (!filter.MatchesAttributes(properties))
                return;
        }
        // With Offset 2 and Count 3 the numbers 2, 3 and 4 are kept. The first test ensures that
        // the subtraction cannot wrap, and a very large Count cannot overflow as it could in
        // Offset + Count.
        if (n < m_options.Offset || n - m_options.Offset >= m_options.Count)
            return;

        ::Data::Variant identifier = m_feature.Identifier;
        // The identifier comes from the "id" member, else from a first property with an id-like
        // name, else from the content. A feature with none of these and no points keeps a null
        // identifier.
        if (identifier.GetType() == ValueType::Null && !m_feature.Properties.empty() &&
            IsIdentifierKey(m_feature.Properties.front().first))
            identifier = m_feature.Properties.front().second;
        if (identifier.GetType() == ValueType::Null && !parts.empty())
            identifier = GeneratedIdentifier(parts);

        std::optional<Structures::_STYLE> style;
        for (const auto& [name, text] : m_feature.Members) {
            if (name == "style")
                style = ReadStyle(ParseCaptured(text), code);
        }
        std::int32_t ownCode = 0;
        if (!m_feature.Crs.empty())
            ownCode = ReadCrsCode(ParseCaptured(m_feature.Crs));

        // The layer has one reference system, chosen with the first inserted shape: the feature's
        // own code, else the root's if already read, else 4326. A system the layer had before
        // reading is left alone.
        if (m_inserted == 0 && m_layer.Information().SourceCrs.IsEmpty()) {
            const std::int32_t crsCode = ownCode > 0 ? ownCode : m_rootCode > 0 ? m_rootCode : 4326;
            m_layer.SetSourceCrs(ZR::Spatial::Projection::CrsFromEpsg(crsCode).GetRaw());
            m_assignedCode = crsCode;
            m_firstOwnCode = ownCode;
            // Together with the two codes above, this lets Finish decide whether a root "crs"
            // found later may replace the choice. After a default of 4326, a late root code 3857
            // does so.
            m_crsAssignedHere = true;
        }

        // Must come before the shape is inserted, so that the limit stops the read in time, and
        // before the parts are moved out, because their points are counted.
        Charge(parts, m_feature.Members.size());
        ShapeObjectImpl* shape = m_layer.InsertShapeObject();
        shape->Parts = std::move(parts);
        m_layer.MarkModified();
        // A property the feature does not have stays null, not the column's default.
        for (AttributeValueSlot& slot : shape->Values)
            slot.Value = ::Data::Variant();
        for (const auto& [index, value] : values) {
            // The column may be wider than this value, so an integer in a column that already
            // holds doubles is stored as a double. Nulls keep the cleared slot.
            const Column& column = m_columns[index];
            if (column.Index < shape->Values.size() && value->GetType() != ValueType::Null)
                shape->Values[column.Index].Value = Coerce(*value, column.Kind);
        }

        ::Data::Properties link;
        std::unordered_set<std::string> linked;
        // Stored as text whatever its type was, so the integer id 7 is linked as "7".
        link.Register("id", ::Data::Variant::FromString(identifier.ToString()), "");
        linked.insert("id");
        for (const auto& [name, text] : m_feature.Members) {
            const ::Data::Variant value = Json::ToVariant(ParseCaptured(text));
            if (linked.insert(name).second)
                link.Register(name, value, "");
            else
                link.SetValue(name, value);
        }
        shape->SetProperties(link.GetInterface().GetRaw());
        // Needs the parts that were moved into the shape above.
        shape->UpdateBoundingBox();
        shape->Modified = true;
        if (style)
            shape->SetStyle(CreateStyleObject(*style));
        ++m_inserted;
    }

    // Counts what a shape of these parts, the layer's values and the members will hold at
    // the least, and refuses the text once the shapes would pass the memory limit.
    void Charge(const std::vector<ShapePart>& parts, std::size_t members) {
        // Each linked entry is counted as two pointers, and the extra one is the "id" that every
        // shape gets. With 8-byte pointers, 2 members add 3 * 2 * 8 = 48 bytes.
        std::uint64_t bytes = sizeof(ShapeObjectImpl) + parts.size() * sizeof(ShapePart) +
                              m_columns.size() * sizeof(AttributeValueSlot) + (members + 1) * 2 * sizeof(void*);
        for (const ShapePart& part : parts)
            bytes += part.Points.size() * sizeof(part.Points.front());
        m_cost += bytes;
        if (m_cost > m_options.MemoryLimit)
            throw std::runtime_error(
                "GeoJSON layer would take more memory than the limit GeoJsonLimits::MaximumLayerMemory (" +
                std::to_string(m_options.MemoryLimit) + " bytes)");
    }

    ShapeLayerImpl& m_layer;
    // Held by reference, as is the layer: both must live as long as the reader.
    const GeoJsonReadOptions& m_options;
    std::vector<Geometry::BoundingBox<Geometry::Point2<double>>> m_boxes;
    Mode m_mode = Mode::Top;
    // The last key seen outside a capture. It names the value that the next event brings.
    std::string m_key;
    bool m_hasRootType = false;
    bool m_hasFeatures = false;
    std::string m_rootType;
    // 0 until a root "crs" with a usable code has been read; a repeated one replaces it.
    std::int32_t m_rootCode = 0;
    std::int32_t m_previousType = 0;
    Core::Ptr<ZR::Interfaces::ICrs> m_previousCrs;
    bool m_typeSet = false;
    bool m_identifierColumn = false;
    // Number of the current feature in messages, starting at 0. It also counts features that a
    // filter drops.
    std::uint64_t m_featureIndex = 0;
    bool m_measuresLogged = false;

    // Declared before the writer, which is built on it in the constructor.
    rapidjson::StringBuffer m_buffer;
    rapidjson::Writer<rapidjson::StringBuffer> m_writer;
    Target m_captureTarget = Target::None;
    Mode m_captureBack = Mode::Root;
    std::string m_captureName;
    std::size_t m_captureDepth = 0;
    std::size_t m_coordinateDepth = 0;

    FeatureBuffer m_feature;
    std::vector<Column> m_columns;
    std::unordered_map<std::string, std::size_t> m_columnsByKey;
    Core::Ptr<::Data::Interfaces::IHashing> m_hashing;
    std::uint64_t m_counter = 0;
    std::uint64_t m_inserted = 0;
    // Sum over the inserted shapes, compared with the memory limit of the options. It never goes
    // down during a read.
    std::uint64_t m_cost = 0;
    std::int32_t m_firstOwnCode = 0;
    std::int32_t m_assignedCode = 0;
    bool m_crsAssignedHere = false;
};

} // namespace

// The insertion scope covers reading and Finish, and is closed before the reader goes away, also
// when an exception is thrown.
void ReadFeatureCollection(std::string_view text, ShapeLayerImpl& layer, const GeoJsonReadOptions& options) {
    FeatureCollectionReader reader(layer, options);
    Spatial::Shape::impl::ShapeInsertionScope insertion(layer);
    if (!::Data::Json::Read(text, &reader))
        throw std::runtime_error("Json document is not valid!");
    reader.Finish();
}

// Replays a parsed value as the same events that a text would produce, so both ways share one set
// of rules for features, columns and filters.
void ReadFeatureCollection(const rapidjson::Value& value, ShapeLayerImpl& layer, const GeoJsonReadOptions& options) {
    FeatureCollectionReader reader(layer, options);
    Spatial::Shape::impl::ShapeInsertionScope insertion(layer);
    value.Accept(reader);
    reader.Finish();
}

} // namespace ZR::Spatial::Shape::Backends::GeoJsonReading
