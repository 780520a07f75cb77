/*
 * Checks that filter objects work across library borders, using a probe library that derives its
 * own filter class and the data library that makes the built-in ones. The first test casts and
 * classifies filters made on either side, and the second lets the data library run a node test
 * that lives in the probe. Both rely on the libraries agreeing on the type information and virtual
 * table layout of FilterImpl.
 */
#include <FilterProbe/FilterProbe.h>

#include <ZR/Data/Exports.h>
#include <ZR/Data/FilterImpl.h>

#include <Core/Ptr.h>
#include <Data/Table.h>
#include <Data/Variant.h>

#include <gtest/gtest.h>

namespace {

// Operator 1 is the equality test, the same number both sides report through GetOperator below.
Core::Ptr<ZR::Interfaces::IFilter> NewEqual(const char* field, const Data::Variant& value) {
    ZR::Interfaces::IFilter* raw = nullptr;
    EXPECT_TRUE(ZRData_CreateFilterEnumOperator(field, 1, &value, &raw, nullptr));
    return Core::Ptr<ZR::Interfaces::IFilter>::Adopt(raw);
}

} // namespace

// A filter class derived in another library is a FilterImpl here, and filters made
// by libZR.Data.so are FilterImpl objects inside that library.
TEST(FilterAcrossLibraries, DerivedFiltersCastBothWays) {
    ZR::Interfaces::IFilter* raw = nullptr;
    ASSERT_TRUE(FilterProbe_CreateEvenFilter("n", &raw));
    auto even = Core::Ptr<ZR::Interfaces::IFilter>::Adopt(raw);
    // The cast succeeds only if both libraries treat FilterImpl as one type at run time. Were its
    // type information separate in each, the result could be null although the object is laid out
    // correctly.
    auto* asImpl = dynamic_cast<ZR::Data::impl::FilterImpl*>(even.GetRaw());
    ASSERT_NE(asImpl, nullptr);
    EXPECT_EQ(Core::PtrCast<ZR::Data::impl::FilterImpl>(even)->GetOperator(), 1);
    // The probe answers 2 for its own derived filter and 1 for a plain FilterImpl made by the data
    // library.
    EXPECT_EQ(FilterProbe_Classify(even.GetRaw()), 2);

    auto made = NewEqual("n", Data::Variant(3));
    EXPECT_EQ(FilterProbe_Classify(made.GetRaw()), 1);
    EXPECT_EQ(FilterProbe_OperatorThroughImpl(made.GetRaw()), 1);
    EXPECT_NE(dynamic_cast<ZR::Data::impl::FilterImpl*>(made.GetRaw()), nullptr);
}

// The derived node test runs when libZR.Data.so filters a table with it, also as a
// child of a filter made there.
TEST(FilterAcrossLibraries, DerivedNodeTestRunsInsideTheLibrary) {
    Data::Table table;
    auto column = table.AddColumn("n", Data::Structures::ValueType::Int32);
    // Fills six rows with 1 to 6. The temporary Variant lives until the end of the full statement,
    // so its address is valid during the call.
    for (std::int32_t n = 1; n <= 6; ++n)
        table.GetInterface()->AddRow()->SetValueAt(0, &static_cast<const Data::Variant&>(Data::Variant(n)), nullptr);

    ZR::Interfaces::IFilter* raw = nullptr;
    ASSERT_TRUE(FilterProbe_CreateEvenFilter("n", &raw));
    auto even = Core::Ptr<ZR::Interfaces::IFilter>::Adopt(raw);
    auto three = NewEqual("n", Data::Variant(3));
    // The foreign filter becomes a child of the equality filter, so the library reaches its node
    // test while walking its own filter tree.
    ASSERT_TRUE(three->AddOrFilter(even.GetRaw(), nullptr));

    Data::Interfaces::ITable* out = nullptr;
    ASSERT_TRUE(ZRData_FilterTable(table.GetInterface().GetRaw(), three.GetRaw(), &out, nullptr));
    Data::Table result(Core::Ptr<Data::Interfaces::ITable>::Adopt(out));
    std::vector<std::int32_t> values;
    for (const auto& row : result.GetRows()) {
        Data::Variant cell;
        row->GetValueAt(0, &cell, nullptr);
        values.push_back(cell.ToInt32());
    }
    // The even filter passes 2, 4 and 6 and the equality filter adds 3. The rows keep their table
    // order, so 3 stands between 2 and 4.
    EXPECT_EQ(values, (std::vector<std::int32_t>{2, 3, 4, 6}));
}
