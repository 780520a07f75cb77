// Filters built from ECQL text, and the filtering of in-memory shape layers.

#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Relations/SpatialPredicates.h>
#include <ZR/Spatial/Shape/AttributeDates.h>
#include <ZR/Spatial/Shape/Ecql/Internal/EcqlTree.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/ShapeObjectImpl.h>
#include <ZR/Spatial/Shape/Wkt.h>
#include <ZR/Spatial/Shape/WktParser.h>

#include <Core/LogRecord.h>
#include <Core/StringFormat.h>
#include <Core/StringFunctions.h>
#include <Data/DateTime.h>
#include <Data/Exports.h>
#include <ZR/Data/FilterImpl.h>
#include <ZR/Data/FilterToSql.h>
#include <ZR/Interfaces/IBoundingBox.h>
#include <ZR/Spatial/Exports.h>
#include <ZR/Spatial/Shape/MemoryLayer.h>

#include <boost/variant/apply_visitor.hpp>
#include <boost/variant/static_visitor.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <unordered_set>

namespace ZR::Spatial::Shape::Ecql {

namespace {

using ::Data::Variant;
using ZR::Data::impl::FilterImpl;
using ZR::Interfaces::IFilter;
namespace S = ::Data::Structures;

// Stands for an open bound. A box that starts at (Largest, Largest, -Largest, -Largest) is
// inverted, so the first point taken into it replaces all four values, and a box still in that
// state tells that none was read.
constexpr double Largest = std::numeric_limits<double>::max();

// Throws for a null row. A null return is passed on, and the filters below take it to mean that
// the row has no such field.
const S::_VARIANT* FieldValue(::Data::Interfaces::IVariantDictionary* row, const Variant& key) {
    if (row == nullptr)
        Core::detail::ThrowNull(Core::TypeName<::Data::Interfaces::IVariantDictionary>());
    return row->GetValuePointer(&key, nullptr);
}

// The shape a row value points to, or null. A variant of kind Value holds its data in place and no
// address, so it is turned away before the address is read; FilterShapeLayer writes its "geom"
// value with kind Pointer for this reason.
impl::ShapeObjectImpl* ShapeOf(const S::_VARIANT* value) {
    if (value == nullptr || S::KindOf(*value) == static_cast<std::uint16_t>(S::ValueKind::Value))
        return nullptr;
    auto* object = static_cast<Core::IObject*>(S::HeldAddress(*value));
    return object != nullptr ? ZR::Spatial::Shape::AsMemoryShape(object) : nullptr;
}

// Filters with a test of their own. The generic evaluation applies the negation
// flag once; a negated copy keeps the kind and its test.
class EcqlFilter : public FilterImpl {
public:
    using FilterImpl::FilterImpl;

    // Copies through NewOfSameKind, so that the copy has the same EvaluateNode and the same
    // private members, and then takes over the state of the base class. A new field in FilterImpl
    // that affects evaluation has to be added here as well.
    bool CreateNegatedCopy(IFilter** out, Core::IErrorCode** error) override {
        return Core::CallBoundary(error, [&] {
            Core::CheckOutPointer(out);
            Core::Ptr<EcqlFilter> copy = NewOfSameKind();
            copy->m_value = m_value;
            copy->m_valueList = m_valueList;
            copy->m_valueSet = m_valueSet;
            copy->m_nullInValues = m_nullInValues;
            // The present flag is copied before Negate runs, so that Negate starts from this
            // filter's state and not from that of a fresh one.
            copy->m_negated = m_negated;
            copy->m_orFilters = m_orFilters;
            copy->m_andFilters = m_andFilters;
            Core::CallChecked([&](Core::IErrorCode** failed) { return copy->Negate(failed); });
            copy.MoveTo(out);
            return true;
        });
    }

protected:
    // A new filter made from the constructor arguments of the concrete class. Implementations
    // leave out the negation and the child filters, which CreateNegatedCopy sets afterwards.
    virtual Core::Ptr<EcqlFilter> NewOfSameKind() const = 0;
};

// Attribute comparisons: a missing or null value fails the test (and so passes its
// negation, as OGR SQL has it) instead of raising a type mismatch.
// A list of values matches a text in any ASCII letter case, as "=" compares texts.
class ValueFilter final : public EcqlFilter {
public:
    ValueFilter(const std::string& field, std::int32_t op, const Variant& value) : EcqlFilter(field, op, value) {}
    ValueFilter(const std::string& field, const std::vector<Variant>& values) : EcqlFilter(field, values) {
        // Only text entries are folded: 'Oak' and 'ELM' are held as "oak" and "elm". Entries of
        // other types are left to CompareValue.
        for (const Variant& entry : values)
            if (entry.GetType() == S::ValueType::String)
                m_foldedTexts.insert(Core::ToLower(entry.ToString()));
    }

    // Gives the bare test without the negation flag, so a false returned here for a null value
    // turns into a match once the filter is negated.
    bool EvaluateNode(::Data::Interfaces::IVariantDictionary* row) override {
        const S::_VARIANT* value = FieldValue(row, m_fieldKey);
        if (value == nullptr || S::IsNullOrEmpty(*value) || S::TypeOf(*value) == 0)
            return false;
        // The folded set can only add matches: a text that is not in it still goes to
        // CompareValue.
        if (!m_foldedTexts.empty() && S::TypeOf(*value) == static_cast<std::uint16_t>(S::ValueType::String) &&
            m_foldedTexts.count(Core::ToLower(Variant(value).ToString())) != 0)
            return true;
        return CompareValue(value);
    }

protected:
    Core::Ptr<EcqlFilter> NewOfSameKind() const override {
        // The list has to go through the list constructor, since that is the one that fills
        // m_foldedTexts; a copy made the other way would compare the letter case of the list's
        // texts.
        if (!m_valueList.empty())
            return Core::MakeObject<ValueFilter>(m_fieldName, m_valueList);
        return Core::MakeObject<ValueFilter>(m_fieldName, m_operator, m_value);
    }

private:
    // The list's texts in lower case. Empty for a filter with a single value, which skips the
    // lookup.
    std::unordered_set<std::string> m_foldedTexts;
};

// IS NULL and IS NOT NULL. Unlike ValueFilter it has an answer for null values, so it does not go
// through CompareValue.
class NullFilter final : public EcqlFilter {
public:
    // "= NULL" for IS NULL and "<> NULL" for IS NOT NULL: the SQL dialects write them as
    // the null tests.
    NullFilter(const std::string& field, bool isNull)
        : EcqlFilter(field, isNull ? 1 : 8, Variant()), m_isNull(isNull) {}

