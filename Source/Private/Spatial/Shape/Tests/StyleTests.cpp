// Style records, style objects and part objects.
#include <ZR/Spatial/Shape/ShapePartImpl.h>
#include <ZR/Spatial/Shape/ShapeStyleImpl.h>

#include <Core/ErrorCode.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace ZR::Spatial::Shape;
using ZR::Structures::_STYLE;

// Checks the starting values of style records, what copying and comparing them does, and how the
// style and part objects wrap them. A record's symbols point back at the record that holds them,
// so construction, copying and assignment all have to set those pointers anew. The style object
// hands its record out through a pointer and takes one in by content, while the part object keeps
// a list of flags in step with its points.
TEST(Style, ConstructorsFollowTheirTables) {
    const _STYLE plain;
    EXPECT_TRUE(plain.Kind);
    EXPECT_EQ(plain.Symbols[_STYLE::Breakpoint].Size, 3.0f);
    EXPECT_EQ(plain.Symbols[_STYLE::Fill].Color.a, 0.5f);
    EXPECT_EQ(plain.Symbols[_STYLE::Text].Size, 12.0f);
    EXPECT_FALSE(plain.Symbols[_STYLE::LineDirection].Flag);
    EXPECT_FALSE(plain.Symbols[_STYLE::TextShade].Enable);
    EXPECT_EQ(plain.Symbols[_STYLE::TextShade].MaxZoom, 0.0f);

    const _STYLE colored({0.2f, 0.4f, 0.6f, 0.9f}, 3.0f, 2.0f);
    EXPECT_EQ(colored.Symbols[_STYLE::Breakpoint].Size, 5.0f);
    EXPECT_FALSE(colored.Symbols[_STYLE::Breakpoint].Show);
    // The fill keeps its own alpha of 0.5 although the given colour has 0.9; red is passed
    // through.
    EXPECT_EQ(colored.Symbols[_STYLE::Fill].Color.a, 0.5f);
    EXPECT_EQ(colored.Symbols[_STYLE::Fill].Color.r, 0.2f);
    EXPECT_EQ(colored.Symbols[_STYLE::Outline].Size, 2.0f);
    EXPECT_EQ(colored.Symbols[7].Size, 6.0f);
    EXPECT_TRUE(colored.Symbols[_STYLE::TextShade].Flag);
    for (const auto& symbol : colored.Symbols)
        EXPECT_EQ(symbol.Owner, &colored);
}

TEST(Style, CopiesRepointOwnersAndSymbolChangesNamesTheDifferences) {
    _STYLE a({1, 0, 0, 1}, 1, 1);
    _STYLE b(a);
    EXPECT_EQ(b.Symbols[0].Owner, &b);
    EXPECT_EQ(SymbolChanges(a, b), 0u);
    b.Symbols[_STYLE::Outline].Color.a = 0.25f;
    EXPECT_EQ(SymbolChanges(a, b), 4u);
    // NaN is unequal to itself, so Point counts as changed although both records got the same
    // value. Its 1 joins the 4 of the outline, which makes 5.
    a.Symbols[_STYLE::Point].Size = b.Symbols[_STYLE::Point].Size = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(SymbolChanges(a, b), 5u);
    a = b;
    EXPECT_EQ(a.Symbols[3].Owner, &a);
    // The three-part colour leaves alpha alone: the outline keeps the 0.25 that came over from b.
    // Text is not recoloured.
    a.SetColor(0.5f, 0.5f, 0.5f);
    EXPECT_EQ(a.Symbols[_STYLE::Outline].Color.a, 0.25f);
    EXPECT_EQ(a.Symbols[_STYLE::Fill].Color.g, 0.5f);
    EXPECT_EQ(a.Symbols[_STYLE::Text].Color.g, 1.0f);
}

