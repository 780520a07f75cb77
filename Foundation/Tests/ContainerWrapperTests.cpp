/*
 * Exercises the Data container wrappers through the interfaces they hold: conversion from and to
 * std vectors, index checks, iteration and the exact text of failures. A small test interface and
 * its implementation serve as list elements, so that order and reference counts can be observed
 * after a conversion. Failing calls go through ErrorOf and are compared with literal messages, so
 * a reworded message breaks a test here. Lists are filled either by the static factories or by Add
 * on the interface that GetInterface returns.
 */
#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Data/ObjectList.h>
#include <Data/String.h>
#include <Data/StringList.h>
#include <Data/Uuid.h>
#include <Data/Variant.h>
#include <Data/VariantDictionary.h>
#include <Data/VariantList.h>

#include <gtest/gtest.h>

#include <ZrTesting/Errors.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

using Data::ObjectList;
using Data::StringList;
using Data::Variant;
using Data::VariantDictionary;
using Data::VariantList;

namespace ContainerWrapperTest {

// The qualified name of this interface is part of the messages expected below, so renaming it or
// its namespace changes those expectations.
struct ZR_INTERFACE IRecord : Core::IObject {
    virtual int GetId() const = 0;
};

} // namespace ContainerWrapperTest

using ContainerWrapperTest::IRecord;

namespace {

// Gives every element an id, so that order shows after a conversion; the reference count that the
// round trip reads is inherited from ObjectImpl.
class RecordImpl final : public Core::impl::ObjectImpl<IRecord> {
public:
    explicit RecordImpl(int id) : m_id(id) {}
    int GetId() const override { return m_id; }

private:
    int m_id;
};

using ZrTesting::ErrorOf;

} // namespace

TEST(ObjectListWrapper, VectorsRoundTripWithOneReferencePerElement) {
    EXPECT_TRUE(ObjectList().ToVector<IRecord>().empty());

    // The temporaries of the initializer list die with this statement, so afterwards only the
    // vector refers to the two objects.
    std::vector<Core::Ptr<IRecord>> records = {Core::MakeObject<RecordImpl>(1), Core::MakeObject<RecordImpl>(2)};
    ObjectList list = ObjectList::FromVector(records);
    ASSERT_EQ(list.GetCount(), 2u);
    auto back = list.ToVector<IRecord>();
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0]->GetId(), 1);
    EXPECT_EQ(back[1]->GetId(), 2);
    // The caller's pointer, the list's entry and the converted vector's element.
    EXPECT_EQ(static_cast<RecordImpl*>(records[0].GetRaw())->GetReferenceCount(), 3);
}

TEST(ObjectListWrapper, ConversionFailuresNameTheInterface) {
    ObjectList strings = ObjectList::FromStrings({"a"});
    // The element is a string object, which does not implement IRecord. The message puts the
    // requested type after "Implementation", and the test fixes that wording as it stands.
    EXPECT_EQ(ErrorOf([&] { strings.ToVector<IRecord>(); }),
              "Cannot cast to desired interface: Interface: struct Core::IObject Implementation: struct "
              "ContainerWrapperTest::IRecord");

    std::vector<Core::Ptr<IRecord>> withNull = {Core::MakeObject<RecordImpl>(1), nullptr};
    // A null element is refused while the list is built, so the good element before it does not
    // yield a partial list.
    EXPECT_EQ(ErrorOf([&] { ObjectList::FromVector(withNull); }),
              "Null pointer exception! Interface is not accessible: struct ContainerWrapperTest::IRecord");

    ObjectList records = ObjectList::FromVector(std::vector<Core::Ptr<IRecord>>{Core::MakeObject<RecordImpl>(1)});
    EXPECT_EQ(ErrorOf([&] { records.ToStringVector(); }),
              "Null pointer exception! Interface is not accessible: struct Data::Interfaces::IString");
    // The getter for one element is more lenient than the bulk conversion above: for the same
    // record it gives an empty string instead of throwing.
    EXPECT_TRUE(records.GetString(0).IsEmpty());

    // Construction and GetCount both run inside the lambda, so the test accepts the error from
    // either of them.
    EXPECT_EQ(ErrorOf([] { ObjectList(Core::Ptr<Data::Interfaces::IObjectList>()).GetCount(); }),
              "Null pointer exception! Interface is not accessible: struct Data::Interfaces::IObjectList");
}

TEST(ObjectListWrapper, StringsRoundTrip) {
    // Covers plain, empty, long and non-ASCII text. The last literal has 5 bytes for 3 characters;
    // its escapes end before the t because t is no hex digit.
    const std::vector<std::string> texts = {"alpha", "", "a text longer than fifteen bytes", "\xC3\xA9t\xC3\xA9"};
    ObjectList list = ObjectList::FromStrings(texts);
    EXPECT_EQ(list.ToStringVector(), texts);
    EXPECT_EQ(Data::String::ToStdString(list.GetString(2).GetRaw()), texts[2]);
    // Four texts occupy the indexes 0 to 3, so 4 is the first one past the end; -1 checks the
    // other side.
    EXPECT_EQ(ErrorOf([&] { list.GetString(4); }), "ObjectList index out of bounds");
    EXPECT_EQ(ErrorOf([&] { list.GetString(-1); }), "ObjectList index out of bounds");
}

