// Attribute assignment by expressions and the quote-aware split of assignment texts.
#include "OverlayTestSupport.h"

#include <ZR/Spatial/Shape/Intersection/AttributeOperations.h>

#include <Core/LogRecord.h>

#include <ZrTesting/LogCapture.h>

#include <gtest/gtest.h>

#include <mutex>

using namespace OverlayTest;
using namespace ZR::Spatial::Shape::Intersection;

namespace {

// The pieces are compared as a whole list, so their order, their count and any blanks left in them
// all matter.
struct SplitCase {
    const char* text;
    std::vector<std::string> pieces;
};

using ValueType = ::Data::Structures::ValueType;

// Polygons with a Double "a", an Int64 "n" and a text "name".
Core::Ptr<ShapeLayerImpl> NumberLayer(const std::vector<double>& values) {
    // Shape i covers x from 10i to 10i + 4, so neighbours never touch: shape 1 spans 10 to 14. An
    // empty value list gives a layer that has the attributes "a" and "n" but no shapes.
    std::vector<Feature> features;
    for (std::size_t i = 0; i < values.size(); ++i)
        features.push_back({static_cast<std::int64_t>(i),
                            "s" + std::to_string(i),
                            Rectangle(10.0 * static_cast<double>(i), 0, 10.0 * static_cast<double>(i) + 4, 5),
                            {}});
    auto layer = MakeLayer("numbers", "", features);
    // The headers come first because the loop below sets each value through the header pointer
    // returned here.
    auto* a = layer->AddHeaderObject("a", static_cast<std::int32_t>(ValueType::Double));
    auto* n = layer->AddHeaderObject("n", static_cast<std::int32_t>(ValueType::Int64));
    for (std::size_t i = 0; i < values.size(); ++i) {
        ShapeObjectImpl* shape = layer->GetShapeObjectAt(static_cast<std::uint64_t>(i));
        shape->SetAttributeValue(a, ::Data::Variant(values[i]), false);
        // The same 7 on every shape makes a later assignment to "n" easy to tell from the starting
        // value.
        shape->SetAttributeValue(n, ::Data::Variant(std::int64_t{7}), false);
    }
    return layer;
}

// Integers are read as doubles too, so the tests can compare "n" and "a" in the same way.
double Number(ShapeLayerImpl& layer, std::uint64_t index, const std::string& name) {
    return layer.GetShapeObjectAt(index)->GetAttributeValue(name).Value.ToDouble();
}

// Gives -1 when the layer has no such attribute, which the tests use to check that nothing was
// added.
std::int32_t TypeOf(ShapeLayerImpl& layer, const char* name) {
    ZR::Interfaces::IAttributeHeader* header = layer.GetAttributeHeader(name);
    return header == nullptr ? -1 : header->GetDataType();
}

} // namespace

TEST(SplitQuoted, Cases) {
    // Empty pieces are dropped, but a text that would leave none comes back as one piece: "="
    // stays "=" and blanks become an empty string. Quotes stay in the pieces, doubled ones
    // included. A quote after a backslash or without a partner protects nothing, so the delimiter
    // behind it still splits.
    const std::vector<SplitCase> cases = {
        {"a=b", {"a", "b"}},
        {"  area  =  a * 2 ", {"area", "a * 2"}},
        {"a==b", {"a", "b"}},
        {"=a", {"a"}},
        {"a=", {"a"}},
        {"a=b=c", {"a", "b", "c"}},
        {"no delimiter", {"no delimiter"}},
        {"", {""}},
        {"   ", {""}},
        {"=", {"="}},
        {R"(x = "p=q")", {"x", R"("p=q")"}},
        {R"(x = "p=q" = y)", {"x", R"("p=q")", "y"}},
        {R"(x = "say ""a=b"" ok")", {"x", R"("say ""a=b"" ok")"}},
        {R"(x = \"a=b)", {"x", R"(\"a)", "b"}},
        {R"("open=end)", {R"("open)", "end"}},
    };
    for (const SplitCase& c : cases)
        EXPECT_EQ(Data::SplitQuoted(c.text, "=", " "), c.pieces) << c.text;
    // Without a trim set the pieces keep their blanks; empty pieces are still dropped.
    EXPECT_EQ(Data::SplitQuoted(" a ,, b", ",", ""), (std::vector<std::string>{" a ", " b"}));
}

