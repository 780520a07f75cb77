// ECQL: parsing and text form over Testing/Data/Ecql/parse.cases, the trace, filter
// construction, and shape-layer filtering checked against OGR SQL and cs2cs.
#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Shape/AttributeDates.h>
#include <ZR/Spatial/Shape/Ecql/Internal/EcqlTree.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/Wkt.h>

#include <Core/LogRecord.h>
#include <Core/StringFormat.h>
#include <Data/DateTime.h>
#include <Data/Exports.h>
#include <Data/Interfaces/IVariantDictionary.h>
#include <Platform/Logger.h>
#include <ZR/Data/FilterImpl.h>
#include <ZrTesting/CaseFile.h>
#include <ZrTesting/LogCapture.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <boost/variant/get.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

using namespace ZR::Spatial::Shape;
using namespace ZR::Spatial::Shape::Ecql;
using ZR::Spatial::Shape::impl::ShapeLayerImpl;
using ZR::Spatial::Shape::impl::ShapeObjectImpl;
using Point = ShapeLayerImpl::Point;
using ::Data::Variant;

namespace {

// An empty pointer gives an empty string, so a comparison with "" means that no error was
// returned. The text is built from pointer and length and needs no terminator.
std::string Message(const Core::Ptr<Core::IErrorCode>& error) {
    return error.IsEmpty() ? std::string() : std::string(error->GetMessage(), error->GetLength());
}

// The application logger's level for the scope, and the log lines written meanwhile.
class LevelCapture {
public:
    // The level is changed before the capture starts, and the optional member is what allows that
    // order. Without an application logger only the capture runs.
    explicit LevelCapture(std::int32_t level) {
        m_logger = Platform::Logger::GetAppLogger();
        if (!m_logger.IsEmpty()) {
            m_level = m_logger->GetLevel();
            m_logger->SetLevel(level);
        }
        m_capture.emplace();
    }
    ~LevelCapture() {
        // Tear-down runs in reverse: the capture ends first, then the old level returns, so
        // nothing logged after the level is restored can reach this capture.
        m_capture.reset();
        if (!m_logger.IsEmpty())
            m_logger->SetLevel(m_level);
    }

private:
    Core::Ptr<Platform::Interfaces::IAppLogger> m_logger;
    std::int32_t m_level = 4;
    std::optional<ZrTesting::LogCapture> m_capture;
};

// Takes the first AND factor of the first OR alternative of the first condition. The result refers
// into the tree, so with a temporary tree the caller must copy the predicate within the same
// expression, as the tests do. An empty tree or a parenthesised primary throws.
const Predicate& OnlyPredicate(const SequenceOfSearchConditions& tree) {
    return boost::get<Predicate>(tree.at(0).at(0).at(0).primary);
}

// ASSERT macros need a void function, so a failed parse is only recorded here and the tree is
// returned as it stands; a later at(0) may then throw.
SequenceOfSearchConditions Parsed(const std::string& text) {
    SequenceOfSearchConditions tree;
    EXPECT_TRUE(ParseEcql(text, tree)) << text;
    return tree;
}

// Names left out of the map are absent from the record rather than set to null, which is what the
// EXISTS and IS NULL checks build on.
Core::Ptr<::Data::Interfaces::IVariantDictionary> Record(const std::map<std::string, Variant>& values) {
    Core::Ptr<::Data::Interfaces::IVariantDictionary> record;
    EXPECT_TRUE(Data_CreateVariantDictionary(record.GetAddressOf(), nullptr));
    for (const auto& [name, value] : values) {
        const Variant key = Variant::FromString(name);
        EXPECT_TRUE(record->SetValue(&key, &value, nullptr));
    }
    return record;
}

bool Matches(const Core::Ptr<ZR::Interfaces::IFilter>& filter, const std::map<std::string, Variant>& values) {
    // The temporary record lives until the end of the full expression, so the raw pointer is valid
    // throughout Evaluate.
    return filter->Evaluate(Record(values).GetRaw(), nullptr);
}

} // namespace

// A row holds the query, then either its expected text form or FAIL, and after FAIL optionally the
// exact error message.
TEST(EcqlParse, CaseFileTextForms) {
    for (const auto& line : ZrTesting::ReadCaseFile(ZrTesting::CaseFolder("Ecql") / "parse.cases")) {
        ASSERT_GE(line.Fields.size(), 2u) << line.Where();
        SequenceOfSearchConditions tree;
        EcqlSyntaxError error;
        const bool parsed = ParseEcql(line.Fields[0], tree, error);
        if (line.Fields[1] == "FAIL") {
            EXPECT_FALSE(parsed) << line.Where();
            // The message is compared only where the row gives one, so a FAIL row may pin the
            // rejection alone.
            if (line.Fields.size() > 2) {
                EXPECT_EQ(error.message, line.Fields[2]) << line.Where();
            }
        } else {
            // Exactly two fields are required on a passing row; a message put there by mistake
            // fails the test instead of going unread.
            EXPECT_EQ(line.Fields.size(), 2u) << line.Where();
            // A successful parse must leave the error message empty, even if the parser tried
            // alternatives on the way.
            EXPECT_TRUE(error.message.empty()) << line.Where();
            EXPECT_TRUE(parsed) << line.Where();
            EXPECT_EQ(ToText(tree), line.Fields[1]) << line.Where();
        }
    }
}

