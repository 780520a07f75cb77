#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Data/Exports.h>
#include <Data/ExportsValues.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

using Data::Interfaces::IEnum;
using Data::Interfaces::IObjectList;
using Data::Interfaces::IString;

namespace {

Core::Ptr<IString> NewText(std::string_view text) {
    Core::Ptr<IString> string;
    Data_CreateString(string.GetAddressOf());
    string->SetUtf8(text.data(), text.size());
    return string;
}

Core::Ptr<IObjectList> NewList(std::initializer_list<std::string_view> texts) {
    Core::Ptr<IObjectList> list;
    EXPECT_TRUE(Data_CreateObjectList(list.GetAddressOf()));
    for (std::string_view text : texts)
        list->Add(NewText(text).GetRaw());
    return list;
}

Core::Ptr<IEnum> NewEnum(std::initializer_list<std::string_view> texts) {
    auto list = NewList(texts);
    Core::Ptr<IEnum> result;
    Core::ErrorCode error;
    EXPECT_TRUE(Data_CreateEnum(list.GetRaw(), result.GetAddressOf(), error.GetAddressOf())) << error.GetMessage();
    return result;
}

std::vector<std::string> TextsOf(IObjectList* list) {
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < list->GetCount(); ++i) {
        auto* text = dynamic_cast<IString*>(list->GetAt(i));
        texts.emplace_back(text != nullptr ? text->GetUtf8() : "<not a string>");
    }
    return texts;
}

} // namespace

TEST(Enum, SelectsByPositionAndKeepsTheSelectionOnABadIndex) {
    auto choice = NewEnum({"A", "B", "C"});
    EXPECT_EQ(choice->GetCount(), 3u);
    EXPECT_EQ(choice->GetIndex(), 0);
    EXPECT_STREQ(choice->GetValue(), "A");

    Core::ErrorCode error;
    EXPECT_TRUE(choice->SetIndex(2, error.GetAddressOf()));
    EXPECT_TRUE(error.IsEmpty());
    EXPECT_STREQ(choice->GetValue(), "C");

    const struct {
        std::int32_t index;
        const char* message;
    } bad[] = {
        {3, "Index out of bounds. Expected in range [0, 2]. Got 3."},
        {-1, "Index out of bounds. Expected in range [0, 2]. Got -1."},
        {std::numeric_limits<std::int32_t>::max(), "Index out of bounds. Expected in range [0, 2]. Got 2147483647."},
        {std::numeric_limits<std::int32_t>::min(), "Index out of bounds. Expected in range [0, 2]. Got -2147483648."},
    };
    for (const auto& c : bad) {
        Core::ErrorCode failure;
        EXPECT_FALSE(choice->SetIndex(c.index, failure.GetAddressOf()));
        EXPECT_EQ(failure.GetCode(), 2);
        EXPECT_EQ(failure.GetMessage(), c.message);
        EXPECT_EQ(choice->GetIndex(), 2);
        EXPECT_STREQ(choice->GetValue(), "C");
    }
}

TEST(Enum, SelectsByExactTextAndTheFirstOfDuplicates) {
    auto choice = NewEnum({"X", "Yes", "X", "y"});
    Core::ErrorCode error;
    EXPECT_TRUE(choice->SetValue("y", error.GetAddressOf()));
    EXPECT_EQ(choice->GetIndex(), 3);
    EXPECT_TRUE(choice->SetValue("X", error.GetAddressOf()));
    EXPECT_EQ(choice->GetIndex(), 0);
    EXPECT_TRUE(choice->SetValue("Yes", error.GetAddressOf()));
    EXPECT_EQ(choice->GetIndex(), 1);
    EXPECT_TRUE(error.IsEmpty());

    // Letter case, prefixes and extensions do not match; the selection stays.
    const struct {
        const char* text;
        const char* message;
    } bad[] = {
        {"x", "Given string is not an available option."},
        {"Ye", "Given string is not an available option."},
        {"Yess", "Given string is not an available option."},
        {"", "Given string is not an available option."},
        {nullptr, "Pointer of char must not be null!"},
    };
    for (const auto& c : bad) {
        Core::ErrorCode failure;
        EXPECT_FALSE(choice->SetValue(c.text, failure.GetAddressOf()));
        EXPECT_EQ(failure.GetCode(), 2);
        EXPECT_EQ(failure.GetMessage(), c.message);
        EXPECT_EQ(choice->GetIndex(), 1);
    }
}