TEST(StringListWrapper, IsAStringListValue) {
    StringList list({"a", "b"});
    Variant value = list.ToVariant();
    EXPECT_EQ(value.GetType(), Data::Structures::ValueType::StringList);
    // Equal addresses show that the variant refers to the wrapper's own list object and not to a
    // copy.
    EXPECT_EQ(value.GetObject(), static_cast<Core::IObject*>(list.GetInterface().GetRaw()));
    EXPECT_EQ(value.ToString(), "[ \"a\" \"b\" ]");
}

TEST(VariantListWrapper, ReadsAndIteratesValues) {
    VariantList list;
    for (std::int32_t i = 0; i < 3; ++i) {
        Variant value(i);
        // The list gets the address of a local that dies with this pass, so the reads below also
        // show that it took the value over.
        list.GetInterface()->Add(&value);
    }
    EXPECT_EQ(list.GetCount(), 3u);
    EXPECT_EQ(list.GetAt(1).ToInt32(), 1);
    // Index 3 is one past the end. Here that reads as a Null variant, while GetString of an
    // ObjectList throws.
    EXPECT_EQ(list.GetAt(3).GetType(), Data::Structures::ValueType::Null);

    std::vector<std::int32_t> seen;
    for (const Variant& value : list)
        seen.push_back(value.ToInt32());
    EXPECT_EQ(seen, (std::vector<std::int32_t>{0, 1, 2}));

    // A list that shrinks under the walk ends it with an error, not a read past the end.
    EXPECT_EQ(ErrorOf([&] {
                  for (const Variant& value : list) {
                      (void)value;
                      // The first pass reads index 0 and cuts the list to one element, so the step
                      // to index 1 is already out of range.
                      list.GetInterface()->Resize(1);
                  }
              }),
              "ObjectList index out of bounds");
}

TEST(VariantListWrapper, ToUuidVector) {
    Data::Structures::_UUID raw{};
    // Fills the bytes with 1, 2, 3 and so on, all different, so that any swap of bytes or halves
    // shows in the comparison.
    for (unsigned i = 0; i < sizeof raw; ++i)
        reinterpret_cast<unsigned char*>(&raw)[i] = static_cast<unsigned char>(i + 1);
    VariantList list;
    Variant uuid(raw);
    // The same bytes written as two words: on a little-endian machine the low word
    // 0x0807060504030201 lies in memory as 01 to 08, and the high word continues with 09 to 10
    // hex.
    Variant wide(Data::UInt128{0x0807060504030201ull, 0x100F0E0D0C0B0A09ull});
    list.GetInterface()->Add(&uuid);
    list.GetInterface()->Add(&wide);
    auto uuids = list.ToUuidVector();
    ASSERT_EQ(uuids.size(), 2u);
    EXPECT_EQ(uuids[0], Data::Uuid(raw));
    EXPECT_EQ(uuids[1], Data::Uuid(raw));

    Variant number(std::int32_t{1});
    list.GetInterface()->Add(&number);
    // One element of another type fails the whole conversion, although the two before it convert.
    EXPECT_EQ(ErrorOf([&] { list.ToUuidVector(); }), "Cannot cast to Uuid! Conversion not implemented");

    VariantList references;
    Variant text = Variant::FromString("a text longer than fifteen bytes");
    references.GetInterface()->Add(&text);
    // A text is refused with a different message than the number above, which keeps the two
    // failures apart.
    EXPECT_EQ(ErrorOf([&] { references.ToUuidVector(); }), "Must be value type!");
}

TEST(VariantDictionaryWrapper, StoresReadsAndThrowsDictionaryErrors) {
    VariantDictionary dictionary;
    dictionary.SetValue(Variant::FromString("Name"), Variant(std::int32_t{1}));
    // Keys compare without regard to case, so this write replaces the value under "Name". The
    // count stays 1, the value becomes 2, and the key keeps its first spelling, as GetKeys shows
    // below.
    dictionary.SetValue(Variant::FromString("NAME"), Variant(std::int32_t{2}));
    EXPECT_EQ(dictionary.GetCount(), 1u);
    EXPECT_TRUE(dictionary.Contains(Variant::FromString("name")));
    EXPECT_EQ(dictionary.GetValue(Variant::FromString("name")).ToInt32(), 2);
    VariantList keys = dictionary.GetKeys();
    ASSERT_EQ(keys.GetCount(), 1u);
    EXPECT_EQ(keys.GetAt(0).ToString(), "Name");
    // Reading a missing key throws; it does not give Null as an index past the end of a
    // VariantList does.
    EXPECT_EQ(ErrorOf([&] { dictionary.GetValue(Variant::FromString("other")); }), "invalid unordered_map<K, T> key");
}