TEST(EcqlParse, TreeFields) {
    // The predicate is copied out while the temporary tree from Parsed still exists; binding a
    // reference here would leave it dangling.
    const auto comparison = boost::get<ComparisonPredicate>(OnlyPredicate(Parsed("a = 1")));
    EXPECT_EQ(comparison.lhs, "a");
    EXPECT_EQ(comparison.op, ::Data::ComparisonOperator::Equal);
    EXPECT_EQ(comparison.rhs, "1");
    // Negation is kept beside the primary, not in the comparison, so the same flag serves a
    // predicate and a parenthesised expression.
    EXPECT_TRUE(Parsed("NOT a = 1").at(0).at(0).at(0).negated);

    const auto id = boost::get<IdPredicate>(OnlyPredicate(Parsed("a IN (1, 'x', y)")));
    EXPECT_TRUE(id.positive);
    // Quotes are already gone in the tree: 'x' and y are both held as plain text, and the number 1
    // is text too.
    EXPECT_EQ(id.ids, (std::vector<std::string>{"1", "x", "y"}));

    const auto box = boost::get<SpatialPredicate>(OnlyPredicate(Parsed("BBOX(geom, 10, 20, 30, 40, EPSG:3794)")));
    EXPECT_EQ(box.op, "BBOX");
    EXPECT_EQ(box.args, "geom");
    // Only the code after "EPSG:" is stored.
    EXPECT_EQ(box.crs, "3794");
    EXPECT_EQ(box.bbox.maxY, 40.0);

    const auto temporal =
        boost::get<TemporalPredicate>(OnlyPredicate(Parsed("t DURING OR AFTER '2020-01-01/2020-02-01'")));
    // Kind 4 is the entry that ToText writes as "AFTER OR DURING", so the query's "DURING OR
    // AFTER" comes out in the other word order.
    EXPECT_EQ(temporal.kind, 4);
    EXPECT_EQ(temporal.position, 1u);
    // Positions count from 1 and include leading blanks: after two blanks the predicate starts at
    // 3.
    EXPECT_EQ(boost::get<ComparisonPredicate>(OnlyPredicate(Parsed("  a = 1"))).position, 3u);
    EXPECT_EQ(boost::get<IncludeExcludePredicate>(OnlyPredicate(Parsed("EXCLUDE"))).include, false);

    const auto spatial = boost::get<SpatialPredicate>(OnlyPredicate(Parsed("INTERSECTS(geom, POINT (1 2))")));
    // The arguments stay one unsplit text, with the comma and its blank.
    EXPECT_EQ(spatial.args, "geom, POINT (1 2)");
}

TEST(EcqlParse, LengthBoundAndThreads) {
    std::string longText = "a = 1";
    // Each round adds nine characters and the loop ends at the first length above the bound. The
    // text remains well formed throughout, so its length is the only reason left for the parse to
    // fail.
    while (longText.size() <= MaxEcqlLength)
        longText += " OR a = 1";
    SequenceOfSearchConditions tree;
    EXPECT_FALSE(ParseEcql(longText, tree));

    std::vector<std::thread> threads;
    // Workers count successes in an atomic and assert nothing themselves. Each parse has its own
    // tree, so a short count points at state shared inside the parser or printer.
    std::atomic<int> good{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                SequenceOfSearchConditions parsed;
                if (ParseEcql("a = 1 AND (b < 2 OR c IS NULL)", parsed) &&
                    ToText(parsed) == "a = 1 AND (b < 2 OR c IS NULL)")
                    ++good;
            }
        });
    // All threads must be joined before the count is read and before the locals they capture by
    // reference go away.
    for (auto& thread : threads)
        thread.join();
    // Four threads with 200 rounds each give 800; a single failed parse or altered text makes the
    // sum fall short.
    EXPECT_EQ(good.load(), 800);
}

TEST(EcqlTrace, LinesAtTraceNothingAtInfo) {
    SequenceOfSearchConditions tree;
    {
        // This half needs no logger: with or without one, parsing at the info level must capture
        // nothing. It therefore runs ahead of the skip below.
        LevelCapture capture(Platform::Logger::LevelInfo);
        ASSERT_TRUE(ParseEcql("a = 1", tree));
        EXPECT_TRUE(ZrTesting::LogCapture::Messages().empty());
    }
    // Trace lines can only be expected where a logger exists to write them.
    if (Platform::Logger::GetAppLogger().IsEmpty())
        GTEST_SKIP() << "no application logger";
    {
        LevelCapture capture(Platform::Logger::LevelTrace);
        ASSERT_TRUE(ParseEcql("a = 1", tree));
        const auto lines = ZrTesting::LogCapture::Messages();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), "[TRY ] seqOfSearchConds: a = 1");
        // The closing line of the outermost rule stands two blanks deeper than its opening line,
        // so the blanks belong to the expected text.
        EXPECT_EQ(lines.back(), "  [OK  ] seqOfSearchConds");
    }
    {
        LevelCapture capture(Platform::Logger::LevelTrace);
        ASSERT_TRUE(ParseEcql("a = 1 OR b = 2 OR c = 3", tree));
        // The shown input is cut to its first 20 characters. Here the cut falls just after "c", so
        // the expected line ends in a blank.
        EXPECT_EQ(ZrTesting::LogCapture::Messages().front(), "[TRY ] seqOfSearchConds: a = 1 OR b = 2 OR c ");
    }
    {
        LevelCapture capture(Platform::Logger::LevelTrace);
        ASSERT_TRUE(ParseEcql("((a = 1))", tree));
        // Keeps only the indentation in front of '[' for every attempt at boolPrim, in the order
        // logged.
        std::vector<std::string> primaries;
        for (const auto& line : ZrTesting::LogCapture::Messages())
            if (line.find("[TRY ] boolPrim") != std::string::npos)
                primaries.push_back(line.substr(0, line.find('[')));
        // Each parenthesis nests the rule one level, at two blanks a level: 0, 2 and 4 for "((a =
        // 1))". Only the first three attempts are pinned, so further ones are allowed.
        ASSERT_GE(primaries.size(), 3u);
        EXPECT_EQ(primaries[0], "");
        EXPECT_EQ(primaries[1], "  ");
        EXPECT_EQ(primaries[2], "    ");
    }
}