    bool EvaluateNode(::Data::Interfaces::IVariantDictionary* row) override {
        const S::_VARIANT* value = FieldValue(row, m_fieldKey);
        // A field the row does not have counts as null, just like one that holds a null.
        const bool null = value == nullptr || S::IsNullOrEmpty(*value);
        // One comparison serves both forms: a null value gives true == true for IS NULL and true
        // == false for IS NOT NULL.
        return null == m_isNull;
    }

protected:
    Core::Ptr<EcqlFilter> NewOfSameKind() const override { return Core::MakeObject<NullFilter>(m_fieldName, m_isNull); }

private:
    bool m_isNull;
};

// Tests whether the row has the field at all, whatever it holds: a field with a null value exists.
// FilterShapeLayer puts a key in its row for each column, so there the answer depends on the
// layer's columns and not on the single shape.
class ExistsFilter final : public EcqlFilter {
public:
    // The operator 0 and the value are only stored in the base class; the test reads m_exists.
    ExistsFilter(const std::string& field, bool exists) : EcqlFilter(field, 0, Variant(exists)), m_exists(exists) {}

    bool EvaluateNode(::Data::Interfaces::IVariantDictionary* row) override {
        return (FieldValue(row, m_fieldKey) != nullptr) == m_exists;
    }

protected:
    Core::Ptr<EcqlFilter> NewOfSameKind() const override {
        return Core::MakeObject<ExistsFilter>(m_fieldName, m_exists);
    }

private:
    bool m_exists;
};

// INCLUDE and EXCLUDE: a constant answer that needs neither a field nor a row. Being an EcqlFilter
// it counts as a condition in Combine, so EXCLUDE is not dropped as a plain match-all filter would
// be.
class IncludeFilter final : public EcqlFilter {
public:
    explicit IncludeFilter(bool include) : EcqlFilter(std::string(), 0, Variant(include)), m_include(include) {}

    bool EvaluateNode(::Data::Interfaces::IVariantDictionary*) override { return m_include; }

protected:
    Core::Ptr<EcqlFilter> NewOfSameKind() const override { return Core::MakeObject<IncludeFilter>(m_include); }

private:
    bool m_include;
};

// The extent of the shape under "geom" meets or touches the box.
class BboxFilter final : public EcqlFilter {
public:
    // The field name goes to the base class only; the test looks up m_geomKey. The box must
    // already be in the coordinates of the shapes, as nothing is transformed during evaluation.
    BboxFilter(const std::string& field, const Core::Ptr<ZR::Interfaces::IBoundingBox2d>& box)
        : EcqlFilter(field, 0, Variant::FromObject(Core::Ptr<Core::IObject>(box.GetRaw()))), m_box(box),
          m_geomKey(Variant::FromString("geom")) {}

    bool EvaluateNode(::Data::Interfaces::IVariantDictionary* row) override {
        const impl::ShapeObjectImpl* shape = ShapeOf(FieldValue(row, m_geomKey));
        // A shape without a valid box meets nothing, and so passes the negated filter.
        if (shape == nullptr || !shape->HasValidBox())
            return false;
        const auto* box = m_box->GetBox();
        return BoxesMeet(shape->Box.min.x, shape->Box.min.y, shape->Box.max.x, shape->Box.max.y, box->min.x, box->min.y,
                         box->max.x, box->max.y);
    }

protected:
    Core::Ptr<EcqlFilter> NewOfSameKind() const override { return Core::MakeObject<BboxFilter>(m_fieldName, m_box); }

private:
    Core::Ptr<ZR::Interfaces::IBoundingBox2d> m_box;
    Variant m_geomKey;
};

// The relation of the spatial code between the shape under the field and the
// geometry of the layer held as value: the shape filters' predicates, on the shape's
// own parts (the candidates already come from the geometry's extent).
class SpatialFilter final : public EcqlFilter {
public:
    // Takes the class and the parts of the layer's first shape once, here. The layer must
    // therefore be filled before the filter is made, and further shapes in it would not be looked
    // at; BuildSpatial puts all parts of a geometry into one shape.
    SpatialFilter(const std::string& field, std::int32_t code, const Core::Ptr<impl::ShapeLayerImpl>& layer)
        : EcqlFilter(field, code, Variant::FromObject(Core::Ptr<Core::IObject>(layer.GetRaw()))), m_layer(layer) {
        m_class = GeometryClassOfType(layer->GetGeometryType());
        if (layer->GetShapeObjectCount() > 0)
            m_parts = layer->GetShapeObjectAt(std::uint64_t{0})->Parts;
    }

    // A row without the field fails the test, while a field that holds something other than a
    // shape is an error and throws.
    bool EvaluateNode(::Data::Interfaces::IVariantDictionary* row) override {
        const S::_VARIANT* value = FieldValue(row, m_fieldKey);
        if (value == nullptr)
            return false;
        const impl::ShapeObjectImpl* shape = ShapeOf(value);
        if (shape == nullptr)
            throw std::runtime_error("Filter did not match any operation");
        // A shape outside any layer has no geometry type to go by and is passed on with class 0.
        const std::uint8_t shapeClass =
            shape->GetLayer() != nullptr ? GeometryClassOfType(shape->GetLayer()->GetGeometryType()) : 0;
        // The row's shape comes first and the geometry of the text second. The order decides
        // directed relations: WITHIN asks whether the row's shape lies within the written
        // geometry.
        return EvaluateSpatialOperation(shapeClass, shape->Parts, m_class, m_parts, m_operator);
    }

