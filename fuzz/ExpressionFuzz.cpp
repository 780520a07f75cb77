// The expression language: any text compiles without failing; validation and
// evaluation over shapes of point, line and polygon layers either succeed or report
// an error with a message; a library error (an exception) is a correct answer.
#include "FuzzSupport.h"

#include <ZR/Data/ExpressionSolver/ExpressionSolver.h>
#include <ZR/Data/ExpressionSolver/Limits.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <Core/ErrorCode.h>
#include <Data/Variant.h>

#include <string>
#include <vector>

namespace {

using namespace ZR::Data::ExpressionSolver::impl;
using ZR::Spatial::Shape::impl::ShapeLayerImpl;
using ZR::Spatial::Shape::impl::ShapeObjectImpl;
using Point = ShapeLayerImpl::Point;

// Builds one layer for each of the type codes 1, 2 and 3, then compiles each input once and runs
// it against all three by validation, evaluation and Control. Layers[i] and Shapes[i] belong
// together, so both vectors must be filled in step; Layers holds the references, Shapes plain
// pointers to what the layers returned. Each call has its own Fuzz::Try, so an exception in one
// does not skip the others.
struct Fixture {
    std::vector<Core::Ptr<ShapeLayerImpl>> Layers;
    std::vector<ShapeObjectImpl*> Shapes;

    Fixture() {
        // The last point repeats the first, closing a 10 by 10 square, while z rises from 0 to 3
        // along its corners.
        const std::vector<Point> ring{{0, 0, 0}, {10, 0, 1}, {10, 10, 2}, {0, 10, 3}, {0, 0, 0}};
        for (std::int32_t type : {1, 2, 3}) {
            auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(type);
            layer->SetName("fuzz");
            const std::size_t count = type == 1 ? 1 : ring.size();
            ShapeObjectImpl* shape = layer->AddShapeObject(std::span<const Point>(ring.data(), count));
            // Starts at the second ring point: type 1 gets (10, 0, 1) alone, the others that point
            // and (10, 10, 2). This shape is given no attribute values below.
            layer->AddShapeObject(std::span<const Point>(ring.data() + 1, type == 1 ? 1 : 2));
            for (const auto& [name, value] :
                 std::vector<std::pair<const char*, ::Data::Variant>>{{"Height", ::Data::Variant(12.5)},
                                                                      {"Code", ::Data::Variant(std::int32_t{7})},
                                                                      {"Name", ::Data::Variant::FromString("ab")}}) {
                Core::ErrorCode error;
                // The header takes its type from the value and comes first, as the value is then
                // set by that name.
                layer->AddAttributeHeader(name, static_cast<std::int32_t>(value.GetType()), error.GetAddressOf());
                shape->SetAttributeValueByNameOrAlias(name, &value, nullptr);
            }
            Layers.push_back(layer);
            Shapes.push_back(shape);
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Built at the first input and shared by later ones, so a change made to a shape during one
    // input would carry over to the next.
    static Fixture layers;
    ExpressionSolver solver(std::string(Fuzz::Text(data, size)));
    // Holds one way only: a text within the limit may have a syntax error too. The loop below runs
    // in either case, so the solver is also used after a failed compile.
    Fuzz::Check(size <= MaxExpressionLength || !solver.GetSyntaxError().empty(), "a long text is refused");
    for (std::size_t i = 0; i < layers.Shapes.size(); ++i) {
        Fuzz::Try([&] {
            const auto valid = solver.ValidateExpression(layers.Layers[i].GetRaw());
            Fuzz::Check(valid.Success || !valid.Message.empty(), "a failed validation has a message");
        });
        Fuzz::Try([&] {
            std::vector<ExpressionValue> values;
            const auto result = solver.Evaluate(layers.Shapes[i], values);
            Fuzz::Check(result.Success || !result.Message.empty(), "a failed evaluation has a message");
        });
        Fuzz::Try([&] {
            double number = 0;
            const auto result = solver.Control(layers.Shapes[i], &number);
            Fuzz::Check(result.Success || !result.Message.empty(), "a failed control has a message");
        });
    }
    return 0;
}