// Covers both ways of failing: syntax errors come back in the result's error, while text that
// cannot be turned into a filter throws.
TEST(EcqlFilter, Messages) {
    EXPECT_EQ(Message(CreateFilterFromEcql("").error), "Empty ecql query!");
    // Three blanks are not the empty query: they go through the parser, which reports the end of
    // text at the one-based position 4.
    EXPECT_EQ(Message(CreateFilterFromEcql("   ").error),
              "Ecql parsing not successful! Parsed: \"\"; unexpected end of text at position 4");
    // "ORDER" begins with "OR" but must not be read as that keyword. The parsed part is "a = 1",
    // the blank is position 6, and the whole word is reported at 7.
    const auto partial = CreateFilterFromEcql("a = 1 ORDER = 2");
    EXPECT_TRUE(partial.filter.IsEmpty());
    EXPECT_EQ(Message(partial.error),
              "Ecql parsing not successful! Parsed: \"a = 1\"; unexpected \"ORDER\" at position 7");
    // The closing parenthesis is the 17th character: ten for the operator, one for "(", four for
    // "geom" and one for the comma. Nothing counts as parsed, since the only predicate is
    // incomplete.
    EXPECT_EQ(Message(CreateFilterFromEcql("INTERSECTS(geom,)").error),
              "Ecql parsing not successful! Parsed: \"\"; unexpected \")\" at position 17");
    // An empty message means that the query must throw but its wording is not checked, as for the
    // impossible date.
    for (const auto& [text, message] : std::vector<std::pair<std::string, std::string>>{
             {"INTERSECTS(geom, FOO(1 2))", "INTERSECTS at position 1: Unsupported WKT geometry text FOO(1 2)"},
             {"RELATE(geom, POINT(1 2))", "Spatial operator RELATE is not supported!"},
             {"t AFTER '2020-13-45'", ""}}) {
        try {
            CreateFilterFromEcql(text);
            // Reached only if nothing was thrown.
            ADD_FAILURE() << text;
        } catch (const std::exception& error) {
            if (!message.empty()) {
                EXPECT_EQ(error.what(), message) << text;
            }
        }
    }
}

TEST(EcqlFilter, BoxCollectingMode) {
    // With several conditions separated by ';' the returned filter is that of the last one.
    // FilterShapeLayer treats the separator differently and applies them all.
    const auto last = CreateFilterFromEcql("a = 1;b = 2");
    ASSERT_FALSE(last.filter.IsEmpty());
    EXPECT_EQ(std::string(last.filter->GetFieldName()), "b");

    const auto box = CreateFilterFromEcql("BBOX(geom, 1, 2, 3, 4, EPSG:3794)");
    ASSERT_TRUE(box.error.IsEmpty());
    // The arrow matters: the pointer holds a filter object, and that object is empty because the
    // box went into the result's own box and crs instead.
    EXPECT_TRUE(box.filter->IsEmpty());
    EXPECT_EQ(std::vector<double>(box.box, box.box + 4), (std::vector<double>{1, 2, 3, 4}));
    ASSERT_FALSE(box.crs.IsEmpty());

    const auto both = CreateFilterFromEcql("a = 1 AND BBOX(geom, 1, 2, 3, 4, EPSG:3794)");
    // The box is lifted out of the AND, leaving the plain comparison on "a" as the filter rather
    // than a logical node with two branches.
    EXPECT_EQ(std::string(both.filter->GetFieldName()), "a");
    EXPECT_EQ(both.box[2], 3.0);
    EXPECT_FALSE(both.crs.IsEmpty());

    // Quotes on the left still name a field, while a quoted right side gives a string value.
    const auto quoted = CreateFilterFromEcql("'name' = 'x'");
    EXPECT_EQ(std::string(quoted.filter->GetFieldName()), "name");
    Variant value;
    quoted.filter->GetValue(&value);
    EXPECT_EQ(value.GetType(), ::Data::Structures::ValueType::String);
    // An unquoted ISO timestamp becomes a date value, not text.
    const auto date = CreateFilterFromEcql("t > 2020-01-01T00:00:00Z");
    Variant dateValue;
    date.filter->GetValue(&dateValue);
    EXPECT_TRUE(dateValue.IsDateTime());
}