    // FilterShapeLayer takes the extent and the CRS for its index query from here.
    const Core::Ptr<impl::ShapeLayerImpl>& Layer() const noexcept { return m_layer; }

protected:
    Core::Ptr<EcqlFilter> NewOfSameKind() const override {
        return Core::MakeObject<SpatialFilter>(m_fieldName, m_operator, m_layer);
    }

private:
    // Keeps the geometry's layer alive for copies of the filter and for the index query; the test
    // itself reads m_class and m_parts.
    Core::Ptr<impl::ShapeLayerImpl> m_layer;
    std::uint8_t m_class = 0;
    std::vector<ShapePart> m_parts;
};

// A plain filter with no field. The builder pushes it where a predicate yields no test, so that
// each factor still leaves one filter on the stack; Combine recognises it and drops it beside a
// real condition.
Core::Ptr<IFilter> MatchAll() { return Core::MakeObject<FilterImpl>(std::string(), 0, Variant()); }

// The child may be passed as a temporary handle, as BETWEEN does, so the target has to hold on to
// it by itself.
template <class A, class B>
void AddAnd(const A& target, const B& child) {
    Core::CallChecked([&](Core::IErrorCode** error) { return target->AddAndFilter(child.GetRaw(), error); });
}
template <class A, class B>
void AddOr(const A& target, const B& child) {
    Core::CallChecked([&](Core::IErrorCode** error) { return target->AddOrFilter(child.GetRaw(), error); });
}
template <class A>
void NegateFilter(const A& target) {
    Core::CallChecked([&](Core::IErrorCode** error) { return target->Negate(error); });
}

// The names are matched in capitals only. An operator that is not in the table gives 0, which
// BuildSpatial turns into an error.
std::int32_t SpatialCode(const std::string& op) {
    namespace Op = SpatialOperation;
    static const std::map<std::string, std::int32_t> codes = {
        {"INTERSECTS", Op::Intersects}, {"DISJOINT", Op::Disjoint}, {"EQUALS", Op::Equals},
        {"TOUCHES", Op::Touches},       {"CROSSES", Op::Crosses},   {"WITHIN", Op::Within},
        {"CONTAINS", Op::Contains},     {"OVERLAPS", Op::Overlaps}};
    const auto found = codes.find(op);
    return found != codes.end() ? found->second : 0;
}

// Turns the decimal offset of a WKT type code into the flag bits of a layer type: 3 stays 3, 1003
// becomes 0x1003 and 3006 becomes 0x3006. Codes outside 1 to 6 above an offset, such as 7 or 1007,
// give 0.
std::int32_t LayerTypeOfWkt(std::int32_t code) {
    if (code >= 1 && code <= 6)
        return code;
    // The upper limit keeps the ranges apart: 2003 is above 1000 but not within 1006, so the
    // second pair takes it and gives 0x2000 + 3.
    for (const auto& [offset, flag] : {std::pair{1000, 0x1000}, {2000, 0x2000}, {3000, 0x3000}})
        if (code > offset && code <= offset + 6)
            return flag + code - offset;
    return 0;
}

// "-"? digits, up to the first other character, in the 32-bit range.
std::optional<std::int32_t> ReadEpsgCode(const std::string& text) {
    // "4326" and "4326 x" both read as 4326; an empty text, "-" and "x4326" give no code.
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative)
        ++i;
    std::int64_t value = 0;
    const std::size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        value = value * 10 + (text[i] - '0');
        // Checked after each digit, so value is at most 2^32 before the next multiplication by 10
        // and a long run of digits cannot overflow 64 bits.
        if (value > std::int64_t{1} << 32)
            return std::nullopt;
        ++i;
    }
    if (i == start)
        return std::nullopt;
    value = negative ? -value : value;
    // Tested after the sign is applied, so -2147483648 is accepted while 2147483648 is not.
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

// The fallback is worded for the message in ValueForAttribute, which then ends in "is no known
// type".
const char* TypeName(std::int32_t type) {
    const char* name = S::ValueTypeName(static_cast<std::uint32_t>(type));
    return *name != '\0' ? name : "known type";
}

// A number or a date-time as written: names start with a letter, "_" or a quote.
bool IsLiteral(const std::string& text) {
    // Only the first character is looked at: 12.5, -3 and .5 are literals, and so is a date
    // because it starts with a digit. The cast is needed because isdigit is undefined for negative
    // char values.
    return !text.empty() && (std::isdigit(static_cast<unsigned char>(text[0])) != 0 || text[0] == '+' ||
                             text[0] == '-' || text[0] == '.');
}

// A date alone stands for its 00:00 UTC, as date columns hold it; other texts go to the
// ISO 8601 reader as written.
std::string DateAtMidnight(std::string text) {
    // Only the date-only form gets the suffix; a text that already has a time would become
    // unreadable with a second one.
    if (FormOfDateText(text) == DateTextForm::Date)
        text += "T00:00:00Z";
    return text;
}

::Data::DateTime ReadTime(const std::string& text) { return ::Data::DateTime::FromIso8601(DateAtMidnight(text)); }

// The operator with its sides swapped: 1 < a is a > 1.
::Data::ComparisonOperator Mirrored(::Data::ComparisonOperator op) {
    using Op = ::Data::ComparisonOperator;
    // Equality and inequality read the same from both sides and fall through to the default.
    switch (op) {
    case Op::Less: return Op::Greater;
    case Op::Greater: return Op::Less;
    case Op::LessOrEqual: return Op::GreaterOrEqual;
    case Op::GreaterOrEqual: return Op::LessOrEqual;
    default: return op;
    }
}

bool IsPolygonType(std::int32_t wktType) {
    // The remainder removes the dimension offset: 3, 1003, 2003 and 3003 all give 3, a polygon,
    // and 6 is the multipolygon.
    const std::int32_t base = wktType % 1000;
    return wktType >= 0 && (base == 3 || base == 6);
}

bool IsLineType(std::int32_t wktType) {
    // As above for 2, a line string, and 5, a multi line string: 1005 % 1000 is 5.
    const std::int32_t base = wktType % 1000;
    return wktType >= 0 && (base == 2 || base == 5);
}

// A coordinate as written back: the shortest text that reads as the same double.
std::string NumberText(double value) {
    // The shortest form of a double takes at most 24 characters, so 32 are enough. to_chars writes
    // no terminator, hence the string is built from the range.
    char buffer[32];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return error == std::errc() ? std::string(buffer, end) : std::string("?");
}

// The geometry text with its type keyword (and a Z, M, ZM or EMPTY) in capitals, as
// the WKT reader takes them; an SRID prefix and the coordinates stay as written.
std::string UpperKeywords(std::string_view text) {
    // For example "srid=4326;Point z(1 2 3)" becomes "srid=4326;POINT Z(1 2 3)".
    std::string out(text);
    const auto open = out.find('(');
    const auto semicolon = out.find(';');
    // A semicolon counts as the end of a prefix only before the bracket. Without a bracket, open
    // is npos and larger than any position, so the prefix of "SRID=4326;point empty" is still
    // found.
    const std::size_t from = semicolon != std::string::npos && semicolon < open ? semicolon + 1 : 0;
    // Without a bracket the capitals run to the end of the text, which covers EMPTY.
    for (std::size_t i = from; i < std::min(open, out.size()); ++i)
        out[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[i])));
    return out;
}

