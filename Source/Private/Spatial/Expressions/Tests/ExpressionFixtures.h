/*
 * Builds small in-memory layers, each with a single shape, for expressions to be evaluated
 * against. MakeFixture turns a name into a geometry type, part points and hole flags; the Fixture
 * constructor creates the layer, adds the parts and then attaches a fixed attribute set through
 * SetAttribute. Tests pass Shape to evaluation and Layer to validation, so both come from one
 * Fixture that stays alive meanwhile.
 */
#pragma once

// Layers and shapes that the expression tests evaluate over, by fixture name.
#include <ZR/Data/ExpressionSolver/ExpressionSolver.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <Core/ErrorCode.h>
#include <Data/Variant.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace ExpressionTests {

using ZR::Spatial::Shape::impl::ShapeLayerImpl;
using ZR::Spatial::Shape::impl::ShapeObjectImpl;
using Point = ShapeLayerImpl::Point;
using ValueType = ::Data::Structures::ValueType;

inline void SetAttribute(ShapeLayerImpl& layer, ShapeObjectImpl* shape, const char* name, ValueType type,
                         const ::Data::Variant& value) {
    Core::CallChecked(
        [&](Core::IErrorCode** error) { layer.AddAttributeHeader(name, static_cast<std::int32_t>(type), error); });
    // The column is already declared at this point, so a null value leaves a known name without a
    // value on the shape, which is how "Nothing" comes about.
    if (value.GetType() == ValueType::Null)
        return;
    Core::CallChecked([&](Core::IErrorCode** error) { shape->SetAttributeValueByNameOrAlias(name, &value, error); });
}

// One layer holding one shape (the fixture's) and the attributes every fixture has:
// HEIGHT 12.5 (Double), CODE 7 (Int32), Name "ab", Road "Main Road", Label "Road name"
// (String), Flag true (Bool), Nothing (String, never set), Big 2^40 (Int64).
struct Fixture {
    Core::Ptr<ShapeLayerImpl> Layer;
    ShapeObjectImpl* Shape = nullptr;

    Fixture(std::int32_t geometryType, const std::string& name, const std::vector<std::vector<Point>>& parts,
            const std::vector<bool>& holes = {}) {
        Layer = ZR::Spatial::Shape::impl::CreateShapeLayer(geometryType);
        Layer->SetName(name.c_str());
        Shape = Layer->AddNewShapeObject();
        for (std::size_t i = 0; i < parts.size(); ++i) {
            // The flag list may be shorter than the part list: "multipolygon" passes none, so both
            // its parts are outer rings, while "holed" marks only index 1.
            const bool hole = i < holes.size() && holes[i];
            if (!Shape->AddPartPoints(parts[i].data(), static_cast<std::int32_t>(parts[i].size()), hole))
                throw std::runtime_error("fixture part refused");
        }
        SetAttribute(*Layer, Shape, "HEIGHT", ValueType::Double, ::Data::Variant(12.5));
        SetAttribute(*Layer, Shape, "CODE", ValueType::Int32, ::Data::Variant(std::int32_t{7}));
        SetAttribute(*Layer, Shape, "Name", ValueType::String, ::Data::Variant::FromString("ab"));
        SetAttribute(*Layer, Shape, "Road", ValueType::String, ::Data::Variant::FromString("Main Road"));
        SetAttribute(*Layer, Shape, "Label", ValueType::String, ::Data::Variant::FromString("Road name"));
        SetAttribute(*Layer, Shape, "Flag", ValueType::Bool, ::Data::Variant(true));
        SetAttribute(*Layer, Shape, "Nothing", ValueType::String, ::Data::Variant());
        // The shift has to happen in 64 bits; 2^40 = 1099511627776 does not fit an Int32.
        SetAttribute(*Layer, Shape, "Big", ValueType::Int64, ::Data::Variant(std::int64_t{1} << 40));
    }
};

// Closed ring, the first point repeated at the end: area 100, perimeter 40.
inline const std::vector<Point> Square{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}};
// Lies strictly inside Square with area 4, leaving 96. It runs in the same direction as Square, so
// the hole flag, not the point order, tells them apart.
inline const std::vector<Point> Hole{{4, 4, 0}, {6, 4, 0}, {6, 6, 0}, {4, 6, 0}, {4, 4, 0}};

// The fixtures of the case files.
inline Fixture MakeFixture(const std::string& name) {
    if (name == "square")
        return Fixture(3, name, {Square});
    if (name == "holed")
        return Fixture(3, name, {Square, Hole}, {false, true});
    if (name == "squarez")
        return Fixture(3 | 0x1000, name, {Square});
    if (name == "multipolygon")
        return Fixture(6, name, {Square, {{20, 20, 0}, {21, 20, 0}, {21, 21, 0}, {20, 20, 0}}});
    // Length 5 in the plane, then a vertical step of 12: 17 in space. "line13" joins the same end
    // points directly, giving 13.
    if (name == "line")
        return Fixture(2, name, {{{0, 0, 0}, {3, 4, 0}, {3, 4, 12}}});
    if (name == "line13")
        return Fixture(2, name, {{{0, 0, 0}, {3, 4, 12}}});
    if (name == "falling")
        return Fixture(2, name, {{{0, 0, 10}, {1, 0, 9}}});
    if (name == "point")
        return Fixture(1, name, {{{1, 2, 3}}});
    // No parts, so the shape has attributes but no points.
    if (name == "empty")
        return Fixture(2, name, {});
    throw std::runtime_error("unknown fixture " + name);
}

} // namespace ExpressionTests