TEST(EcqlFilter, LogicOnRecords) {
    const Variant zero(0), one(1), two(2), three(3);
    // AND binds tighter than OR, so this reads a = 1 OR (b = 2 AND c = 3). The first record tells
    // the readings apart: with a = 1 and c = 0 it matches, but (a = 1 OR b = 2) AND c = 3 would
    // refuse it.
    const auto mixed = CreateFilterFromEcql("a = 1 OR b = 2 AND c = 3").filter;
    EXPECT_TRUE(Matches(mixed, {{"a", one}, {"b", zero}, {"c", zero}}));
    EXPECT_TRUE(Matches(mixed, {{"a", zero}, {"b", two}, {"c", three}}));
    EXPECT_FALSE(Matches(mixed, {{"a", zero}, {"b", two}, {"c", zero}}));
    // The same logic with the OR last, so that precedence cannot be mistaken for plain left or
    // right grouping.
    const auto reversed = CreateFilterFromEcql("b = 2 AND c = 3 OR a = 1").filter;
    EXPECT_TRUE(Matches(reversed, {{"a", one}, {"b", zero}, {"c", zero}}));
    EXPECT_FALSE(Matches(reversed, {{"a", zero}, {"b", two}, {"c", zero}}));

    const auto between = CreateFilterFromEcql("x BETWEEN 1 AND 5").filter;
    EXPECT_EQ(between->GetOperator(), 4);
    const auto notBetween = CreateFilterFromEcql("x NOT BETWEEN 1 AND 5").filter;
    EXPECT_EQ(notBetween->GetOperator(), 3);
    // The range runs past both limits, which shows that BETWEEN includes them: 1 and 5 match, 0
    // and 6 do not. Each negated form must give the exact opposite for every value.
    for (int x = -1; x <= 7; ++x) {
        EXPECT_EQ(Matches(between, {{"x", Variant(x)}}), x >= 1 && x <= 5) << x;
        EXPECT_EQ(Matches(notBetween, {{"x", Variant(x)}}), x < 1 || x > 5) << x;
        EXPECT_EQ(Matches(CreateFilterFromEcql("NOT x = 1").filter, {{"x", Variant(x)}}), x != 1) << x;
        EXPECT_EQ(Matches(CreateFilterFromEcql("x IN (1, 2)").filter, {{"x", Variant(x)}}), x == 1 || x == 2) << x;
        EXPECT_EQ(Matches(CreateFilterFromEcql("x NOT IN (1, 2)").filter, {{"x", Variant(x)}}), x != 1 && x != 2);
    }
    // EXCLUDE and existence tests take part in the logic.
    EXPECT_FALSE(Matches(CreateFilterFromEcql("x = 1 AND EXCLUDE").filter, {{"x", one}}));
    EXPECT_TRUE(Matches(CreateFilterFromEcql("x = 2 OR INCLUDE").filter, {{"x", one}}));
    // The record holds only x, so y does not exist and the AND fails.
    EXPECT_FALSE(Matches(CreateFilterFromEcql("x = 1 AND y EXISTS").filter, {{"x", one}}));
    EXPECT_TRUE(Matches(CreateFilterFromEcql("NOT y EXISTS").filter, {{"x", one}}));
    // A name absent from the record also counts as null.
    EXPECT_TRUE(Matches(CreateFilterFromEcql("y IS NULL AND x IS NOT NULL").filter, {{"x", one}}));

    const auto during = CreateFilterFromEcql("t DURING '2020-01-01/2020-02-01'");
    ASSERT_FALSE(during.filter.IsEmpty());
    const Variant inside(::Data::DateTime::FromIso8601("2020-01-15T00:00:00Z").GetInterface());
    const Variant after(::Data::DateTime::FromIso8601("2020-03-01T00:00:00Z").GetInterface());
    EXPECT_TRUE(Matches(during.filter, {{"t", inside}}));
    EXPECT_FALSE(Matches(during.filter, {{"t", after}}));
    EXPECT_TRUE(Matches(CreateFilterFromEcql("t AFTER 2020-02-01").filter, {{"t", after}}));
    EXPECT_FALSE(Matches(CreateFilterFromEcql("t BEFORE 2020-02-01").filter, {{"t", after}}));
    // A date alone is its 00:00 UTC: the first instant of that day, in periods too.
    const Variant midnight(::Data::DateTime::FromIso8601("2020-02-01T00:00:00Z").GetInterface());
    const Variant morning(::Data::DateTime::FromIso8601("2020-02-01T06:00:00Z").GetInterface());
    EXPECT_TRUE(Matches(CreateFilterFromEcql("t = 2020-02-01").filter, {{"t", midnight}}));
    // BEFORE and AFTER are strict: midnight itself is neither before nor after 2020-02-01, but
    // 06:00 that same day is already after it.
    EXPECT_FALSE(Matches(CreateFilterFromEcql("t BEFORE 2020-02-01").filter, {{"t", midnight}}));
    EXPECT_TRUE(Matches(CreateFilterFromEcql("t AFTER 2020-02-01").filter, {{"t", morning}}));
    EXPECT_FALSE(Matches(CreateFilterFromEcql("t AFTER 2020-02-01").filter, {{"t", midnight}}));
    EXPECT_TRUE(Matches(CreateFilterFromEcql("t AFTER 2020-01-31").filter, {{"t", midnight}}));
    // A period includes both of its ends. The one ending on 2020-02-01 holds that midnight but not
    // 06:00 of the day, and the one starting there, tested last, holds the midnight too.
    EXPECT_TRUE(Matches(during.filter, {{"t", midnight}}));
    EXPECT_FALSE(Matches(during.filter, {{"t", morning}}));
    EXPECT_TRUE(Matches(CreateFilterFromEcql("t DURING '2020-02-01/2020-02-02'").filter, {{"t", midnight}}));
}

namespace {

// Type 1 is a point layer. The name column must stay first, because Names reads each shape's value
// by index 0.
Core::Ptr<ShapeLayerImpl> PointLayer() {
    Core::Ptr<ShapeLayerImpl> layer = ZR::Spatial::Shape::impl::CreateShapeLayer(1);
    layer->AddAttributeHeader("name", static_cast<std::int32_t>(::Data::Structures::ValueType::String), nullptr);
    layer->AddAttributeHeader("height", static_cast<std::int32_t>(::Data::Structures::ValueType::Double), nullptr);
    return layer;
}

ShapeObjectImpl* AddPoint(ShapeLayerImpl& layer, double x, double y, const char* name, double height) {
    const Point point{x, y, 0.0};
    ZR::Spatial::Shape::impl::ShapeInsertionScope scope(layer);
    // A span over the one local point is passed, valid for the length of the call.
    ShapeObjectImpl* shape = layer.InsertShapeObject(std::span<const Point>(&point, 1));
    const Variant text = Variant::FromString(name);
    const Variant number(height);
    shape->SetAttributeValueByNameOrAlias("name", &text, nullptr);
    shape->SetAttributeValueByNameOrAlias("height", &number, nullptr);
    return shape;
}

// Keeps the order of the result, so comparisons with a list check the order of the selected shapes
// as well as their names. A shape without values would throw at at(0).
std::vector<std::string> Names(const FilteredShapes& result) {
    std::vector<std::string> names;
    for (ShapeObjectImpl* shape : result.shapes)
        names.push_back(shape->Values.at(0).Value.ToString());
    return names;
}

} // namespace

