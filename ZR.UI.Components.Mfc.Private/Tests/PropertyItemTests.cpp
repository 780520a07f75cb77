// Property items: names, values and rows, groups and their children, options, secrets,
// removal and detachment.

#include "PropertyTestSupport.h"

#include <gtest/gtest.h>

#include <Data/Exports.h>
#include <Data/Interfaces/IJsonDocument.h>
#include <Data/ObjectList.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace MfcPrivateTests;
using ZR::Interfaces::IPropertyItem;
using ZR::Interfaces::PropertyItemType;
using ZR::UI::Components::impl::PropertyItemImpl;

namespace {

// The slot of a virtual member in the table (Itanium: 1 + the byte offset).
template <class F>
std::size_t Slot(F member) {
    // A pointer to a virtual member is two words here: the first is the table offset plus one, the
    // second an adjustment of this that the result does not need. With 8-byte pointers a first
    // word of 57 gives (57 - 1) / 8 = slot 7. A non-virtual member would put a code address there
    // and the division would mean nothing, so pass virtual members alone.
    std::uintptr_t raw[2];
    static_assert(sizeof member == sizeof raw);
    std::memcpy(raw, &member, sizeof raw);
    return (raw[0] - 1) / sizeof(void*);
}

// Scene is declared before Root because Root's initializer takes the grid's address, and members
// go in reverse order, so the group is released while its grid still stands. Root's row is the
// grid's property 0, which the row counts below rely on.
struct Items : ::testing::Test {
    GridHost Scene;
    Core::Ptr<PropertyItemImpl> Root =
        Core::MakeObject<PropertyItemImpl>("Root", PropertyItemType::Group, Data::Variant(), nullptr, &Scene.Grid);