// The box is {min x, min y, max x, max y} and becomes the upright box around its four transformed
// corners. All four are needed because a transformation may turn or skew the box: corners landing
// on (1, 5), (3, 4), (4, 7) and (2, 8) give {1, 4, 4, 8}.
void TransformBoxInPlace(double box[4], ZR::Interfaces::ICrs* from, ZR::Interfaces::ICrs* to) {
    const CrsTransformationChoice transformation = CreateCrsTransformation(from, to);
    if (transformation.IsNoOp())
        return;
    ShapePart::Point corners[4] = {
        {box[0], box[1], 0.0}, {box[2], box[1], 0.0}, {box[2], box[3], 0.0}, {box[0], box[3], 0.0}};
    transformation.Transform(corners, corners + 4);
    // The corners were copied out above, so the box can be emptied and grown again from their new
    // places.
    box[0] = box[1] = Largest;
    box[2] = box[3] = -Largest;
    for (const auto& corner : corners) {
        box[0] = std::min(box[0], corner.x);
        box[1] = std::min(box[1], corner.y);
        box[2] = std::max(box[2], corner.x);
        box[3] = std::max(box[3], corner.y);
    }
}

} // namespace

std::string Unquote(std::string_view text) {
    // Text without quotes, or with different characters at its ends, comes back unchanged.
    if (text.empty() || (text.front() != '\'' && text.front() != '"') || text.back() != text.front())
        return std::string(text);
    // A lone quote is its own first and last character and stands for an empty text.
    if (text.size() == 1)
        return std::string();
    const char quote = text.front();
    std::string inner;
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
        inner += text[i];
        // Skips the second quote of a pair, but not when that second quote is the closing one. In
        // 'O''Brien' the quote at index 2 is kept and index 3 skipped, giving O'Brien; in a text
        // of the four characters 'O'' the last quote closes and the result is O'.
        if (text[i] == quote && i + 2 < text.size() && text[i + 1] == quote)
            ++i;
    }
    return inner;
}

Variant ValueFromText(const std::string& text, std::int32_t valueType) {
    Variant source;
    // For these codes quotes of either kind around the value are dropped first, so '12' converts
    // just as 12 does.
    if ((valueType >= 3 && valueType <= 15) || valueType == 23) {
        source = Variant::FromString(Core::Trim(text, "'\""));
    } else if (valueType == 19) {
        // Texts are returned without conversion. Unquote is used instead of Trim because doubled
        // quotes inside have to become single ones.
        return Variant::FromString(Unquote(text));
    } else if (valueType == static_cast<std::int32_t>(S::ValueType::DateTime)) {
        // A quoted date or date-time is the same instant as unquoted.
        source = Variant::FromString(DateAtMidnight(Unquote(text)));
    } else {
        // Any other type gets the text as written, quotes included.
        source = Variant::FromString(text);
    }
    Variant target;
    // ValueForAttribute catches this short message and replaces it with one that names the value,
    // the attribute and the position.
    if (!ZR::Data::Sql::ConvertValue(target, source, static_cast<S::ValueType>(valueType)))
        throw std::runtime_error("Not supported!");
    return target;
}

// Turns parsed conditions into filters, one per condition, on a stack.
class FilterBuilder : public boost::static_visitor<void> {
public:
    // collectBox selects between two uses. With true, BBOX boxes are handed back in box and crs
    // and geometry columns keep their names; with false, each BBOX becomes a filter on "geom". A
    // caller with a layer must set attributeTypes and targetCrs before Build, which reads them
    // while converting values and geometries.
    FilterBuilder(const SequenceOfSearchConditions& conditions, bool collectBox)
        : collectBox(collectBox), conditions(conditions.begin(), conditions.end()) {}

    // Each condition leaves one filter on the stack. result is the filter of the last condition,
    // or null without conditions; FilterShapeLayer reads the whole stack instead.
    void Build() {
        for (const BoolValExpr& condition : conditions)
            Visit(condition);
        result = stack.empty() ? Core::Ptr<IFilter>() : stack.back();
    }

    // The declared column type goes before the look of the text, so 12 compared with a text column
    // becomes a text. Without a known column, as in CreateFilterFromEcql, the type is detected
    // from the text.
    Variant ValueForAttribute(const std::string& field, const std::string& text, std::size_t position = 0) const {
        const auto found = attributeTypes.find(field);
        const std::int32_t type = found != attributeTypes.end()
                                      ? found->second
                                      : static_cast<std::int32_t>(Data_DetectValueType(text.data(), text.size()));
        try {
            return ValueFromText(text, type);
        } catch (const std::runtime_error&) {
            throw std::runtime_error(Core::StringFormat("Not supported! The value %s of %s at position %d is no %s",
                                                        text, field, static_cast<int>(position), TypeName(type)));
        }
    }

    // A bracketed expression inside a condition. It reduces to one filter on the stack, so the
    // enclosing term handles it like a single predicate.
    void operator()(const BoolValExpr& expression) { Visit(expression); }
    // A Predicate is a variant itself, so it is dispatched a second time to the overload for its
    // kind.
    void operator()(const Predicate& predicate) { boost::apply_visitor(*this, predicate); }