TEST(EcqlShapeLayer, AttributesAndSpatialConditions) {
    auto layer = PointLayer();
    AddPoint(*layer, 1, 1, "x", 3.0);
    AddPoint(*layer, 5, 5, "y", 1.0);
    AddPoint(*layer, 50, 50, "x", 1.5);
    AddPoint(*layer, 8, 2, "z", 4.0);
    layer->CreateShapeObject(); // no parts: never returned
    using Names_ = std::vector<std::string>;
    EXPECT_EQ(Names(FilterShapeLayer(*layer, "name = 'x'")), (Names_{"x", "x"}));
    EXPECT_EQ(Names(FilterShapeLayer(*layer, "height > 2")), (Names_{"x", "z"}));
    // Conditions separated by ';' must all hold: height > 2 leaves the first x and z, and the name
    // then leaves that x alone.
    EXPECT_EQ(Names(FilterShapeLayer(*layer, "height > 2;name = 'x'")), (Names_{"x"}));
    // An unknown column selects nothing; it is neither an error nor an exception.
    EXPECT_TRUE(FilterShapeLayer(*layer, "missing = 1").shapes.empty());
    // Five shapes were created, but the one without parts is left out even though INCLUDE accepts
    // everything.
    EXPECT_EQ(FilterShapeLayer(*layer, "INCLUDE").shapes.size(), 4u);
    EXPECT_EQ(Names(FilterShapeLayer(*layer, "INTERSECTS(geom, POLYGON((0 0,10 0,10 10,0 10,0 0)))")),
              (Names_{"x", "y", "z"}));
    EXPECT_EQ(Names(FilterShapeLayer(*layer, "WITHIN(geom, POLYGON((0 0,6 0,6 6,0 6,0 0)))")), (Names_{"x", "y"}));
    EXPECT_EQ(Names(FilterShapeLayer(*layer, "DISJOINT(geom, POINT(5 5))")), (Names_{"x", "x", "z"}));
    EXPECT_EQ(Names(FilterShapeLayer(*layer, "NOT INTERSECTS(geom, POINT(5 5))")), (Names_{"x", "x", "z"}));
    // Results follow the layer's order, not the query's: z is named first in the condition, yet y
    // was added earlier and comes first.
    EXPECT_EQ(Names(FilterShapeLayer(*layer, "name = 'z' OR INTERSECTS(geom, POINT(5 5))")), (Names_{"y", "z"}));
    // The geometry operand need not be called "geom"; another name reaches the same shapes.
    EXPECT_EQ(Names(FilterShapeLayer(*layer, "INTERSECTS(shape, POINT(5 5))")), (Names_{"y"}));
    // The edge of the box belongs to it: y lies exactly on the corner (5, 5) and is selected.
    EXPECT_EQ(Names(FilterShapeLayer(*layer, "BBOX(geom, 0, 0, 5, 5)")), (Names_{"x", "y"}));
    // Here a box is a condition that can be negated, not merely collected. Outside it lie the
    // second x, with height 1.5, and z, with height 4, so only z passes both.
    EXPECT_EQ(Names(FilterShapeLayer(*layer, "NOT BBOX(geom, 0, 0, 5, 5) AND height > 2")), (Names_{"z"}));

    EXPECT_EQ(Message(FilterShapeLayer(*layer, "").error), "Empty ecql query!");
    LevelCapture capture(Platform::Logger::LevelInfo);
    // The text has 14 characters, hence the end at position 15. The parsed part stops before the
    // dangling AND.
    EXPECT_EQ(Message(FilterShapeLayer(*layer, "name = 'x' AND").error),
              "Invalid Ecql Query. Parsed \"name = 'x'\"; unexpected end of text at position 15");
    // A rejected query writes no timing line, whereas the valid one that follows writes exactly
    // one, although it matches no shape.
    EXPECT_TRUE(ZrTesting::LogCapture::Messages().empty());
    FilterShapeLayer(*layer, "name = 'nobody'");
    ASSERT_EQ(ZrTesting::LogCapture::Messages().size(), 1u);
    // rfind from index 0 tests for a prefix; the measured time after it varies and is not
    // compared.
    EXPECT_EQ(ZrTesting::LogCapture::Messages()[0].rfind("Ecql Query Filtering took ", 0), 0u);
}

// Selections and errors over Testing/Data/Ecql/layers.cases.
TEST(EcqlShapeLayer, CaseFileSelections) {
    // Adds two names to the basic four points, one with an apostrophe and one with a blank, so
    // that the cases can test quoting.
    auto layer = PointLayer();
    AddPoint(*layer, 1, 1, "x", 3.0);
    AddPoint(*layer, 5, 5, "y", 1.0);
    AddPoint(*layer, 50, 50, "x", 1.5);
    AddPoint(*layer, 8, 2, "z", 4.0);
    AddPoint(*layer, 9, 9, "O'Brien", 2.0);
    AddPoint(*layer, 2, 8, "a b", 0.5);
    // A row gives the query and the selected names joined by commas, or ERROR followed by the
    // message.
    for (const auto& line : ZrTesting::ReadCaseFile(ZrTesting::CaseFolder("Ecql") / "layers.cases")) {
        ASSERT_GE(line.Fields.size(), 2u) << line.Where();
        std::string outcome;
        try {
            const FilteredShapes result = FilterShapeLayer(*layer, line.Fields[0]);
            // Returned errors and thrown exceptions both become "ERROR " plus the text, so a row
            // does not say which way the failure arrives.
            if (!result.error.IsEmpty())
                outcome = "ERROR " + Message(result.error);
            else
                for (const std::string& name : Names(result))
                    outcome += (outcome.empty() ? "" : ",") + name;
        } catch (const std::exception& error) {
            outcome = std::string("ERROR ") + error.what();
        }
        // An ERROR row without its message throws at at(2) rather than passing.
        std::string expected = line.Fields[1] == "ERROR" ? "ERROR " + line.Fields.at(2) : line.Fields[1];
        // "-" stands for an empty selection, which is written as an empty outcome here.
        if (expected == "-")
            expected.clear();
        EXPECT_EQ(outcome, expected) << line.Where() << ": " << line.Fields[0];
    }
}