    // The error out-parameter is null, so a refusal shows in the returned pointer alone. The
    // pointer is raw and the group keeps the item: a test that removes an item and still uses it
    // must hold it in a Core::Ptr first.
    IPropertyItem* Add(const char* name, const Data::Variant& value = Data::Variant(1)) {
        return Root->AddItem(name, &value, nullptr);
    }
    // The names are sorted so that the comparisons do not depend on the order in which the group
    // hands out its children. Plain text order is enough while the numbered names stay below
    // Property10.
    std::vector<std::string> Names(IPropertyItem* group) {
        Core::Ptr<Data::Interfaces::IObjectList> list;
        EXPECT_TRUE(group->GetItems(list.GetAddressOf(), nullptr));
        std::vector<std::string> names;
        for (std::size_t i = 0; i < list->GetCount(); ++i)
            names.push_back(dynamic_cast<IPropertyItem*>(list->GetAt(i))->GetName());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// Callers built against the interface find an operation by its place in the table, so inserting or
// moving one breaks them even though everything still compiles. The 36 operations must fill slots
// 7 to 42 without a gap; a new one belongs at the end, with this list extended.
TEST(PropertyItemInterface, HasItsThirtySixOperationsInTheirOrderAfterTheObjectOnes) {
    // Add reference, release, lock, try-lock, unlock and the destructor's two entries.
    const std::size_t first = 7;
    const std::vector<std::size_t> slots = {
        Slot(&IPropertyItem::GetName),        Slot(&IPropertyItem::GetDescription),
        Slot(&IPropertyItem::GetValue),       Slot(&IPropertyItem::GetUserData),
        Slot(&IPropertyItem::GetOptionValue), Slot(&IPropertyItem::HasOption),
        Slot(&IPropertyItem::GetOptions),     Slot(&IPropertyItem::IsExpanded),
        Slot(&IPropertyItem::IsVisible),      Slot(&IPropertyItem::IsEnabled),
        Slot(&IPropertyItem::IsAllowEdit),    Slot(&IPropertyItem::SetDescription),
        Slot(&IPropertyItem::SetValue),       Slot(&IPropertyItem::SetUserData),
        Slot(&IPropertyItem::AddOption),      Slot(&IPropertyItem::GetType),
        Slot(&IPropertyItem::GetParent),      Slot(&IPropertyItem::Remove),
        Slot(&IPropertyItem::Expand),         Slot(&IPropertyItem::Show),
        Slot(&IPropertyItem::Enable),         Slot(&IPropertyItem::AllowEdit),
        Slot(&IPropertyItem::AddGroup),       Slot(&IPropertyItem::AddItem),
        Slot(&IPropertyItem::AddColorItem),   Slot(&IPropertyItem::GetItem),
        Slot(&IPropertyItem::GetItems),       Slot(&IPropertyItem::HasItem),
        Slot(&IPropertyItem::RemoveItem),     Slot(&IPropertyItem::RemoveItemByName),
        Slot(&IPropertyItem::GetItemCount),   Slot(&IPropertyItem::RemoveAllItems),
        Slot(&IPropertyItem::Clear),          Slot(&IPropertyItem::ResetToInitial),
        Slot(&IPropertyItem::AddSecretItem),  Slot(&IPropertyItem::SetName),
    };
    ASSERT_EQ(slots.size(), 36u);
    for (std::size_t i = 0; i < slots.size(); ++i)
        EXPECT_EQ(slots[i], first + i) << "operation " << i + 1;
    EXPECT_EQ(static_cast<int>(PropertyItemType::Secret), 3);
}

// A null name and an empty one both ask for the default, so the three adds give 1, 2 and 3
// although the middle one passes "".
TEST_F(Items, UnnamedChildrenAreNumberedAndTheDefaultSkipsNamesAlreadyTaken) {
    for (int i = 0; i < 3; ++i)
        Add(i == 1 ? "" : nullptr);
    EXPECT_EQ(Names(Root.Get()), (std::vector<std::string>{"Property1", "Property2", "Property3"}));

    // A second group on the same grid counts for itself. With Property2 taken beforehand, the
    // three unnamed groups become Property1, Property3 and Property4: the taken number is stepped
    // over, not reused or refused.
    auto other =
        Core::MakeObject<PropertyItemImpl>("Other", PropertyItemType::Group, Data::Variant(), nullptr, &Scene.Grid);
    ASSERT_NE(other->AddGroup("Property2", nullptr), nullptr);
    for (int i = 0; i < 3; ++i)
        other->AddGroup(nullptr, nullptr);
    EXPECT_EQ(Names(other.Get()), (std::vector<std::string>{"Property1", "Property2", "Property3", "Property4"}));

    // A name that is the default in other letter case moves the default on.
    auto third =
        Core::MakeObject<PropertyItemImpl>("Third", PropertyItemType::Group, Data::Variant(), nullptr, &Scene.Grid);
    third->AddGroup("PROPERTY1", nullptr);
    EXPECT_STREQ(third->AddGroup(nullptr, nullptr)->GetName(), "Property2");
}

TEST_F(Items, AddingBelowAnythingButAGroupOrUnderATakenNameFails) {
    const Data::Variant one(1);
    IPropertyItem* value = Add("Value");
    IPropertyItem* color = Root->AddColorItem("Colour", 0xFF, nullptr);
    IPropertyItem* secret = Root->AddSecretItem("Secret", &one, nullptr);
    // The three kinds that are not groups refuse children and expanding with one and the same
    // message. The count afterwards shows that a refused call added nothing.
    for (IPropertyItem* item : {value, color, secret}) {
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(ErrorOf([&](Core::IErrorCode** e) { item->AddItem("Value", &one, e); }), "Item type must be group!");
        EXPECT_EQ(ErrorOf([&](Core::IErrorCode** e) { item->AddGroup(nullptr, e); }), "Item type must be group!");
        EXPECT_EQ(ErrorOf([&](Core::IErrorCode** e) { item->Expand(true, e); }), "Item type must be group!");
        EXPECT_EQ(item->GetItemCount(), 0u);
    }
    // Names are unique across kinds: a group may not take the name of a value item. The refusal
    // leaves the three items as they were.
    EXPECT_EQ(ErrorOf([&](Core::IErrorCode** e) { Root->AddGroup("Value", e); }),
              "Item with same name already exists!");
    EXPECT_EQ(Root->GetItemCount(), 3u);
    // An unknown name and a null name are told apart, each with its own message, so a caller can
    // distinguish a missing item from a wrong call.
    EXPECT_EQ(ErrorOf([&](Core::IErrorCode** e) { Root->GetItem("Nobody", e); }),
              "Item does not belong into the current group!");
    EXPECT_EQ(ErrorOf([&](Core::IErrorCode** e) { Root->GetItem(nullptr, e); }), "Pointer of char must not be null!");
    EXPECT_EQ(ErrorOf([&](Core::IErrorCode** e) { Root->SetValue(nullptr, e); }),
              "Pointer of struct Data::Structures::_VARIANT must not be null!");
}

// A JSON document has no OLE value, so no row can be made for it. The add must then undo or avoid
// all of its effects: no child, no row below Root's and no number used up, which the next unnamed
// item proves by still becoming Property1.
TEST_F(Items, AValueNoRowCanShowLeavesNothingBehind) {
    Core::Ptr<Data::Interfaces::IJsonDocument> json;
    ASSERT_TRUE(Data_CreateJsonDocument(json.GetAddressOf()));
    const Data::Variant document(json);
    const int rows = Scene.Grid.GetProperty(0)->GetSubItemsCount();
    EXPECT_EQ(ErrorOf([&](Core::IErrorCode** e) { Root->AddItem(nullptr, &document, e); }), "Not supported");
    EXPECT_EQ(Root->GetItemCount(), 0u);
    EXPECT_EQ(Scene.Grid.GetProperty(0)->GetSubItemsCount(), rows);
    EXPECT_STREQ(Add(nullptr)->GetName(), "Property1") << "the default name did not move";
}

// There are two ways to refuse: the JSON document has no OLE form at all, while the text has one
// that does not fit a row holding a 32-bit integer. Both checks must come before the item's own
// value is touched, or item and row would disagree.
TEST_F(Items, SetValueStoresOnlyWhatTheRowTakes) {
    IPropertyItem* count = Add("Count", Data::Variant(static_cast<std::int32_t>(5)));
    Core::Ptr<Data::Interfaces::IJsonDocument> json;
    ASSERT_TRUE(Data_CreateJsonDocument(json.GetAddressOf()));
    const Data::Variant document(json);
    EXPECT_EQ(ErrorOf([&](Core::IErrorCode** e) { count->SetValue(&document, e); }), "Not supported");
    const Data::Variant word = Data::Variant::FromString("many");
    EXPECT_EQ(ErrorOf([&](Core::IErrorCode** e) { count->SetValue(&word, e); }),
              "Value does not match the type of the row!");
    EXPECT_EQ(ValueOf(count).ToInt32(), 5) << "a refused value is not kept";
    const Data::Variant seven(static_cast<std::int32_t>(7));
    ASSERT_EQ(count->SetValue(&seven, nullptr), count);
    // The item keeps its value and the grid row shows a second one, so both are checked after each
    // change. The interface has no way to the row, hence the cast to the implementation.
    auto* row = static_cast<PropertyItemImpl*>(count)->GetGridProperty();
    EXPECT_EQ(row->GetValue().vt, VT_I4);
    EXPECT_EQ(row->GetValue().lVal, 7);
    // A row without a value yet takes the first one.
    IPropertyItem* empty = Add("Empty", Data::Variant());
    ASSERT_EQ(empty->SetValue(&seven, nullptr), empty);
    EXPECT_EQ(RowText(static_cast<PropertyItemImpl*>(empty)->GetGridProperty()), "7");

    // The reset goes back to 5, the value given when the item was added, and passes over the 7 set
    // in between. The row has to follow.
    ASSERT_EQ(count->ResetToInitial(nullptr), count);
    EXPECT_EQ(ValueOf(count).ToInt32(), 5);
    EXPECT_EQ(row->GetValue().lVal, 5);
}

// The colour number has red in its lowest byte, so 0x00FF00 is green and 0x0000FF is red. Item and
// swatch hold the same number without any swapping, after the add, after a new value and after the
// reset.
TEST_F(Items, ColourItemsHoldTheColourAsAnUnsignedNumber) {
    IPropertyItem* green = Root->AddColorItem(nullptr, 0x00FF00, nullptr);
    ASSERT_NE(green, nullptr);
    EXPECT_EQ(green->GetType(), PropertyItemType::Color);
    const Data::Variant value = ValueOf(green);
    EXPECT_EQ(value.GetType(), Data::Structures::ValueType::UInt32);
    EXPECT_EQ(value.ToUInt32(), 0x00FF00u);
    auto* row = dynamic_cast<CMFCPropertyGridColorProperty*>(static_cast<PropertyItemImpl*>(green)->GetGridProperty());
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->GetColor(), 0x00FF00u);
    const Data::Variant red(static_cast<std::uint32_t>(0x0000FF));
    green->SetValue(&red, nullptr);
    EXPECT_EQ(row->GetColor(), 0x0000FFu);
    green->ResetToInitial(nullptr);
    EXPECT_EQ(row->GetColor(), 0x00FF00u) << "the swatch follows the reset";
}

// The row gets a fixed placeholder in place of the text, and a second one once the secret has been
// replaced, so neither the text nor its length can be read from the grid. Editing is off because
// typed text would overwrite the placeholder. The item itself returns the very object it was
// given, which the last comparison checks by address.
TEST_F(Items, SecretRowsNeverShowTheSecret) {
    const Data::SecureString secret("hunter2");
    const Data::Variant value = Data::Variant::FromObject(Core::Ptr<Core::IObject>(secret.GetInterface().GetRaw()));
    IPropertyItem* item = Root->AddSecretItem("Password", &value, nullptr);
    ASSERT_NE(item, nullptr);
    auto* row = static_cast<PropertyItemImpl*>(item)->GetGridProperty();
    EXPECT_EQ(RowText(row), "<Hidden>");
    EXPECT_FALSE(row->IsAllowEdit());
    const Data::SecureString next("correct horse");
    const Data::Variant nextValue = Data::Variant::FromObject(Core::Ptr<Core::IObject>(next.GetInterface().GetRaw()));
    ASSERT_EQ(item->SetValue(&nextValue, nullptr), item);
    EXPECT_EQ(RowText(row), "<Changed>");
    EXPECT_EQ(ValueOf(item).GetObject(), static_cast<Core::IObject*>(next.GetInterface().GetRaw()));
}

// Options are kept by their text. Adding "Mast" again replaces the value 1 with 2 and must not add
// a second line to the row's list. The text is compared with its letter case, so "mast" is not
// found.
TEST_F(Items, OptionsKeepTheLastValueAndShowEachTextOnce) {
    IPropertyItem* item = Add("Kind");
    const Data::Variant first(1), second(2);
    item->AddOption("Mast", &first, nullptr);
    item->AddOption("Mast", &second, nullptr);
    auto* row = static_cast<PropertyItemImpl*>(item)->GetGridProperty();
    EXPECT_EQ(row->GetOptionCount(), 1);
    Data::Variant read;
    ASSERT_TRUE(item->GetOptionValue("Mast", &read, nullptr));
    EXPECT_EQ(read.ToInt32(), 2);
    EXPECT_TRUE(item->HasOption("Mast", nullptr));
    EXPECT_FALSE(item->HasOption("mast", nullptr));
    Data::Variant none;
    EXPECT_EQ(ErrorOf([&](Core::IErrorCode** e) { item->GetOptionValue("Tree", &none, e); }),
              "invalid unordered_map<K, T> key");
    Core::Ptr<Data::Interfaces::IObjectList> options;
    ASSERT_TRUE(item->GetOptions(options.GetAddressOf(), nullptr));
    EXPECT_EQ(Data::ObjectList(options).ToStringVector(), std::vector<std::string>{"Mast"});
    // The out-pointer must be null on entry: writing over one that already refers to a list would
    // lose that reference. The check comes before anything is written, so the old list still has
    // its one entry.
    Data::Interfaces::IObjectList* occupied = options.GetRaw();
    EXPECT_EQ(ErrorOf([&](Core::IErrorCode** e) { item->GetOptions(&occupied, e); }),
              "Pointer of struct Data::Interfaces::IObjectList must be null in order to avoid memory leaks!");
    EXPECT_EQ(options->GetCount(), 1u) << "the occupied list is left alone";
    // Clearing drops the options from both the item and its row and also sets the value to Null;
    // it does not go back to the initial value as the reset does.
    item->Clear(nullptr);
    EXPECT_EQ(row->GetOptionCount(), 0);
    EXPECT_FALSE(item->HasOption("Mast", nullptr));
    EXPECT_EQ(ValueOf(item).GetType(), Data::Structures::ValueType::Null);
}

// Deep sits two levels below the removed group and Child one, so detaching has to walk the whole
// subtree and not just the direct children. The Core::Ptr holders keep both alive past the
// removal. Afterwards whatever needs the row fails, while the value is still there and the parent
// is null.
TEST_F(Items, RemovedItemsDetachWithTheirWholeSubtree) {
    IPropertyItem* group = Root->AddGroup("Span", nullptr);
    IPropertyItem* inner = group->AddGroup("Inner", nullptr);
    const Data::Variant one(1);
    Core::Ptr<IPropertyItem> deep(inner->AddItem("Deep", &one, nullptr));
    Core::Ptr<IPropertyItem> child(group->AddItem("Child", &one, nullptr));
    ASSERT_EQ(Root->RemoveItemByName("Span", nullptr), Root.Get());
    EXPECT_EQ(Root->GetItemCount(), 0u);
    EXPECT_EQ(Scene.Grid.GetProperty(0)->GetSubItemsCount(), 0) << "the group's rows went with it";
    for (IPropertyItem* held : {deep.Get(), child.Get()}) {
        EXPECT_EQ(ErrorOf([&](Core::IErrorCode** e) { held->SetValue(&one, e); }), kStorage);
        EXPECT_EQ(ErrorOf([&](Core::IErrorCode** e) { held->IsVisible(e); }), kStorage);
        EXPECT_EQ(ValueOf(held).ToInt32(), 1) << "its own data still answers";
        EXPECT_EQ(held->GetParent(), nullptr);
    }
}

TEST_F(Items, RemoveTakesAnItemOutOfItsGroupAndRemoveItemChecksWhoseItIs) {
    Core::Ptr<IPropertyItem> span(Root->AddGroup("Span", nullptr));
    Core::Ptr<IPropertyItem> tower(Add("Tower"));
    // Removing an item returns the group it was in, so calls can be chained. A second removal
    // fails because the row has already gone, not because the name is unknown.
    EXPECT_EQ(tower->Remove(nullptr), Root.Get());
    EXPECT_FALSE(Root->HasItem("Tower", nullptr));
    EXPECT_EQ(ErrorOf([&](Core::IErrorCode** e) { tower->Remove(e); }), kStorage);
    EXPECT_EQ(ErrorOf([&](Core::IErrorCode** e) { span->RemoveItem(nullptr, e); }),
              "Pointer of struct ZR::Interfaces::IPropertyItem must not be null!");

    auto other =
        Core::MakeObject<PropertyItemImpl>("Other", PropertyItemType::Group, Data::Variant(), nullptr, &Scene.Grid);
    // The group looks an item up by name and then compares the item itself. Stranger's name is
    // unknown to Root, which gives the key error; twin shares the name Span with one of Root's
    // own, so the comparison alone keeps Root's Span from being removed in its place.
    IPropertyItem* stranger = other->AddGroup("Stranger", nullptr);
    IPropertyItem* twin = other->AddGroup("Span", nullptr);
    EXPECT_EQ(ErrorOf([&](Core::IErrorCode** e) { Root->RemoveItem(stranger, e); }), "invalid unordered_map<K, T> key");
    EXPECT_EQ(ErrorOf([&](Core::IErrorCode** e) { Root->RemoveItem(twin, e); }),
              "Item does not belong into the current group!");
    EXPECT_TRUE(Root->HasItem("Span", nullptr));

    // An emptied group hands out an empty list, not a null one. The held Span is detached by the
    // mass removal in the same way as by a single one.
    Core::Ptr<Data::Interfaces::IObjectList> list;
    Root->RemoveAllItems(nullptr);
    EXPECT_EQ(Root->GetItemCount(), 0u);
    ASSERT_TRUE(Root->GetItems(list.GetAddressOf(), nullptr));
    EXPECT_EQ(list->GetCount(), 0u);
    EXPECT_EQ(ErrorOf([&](Core::IErrorCode** e) { span->Expand(false, e); }), kStorage);
}

// The name lives in three places: the item, the group's lookup and the grid row. A refused rename
// changes none of them; an accepted one must change all, or the later removal, which goes through
// the group's lookup, would miss the item.
TEST_F(Items, SetNameMovesTheEntryAndRefusesATakenName) {
    Core::Ptr<IPropertyItem> pole(Add("Pole"));
    Add("Mast");
    EXPECT_EQ(ErrorOf([&](Core::IErrorCode** e) { pole->SetName("Mast", e); }), "Item with same name already exists!");
    EXPECT_STREQ(pole->GetName(), "Pole");
    ASSERT_EQ(pole->SetName("Tower", nullptr), pole.Get());
    EXPECT_EQ(CString(static_cast<PropertyItemImpl*>(pole.Get())->GetGridProperty()->GetName()).ToUtf8(), "Tower");
    EXPECT_EQ(Root->GetItem("Tower", nullptr), pole.Get());
    EXPECT_FALSE(Root->HasItem("Pole", nullptr));
    EXPECT_EQ(pole->Remove(nullptr), Root.Get()) << "the group finds it under its new name";
    EXPECT_EQ(Names(Root.Get()), std::vector<std::string>{"Mast"});
}

} // namespace