TEST(Style, ObjectsCloneAndStoreRecords) {
    auto style = CreateStyleObject(_STYLE({0, 0, 1, 1}, 1, 1));
    Core::Ptr<ZR::Interfaces::IShapeStyle> clone;
    ASSERT_TRUE(style->Clone(clone.GetAddressOf(), nullptr));
    clone->GetStyleRecord()->Symbols[0].Size = 9;
    EXPECT_EQ(style->GetStyleRecord()->Symbols[0].Size, 1.0f);

    Core::ErrorCode error;
    // The out pointer must be null on entry. An occupied one is refused with code 2 and left as it
    // was.
    ZR::Interfaces::IShapeStyle* occupied = clone.GetRaw();
    EXPECT_FALSE(style->Clone(&occupied, error.GetAddressOf()));
    EXPECT_EQ(occupied, clone.GetRaw());
    EXPECT_EQ(error.GetCode(), 2);
    EXPECT_EQ(error.GetMessage(),
              "Pointer of struct ZR::Interfaces::IShapeStyle must be null in order to avoid memory leaks!");

    Core::ErrorCode nullRecord;
    EXPECT_FALSE(style->SetStyleRecord(nullptr, nullRecord.GetAddressOf()));
    EXPECT_EQ(nullRecord.GetMessage(), "Pointer of struct ZR::Structures::_STYLE must not be null!");
    ASSERT_TRUE(style->SetStyleRecord(clone->GetStyleRecord(), nullptr));
    EXPECT_EQ(style->GetStyleRecord()->Symbols[0].Size, 9.0f);
    EXPECT_EQ(style->GetStyleRecord()->Symbols[0].Owner, style->GetStyleRecord());
    // A record stored into itself stays whole.
    ASSERT_TRUE(style->SetStyleRecord(style->GetStyleRecord(), nullptr));
    EXPECT_EQ(style->GetStyleRecord()->Symbols[0].Size, 9.0f);
}

TEST(Style, RandomColoursAreOpaque) {
    const auto a = RandomOpaqueColor();
    EXPECT_EQ(a.a, 1.0f);
    EXPECT_GE(a.r, 0.0f);
    EXPECT_LE(a.b, 1.0f);
}

TEST(ShapePartObject, PointsFlagsAndRings) {
    impl::ShapePartImpl part;
    EXPECT_EQ(part.GetPointCount(), 0u);
    EXPECT_FALSE(part.IsInnerRing());
    EXPECT_EQ(part.GetPoints(), nullptr);

    const double seven[7] = {0, 0, 0, 1, 1, 1, 9};
    // Lengths count doubles, three to a point: 7 / 3 gives two points and the last 9 is dropped.
    // Two doubles alone make no point.
    part.AddPoints(seven, 7);
    EXPECT_EQ(part.GetPointCount(), 2u);
    part.AddPoints(seven, 2);
    EXPECT_EQ(part.GetPointCount(), 2u);
    const double three[9] = {2, 2, 2, 3, 3, 3, 4, 4, 4};
    part.AddPoints(three, 9);
    EXPECT_EQ(part.GetPointCount(), 5u);
    EXPECT_EQ(part.GetPart().Flags.size(), 5u);

    impl::ShapePartImpl ab;
    ab.AddPoints(three, 6);
    const double inserted[6] = {7, 7, 7, 8, 8, 8};
    ab.InsertPoints(0, inserted, 6);
    ASSERT_EQ(ab.GetPointCount(), 4u);
    EXPECT_EQ(ab.GetPointsConst()[0].x, 7);
    EXPECT_EQ(ab.GetPointsConst()[1].x, 8);
    EXPECT_EQ(ab.GetPointsConst()[2].x, 2);
    // A range that runs past the end, 3 + 2 over 4 points, removes nothing. A count of -1 removes
    // up to the end, here points 1 to 3.
    EXPECT_EQ(ab.RemovePoints(3, 2), 0);
    EXPECT_EQ(ab.RemovePoints(1, -1), 3);
    EXPECT_EQ(ab.GetPointCount(), 1u);
    EXPECT_EQ(ab.GetPart().Flags.size(), 1u);

    EXPECT_TRUE(part.SetInnerRing(true));
    EXPECT_TRUE(part.IsInnerRing());
    for (const auto& flags : part.GetPart().Flags)
        EXPECT_EQ(flags[0], 1);
    // Clearing drops the points but not the ring role.
    part.Clear();
    EXPECT_EQ(part.GetPointCount(), 0u);
    EXPECT_TRUE(part.IsInnerRing());
}