TEST(EcqlShapeLayer, BboxInAnotherCrsIsTheCs2csBox) {
    auto layer = PointLayer();
    layer->SetSourceCrs(ZR::Spatial::Projection::CrsFromEpsg(3794).GetRaw());
    // cs2cs gives the corners of the EPSG:4326 box in EPSG:3794 (input latitude first).
    const double lon[2] = {14.4, 14.6};
    const double lat[2] = {46.0, 46.1};
    std::ostringstream input;
    // cs2cs wants latitude first for EPSG:4326, while the BBOX query below puts longitude first;
    // swapping either order would describe another place.
    for (double y : lat)
        for (double x : lon)
            input << y << ' ' << x << '\n';
    ZrTesting::TempFolder folder;
    const auto path = folder.Path() / "corners.txt";
    // The unnamed stream closes at the end of the statement, so the file is complete before cs2cs
    // opens it.
    std::ofstream(path) << input.str();
    const auto run = ZrTesting::RunCommand({"cs2cs", "-f", "%.6f", "EPSG:4326", "EPSG:3794", path.string()});
    ASSERT_EQ(run.status, 0);
    std::istringstream output(run.output);
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300, x = 0, y = 0, z = 0;
    // cs2cs prints a height after x and y; it must be read as well, or the next point would start
    // one number late. The four corners do not form an upright rectangle in the new CRS, so the
    // box is their minimum and maximum.
    while (output >> x >> y >> z) {
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    // Points just inside and just outside every side of the transformed box.
    const double d = 1.0;
    // The inner points sit at two opposite corners of the box. Each outer point is level with the
    // middle of a side and one unit beyond it, so it fails on that side alone and all four limits
    // are tested.
    AddPoint(*layer, minX + d, minY + d, "in", 0);
    AddPoint(*layer, maxX - d, maxY - d, "in", 0);
    AddPoint(*layer, minX - d, (minY + maxY) / 2, "out", 0);
    AddPoint(*layer, maxX + d, (minY + maxY) / 2, "out", 0);
    AddPoint(*layer, (minX + maxX) / 2, minY - d, "out", 0);
    AddPoint(*layer, (minX + maxX) / 2, maxY + d, "out", 0);
    const auto result = FilterShapeLayer(*layer, "BBOX(geom, 14.4, 46.0, 14.6, 46.1, EPSG:4326)");
    EXPECT_EQ(Names(result), (std::vector<std::string>{"in", "in"}));
    // Without a CRS the box is in the layer's CRS.
    const auto plain = FilterShapeLayer(*layer, "BBOX(geom, " + std::to_string(minX) + ", " + std::to_string(minY) +
                                                    ", " + std::to_string(maxX) + ", " + std::to_string(maxY) + ")");
    EXPECT_EQ(Names(plain), (std::vector<std::string>{"in", "in"}));

    // A geometry in another CRS is compared in the layer's CRS.
    AddPoint(*layer, (minX + maxX) / 2, (minY + maxY) / 2, "centre", 0);
    const auto spatial = FilterShapeLayer(
        *layer, "INTERSECTS(geom, SRID=4326;POLYGON((14.4 46.0,14.6 46.0,14.6 46.1,14.4 46.1,14.4 46.0)))");
    const auto names = Names(spatial);
    // The "in" points close to the box corners may fall on either side of the tilted polygon, so
    // neither check mentions them.
    EXPECT_NE(std::find(names.begin(), names.end(), "centre"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "out"), names.end());
}

// A thousand features with nulls, filtered here and by OGR SQL over the same GeoJSON.
TEST(EcqlShapeLayer, AttributeConditionsMatchOgrSql) {
    Core::Ptr<ShapeLayerImpl> layer = ZR::Spatial::Shape::impl::CreateShapeLayer(1);
    using VT = ::Data::Structures::ValueType;
    // Must remain the first column: the comparison with OGR reads the id from index 0.
    layer->AddAttributeHeader("fid_", static_cast<std::int32_t>(VT::Int32), nullptr);
    layer->AddAttributeHeader("name", static_cast<std::int32_t>(VT::String), nullptr);
    layer->AddAttributeHeader("height", static_cast<std::int32_t>(VT::Double), nullptr);
    layer->AddAttributeHeader("count", static_cast<std::int32_t>(VT::Int32), nullptr);
    // Dates, held at their 00:00 UTC as date columns hold them.
    layer->AddAttributeHeader("day", static_cast<std::int32_t>(VT::DateTime), nullptr);
    std::ostringstream json;
    json << "{\"type\":\"FeatureCollection\",\"features\":[";
    const char* names[] = {"a", "b", "x", "c", "O'Brien", "a b"};
    ZR::Spatial::Shape::impl::ShapeInsertionScope scope(*layer);
    for (int i = 0; i < 1000; ++i) {
        // Lays the points on a grid 37 wide; feature 40 is at (3, 1).
        const Point point{double(i % 37), double(i / 37), 0.0};
        ShapeObjectImpl* shape = layer->InsertShapeObject(std::span<const Point>(&point, 1));
        // The null rows follow different periods, so names and heights are null separately and
        // sometimes together. Feature 22 has a null name only and feature 10 a null height only.
        const bool nullName = i % 11 == 0;
        const bool nullHeight = i % 7 == 3;
        // Values come from the index by modular steps, so each run has the same data. Feature 10
        // gets name index 70 % 6 = 4, height 20 / 10 = 2.0 and count 130 % 6 = 4.
        const std::string name = names[(i * 7) % 6];
        const double height = ((i * 37) % 50) / 10.0;
        const int count = (i * 13) % 6;
        const Variant fid(i), text = Variant::FromString(name), number(height), counter(count);
        shape->SetAttributeValueByNameOrAlias("fid_", &fid, nullptr);
        const Variant null;
        shape->SetAttributeValueByNameOrAlias("name", nullName ? &null : &text, nullptr);
        shape->SetAttributeValueByNameOrAlias("height", nullHeight ? &null : &number, nullptr);
        shape->SetAttributeValueByNameOrAlias("count", &counter, nullptr);
        // The day runs from 1 to 5, a single digit, so the fixed "0" always gives a two-digit day.
        const std::string dayText = "2019-01-0" + std::to_string(1 + i % 5);
        const Variant day = DateTimeFromText(dayText);
        shape->SetAttributeValueByNameOrAlias("day", &day, nullptr);
        // The same values go out as GeoJSON. Names are written without escaping, so new ones must
        // not contain a double quote or a backslash.
        json << (i > 0 ? "," : "") << "{\"type\":\"Feature\",\"geometry\":{\"type\":\"Point\",\"coordinates\":["
             << point.x << "," << point.y << "]},\"properties\":{\"fid_\":" << i
             << ",\"name\":" << (nullName ? "null" : "\"" + name + "\"")
             << ",\"height\":" << (nullHeight ? std::string("null") : std::to_string(height)) << ",\"count\":" << count
             << ",\"day\":\"" << dayText << "\"}}";
    }
    json << "]}";
    ZrTesting::TempFolder folder;
    const auto data = folder.Path() / "features.geojson";
    std::ofstream(data) << json.str();

    const auto cases = ZrTesting::ReadCaseFile(ZrTesting::CaseFolder("Ecql") / "ogr_where.cases");
    const auto script = folder.Path() / "where.py";
    // Prints one line of ids per WHERE text, blank if nothing matches, which keeps output and
    // cases in step. Blank WHERE texts are skipped without a line, so a case with an empty one
    // would shift all later answers.
    std::ofstream(script) << "import sys\nfrom osgeo import ogr\n"
                             "source = ogr.Open(sys.argv[1])\nlayer = source.GetLayer(0)\n"
                             "for where in open(sys.argv[2]).read().split('\\n'):\n"
                             "    if not where: continue\n"
                             "    layer.SetAttributeFilter(where)\n"
                             "    print(' '.join(str(f.GetField('fid_')) for f in layer))\n";
    const auto wheres = folder.Path() / "wheres.txt";
    {
        // The inner block closes this file before the script reads it.
        std::ofstream out(wheres);
        for (const auto& line : cases)
            out << line.Fields.at(1) << '\n';
    }
    const auto run = ZrTesting::RunCommand({"/usr/bin/python3", script.string(), data.string(), wheres.string()});
    ASSERT_EQ(run.status, 0);
    std::istringstream lines(run.output);
    for (const auto& line : cases) {
        std::string expected;
        // Answers are matched to cases by order alone: both loops run over the same list.
        std::getline(lines, expected);
        std::string ours;
        const auto result = FilterShapeLayer(*layer, line.Fields[0]);
        ASSERT_TRUE(result.error.IsEmpty()) << line.Where() << Message(result.error);
        for (ShapeObjectImpl* shape : result.shapes)
            ours += (ours.empty() ? "" : " ") + std::to_string(shape->Values.at(0).Value.ToInt32());
        // Ids are compared as one text, so both sides must also agree on the order, which is that
        // of insertion.
        EXPECT_EQ(ours, expected) << line.Where() << ": " << line.Fields[0];
        // Every case has to select something. This also catches output that ends early, since
        // getline then leaves the text empty.
        EXPECT_FALSE(expected.empty()) << line.Where();
    }
}

// The spatial index narrows the candidates without dropping a match: the same
// condition joined with EXCLUDE by OR tests every shape.
TEST(EcqlShapeLayer, IndexPreselectionKeepsEveryMatch) {
    Core::Ptr<ShapeLayerImpl> layer = ZR::Spatial::Shape::impl::CreateShapeLayer(3);
    layer->AddAttributeHeader("name", static_cast<std::int32_t>(::Data::Structures::ValueType::String), nullptr);
    {
        ZR::Spatial::Shape::impl::ShapeInsertionScope scope(*layer);
        for (int i = 0; i < 400; ++i) {
            // Scatters upright squares with sides of 1 to 9; number 10 has its corner at (70, 30)
            // and side 2.
            const double x = (i * 37) % 100, y = (i * 53) % 100, s = 1 + i % 9;
            // The ring repeats its first point to close itself and runs clockwise.
            const Point ring[] = {{x, y, 0}, {x, y + s, 0}, {x + s, y + s, 0}, {x + s, y, 0}, {x, y, 0}};
            layer->InsertShapeObject(std::span<const Point>(ring, 5));
        }
    }
    // The operands differ in how far they narrow the search: an area, a single point, a diagonal
    // whose bounding box covers nearly everything, two distant points and a polygon with a hole.
    const char* geometries[] = {"POLYGON((20 20,60 20,60 50,20 50,20 20))", "POINT(33 41)", "LINESTRING(0 0,100 100)",
                                "MULTIPOINT((10 10),(90 90))",
                                "POLYGON((0 0,100 0,100 100,0 100,0 0),(10 10,90 10,90 90,10 90,10 10))"};
    for (const char* op : {"INTERSECTS", "WITHIN", "CONTAINS", "DISJOINT"})
        for (const char* geometry : geometries) {
            const std::string condition = std::string(op) + "(geom, " + geometry + ")";
            const auto narrowed = FilterShapeLayer(*layer, condition);
            const auto everything = FilterShapeLayer(*layer, condition + " OR EXCLUDE");
            ASSERT_TRUE(narrowed.error.IsEmpty()) << condition;
            // Compares the shape pointers in order, not just their number.
            EXPECT_EQ(narrowed.shapes, everything.shapes) << condition;
            const auto negated = FilterShapeLayer(*layer, "NOT " + condition);
            // A condition and its negation must split the 400 shapes with none lost or counted
            // twice.
            EXPECT_EQ(narrowed.shapes.size() + negated.shapes.size(), 400u) << condition;
        }
    // Two empty results would also be equal above, so some selections are required to contain
    // shapes.
    EXPECT_FALSE(FilterShapeLayer(*layer, "INTERSECTS(geom, POINT(33 41))").shapes.empty());
    EXPECT_FALSE(FilterShapeLayer(*layer, "WITHIN(geom, POLYGON((20 20,60 20,60 50,20 50,20 20)))").shapes.empty());
}

TEST(EcqlFilter, ValuesAndGeometryOperands) {
    // Only a matching pair of quotes is removed. A lone quote becomes empty text, and a text
    // opened by one kind and closed by the other stays whole.
    EXPECT_EQ(Unquote("'x'"), "x");
    EXPECT_EQ(Unquote("\"x\""), "x");
    EXPECT_EQ(Unquote("'"), "");
    EXPECT_EQ(Unquote("'x\""), "'x\"");
    // The requested type decides, not the quotes: '12' becomes the integer 12.
    EXPECT_EQ(ValueFromText("'12'", static_cast<std::int32_t>(::Data::Structures::ValueType::Int32)).ToInt32(), 12);
    EXPECT_EQ(ValueFromText("'a b'", static_cast<std::int32_t>(::Data::Structures::ValueType::String)).ToString(),
              "a b");
    try {
        // Text that is no number must throw when an integer is asked for, rather than turn into 0.
        ValueFromText("abc", static_cast<std::int32_t>(::Data::Structures::ValueType::Int32));
        ADD_FAILURE();
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "Not supported!");
    }

    const auto point = CreateFilterFromEcql("INTERSECTS(geom, POINT(1 2))").filter;
    EXPECT_EQ(point->GetOperator(), 4096);
    EXPECT_STREQ(point->GetFieldName(), "geom");
    Variant value;
    point->GetValue(&value);
    // A geometry operand travels in the filter's value as a layer of the geometry's own type that
    // holds the one shape.
    Core::Ptr<ZR::Interfaces::IShapeLayer> layer(value.ToObject());
    ASSERT_FALSE(layer.IsEmpty());
    EXPECT_EQ(layer->GetGeometryType(), 1);
    ASSERT_EQ(layer->GetShapeObjectCount(), 1);
    // Without an SRID the layer has no CRS of its own; the prefix in the next query sets one.
    EXPECT_TRUE(layer->GetSourceCrs() == nullptr);

    const auto within = CreateFilterFromEcql("WITHIN(geom, SRID=3794;POLYGON((0 0,1 0,1 1,0 0)))").filter;
    Variant polygon;
    within->GetValue(&polygon);
    Core::Ptr<ZR::Interfaces::IShapeLayer> polygonLayer(polygon.ToObject());
    ASSERT_FALSE(polygonLayer.IsEmpty());
    EXPECT_EQ(polygonLayer->GetGeometryType(), 3);
    EXPECT_TRUE(polygonLayer->GetSourceCrs() != nullptr);
}

