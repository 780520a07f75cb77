// Comparison of a record's value with a filter operand.

#include <Data/FilterComparison.h>
#include <Data/Structures/Uuid.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

using Data::ComparisonOperator;
using Data::Variant;

namespace {

constexpr auto Equal = ComparisonOperator::Equal;
constexpr auto NotEqual = ComparisonOperator::NotEqual;
constexpr auto Greater = ComparisonOperator::Greater;
constexpr auto Less = ComparisonOperator::Less;
constexpr auto AtLeast = ComparisonOperator::GreaterOrEqual;
constexpr auto AtMost = ComparisonOperator::LessOrEqual;
constexpr auto Like = ComparisonOperator::Like;
constexpr auto NotLike = ComparisonOperator::NotLike;
// The three operators from here on are constants of Data, not enumerators named in
// ComparisonOperator, yet they fill the same operator column in the tables below.
constexpr auto ILike = Data::ComparisonLikeCaseInsensitive;
constexpr auto NotILike = Data::ComparisonNotLikeCaseInsensitive;
constexpr auto Contains = Data::ComparisonContains;

Variant Text(const char* text) { return Variant::FromString(text); }

// Shared start of the mismatch message; a test appends both type names to it. It is compared
// character for character, so it has to change together with the library's wording.
const std::string Mismatch = "Values cannot be compared due type mismatch! Left type is ";

} // namespace

// A percent sign in the pattern stands for any run of characters, the empty run included, and the
// pattern has to cover the whole text: "%der" takes "Alder" but not "Alders", where an "s" is left
// over.
TEST(LikeMatch, Patterns) {
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    };
    // Several rows need a second try after a partial match. For "%aab%" in "aaab", a try at offset
    // 0 matches "aa" and fails on the third "a", and only the try at offset 1 succeeds. In "a%bc"
    // the percent sign belongs to the text and is an ordinary character.
    const std::vector<Case> cases = {
        {"%der", "Alder", true},    {"%der", "Alders", false}, {"Al%", "Alder", true},  {"al%", "Alder", false},
        {"%ld%", "Alder", true},    {"%", "", true},           {"%%", "x", true},       {"Alder", "Alder", true},
        {"Alder", "Alde", false},   {"A%r", "Alder", false},   {"%x", "", false},       {"", "", true},
        {"a%b%", "a%bc", true},     {"%%%", "a%b", true},      {"%abab%", "abaabab", true},
        {"%aab%", "aaab", true},    {"%abc%", "ababd", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Data::LikeMatch(c.pattern, c.text), c.match) << c.pattern << " / " << c.text;
    EXPECT_TRUE(Data::LikeMatchCaseInsensitive("%DER", "Alder"));
    EXPECT_FALSE(Data::LikeMatch("%DER", "Alder"));
}

TEST(LikeMatch, LongAdversarialPatternStaysLinear) {
    const std::string text(200000, 'a');
    // A search that restarts at each offset would compare about 100000 characters at some 100000
    // offsets, 10 billion steps in all. The expectation checks only the result, so a slower
    // matcher shows up as running time.
    const std::string pattern = "%" + std::string(100000, 'a') + "b%";
    EXPECT_FALSE(Data::LikeMatch(pattern, text));
}

