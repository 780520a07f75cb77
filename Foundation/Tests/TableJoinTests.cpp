// Table joins: the three ways of treating shared columns, unmatched rows of both
// sides, and the right table's index before and after.

#include "CsvTestSupport.h"

#include <string>
#include <vector>

using namespace ConversionTest;
using Data::Variant;
using TableTest::MakeTable;
using TableTest::Text;
using Rows = std::vector<std::vector<std::string>>;

namespace {

Variant I(std::int64_t value) { return Variant(value); }
Variant S(const char* text) { return Variant::FromString(text); }

class TableJoin : public ::testing::Test {
protected:
    void SetUp() override {
        m_left = MakeTable({"k", "v", "l"}, {{I(1), S("x"), S("L1")}, {I(2), Variant(), S("L2")}, {I(3), S("z"), S("L3")}});
        m_left->SetName("a", nullptr);
        m_right = MakeTable({"k", "v", "r"},
                            {{I(1), S("y"), S("R1")}, {I(2), S("y2"), S("R2")}, {I(2), Variant(), S("R2b")},
                             {I(4), S("w"), S("R4")}});
        m_right->SetName("b", nullptr);
    }

    Core::Ptr<Data::Interfaces::ITable> Join(const char* leftKey, const char* rightKey, std::int32_t mode,
                                             std::string* error = nullptr) {
        Data::Interfaces::ITable* raw = nullptr;
        Core::Ptr<Core::IErrorCode> failure;
        const bool ok = m_left->Join(leftKey, rightKey, m_right.GetRaw(), mode, &raw, failure.GetAddressOf());
        if (error != nullptr) {
            *error = Text(failure);
        } else {
            EXPECT_TRUE(ok) << Text(failure);
        }
        EXPECT_EQ(ok, raw != nullptr);
        return Core::Ptr<Data::Interfaces::ITable>::Adopt(raw);
    }

    Core::Ptr<Data::Interfaces::ITable1> m_left;
    Core::Ptr<Data::Interfaces::ITable1> m_right;
};

} // namespace

TEST_F(TableJoin, Modes) {
    struct ModeCase {
        std::int32_t Mode;
        Rows Expected;
    };
    const std::vector<ModeCase> cases = {
        // Shared columns merged: the left value stays unless it is Null.
        {0,
         {{"i:1", "s:x", "s:L1", "s:R1"},
          {"i:2", "s:y2", "s:L2", "s:R2"},
          {"i:2", "null", "s:L2", "s:R2b"},
          {"i:3", "s:z", "s:L3", "null"},
          {"i:4", "s:w", "null", "s:R4"}}},
        // Shared columns overwritten by the right value, Null included.
        {1,
         {{"i:1", "s:y", "s:L1", "s:R1"},
          {"i:2", "s:y2", "s:L2", "s:R2"},
          {"i:2", "null", "s:L2", "s:R2b"},
          {"i:3", "s:z", "s:L3", "null"},
          {"i:4", "s:w", "null", "s:R4"}}},
        // Shared columns kept apart; the key column is shared all the same.
        {2,
         {{"i:1", "s:x", "s:L1", "s:y", "s:R1"},
          {"i:2", "null", "s:L2", "s:y2", "s:R2"},
          {"i:2", "null", "s:L2", "null", "s:R2b"},
          {"i:3", "s:z", "s:L3", "null", "null"},
          {"i:4", "s:w", "null", "s:w", "s:R4"}}},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.Mode);
        auto result = Join("k", "k", c.Mode);
        EXPECT_STREQ(result->GetName(), "a_b_merged");
        EXPECT_STREQ(result->GetKeyColumnName(), "");
        std::vector<std::string> names = ColumnNames(result.GetRaw());
        if (c.Mode == 2) {
            ASSERT_EQ(names.size(), 5u);
            EXPECT_EQ(names[3].rfind("v_", 0), 0u);
            EXPECT_EQ(names[3].size(), 2u + 36u);
            names[3] = "v_";
            EXPECT_EQ(names, (std::vector<std::string>{"k", "v", "l", "v_", "r"}));
        } else {
            EXPECT_EQ(names, (std::vector<std::string>{"k", "v", "l", "r"}));
        }
        EXPECT_EQ(RenderedRows(result.GetRaw()), c.Expected);
    }
}

TEST_F(TableJoin, KeysOfDifferentNames) {
    m_right->GetColumn("k", nullptr)->SetName("ref", nullptr);
    auto result = Join("k", "ref", 0);
    EXPECT_EQ(ColumnNames(result.GetRaw()), (std::vector<std::string>{"k", "v", "l", "ref", "r"}));
    const Rows rows = RenderedRows(result.GetRaw());
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"i:1", "s:x", "s:L1", "i:1", "s:R1"}));
    EXPECT_EQ(rows[4], (std::vector<std::string>{"null", "s:w", "null", "i:4", "s:R4"}));
}

TEST_F(TableJoin, EmptyLeftGivesTheRightRows) {
    m_left->ClearRows();
    auto result = Join("k", "k", 1);
    EXPECT_EQ(RenderedRows(result.GetRaw()), (Rows{{"i:1", "s:y", "null", "s:R1"},
                                                  {"i:2", "s:y2", "null", "s:R2"},
                                                  {"i:2", "null", "null", "s:R2b"},
                                                  {"i:4", "s:w", "null", "s:R4"}}));
}

TEST_F(TableJoin, RightIndexEndsAsItBegan) {
    Data::Interfaces::IColumn* key = m_right->GetColumn("k", nullptr);
    Join("k", "k", 0);
    EXPECT_FALSE(m_right->HasIndex(key, nullptr));

    ASSERT_TRUE(m_right->CreateIndex(key, nullptr));
    Join("k", "k", 0);
    EXPECT_TRUE(m_right->HasIndex(key, nullptr));
}

TEST_F(TableJoin, Errors) {
    std::string error;
    Join("missing", "absent", 0, &error);
    EXPECT_EQ(error, "Right table does not contain column absent");
    Join("missing", "k", 0, &error);
    EXPECT_EQ(error, "Left table does not contain column missing");
    Join(nullptr, "k", 0, &error);
    EXPECT_EQ(error, "Pointer of char must not be null!");

    Core::Ptr<Core::IErrorCode> failure;
    Data::Interfaces::ITable* out = nullptr;
    EXPECT_FALSE(m_left->Join("k", "k", nullptr, 0, &out, failure.GetAddressOf()));
    EXPECT_EQ(Text(failure), "Pointer of struct Data::Interfaces::ITable must not be null!");
    failure.Reset();
    EXPECT_FALSE(m_left->Join("k", "k", m_right.GetRaw(), 0, nullptr, failure.GetAddressOf()));
    EXPECT_EQ(Text(failure), "Pointer to a pointer of struct Data::Interfaces::ITable must not be null! Address of "
                             "return must be specified!");
}

TEST_F(TableJoin, TableJoinedWithItself) {
    Data::Interfaces::ITable* raw = nullptr;
    ASSERT_TRUE(m_left->Join("k", "k", m_left.GetRaw(), 0, &raw, nullptr));
    auto self = Core::Ptr<Data::Interfaces::ITable>::Adopt(raw);
    EXPECT_STREQ(self->GetName(), "a_a_merged");
    EXPECT_EQ(RenderedRows(self.GetRaw()),
              (Rows{{"i:1", "s:x", "s:L1"}, {"i:2", "null", "s:L2"}, {"i:3", "s:z", "s:L3"}}));
}
