/*
 * Checks a reference-counted object list through its interface: counting, reading by index,
 * ownership of entries and the order in which they are released. Items derive from the library's
 * object base and can write their id to a vector when destroyed, so a test sees both the reference
 * count and the moment of destruction. The helpers create the list and the items as owning
 * pointers; once a temporary item pointer ends, the list holds the last reference. The recording
 * vector is only borrowed by the items and has to outlive them.
 */
#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Data/Exports.h>

#include <gtest/gtest.h>

#include <ZrTesting/Errors.h>

#include <cstddef>
#include <limits>
#include <stdexcept>
#include <vector>

using Data::Interfaces::IObjectList;

namespace ObjectListTest {

struct ZR_INTERFACE ITestItem : Core::IObject {
    virtual int GetId() const = 0;
};

} // namespace ObjectListTest

using ObjectListTest::ITestItem;

namespace {

// An item whose count can be read and whose destruction is recorded.
class TestItemImpl final : public Core::impl::ObjectImpl<ITestItem> {
public:
    // A null vector turns recording off, which is the default in NewItem.
    TestItemImpl(int id, std::vector<int>* destroyed) : m_id(id), m_destroyed(destroyed) {}
    ~TestItemImpl() override {
        if (m_destroyed)
            m_destroyed->push_back(m_id);
    }
    int GetId() const override { return m_id; }

private:
    int m_id;
    // Borrowed, never freed here. Tests declare the vector before the list so that it is destroyed
    // after the items that write to it.
    std::vector<int>* m_destroyed;
};

Core::Ptr<IObjectList> NewList() {
    IObjectList* raw = nullptr;
    EXPECT_TRUE(Data_CreateObjectList(&raw));
    // Adopt takes over the reference that creation handed out without adding one, so a single
    // Reset later destroys the list.
    return Core::Ptr<IObjectList>::Adopt(raw);
}

Core::Ptr<TestItemImpl> NewItem(int id, std::vector<int>* destroyed = nullptr) {
    return Core::MakeObject<TestItemImpl>(id, destroyed);
}

} // namespace

TEST(ObjectList, NewListIsEmpty) {
    auto list = NewList();
    EXPECT_EQ(list->GetCount(), 0u);
    EXPECT_TRUE(list->IsEmpty());
    // An index past the end gives null and does not throw.
    EXPECT_EQ(list->GetAt(0), nullptr);
}

TEST(ObjectList, EachEntryHoldsOneReferenceAndGetAtLendsIt) {
    auto list = NewList();
    auto item = NewItem(1);
    list->Add(item.GetRaw());
    EXPECT_EQ(list->GetCount(), 1u);
    EXPECT_FALSE(list->IsEmpty());
    // One reference belongs to the local pointer and one to the list entry.
    EXPECT_EQ(item->GetReferenceCount(), 2);

    Core::IObject* got = list->GetAt(0);
    EXPECT_EQ(got, static_cast<Core::IObject*>(item.GetRaw()));
    // The count is unchanged after GetAt, so the caller must not release what it got.
    EXPECT_EQ(item->GetReferenceCount(), 2);

    // Duplicates are not merged: the same object takes a second entry with a reference of its own.
    list->Add(item.GetRaw());
    EXPECT_EQ(list->GetCount(), 2u);
    EXPECT_EQ(item->GetReferenceCount(), 3);

    list->Clear();
    EXPECT_EQ(list->GetCount(), 0u);
    EXPECT_TRUE(list->IsEmpty());
    EXPECT_EQ(item->GetReferenceCount(), 1);
    EXPECT_EQ(list->GetAt(0), nullptr);
}

TEST(ObjectList, NullEntriesCountButCannotBeRead) {
    auto list = NewList();
    auto item = NewItem(7);
    list->Add(nullptr);
    list->Add(item.GetRaw());
    EXPECT_EQ(list->GetCount(), 2u);
    EXPECT_FALSE(list->IsEmpty());

    // A stored null throws on reading, whereas an index out of range returns null, so callers can
    // tell the two apart.
    ZR_EXPECT_THROW_MESSAGE(list->GetAt(0),
                            "Null pointer exception! Interface is not accessible: struct Core::IObject");
    EXPECT_EQ(Core::Ptr<ITestItem>(list->GetAt(1))->GetId(), 7);
    EXPECT_EQ(list->GetAt(2), nullptr);
    // The largest index would wrap to 0 in a bounds check that adds one to it.
    EXPECT_EQ(list->GetAt(std::numeric_limits<std::size_t>::max()), nullptr);

    list->Clear();
    EXPECT_EQ(list->GetCount(), 0u);
    // Back to one reference, so the temporary pointer used to read the id also gave back what it
    // took.
    EXPECT_EQ(item->GetReferenceCount(), 1);
}

TEST(ObjectList, ClearAndDestructionReleaseFirstToLast) {
    std::vector<int> destroyed;
    auto list = NewList();
    // The temporary pointer dies at the end of each statement, which leaves the entry as the
    // item's only owner.
    for (int id : {1, 2, 3})
        list->Add(NewItem(id, &destroyed).GetRaw());
    EXPECT_TRUE(destroyed.empty());
    list->Clear();
    EXPECT_EQ(destroyed, (std::vector<int>{1, 2, 3}));

    destroyed.clear();
    auto kept = NewItem(5, &destroyed);
    for (int id : {4, 6})
        list->Add(NewItem(id, &destroyed).GetRaw());
    // Item 5 is also held outside the list, so releasing the list destroys 4 and 6 but only lowers
    // the count of 5.
    list->Add(kept.GetRaw());
    list.Reset(); // the last reference to the list
    EXPECT_EQ(destroyed, (std::vector<int>{4, 6}));
    EXPECT_EQ(kept->GetReferenceCount(), 1);
}

TEST(ObjectList, KeepsOrderWhileGrowing) {
    std::vector<int> destroyed;
    auto list = NewList();
    constexpr int count = 1000;
    for (int id = 0; id < count; ++id)
        list->Add(NewItem(id, &destroyed).GetRaw());
    // Stops the test on a wrong count, because the loop below would otherwise call GetId on a null
    // item.
    ASSERT_EQ(list->GetCount(), static_cast<std::size_t>(count));
    for (int id = 0; id < count; ++id)
        ASSERT_EQ(Core::Ptr<ITestItem>(list->GetAt(id))->GetId(), id);
    // Growing the storage must move the entries without dropping any reference on the way.
    EXPECT_TRUE(destroyed.empty());
    list.Reset();
    EXPECT_EQ(destroyed.size(), static_cast<std::size_t>(count));
}