TEST(Enum, CopiesTheOptionTextsAsUtf8AndKeepsNeitherListNorStrings) {
    auto list = NewList({"first"});
    Core::Ptr<IString> wide;
    Data_CreateString(wide.GetAddressOf());
    const char16_t text[] = u"\u00e9t\u00e9";
    wide->SetUtf16(text, 3);
    list->Add(wide.GetRaw());

    Core::Ptr<IEnum> choice;
    Core::ErrorCode error;
    ASSERT_TRUE(Data_CreateEnum(list.GetRaw(), choice.GetAddressOf(), error.GetAddressOf())) << error.GetMessage();

    // Changing the source afterwards changes nothing.
    wide->SetUtf8("other", 5);
    list->Clear();
    EXPECT_EQ(choice->GetCount(), 2u);
    ASSERT_TRUE(choice->SetIndex(1, error.GetAddressOf()));
    EXPECT_STREQ(choice->GetValue(), "\xC3\xA9t\xC3\xA9");
    EXPECT_TRUE(choice->SetValue("\xC3\xA9t\xC3\xA9", error.GetAddressOf()));
    EXPECT_TRUE(choice->SetValue("first", error.GetAddressOf()));
    EXPECT_STREQ(choice->GetValue(), "first");
}

TEST(Enum, CreationFailuresLeaveNoObject) {
    auto empty = NewList({});
    auto mixed = NewList({"A"});
    Core::Ptr<IObjectList> notAString;
    ASSERT_TRUE(Data_CreateObjectList(notAString.GetAddressOf()));
    mixed->Add(notAString.GetRaw());

    const struct {
        IObjectList* options;
        const char* message;
    } cases[] = {
        {nullptr, "Pointer of struct Data::Interfaces::IObjectList must not be null!"},
        {empty.GetRaw(), "Cannot create enum with 0 options."},
        {mixed.GetRaw(), "Null pointer exception! Interface is not accessible: struct Data::Interfaces::IString"},
    };
    for (const auto& c : cases) {
        IEnum* out = nullptr;
        Core::ErrorCode error;
        EXPECT_FALSE(Data_CreateEnum(c.options, &out, error.GetAddressOf()));
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(error.GetCode(), 2);
        EXPECT_EQ(error.GetMessage(), c.message);
    }
}

TEST(Enum, CreationChecksTheOutParameter) {
    auto list = NewList({"A"});
    Core::ErrorCode missing;
    EXPECT_FALSE(Data_CreateEnum(list.GetRaw(), nullptr, missing.GetAddressOf()));
    EXPECT_EQ(missing.GetCode(), 2);
    EXPECT_EQ(missing.GetMessage(), "Pointer to a pointer of struct Data::Interfaces::IEnum must not be null! "
                                    "Address of return must be specified!");

    auto held = NewEnum({"kept"});
    IEnum* out = held.GetRaw();
    Core::ErrorCode occupied;
    EXPECT_FALSE(Data_CreateEnum(list.GetRaw(), &out, occupied.GetAddressOf()));
    EXPECT_EQ(out, held.GetRaw());
    EXPECT_STREQ(held->GetValue(), "kept");
    EXPECT_EQ(occupied.GetCode(), 2);
    EXPECT_EQ(occupied.GetMessage(),
              "Pointer of struct Data::Interfaces::IEnum must be null in order to avoid memory leaks!");
}

TEST(Enum, GetOptionsGivesIndependentLists) {
    auto choice = NewEnum({"A", "B", "A"});
    Core::Ptr<IObjectList> first;
    Core::Ptr<IObjectList> second;
    Core::ErrorCode error;
    ASSERT_TRUE(choice->GetOptions(first.GetAddressOf(), error.GetAddressOf()));
    ASSERT_TRUE(choice->GetOptions(second.GetAddressOf(), error.GetAddressOf()));
    EXPECT_NE(first.GetRaw(), second.GetRaw());
    EXPECT_NE(first->GetAt(0), second->GetAt(0));
    EXPECT_EQ(TextsOf(first.GetRaw()), (std::vector<std::string>{"A", "B", "A"}));

    dynamic_cast<IString*>(first->GetAt(1))->SetUtf8("changed", 7);
    first->Clear();
    EXPECT_EQ(TextsOf(second.GetRaw()), (std::vector<std::string>{"A", "B", "A"}));
    EXPECT_EQ(choice->GetCount(), 3u);
    EXPECT_TRUE(choice->SetValue("B", error.GetAddressOf()));
    EXPECT_TRUE(error.IsEmpty());

    Core::ErrorCode missing;
    EXPECT_FALSE(choice->GetOptions(nullptr, missing.GetAddressOf()));
    EXPECT_EQ(missing.GetMessage(), "Pointer to a pointer of struct Data::Interfaces::IObjectList must not be null! "
                                    "Address of return must be specified!");
    IObjectList* occupiedOut = second.GetRaw();
    Core::ErrorCode occupied;
    EXPECT_FALSE(choice->GetOptions(&occupiedOut, occupied.GetAddressOf()));
    EXPECT_EQ(occupiedOut, second.GetRaw());
    EXPECT_EQ(occupied.GetCode(), 2);
    EXPECT_EQ(occupied.GetMessage(),
              "Pointer of struct Data::Interfaces::IObjectList must be null in order to avoid memory leaks!");
}