    void operator()(const ComparisonPredicate& p) {
        // A number or date on the left compares the attribute on the right.
        if (IsLiteral(p.lhs)) {
            // 12.5 < height arrives with the literal in lhs and is built as height > 12.5, with
            // 12.5 converted to the type of height.
            const std::string field = Unquote(p.rhs);
            Push(Core::MakeObject<ValueFilter>(field, static_cast<std::int32_t>(Mirrored(p.op)),
                                               ValueForAttribute(field, p.lhs, p.position)));
            return;
        }
        const std::string field = Unquote(p.lhs);
        Push(Core::MakeObject<ValueFilter>(field, static_cast<std::int32_t>(p.op),
                                           ValueForAttribute(field, p.rhs, p.position)));
    }
    void operator()(const NullPredicate& p) { Push(Core::MakeObject<NullFilter>(Unquote(p.value), p.isNull)); }
    void operator()(const ExistencePredicate& p) {
        Push(Core::MakeObject<ExistsFilter>(Unquote(p.attribute), p.exists));
    }
    void operator()(const BetweenPredicate& p) {
        const std::string field = Unquote(p.value);
        const Variant low = ValueForAttribute(field, p.low, p.position);
        const Variant high = ValueForAttribute(field, p.high, p.position);
        // a BETWEEN 3 AND 7 becomes a filter with operator 4 on 3, and under it operator 5 on 7;
        // both limits belong to the range.
        if (p.positive) {
            auto filter = Core::MakeObject<ValueFilter>(field, 4, low);
            AddAnd(filter, Core::MakeObject<ValueFilter>(field, 5, high));
            Push(filter);
        } else {
            // Built as "below low or above high" and not as a negated range. A null value fails
            // both comparisons and is not selected, whereas a negated filter would let it through.
            auto filter = Core::MakeObject<ValueFilter>(field, 3, low);
            AddOr(filter, Core::MakeObject<ValueFilter>(field, 2, high));
            Push(filter);
        }
    }
    void operator()(const TemporalPredicate& p) {
        // Without a time there is nothing to compare, and the placeholder keeps the stack at one
        // filter per factor.
        if (p.time.empty()) {
            Push(MatchAll());
            return;
        }
        const std::string field = Unquote(p.value);
        // A quoted instant or period is read without its quotes.
        const std::string time = Unquote(p.time);
        const auto slash = time.find('/');
        // For a single instant slash is npos, and substr then takes the whole text.
        const Variant start(ReadTime(time.substr(0, slash)).GetInterface());
        Variant end;
        if (slash != std::string::npos) {
            // Only the part up to a second slash is read. Without one, the length computed from
            // npos is far beyond the text and substr stops at its end.
            const auto next = time.find('/', slash + 1);
            end = Variant(ReadTime(time.substr(slash + 1, next - slash - 1)).GetInterface());
        }
        switch (p.kind) {
        case 0: Push(Core::MakeObject<ValueFilter>(field, 3, start)); break;
        // The period's end is the only limit here, since everything before the period qualifies
        // too.
        case 1: Push(Core::MakeObject<ValueFilter>(field, 5, end)); break;
        case 2: {
            auto filter = Core::MakeObject<ValueFilter>(field, 4, start);
            AddAnd(filter, Core::MakeObject<ValueFilter>(field, 5, end));
            Push(filter);
            break;
        }
        case 3: Push(Core::MakeObject<ValueFilter>(field, 2, start)); break;
        // DURING OR AFTER needs only the period's start as its lower limit.
        default: Push(Core::MakeObject<ValueFilter>(field, 4, start)); break;
        }
    }
    // A BBOX has its numbers already parsed in bbox, while the other operators carry raw text that
    // BuildSpatial still has to take apart.
    void operator()(const SpatialPredicate& p) {
        if (p.op == "BBOX")
            BuildBbox(p);
        else
            BuildSpatial(p);
    }
    // The ids are converted to the type of the attribute and tested as one list.
    void operator()(const IdPredicate& p) {
        const std::string field = Unquote(p.attribute);
        std::vector<Variant> values;
        for (const std::string& id : p.ids)
            values.push_back(ValueForAttribute(field, id, p.position));
        Core::Ptr<IFilter> filter = Core::MakeObject<ValueFilter>(field, values);
        // NOT is the negation flag on the list filter, so a row whose attribute is null passes it.
        if (!p.positive)
            NegateFilter(filter);
        Push(filter);
    }
    void operator()(const InPredicate& p) {
        const std::string field = Unquote(p.attribute);
        std::vector<Variant> values;
        for (const std::string& value : p.values)
            values.push_back(Variant::FromString(value));
        Core::Ptr<IFilter> filter = Core::MakeObject<ValueFilter>(field, values);
        if (!p.positive)
            NegateFilter(filter);
        Push(filter);
    }
    void operator()(const IncludeExcludePredicate& p) { Push(Core::MakeObject<IncludeFilter>(p.include)); }

    // The CRS written with the BBOX read last, used only with collectBox; null when that BBOX
    // named no readable code.
    Core::Ptr<ZR::Interfaces::ICrs> crs;
    // The BBOX read last, as written and not transformed, in the order min x, min y, max x, max y.
    // It stays inverted when the text has none.
    double box[4] = {Largest, Largest, -Largest, -Largest};
    bool collectBox;
    Core::Ptr<IFilter> result;
    // Holds the operands while an expression is visited; after Build it holds one filter per
    // condition, in the order of the text.
    std::vector<Core::Ptr<IFilter>> stack;
    // Column name to value type code. Left empty when no layer is at hand.
    std::map<std::string, std::int32_t> attributeTypes;
    // The CRS of the layer to be filtered. When null, boxes and geometries keep their own
    // coordinates.
    Core::Ptr<ZR::Interfaces::ICrs> targetCrs;
    std::vector<BoolValExpr> conditions;

private:
    void Push(Core::Ptr<IFilter> filter) { stack.push_back(std::move(filter)); }

    // Reduces an expression to one filter: the factors of a term are joined by AND first, and the
    // terms by OR afterwards, which gives AND its precedence. For a AND b OR c, the stack holds ab
    // after the first term, then ab and c, then the joined filter.
    void Visit(const BoolValExpr& expression) {
        for (const BoolTermExpr& term : expression) {
            for (const BoolFactor& factor : term) {
                boost::apply_visitor(*this, factor.primary);
                // Done while the factor's filter is still on top, before any join, so that NOT
                // binds to this factor alone.
                if (factor.negated)
                    NegateFilter(stack.back());
            }
            // n factors need n - 1 joins; a term with one factor needs none.
            for (std::size_t i = 1; i < term.size(); ++i)
                Combine(false);
        }
        for (std::size_t i = 1; i < expression.size(); ++i)
            Combine(true);
    }

