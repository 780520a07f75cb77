#include <UI/CommandShortcuts.h>

#include <Core/Ptr.h>
#include <Outside/User/User.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

void HoldKeys(std::initializer_list<int> keys) {
    BYTE state[256] = {};
    for (int key : keys)
        state[key] = 0x80;
    SetKeyboardState(state);
}

TEST(CommandShortcuts, ModifiersMustMatchExactly) {
    auto table = Core::MakeObject<CommandShortcuts>();
    std::string ran;
    table->AddShortcut(VK_DELETE, {}, "Odstrani objekte", "", [&] { ran += "D"; });
    table->AddShortcut('S', {VK_CONTROL}, "Shrani", "", [&] { ran += "S"; });
    table->AddShortcut('W', {VK_CONTROL, VK_SHIFT}, "Vstavi objekte", "", [&] { ran += "W"; });
    table->AddShortcut('T', {VK_LWIN}, "Premakni objekte", "", [&] { ran += "T"; });
    const struct {
        std::initializer_list<int> Held;
        int Key;
        bool Result;
        const char* Ran;
    } cases[] = {
        {{}, VK_DELETE, true, "D"},
        {{VK_CONTROL}, VK_DELETE, false, ""},
        {{VK_MENU}, VK_DELETE, false, ""},
        {{VK_CONTROL}, 'S', true, "S"},
        {{VK_CONTROL, VK_SHIFT}, 'S', false, ""},
        {{}, 'S', false, ""},
        {{VK_SHIFT, VK_CONTROL}, 'W', true, "W"},
        {{VK_CONTROL}, 'W', false, ""},
        {{VK_LWIN}, 'T', false, ""},
        {{}, 'T', false, ""},
        {{}, 'Q', false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Key);
        HoldKeys(c.Held);
        ran.clear();
        EXPECT_EQ(table->Execute(c.Key), c.Result);
        EXPECT_EQ(ran, c.Ran);
    }
    HoldKeys({});
}

TEST(CommandShortcuts, EveryMatchingEntryRunsInOrderAndErrorsPassThrough) {
    auto table = Core::MakeObject<CommandShortcuts>();
    std::vector<int> order;
    table->AddShortcut(VK_DELETE, {}, "a", "", [&] { order.push_back(1); });
    table->AddShortcut(VK_DELETE, {}, "b", "", [&] { order.push_back(2); });
    table->AddShortcut(VK_DELETE, {}, "empty", "", nullptr);
    HoldKeys({});
    EXPECT_TRUE(table->Execute(VK_DELETE));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    table->AddShortcut('X', {}, "throws", "", [] { throw std::runtime_error("boom"); });
    table->AddShortcut('X', {}, "after", "", [&] { order.push_back(3); });
    EXPECT_THROW(table->Execute('X'), std::runtime_error);
    EXPECT_EQ(order.size(), 2u) << "entries after a throwing one are not tried";
}

} // namespace