TEST(EcqlTrace, LeadingBlanksShowInTheFirstLine) {
    if (Platform::Logger::GetAppLogger().IsEmpty())
        GTEST_SKIP() << "no application logger";
    LevelCapture capture(Platform::Logger::LevelTrace);
    SequenceOfSearchConditions tree;
    ASSERT_TRUE(ParseEcql("  a = 1", tree));
    // Three blanks follow the colon: one from the trace format and two from the query, which is
    // shown before any blanks are skipped.
    EXPECT_EQ(ZrTesting::LogCapture::Messages().front(), "[TRY ] seqOfSearchConds:   a = 1");
}

// A quoted date on a date column is the same instant as the date unquoted; SQLite,
// comparing the ISO texts, selects the same rows.
TEST(EcqlShapeLayer, QuotedDatesOnADateColumn) {
    Core::Ptr<ShapeLayerImpl> layer = ZR::Spatial::Shape::impl::CreateShapeLayer(1);
    layer->AddAttributeHeader("name", static_cast<std::int32_t>(::Data::Structures::ValueType::String), nullptr);
    layer->AddAttributeHeader("dt", static_cast<std::int32_t>(::Data::Structures::ValueType::DateTime), nullptr);
    const char* dates[] = {"2016-12-31T00:00:00Z", "2017-01-01T00:00:00Z", "2017-01-01T12:00:00Z",
                           "2017-03-05T00:00:00Z"};
    std::string rows;
    for (int i = 0; i < 4; ++i) {
        const Point point{double(i), 0.0, 0.0};
        ZR::Spatial::Shape::impl::ShapeInsertionScope scope(*layer);
        ShapeObjectImpl* shape = layer->InsertShapeObject(std::span<const Point>(&point, 1));
        // Names the rows a to d in date order, so the expected selections are easy to work out.
        const Variant name = Variant::FromString(std::string(1, char('a' + i)));
        const Variant date(::Data::DateTime::FromIso8601(dates[i]).GetInterface());
        shape->SetAttributeValueByNameOrAlias("name", &name, nullptr);
        shape->SetAttributeValueByNameOrAlias("dt", &date, nullptr);
        // The first 19 characters are the timestamp without its "Z", which is the form used in the
        // SQL conditions.
        rows += Core::StringFormat("INSERT INTO t VALUES ('%c', '%s');", char('a' + i), std::string(dates[i], 19));
    }
    ZrTesting::TempFolder folder;
    const std::string database = (folder.Path() / "dates.db").string();
    ASSERT_EQ(ZrTesting::RunSqliteCli(database, "CREATE TABLE t (name TEXT, dt TEXT);" + rows).status, 0);
    // SQLite compares texts, so each SQL date is written out with its time: the bare '2017-01-01'
    // would not equal the stored '2017-01-01T00:00:00'. In turn the cases select a; b; c and d; b
    // and c.
    struct Case {
        const char* Ecql;
        const char* Sql;
    } cases[] = {
        {"dt < '2017-01-01'", "dt < '2017-01-01T00:00:00'"},
        {"dt = \"2017-01-01\"", "dt = '2017-01-01T00:00:00'"},
        {"dt >= '2017-01-01T12:00:00Z'", "dt >= '2017-01-01T12:00:00'"},
        {"dt BETWEEN '2017-01-01' AND '2017-02-01'", "dt BETWEEN '2017-01-01T00:00:00' AND '2017-02-01T00:00:00'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Ecql);
        const FilteredShapes result = FilterShapeLayer(*layer, c.Ecql);
        ASSERT_TRUE(result.error.IsEmpty()) << Message(result.error);
        // One name per line, each with a line end, mirrors what the SQLite command prints, so the
        // texts can be compared directly.
        std::string ours;
        for (const std::string& name : Names(result))
            ours += name + "\n";
        const auto sqlite = ZrTesting::RunSqliteCli(database, std::string("SELECT name FROM t WHERE ") + c.Sql + ";");
        ASSERT_EQ(sqlite.status, 0) << sqlite.output;
        EXPECT_EQ(ours, sqlite.output);
        // Rules out agreement on an empty selection, which would prove nothing about the dates.
        EXPECT_FALSE(ours.empty());
    }
}