    // Only a plain match-all filter carries no condition: filters with tests of their
    // own (EXCLUDE, boxes, existence) take part in AND and OR.
    static bool CarriesCondition(const Core::Ptr<IFilter>& filter) {
        // The cast comes first because some filters with a test of their own have no field or
        // operator for IsEmpty to see. A negated match-all filter matches nothing, which is a
        // condition too.
        return dynamic_cast<EcqlFilter*>(filter.GetRaw()) != nullptr || !filter->IsEmpty() || filter->IsNegated();
    }

    // Replaces the two topmost filters by one. Both must be there: the callers run it once less
    // than the number of filters they have pushed.
    void Combine(bool orJoin) {
        Core::Ptr<IFilter> later = std::move(stack.back());
        stack.pop_back();
        Core::Ptr<IFilter> earlier = std::move(stack.back());
        stack.pop_back();
        const bool laterCarries = CarriesCondition(later);
        const bool earlierCarries = CarriesCondition(earlier);
        if (!laterCarries || !earlierCarries) {
            // The filter with a condition stays and the placeholder goes; of two placeholders the
            // later one stays.
            Push(laterCarries || !earlierCarries ? later : earlier);
            return;
        }
        if (!orJoin) {
            // The later operand becomes the parent. For a = 1 AND INTERSECTS(...) the spatial
            // filter is therefore the root, which is where FilterShapeLayer looks for filters it
            // can serve from the index; in the opposite order the root is the comparison and all
            // shapes are tested.
            AddAnd(later, earlier);
            Push(later);
            return;
        }
        auto* node = ZR::Data::AsFilterImpl(later.GetRaw());
        // A node without AND children can take the alternative directly.
        if (node != nullptr && node->AndFilters().empty()) {
            AddOr(later, earlier);
            Push(later);
            return;
        }
        // AND children would bind the alternative too: a node that never passes by
        // itself holds both operands as alternatives.
        Core::Ptr<IFilter> either = MatchAll();
        // For a OR (b AND c) the later operand is c with b as its AND child. Adding a to that node
        // would mean (c OR a) AND b, so c with its child and a both go under this node, whose own
        // test always fails.
        NegateFilter(either);
        AddOr(either, later);
        AddOr(either, earlier);
        Push(either);
    }

    void BuildBbox(const SpatialPredicate& p) {
        // A working copy: it may be transformed below, while p.bbox and the box handed back keep
        // the numbers as written. A minimum equal to the maximum is allowed, so a box may be a
        // line or a point.
        double used[4] = {p.bbox.minX, p.bbox.minY, p.bbox.maxX, p.bbox.maxY};
        // A box is its minimum x and y, then its maximum: a box turned round (or NaN)
        // would select by accident.
        if (!(used[0] <= used[2]) || !(used[1] <= used[3]))
            throw std::runtime_error(
                Core::StringFormat("BBOX at position %d: the minimum (%s, %s) lies beyond the maximum (%s, %s)",
                                   static_cast<int>(p.position), NumberText(used[0]), NumberText(used[1]),
                                   NumberText(used[2]), NumberText(used[3])));
        // Without a readable CRS the box is in the layer's CRS.
        if (const auto code = ReadEpsgCode(p.crs)) {
            Core::Ptr<ZR::Interfaces::ICrs> boxCrs = ZR::Spatial::Projection::CrsFromEpsg(*code);
            if (collectBox) {
                // Box and CRS are set together, since the box is handed back untransformed and can
                // only be read with this CRS.
                crs = boxCrs;
                std::copy(used, used + 4, box);
            }
            // Takes the box into the layer's coordinates, in which BboxFilter compares it with the
            // shapes. Without both systems the numbers are used as they are.
            if (!targetCrs.IsEmpty() && !boxCrs.IsEmpty())
                TransformBoxInPlace(used, boxCrs.GetRaw(), targetCrs.GetRaw());
        } else if (collectBox) {
            // Cleared so that the CRS of an earlier BBOX in the same text is not taken for this
            // one's.
            crs = Core::Ptr<ZR::Interfaces::ICrs>();
            std::copy(used, used + 4, box);
        }
        if (collectBox) {
            // The box travels beside the filter, so the filter itself gets only a placeholder for
            // this factor.
            Push(MatchAll());
            return;
        }
        Core::Ptr<ZR::Interfaces::IBoundingBox2d> object;
        if (!ZRSpatial_CreateBoundingBox2d(object.GetAddressOf()) || object.IsEmpty())
            Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IBoundingBox2d>());
        ZR::Interfaces::IBoundingBox2d::Box value;
        value.min = {used[0], used[1]};
        value.max = {used[2], used[3]};
        object->SetBox(&value);
        Push(Core::MakeObject<BboxFilter>("geom", object));
    }

    void BuildSpatial(const SpatialPredicate& p) {
        // The first comma ends the column name; later ones belong to the coordinates, as in "geom,
        // LINESTRING(0 0, 1 1)".
        const auto comma = p.args.find(',');
        if (comma == std::string::npos)
            throw std::runtime_error("Expected <geometry_column_name>,<WKT/EWKT>");
        if (comma + 1 == p.args.size())
            throw std::runtime_error("Geometry part must be provided as WKT or EWKT");
        const std::int32_t code = SpatialCode(p.op);
        // RELATE has no test; an operator without one is an error, not a silent mismatch.
        if (code == 0)
            throw std::runtime_error("Spatial operator " + p.op + " is not supported!");
        std::string_view name = std::string_view(p.args).substr(0, comma);
        while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back())) != 0)
            name.remove_suffix(1);
        // A layer has one geometry: it is tested whatever name the text gives it, as
        // BBOX does. Filters for other callers keep the name as written.
        const std::string column = collectBox ? std::string(name) : std::string("geom");
        // Blanks after the comma are not part of an EWKT prefix.
        std::string_view text = std::string_view(p.args).substr(comma + 1);
        // For a text of blanks only, find_first_not_of returns npos, and the minimum then removes
        // exactly the whole text.
        text.remove_prefix(std::min(text.size(), text.find_first_not_of(" \t\n\v\f\r")));
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())) != 0)
            text.remove_suffix(1);
        WktParseResult geometry = ParseWktGeometry(UpperKeywords(text));
        if (!geometry.Success)
            throw std::runtime_error(
                Core::StringFormat("%s at position %d: %s", p.op, static_cast<int>(p.position),
                                   geometry.Message.empty() ? std::string("Invalid WKT geometry") : geometry.Message));
        // Rings are closed and hold at least four points (three corners and the first again).
        if (IsPolygonType(geometry.Type))
            for (std::size_t i = 0; i < geometry.Parts.size(); ++i) {
                // Only x and y of the first and the last point are compared. The ring (0 0, 4 0, 4
                // 4, 0 0) has just the four points needed; without its last point it is refused.
                const auto& points = geometry.Parts[i].Points;
                if (points.size() < 4 || points.front().x != points.back().x || points.front().y != points.back().y)
                    throw std::runtime_error(Core::StringFormat(
                        "%s at position %d: ring %d of %s is not closed or has fewer than 4 points", p.op,
                        static_cast<int>(p.position), static_cast<int>(i + 1), std::string(text)));
            }
        // A line holds at least two points.
        if (IsLineType(geometry.Type))
            for (std::size_t i = 0; i < geometry.Parts.size(); ++i)
                if (geometry.Parts[i].Points.size() < 2)
                    throw std::runtime_error(
                        Core::StringFormat("%s at position %d: line %d of %s has fewer than 2 points", p.op,
                                           static_cast<int>(p.position), static_cast<int>(i + 1), std::string(text)));
        // The geometry gets a layer of its own because its type and its CRS are held by the layer,
        // and SpatialFilter and the index query read them from there.
        Core::Ptr<impl::ShapeLayerImpl> layer = impl::CreateShapeLayer(LayerTypeOfWkt(geometry.Type));
        Core::Ptr<ZR::Interfaces::ICrs> geometryCrs = CrsFromEwktPrefix(geometry);
        // The geometry is taken into the filtered layer's CRS, so that the relation
        // compares coordinates of one system.
        if (!geometryCrs.IsEmpty() && !targetCrs.IsEmpty()) {
            const CrsTransformationChoice transformation =
                CreateCrsTransformation(geometryCrs.GetRaw(), targetCrs.GetRaw());
            for (ShapePart& part : geometry.Parts)
                transformation.Transform(part.Points.data(), part.Points.data() + part.Points.size());
            // The points are now in the layer's system, so the CRS has to follow. With the old one
            // kept, FilterShapeLayer would transform the extent a second time for its index query.
            geometryCrs = targetCrs;
        }
        layer->SetSourceCrs(geometryCrs.GetRaw());
        // All parts go into this one shape, since SpatialFilter reads only the first shape of the
        // layer.
        auto* shape = static_cast<impl::ShapeObjectImpl*>(layer->CreateShapeObject());
        for (const ShapePart& part : geometry.Parts)
            shape->AddPart(part);
        // Made last, because the constructor copies the parts of the filled shape.
        Push(Core::MakeObject<SpatialFilter>(column, code, layer));
    }
};

