/*
 * Checks ReadMarkup against the ribbon resource linked into the test program and against altered
 * copies of it. CompiledRibbon copies the resource into a vector, so each test has its own bytes
 * to cut, damage or extend. The first test pins known commands and nodes, the second expects a
 * refusal for bytes that are short or inconsistent, and the third appends a section of larger
 * pictures. The expected counts, ids and texts belong to that one resource and must change along
 * with it.
 */
#include "Markup.h"

#include <Outside/Resources/Resources.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Outside::Ribbon::NodeKind;
using Outside::Ribbon::ReadMarkup;

// The test ribbon as the resource compiler wrote it into this program.
std::vector<std::uint8_t> CompiledRibbon() {
    // A null name gives the module of the running program, which holds the resource.
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC resource = FindResourceW(module, u"APPLICATION_RIBBON", u"UIFILE");
    // ASSERT_NE returns without a value, which this function cannot do, so the failure is recorded
    // and an empty vector returned.
    EXPECT_NE(resource, nullptr);
    if (resource == nullptr)
        return {};
    const auto* bytes = static_cast<const std::uint8_t*>(LockResource(LoadResource(module, resource)));
    return std::vector<std::uint8_t>(bytes, bytes + SizeofResource(module, resource));
}

TEST(RibbonMarkup, ReadsWhatTheCompilerWrote) {
    const std::vector<std::uint8_t> bytes = CompiledRibbon();
    const auto markup = ReadMarkup(bytes.data(), bytes.size());
    ASSERT_TRUE(markup);
    // ASSERT, not EXPECT: the lines below index up to 8, which a shorter vector would not allow.
    ASSERT_EQ(markup->Commands.size(), 19u);
    EXPECT_EQ(markup->Commands[7].Id, 400u);
    EXPECT_EQ(markup->Commands[7].Label, u"Open");
    EXPECT_EQ(markup->Commands[7].Tooltip, u"Open a work area");
    ASSERT_GT(markup->Commands[7].LargeImage.size(), 8u);
    EXPECT_EQ(markup->Commands[7].LargeImage[1], std::uint8_t{0x50}) << "the PNG file as it stands";
    EXPECT_FALSE(markup->Commands[7].SmallImage.empty());
    EXPECT_TRUE(markup->Commands[8].LargeImage.empty());
    ASSERT_EQ(markup->Nodes.size(), 22u);
    EXPECT_EQ(markup->Nodes[0].Kind, NodeKind::ApplicationMenu);
    // -1 marks a node without a parent; otherwise Parent is an index into Nodes.
    EXPECT_EQ(markup->Nodes[0].Parent, -1);
    EXPECT_EQ(markup->Nodes[2].Kind, NodeKind::Button);
    EXPECT_EQ(markup->Nodes[2].Parent, 1);
    EXPECT_EQ(markup->Nodes[6].Command, 401u);
    EXPECT_TRUE(markup->Nodes[6].Small);
    EXPECT_EQ(markup->Nodes.back().Kind, NodeKind::Button);
    EXPECT_EQ(markup->Nodes.back().Command, 503u);
}

TEST(RibbonMarkup, RefusesCutOrDamagedBytes) {
    const std::vector<std::uint8_t> bytes = CompiledRibbon();
    for (std::size_t size = 0; size < bytes.size(); ++size)
        EXPECT_FALSE(ReadMarkup(bytes.data(), size)) << size;
    EXPECT_FALSE(ReadMarkup(nullptr, 0));
    // A count far beyond the bytes, a parent that comes later, an unknown kind.
    std::vector<std::uint8_t> damaged = bytes;
    // Low byte first these four make 0x7FFFFFFF, or 2147483647.
    damaged[8] = 0xFF, damaged[9] = 0xFF, damaged[10] = 0xFF, damaged[11] = 0x7F;
    EXPECT_FALSE(ReadMarkup(damaged.data(), damaged.size()));
    // The last node's record is the final eight bytes: its kind is at byte 0, its parent at bytes
    // 2 and 3.
    const std::size_t lastNode = bytes.size() - 8;
    damaged = bytes;
    // Parent 0x00F0 is 240, while the last of the 22 nodes has index 21.
    damaged[lastNode + 2] = 0xF0, damaged[lastNode + 3] = 0x00;
    EXPECT_FALSE(ReadMarkup(damaged.data(), damaged.size()));
    damaged = bytes;
    damaged[lastNode] = 14;
    EXPECT_FALSE(ReadMarkup(damaged.data(), damaged.size()));
}

// The pictures of twice the size follow the nodes: "ZR2X", their count, then per command its
// id and a large and a small image.
TEST(RibbonMarkup, ReadsThePicturesForHigherDpiAfterTheNodes) {
    std::vector<std::uint8_t> bytes = CompiledRibbon();
    const std::size_t nodesEnd = bytes.size();
    // Appends value low byte first: 400 is 0x190 and becomes 90 01 00 00.
    const auto put = [&](std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    for (char c : std::string("ZR2X"))
        bytes.push_back(static_cast<std::uint8_t>(c));
    put(2);
    // Each image is its length, then its bytes: three bytes for the large one, one for the small
    // one.
    put(400), put(3), bytes.insert(bytes.end(), {1, 2, 3}), put(1), bytes.push_back(9);
    put(999), put(1), bytes.push_back(7), put(0); // a command the markup lacks is passed over
    const auto markup = ReadMarkup(bytes.data(), bytes.size());
    ASSERT_TRUE(markup);
    EXPECT_EQ(markup->Commands[7].LargeImage2x, (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(markup->Commands[7].SmallImage2x, (std::vector<std::uint8_t>{9}));
    EXPECT_TRUE(markup->Commands[8].LargeImage2x.empty());
    EXPECT_FALSE(markup->Commands[7].LargeImage.empty()) << "the 96-DPI pictures stay";
    // The section cut short anywhere is refused; without it the markup reads as before.
    for (std::size_t size = nodesEnd + 4; size < bytes.size(); ++size)
        EXPECT_FALSE(ReadMarkup(bytes.data(), size)) << size;
    EXPECT_TRUE(ReadMarkup(bytes.data(), nodesEnd));
}

} // namespace