TEST(EvaluateExpressions, AssignsInOrderOnACopy) {
    // Traced for the second shape, where a is 2: double becomes 4, n becomes 3 and later becomes 4
    // + 3 = 7. The last expression works only if the results of the first two are already stored
    // on the copy.
    auto layer = NumberLayer({1.5, 2.0, -3.0});
    const auto result = EvaluateExpressions(layer.GetRaw(), {" double =  a * 2 ", "n = a + 1", "later = double + n"});
    ASSERT_TRUE(result);
    EXPECT_NE(result.GetRaw(), layer.GetRaw());
    EXPECT_EQ(TypeOf(*result, "double"), static_cast<std::int32_t>(ValueType::Double));
    // An existing integer attribute keeps its type.
    EXPECT_EQ(TypeOf(*result, "n"), static_cast<std::int32_t>(ValueType::Int64));
    EXPECT_EQ(Number(*result, 0, "double"), 3.0);
    EXPECT_EQ(Number(*result, 2, "double"), -6.0);
    // The sum uses the stored "n", not a fixed number, because on the first shape a + 1 is 2.5
    // while "n" holds integers.
    for (std::uint64_t i = 0; i < 3; ++i)
        EXPECT_EQ(Number(*result, i, "later"), Number(*result, i, "double") + Number(*result, i, "n")) << i;
    EXPECT_EQ(Number(*result, 1, "n"), 3.0);
    // The input is unchanged.
    EXPECT_EQ(TypeOf(*layer, "double"), -1);
    EXPECT_EQ(Number(*layer, 1, "n"), 7.0);
    EXPECT_EQ(result->GetShapeObjectCount(), layer->GetShapeObjectCount());
}

TEST(EvaluateExpressions, MalformedAssignmentsAndEvaluationErrorsAreLogged) {
    // Two shapes, so the expression that fails on each of them adds at least two errors to the
    // five for malformed texts, seven in all.
    auto layer = NumberLayer({1.0, 2.0});
    auto* c = layer->AddHeaderObject("c", static_cast<std::int32_t>(ValueType::Double));
    // Only the first shape gets a value for "c", and that 5 must survive the failed evaluation.
    layer->GetShapeObjectAt(std::uint64_t{0})->SetAttributeValue(c, ::Data::Variant(5.0), false);
    ZrTesting::LogCapture log;
    // The first five texts do not split into exactly two pieces: "b=" gives one and "x=a=b" gives
    // three. The last one has a valid form and fails only when it is evaluated.
    const auto result = EvaluateExpressions(layer.GetRaw(), {"=a", "b=", "a", "x=a=b", "", "c = missing * 2"});
    ASSERT_TRUE(result);
    const std::vector<std::string> lines = log.Messages(Platform::Logger::LevelError, "");
    const std::vector<std::string> malformed = {"=a", "b=", "a", "x=a=b", ""};
    for (const std::string& text : malformed)
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            "Expression " + text + " does not satisfy 'attname=expression' syntax!"),
                  lines.end())
            << text;
    EXPECT_EQ(TypeOf(*result, "b"), -1);
    EXPECT_EQ(TypeOf(*result, "x"), -1);
    // The unknown name fails the evaluation on every shape: logged, the shape keeps its value.
    EXPECT_GE(lines.size(), malformed.size() + 2);
    EXPECT_EQ(Number(*result, 0, "c"), 5.0);
}

TEST(EvaluateExpressions, TextValueFailsAndEmptyLayerGainsTheAttribute) {
    auto layer = NumberLayer({1.0});
    // The equals sign inside quotes does not split; the text cannot become a number.
    try {
        EvaluateExpressions(layer.GetRaw(), {R"(t = "p=q")"});
        // Without this line the test would also pass if the call returned normally.
        FAIL() << "a text value";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "String cannot be converted to the primitive type!");
    }
    EXPECT_EQ(TypeOf(*layer, "t"), -1);

    auto empty = NumberLayer({});
    // With no shape to take a value from, the new attribute still has to appear, and as a Double.
    const auto copy = EvaluateExpressions(empty.GetRaw(), {"z = a + 1"});
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->GetShapeObjectCount(), 0);
    EXPECT_EQ(TypeOf(*copy, "z"), static_cast<std::int32_t>(ValueType::Double));
    // The expression list is empty, so the exception can only come from the null layer.
    EXPECT_THROW(EvaluateExpressions(nullptr, {}), std::runtime_error);
}