// An empty or unreadable text comes back in error with a null filter. Errors found while building,
// such as a value of the wrong type or an open ring, are thrown instead.
EcqlFilterResult CreateFilterFromEcql(const std::string& text) {
    // The inverted box stays in the result when the text has no BBOX or does not parse.
    EcqlFilterResult result{{}, {Largest, Largest, -Largest, -Largest}, {}, {}};
    if (text.empty()) {
        result.error = Core::MakeError(0, "Empty ecql query!");
        return result;
    }
    SequenceOfSearchConditions conditions;
    EcqlSyntaxError syntax;
    if (!ParseEcql(text, conditions, syntax)) {
        // The conditions read so far are printed as well, to show how far the parser came.
        result.error = Core::MakeError(0, Core::StringFormat("Ecql parsing not successful! Parsed: \"%s\"; %s",
                                                             ToText(conditions), syntax.message));
        return result;
    }
    FilterBuilder builder(conditions, true);
    builder.Build();
    result.filter = builder.result;
    // Copied after Build, since the box is filled while the conditions are visited.
    std::copy(builder.box, builder.box + 4, result.box);
    result.crs = builder.crs;
    return result;
}

// Runs in four steps: parse and build the filters in terms of the layer's column types and CRS,
// choose candidates, lay out one row that is reused for each shape, and test the shapes in layer
// order. Parse errors are returned in error, errors from building or testing are thrown. The
// shapes returned are plain pointers, to be used only while they exist in the layer.
FilteredShapes FilterShapeLayer(impl::ShapeLayerImpl& layer, const std::string& text) {
    FilteredShapes result;
    if (text.empty()) {
        result.error = Core::MakeError(0, "Empty ecql query!");
        return result;
    }
    const auto started = std::chrono::steady_clock::now();
    SequenceOfSearchConditions conditions;
    EcqlSyntaxError syntax;
    if (!ParseEcql(text, conditions, syntax)) {
        result.error = Core::MakeError(
            0, Core::StringFormat("Invalid Ecql Query. Parsed \"%s\"; %s", ToText(conditions), syntax.message));
        return result;
    }
    // A reference, also used for the layout of the row further down.
    const auto& headers = layer.Information().Attributes.GetHeaders();
    FilterBuilder builder(conditions, false);
    for (const auto& header : headers)
        builder.attributeTypes[header->GetName()] = header->GetDataType();
    // Needed before Build, which takes boxes and geometries into this CRS.
    builder.targetCrs = Core::Ptr<ZR::Interfaces::ICrs>(layer.GetSourceCrs());
    builder.Build();
    // All conditions count here, not only builder.result: a shape must pass each filter on the
    // stack.
    const std::vector<Core::Ptr<IFilter>>& filters = builder.stack;
    if (filters.empty()) {
        result.error = Core::MakeError(0, "Ecql filter is empty!");
        return result;
    }

    // Candidates: through the spatial index when every spatial condition keeps its
    // matches inside its geometry's extent.
    std::vector<SpatialFilter*> spatial;
    bool everyShape = false;
    for (const auto& filter : filters) {
        const std::int32_t code = filter->GetOperator();
        // Only root filters are looked at. A condition with another root neither helps nor
        // prevents the index, because the loop below tests every filter on each candidate.
        if (code < 4096 || code > 8191)
            continue;
        auto* node = dynamic_cast<SpatialFilter*>(filter.GetRaw());
        // A negated filter, or one with OR alternatives, can match shapes far from its geometry,
        // and a query by extent would lose them.
        if (code == 4097 || filter->IsNegated() || node == nullptr || !node->OrFilters().empty())
            everyShape = true;
        else
            spatial.push_back(node);
    }
    std::vector<impl::ShapeObjectImpl*> candidates;
    const bool useIndex = !spatial.empty() && !everyShape;
    if (useIndex) {
        // Boxes of several conditions may overlap; a shape found twice must be listed once. The
        // candidates are the union of the boxes, and the filters narrow them down.
        std::unordered_set<impl::ShapeObjectImpl*> seen;
        for (SpatialFilter* filter : spatial) {
            const auto extent = filter->Layer()->GetExtent();
            double box[4] = {extent.min.x, extent.min.y, extent.max.x, extent.max.y};
            // Changes nothing when BuildSpatial has already taken the geometry into the layer's
            // CRS.
            TransformBoxInPlace(box, filter->Layer()->GetSourceCrs(), layer.GetSourceCrs());
            impl::ShapeLayerImpl::Box2 query;
            query.min = {box[0], box[1]};
            query.max = {box[2], box[3]};
            // A box, never a point: the layer's point query is a hit test of its own.
            if (query.min.x == query.max.x && query.min.y == query.max.y)
                query.max.x = std::nextafter(query.max.x, std::numeric_limits<double>::infinity());
            for (impl::ShapeObjectImpl* shape : layer.GetShapesInBoundingBox(query))
                if (seen.insert(shape).second)
                    candidates.push_back(shape);
        }
        // The index returns shapes in no order to rely on; sorted by position, the result has the
        // same order as a pass over the whole layer.
        std::sort(candidates.begin(), candidates.end(),
                  [&](const auto* a, const auto* b) { return layer.PositionOf(a) < layer.PositionOf(b); });
    }
    const std::size_t count = useIndex ? candidates.size() : static_cast<std::size_t>(layer.GetShapeObjectCount());

    // One dictionary serves all shapes. Its keys are set once and only the bytes of the values
    // change from shape to shape, which saves a lookup per column.
    Core::Ptr<::Data::Interfaces::IVariantDictionary> dictionary;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return Data_CreateVariantDictionary(dictionary.GetAddressOf(), error); });
    // Ties a column's position in the shape's Values to the place of its value in the dictionary.
    struct Slot {
        std::size_t position;
        S::_VARIANT* value;
    };
    std::vector<Slot> slots;
    // Creates the keys; the values are overwritten before a filter reads them.
    const Variant null;
    for (std::size_t i = 0; i < headers.size(); ++i) {
        const Variant key = Variant::FromString(headers[i]->GetName());
        Core::CallChecked([&](Core::IErrorCode** error) { return dictionary->SetValue(&key, &null, error); });
    }
    const Variant geomKey = Variant::FromString("geom");
    Core::CallChecked([&](Core::IErrorCode** error) { return dictionary->SetValue(&geomKey, &null, error); });
    // Addresses are taken once every key is in: the dictionary no longer grows.
    for (std::size_t i = 0; i < headers.size(); ++i) {
        const Variant key = Variant::FromString(headers[i]->GetName());
        slots.push_back({i, const_cast<S::_VARIANT*>(dictionary->GetValuePointer(&key, nullptr))});
    }
    auto* geomSlot = const_cast<S::_VARIANT*>(dictionary->GetValuePointer(&geomKey, nullptr));
    // The slots hold bitwise copies of values that the shapes own. They are zeroed before the
    // dictionary goes, so that it has nothing left to release that belongs to a shape.
    const auto reset = [&] {
        for (const Slot& slot : slots)
            std::memset(slot.value, 0, sizeof(S::_VARIANT));
        std::memset(geomSlot, 0, sizeof(S::_VARIANT));
    };
    try {
        for (std::size_t i = 0; i < count; ++i) {
            impl::ShapeObjectImpl* shape = useIndex ? candidates[i] : layer.GetShapeObjectAt(i);
            // A shape without geometry is never selected, not even by a condition on its
            // attributes alone.
            if (shape->Parts.empty())
                continue;
            // The copy takes no reference and no ownership; at() throws if a shape has fewer
            // values than the layer has columns.
            for (const Slot& slot : slots)
                std::memcpy(slot.value, static_cast<const S::_VARIANT*>(&shape->Values.at(slot.position).Value),
                            sizeof(S::_VARIANT));
            // Converted to IObject before its address is stored, because ShapeOf reads the address
            // back as an IObject and the base may lie at another place in the object. Written
            // after the columns, so the shape wins over a column that is itself named "geom".
            Core::IObject* object = shape;
            // The kind Pointer is what ShapeOf asks for; with kind Value it would find no shape.
            geomSlot->TypeAndKind = S::MakeTypeAndKind(S::ValueType::IObject, S::ValueKind::Pointer);
            std::memcpy(geomSlot->Value, &object, sizeof object);
            bool matches = true;
            for (const auto& filter : filters)
                if (!filter->Evaluate(dictionary.GetRaw(), nullptr)) {
                    // The first filter that fails decides, and the remaining ones are not
                    // evaluated.
                    matches = false;
                    break;
                }
            if (matches)
                result.shapes.push_back(shape);
        }
    } catch (...) {
        // A filter may throw halfway, for instance when SpatialFilter finds no shape, and the
        // borrowed values must then be cleared as well.
        reset();
        throw;
    }
    reset();
    // Covers parsing, building and testing. The division in the log call cuts to whole
    // milliseconds: 2500000 ns are logged as 2.
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started);
    Platform::Logger::LogRecord(Platform::Logger::LevelInfo, "ZR::Spatial::Shape::Ecql::FilterShapeLayer",
                                "Source/Private/Spatial/Shape/Ecql", 1175, "Ecql Query Filtering took %d ms",
                                static_cast<int>(elapsed.count() / 1000000));
    return result;
}

} // namespace ZR::Spatial::Shape::Ecql