TEST(EvaluateComparison, Cases) {
    struct Case {
        Variant value;
        ComparisonOperator op;
        Variant operand;
        std::optional<bool> result; // empty: throws
        std::string message = {};
    };
    // Equal and NotEqual against a text act as a case-insensitive like, while Like and NotLike
    // respect case. Numbers compare by value across Int32, Int64 and double. A null value counts
    // as both greater and less than 5, but equals only another null.
    const std::vector<Case> cases = {
        {Text("Alder"), Equal, Text("al%"), true},
        {Text("Alder"), NotEqual, Text("al%"), false},
        {Text("Alder"), Like, Text("Al%"), true},
        {Text("Alder"), Like, Text("al%"), false},
        {Text("Alder"), NotLike, Text("al%"), true},
        {Text("Alder"), ILike, Text("%DER"), true},
        {Text("Alder"), NotILike, Text("%DER"), false},
        {Variant(5), Equal, Text("5"), true}, // a text operand makes equality a like
        {Variant(), Greater, Variant(5), true},
        {Variant(), Less, Variant(5), true},
        {Variant(), Equal, Variant(), true},
        {Variant(), Equal, Variant(5), false},
        {Variant(), NotEqual, Variant(5), true},
        {Variant(), NotEqual, Variant(), false},
        {Variant(5), Greater, Variant(4.5), true},
        {Variant(5), AtLeast, Variant(5.0), true},
        {Variant(5), AtMost, Variant(4), false},
        {Variant(5), Less, Variant(std::int64_t{6}), true},
        {Variant(5), Equal, Variant(std::int64_t{5}), true},
        {Variant(5), NotEqual, Variant(6), true},
        {Variant(5), ComparisonOperator::None, Variant(5), false},
        {Variant(5), Contains, Variant(), false}, // an empty set contains nothing
        {Variant(Data::Structures::_UUID{}), Equal, Variant(5), false},
        {Variant(5), Greater, Text("x"), std::nullopt}, // ordering a number against a text
    };
    // Every row gets this empty set, so the Contains row has nothing to find.
    const std::unordered_set<Variant> empty;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        if (c.result) {
            EXPECT_EQ(Data::EvaluateComparison(&c.value, c.op, c.operand, empty), *c.result) << "case " << i;
        } else {
            EXPECT_THROW(Data::EvaluateComparison(&c.value, c.op, c.operand, empty), std::runtime_error)
                << "case " << i;
        }
    }
}

TEST(EvaluateComparison, ContainsLooksUpTheSet) {
    // The members are Int64 while the value looked up below is Int32. An unordered_set finds a key
    // only when equal keys hash alike, so Variant has to hash 2 the same way at both widths.
    const std::unordered_set<Variant> set = {Variant(std::int64_t{1}), Variant(std::int64_t{2}),
                                             Variant(std::int64_t{3})};
    const Variant two(2), nine(9), null;
    EXPECT_TRUE(Data::EvaluateComparison(&two, Contains, Variant(), set));
    EXPECT_FALSE(Data::EvaluateComparison(&nine, Contains, Variant(), set));
    EXPECT_FALSE(Data::EvaluateComparison(&null, Contains, Variant(), set));
    const std::unordered_set<Variant> texts = {Text("Oak"), Text("Birch")};
    const Variant oak = Text("Oak"), lower = Text("oak");
    EXPECT_TRUE(Data::EvaluateComparison(&oak, Contains, Variant(), texts));
    EXPECT_FALSE(Data::EvaluateComparison(&lower, Contains, Variant(), texts)); // case-sensitive
}

TEST(EvaluateComparison, Failures) {
    const std::unordered_set<Variant> empty;
    const Variant five(5);
    // Returns an empty string when nothing is thrown, so a missing exception fails as a text
    // mismatch.
    auto message = [&](const Data::Structures::_VARIANT* value, ComparisonOperator op, const Variant& operand) {
        try {
            Data::EvaluateComparison(value, op, operand, empty);
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    // Both operands are the same valid number, which leaves the operator as the only cause of the
    // failure.
    EXPECT_EQ(message(&five, static_cast<ComparisonOperator>(4100), five),
              "Spatial implementation was lost. This happens when filter is duplicated from interface which doesn't "
              "preserve evaluate function pointer. In other words somewhere FilterImpl(ZR::Api::Data::Filter filter) "
              "was called.");
    EXPECT_EQ(message(nullptr, Equal, five), "Cannot be nullptr!");
    Data::Structures::_VARIANT undefined{};
    // Everything else stays zeroed, so the type field alone triggers the message.
    undefined.TypeAndKind = 28;
    EXPECT_EQ(message(&undefined, Equal, five),
              "Variant type is undefined! Did you forget to zero out the VARIANT structure? It appears uninitialized!");
    Data::Interfaces::IObjectList* list = nullptr;
    ASSERT_TRUE(Data_CreateObjectList(&list));
    // Adopt takes over the reference the factory handed out, so no separate Release is needed
    // here.
    const Variant object(Core::Ptr<Data::Interfaces::IObjectList>::Adopt(list));
    EXPECT_EQ(message(&five, Greater, object), Mismatch + "Int32, Right type is ObjectList");
}
