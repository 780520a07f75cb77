// Data::Variant: records, ownership of references, factories and the object getters.

#include "VariantTestObjects.h"

#include <Core/ErrorCode.h>
#include <Data/Variant.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using Data::Variant;
using Data::Structures::_VARIANT;
using Data::Structures::ValueKind;
using Data::Structures::ValueType;
using namespace VariantTest;

namespace {

// Compared in full with the text of the thrown exception, so a change of wording in the library
// has to be repeated here.
constexpr const char* Undefined =
    "Variant type is undefined! Did you forget to zero out the VARIANT structure? It appears uninitialized!";
// The owning To getters use this text for values that are not references. GetObject refuses with a
// similar but different wording, so the two cannot be shared.
constexpr const char* MustBeReference = "Must be reference type! Must implement Core::IObject interface!";

// Taking the array by reference fixes its length at 16 in the type, so an area of another size
// would not compile.
bool AllZero(const unsigned char (&bytes)[16]) {
    for (unsigned char b : bytes)
        if (b != 0)
            return false;
    return true;
}

} // namespace

TEST(Variant, DefaultIsNullValueWithZeroArea) {
    // A Variant is passed wherever a record pointer is expected, so it must add no field and no
    // virtual table to the record. The 24 bytes are the 16 of Value plus 8 for TypeAndKind and
    // Reserved.
    static_assert(sizeof(Variant) == 24);
    Variant v;
    EXPECT_EQ(v.GetType(), ValueType::Null);
    EXPECT_EQ(v.GetKind(), ValueKind::Value);
    EXPECT_EQ(v.Reserved, 0u);
    EXPECT_TRUE(AllZero(v.Value));
}

TEST(Variant, NumbersAndBoolStoreTheirCodeAndValue) {
    // The braced type matters: a bare -2 is an int and would select the Int32 constructor.
    EXPECT_EQ(Variant(std::int16_t{-2}).GetType(), ValueType::Int16);
    EXPECT_EQ(Variant(7).GetType(), ValueType::Int32);
    // In C++ long and long long are distinct types even where they have the same width, so both
    // are checked to arrive at Int64.
    EXPECT_EQ(Variant(7L).GetType(), ValueType::Int64);
    EXPECT_EQ(Variant(7LL).GetType(), ValueType::Int64);
    EXPECT_EQ(Variant(std::uint16_t{7}).GetType(), ValueType::UInt16);
    EXPECT_EQ(Variant(7u).GetType(), ValueType::UInt32);
    EXPECT_EQ(Variant(std::uint64_t{7}).GetType(), ValueType::UInt64);
    EXPECT_EQ(Variant(std::uint8_t{7}).GetType(), ValueType::Byte);
    EXPECT_EQ(Variant(std::int8_t{-7}).GetType(), ValueType::SByte);
    EXPECT_EQ(Variant(1.5).GetType(), ValueType::Double);
    EXPECT_EQ(Variant(1.5f).GetType(), ValueType::Float);
    EXPECT_EQ(Variant(Data::Int128{1, 2}).GetType(), ValueType::Int128);
    EXPECT_EQ(Variant(Data::UInt128{1, 2}).GetType(), ValueType::UInt128);

    // Bool is a 32-bit 0 or 1, the rest of the area zero.
    Variant yes(true);
    EXPECT_EQ(yes.GetType(), ValueType::Bool);
    // Value is a byte array, so numbers are copied out with memcpy instead of being read through a
    // cast pointer, which would break the aliasing rules. These four bytes are 0 to 3, and the
    // loop below starts at 4.
    std::int32_t stored;
    std::memcpy(&stored, yes.Value, sizeof stored);
    EXPECT_EQ(stored, 1);
    for (std::size_t i = 4; i < 16; ++i)
        EXPECT_EQ(yes.Value[i], 0) << i;

    // 128-bit values: the low half first.
    Variant wide(Data::Int128{0x1122334455667788ull, -1});
    std::uint64_t low;
    std::int64_t high;
    // The two halves are read separately: bytes 0 to 7 must give the first member and bytes 8 to
    // 15 the second. The high half of -1 has all bits set, so swapped halves would fail both
    // checks.
    std::memcpy(&low, wide.Value, 8);
    std::memcpy(&high, wide.Value + 8, 8);
    EXPECT_EQ(low, 0x1122334455667788ull);
    EXPECT_EQ(high, -1);
}

TEST(Variant, FromStringKeepsShortTextsInline) {
    struct Case {
        std::string text;
        ValueKind kind;
    };
    // The area has 16 bytes and an inline text needs one for its terminator, so 15 characters stay
    // inline and 16 move to a string object. The three-byte text with a zero in the middle would
    // fit, but that zero would pass for the terminator, so it is held by reference as well.
    const Case cases[] = {
        {"", ValueKind::Value},
        {"abc", ValueKind::Value},
        {"123456789012345", ValueKind::Value},
        {"1234567890123456", ValueKind::Reference},
        {std::string("a\0b", 3), ValueKind::Reference},
        {std::string(300, 'x'), ValueKind::Reference},
    };
    for (const Case& c : cases) {
        // Adds the text length to a failure message, since the checks below are the same for each
        // row.
        SCOPED_TRACE(c.text.size());
        Variant v = Variant::FromString(c.text);
        EXPECT_EQ(v.GetType(), ValueType::String);
        EXPECT_EQ(v.GetKind(), c.kind);
        EXPECT_EQ(v.as_string_view(), c.text);
        EXPECT_EQ(v.GetString(), c.text);
        EXPECT_EQ(v.ToString(), c.text);
        EXPECT_EQ(v.size(), c.text.size());
        // An inline text is always terminated inside the area.
        if (c.kind == ValueKind::Value) {
            // For the text of 15 characters this is Value[15], the last byte of the area.
            EXPECT_EQ(v.Value[c.text.size()], 0);
        }
    }
}

TEST(Variant, CopiesAndAssignmentsCountReferences) {
    auto object = Core::MakeObject<PlainObject>();
    {
        Variant a = Variant::FromObject(object);
        // One reference belongs to the local Ptr and one to the Variant.
        EXPECT_EQ(object->GetReferenceCount(), 2);
        Variant b = a;
        EXPECT_EQ(object->GetReferenceCount(), 3);
        Variant c;
        c = b;
        EXPECT_EQ(object->GetReferenceCount(), 4);
        c = Variant(5); // reference replaced by a value
        EXPECT_EQ(object->GetReferenceCount(), 3);
        c = a; // value replaced by a reference
        EXPECT_EQ(object->GetReferenceCount(), 4);
        Variant moved = std::move(c);
        // A move hands the reference over, so the count stays at 4. The source has to become Null,
        // or its destructor would release a reference it no longer owns.
        EXPECT_EQ(object->GetReferenceCount(), 4);
        EXPECT_EQ(c.GetType(), ValueType::Null);
        EXPECT_EQ(c.GetKind(), ValueKind::Value);
        b = std::move(moved);
        // The reference b held before is released and the one from moved is taken over, which
        // leaves object, a and b: 4 becomes 3.
        EXPECT_EQ(object->GetReferenceCount(), 3);
        EXPECT_EQ(moved.GetType(), ValueType::Null);
    }
    EXPECT_EQ(object->GetReferenceCount(), 1);
}

TEST(Variant, ReplacingOneReferenceWithAnotherReleasesTheOld) {
    auto first = Core::MakeObject<PlainObject>();
    auto second = Core::MakeObject<PlainObject>();
    Variant v = Variant::FromObject(first);
    Variant w = Variant::FromObject(second);
    // Both counts stand at 2 here. The assignment releases v's hold on first, giving 1, and adds
    // one to second, giving 3.
    v = w;
    EXPECT_EQ(first->GetReferenceCount(), 1);
    EXPECT_EQ(second->GetReferenceCount(), 3);
    // The cast to Core::IObject* comes before the pointer becomes void, because the Variant reads
    // the stored address back as that interface.
    _VARIANT record = Record(ValueType::IObject, ValueKind::Reference, static_cast<Core::IObject*>(first.GetRaw()));
    // Assigning from a raw record follows the same rule: first rises to 2 and second falls back to
    // 2. The record keeps no reference of its own.
    v = &record;
    EXPECT_EQ(first->GetReferenceCount(), 2);
    EXPECT_EQ(second->GetReferenceCount(), 2);
}

TEST(Variant, SelfAssignmentKeepsTheOnlyReferenceAlive) {
    // The temporary Ptr is gone after this statement, so the Variant is the sole owner. An
    // assignment that released the old value before adding the new reference would destroy the
    // object here.
    Variant v = Variant::FromObject(Core::MakeObject<PlainObject>());
    auto* object = static_cast<PlainObject*>(v.GetObject());
    ASSERT_EQ(object->GetReferenceCount(), 1);

    Variant& same = v;
    v = same;
    EXPECT_EQ(object->GetReferenceCount(), 1);
    // The same Variant seen as a plain record takes another path into the assignment, and that
    // path has to survive the source being the target as well.
    v.Assign(static_cast<const _VARIANT*>(&v));
    EXPECT_EQ(object->GetReferenceCount(), 1);
    // An ordinary move leaves its source Null. Here source and target are one object, so doing
    // that would lose the value.
    v = std::move(same);
    EXPECT_EQ(object->GetReferenceCount(), 1);
    EXPECT_EQ(v.GetObject(), object);
}

TEST(Variant, RecordsFromCallersAreCopiedWithAReference) {
    auto object = Core::MakeObject<PlainObject>();
    // Building the record does not change the count, which is still 1 when the Variant copies it.
    _VARIANT record = Record(ValueType::IObject, ValueKind::Reference, static_cast<Core::IObject*>(object.GetRaw()));
    {
        Variant v(&record);
        EXPECT_EQ(object->GetReferenceCount(), 2);
        EXPECT_EQ(v.GetObject(), object.GetRaw());
    }
    EXPECT_EQ(object->GetReferenceCount(), 1);

    // An uncounted pointer is never added to or released.
    _VARIANT pointer = Record(ValueType::IObject, ValueKind::Pointer, static_cast<Core::IObject*>(object.GetRaw()));
    {
        Variant v(&pointer);
        // The copy keeps the kind Pointer, so two Variants refer to the object while its count
        // stays 1. Whoever supplied the pointer must keep the object alive for as long as either
        // is used.
        Variant copy = v;
        EXPECT_EQ(object->GetReferenceCount(), 1);
    }
    EXPECT_EQ(object->GetReferenceCount(), 1);
}

TEST(Variant, CopyToWritesTheRecordWithOneReference) {
    auto object = Core::MakeObject<PlainObject>();
    Variant v = Variant::FromObject(object);
    _VARIANT out{};
    v.CopyTo(&out);
    // The three holders are the local Ptr, v and the record. A plain record has no destructor, so
    // its reference has to be released by hand.
    EXPECT_EQ(object->GetReferenceCount(), 3);
    // All 24 bytes must match, including Reserved and the unused part of the area.
    EXPECT_EQ(std::memcmp(&out, static_cast<const _VARIANT*>(&v), sizeof out), 0);
    object->Release(); // the reference the out-parameter received

    _VARIANT inlineOut{};
    // The temporary Variant is gone after this line. The text can still be read because an inline
    // value lies in the copied bytes, and there is no reference to release.
    Variant::FromString("short").CopyTo(&inlineOut);
    EXPECT_EQ(Variant(&inlineOut).as_string_view(), "short");
}

TEST(Variant, MissingAndUninitialisedRecordsAreRefused) {
    EXPECT_EQ(ErrorOf([] { Variant v(static_cast<const _VARIANT*>(nullptr)); }), "Cannot be nullptr!");
    EXPECT_EQ(ErrorOf([] { Variant(5).CopyTo(nullptr); }), "Cannot be nullptr!");

    _VARIANT garbage{};
    // The codes 40 and 28 are both refused as undefined, while the code of ValueType::Reserved is
    // accepted further down. A change to the range check has to keep all three results.
    garbage.TypeAndKind = 40;
    EXPECT_EQ(ErrorOf([&] { Variant v(&garbage); }), Undefined);
    garbage.TypeAndKind = 28;
    EXPECT_EQ(ErrorOf([&] { Variant v(&garbage); }), Undefined);
    garbage.TypeAndKind = static_cast<std::uint32_t>(ValueType::Reserved);
    // ErrorOf returns this text when the call throws nothing.
    EXPECT_EQ(ErrorOf([&] { Variant v(&garbage); }), "<no exception>");

    // A refused assignment leaves the Variant as it was.
    auto object = Core::MakeObject<PlainObject>();
    Variant v = Variant::FromObject(object);
    garbage.TypeAndKind = 40;
    EXPECT_EQ(ErrorOf([&] { v = &garbage; }), Undefined);
    EXPECT_EQ(ErrorOf([&] { v = static_cast<const _VARIANT*>(nullptr); }), "Cannot be nullptr!");
    EXPECT_EQ(v.GetObject(), object.GetRaw());
    // Still the local Ptr and v. The new record has to be checked before the old reference is
    // released, or a refused assignment would leave v with a pointer it does not own.
    EXPECT_EQ(object->GetReferenceCount(), 2);
}

TEST(Variant, FactoriesTakeOneReference) {
    auto error = Core::MakeError(3, "broken");
    {
        Variant v = Variant::FromErrorCode(error);
        EXPECT_EQ(v.GetType(), ValueType::ErrorCode);
        EXPECT_EQ(v.GetKind(), ValueKind::Reference);
        EXPECT_EQ(v.GetErrorCode(), error.GetRaw());
        // For an error object the text conversion gives its message.
        EXPECT_EQ(v.ToString(), "broken");
    }

    // A null pointer still gives a Variant of kind Reference with the requested type. Code that
    // handles references therefore has to test the pointer before it counts or calls anything.
    Variant noError = Variant::FromErrorCode(nullptr);
    EXPECT_EQ(noError.GetType(), ValueType::ErrorCode);
    EXPECT_EQ(noError.GetKind(), ValueKind::Reference);
    EXPECT_EQ(noError.GetErrorCode(), nullptr);

    Variant noObject = Variant::FromObject(nullptr);
    EXPECT_EQ(noObject.GetType(), ValueType::IObject);
    EXPECT_EQ(noObject.GetKind(), ValueKind::Reference);
    EXPECT_EQ(noObject.GetObject(), nullptr);

    // Construction from a typed pointer takes the pointer's interface as the type.
    Core::Ptr<Data::Interfaces::IXmlDocument> noDocument;
    // There is no object to probe, so the type can only come from the static type of the pointer.
    Variant xml(noDocument);
    EXPECT_EQ(xml.GetType(), ValueType::XmlDocument);
    EXPECT_EQ(xml.GetKind(), ValueKind::Reference);

    auto dateTime = Core::MakeObject<TestDateTime>(1, "x");
    {
        Variant v{Core::Ptr<Data::Interfaces::IDateTime>(dateTime)};
        EXPECT_EQ(v.GetType(), ValueType::DateTime);
        // The Ptr built for the call is already gone; dateTime and v remain.
        EXPECT_EQ(dateTime->GetReferenceCount(), 2);
    }
    EXPECT_EQ(dateTime->GetReferenceCount(), 1);
}

TEST(Variant, DetectReferenceTypeProbesInterfacesInOrder) {
    // This object has both interfaces, so its result depends on which one detection asks for
    // first.
    auto stringAndArray = Core::MakeObject<StringAndArray>();
    Core::Ptr<Data::Interfaces::IArray> array;
    Data_CreateArray(array.GetAddressOf());
    auto json = Core::MakeObject<TestJsonDocument>("{}", true);
    auto xml = Core::MakeObject<TestXmlDocument>("<a/>", true);
    auto dateTime = Core::MakeObject<TestDateTime>(0, "");
    auto error = Core::MakeError(1, "e");
    auto list = MakeList({});
    auto plain = Core::MakeObject<PlainObject>();
    auto string = MakeString("s");

    struct Case {
        Core::IObject* object;
        ValueType expected;
    };
    // The first row passes the object through its IArray base and still expects String, so the
    // order of the probes decides and not the pointer's static type. An object without a data
    // interface and a null pointer both end as IObject.
    const Case cases[] = {
        {static_cast<Data::Interfaces::IArray*>(stringAndArray.GetRaw()), ValueType::String},
        {string.GetRaw(), ValueType::String},
        {array.GetRaw(), ValueType::Array},
        {json.GetRaw(), ValueType::JsonDocument},
        {xml.GetRaw(), ValueType::XmlDocument},
        {dateTime.GetRaw(), ValueType::DateTime},
        {error.GetRaw(), ValueType::ErrorCode},
        {list.GetRaw(), ValueType::ObjectList},
        {plain.GetRaw(), ValueType::IObject},
        {nullptr, ValueType::IObject},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Variant::DetectReferenceType(c.object), c.expected) << Data::Structures::ValueTypeName(
            static_cast<std::uint32_t>(c.expected));
    }

    // A list of strings stays an ObjectList unless it is marked otherwise.
    auto strings = MakeList({MakeString("a").GetRaw()});
    EXPECT_EQ(Variant::FromObject(strings).GetType(), ValueType::ObjectList);
}

TEST(Variant, BorrowingGettersAddNoReference) {
    auto dateTime = Core::MakeObject<TestDateTime>(0, "");
    Variant v = Variant::FromObject(dateTime);
    EXPECT_EQ(v.GetDateTime(), dateTime.GetRaw());
    EXPECT_EQ(v.GetObject(), dateTime.GetRaw());
    // Two getters were called and the count is still that of dateTime and v. The returned pointers
    // are therefore valid only while something else holds the object.
    EXPECT_EQ(dateTime->GetReferenceCount(), 2);
    {
        // ToObject returns an owning Ptr, which raises the count to 3 until this block ends.
        Core::Ptr<Core::IObject> owned = v.ToObject();
        EXPECT_EQ(owned.GetRaw(), dateTime.GetRaw());
        EXPECT_EQ(dateTime->GetReferenceCount(), 3);
    }
    EXPECT_EQ(dateTime->GetReferenceCount(), 2);
}

TEST(Variant, BorrowingGettersRefuseWhatTheyCannotHold) {
    const std::string stringType =
        "Must be string type! Meaning: Must implement Data::IString interface. If type is SmallString then this "
        "exception can also occur due SmallString being of ValueType. Use as_string_view() or ToString() methods or "
        "std::string or std::string_view operator to properly handle strings.";
    const std::string dateTimeType = "Must be datetime type! Meaning: Must implement Data::IDateTime interface";
    const std::string jsonType = "Must be json type! Meaning: Must implement Data::IJsonDocument interface";
    const std::string xmlType = "Must be xml type! Meaning: Must implement Data::IXmlDocument interface";
    const std::string errorType = "Must be ErrorCode type! Meaning: Must implement Core::IErrorCode interface";
    const std::string toPrimitive = "String cannot be converted to the primitive type!";

    // These four cover the ways to be refused: an inline string, a number, a reference of another
    // type, and a string held by reference.
    Variant small = Variant::FromString("abc");
    Variant number(5);
    Variant json = Variant::FromObject(Core::MakeObject<TestJsonDocument>("{}", true));
    Variant longString = Variant::FromString("a string that is long");

    // A value is refused with the getter's own type message. A reference gets as far as the
    // interface query, so the JSON document below fails with a message about the missing
    // interface.
    EXPECT_EQ(ErrorOf([&] { small.GetStringInterface(); }), stringType);
    EXPECT_EQ(ErrorOf([&] { number.GetStringInterface(); }), stringType);
    EXPECT_EQ(ErrorOf([&] { json.GetStringInterface(); }), "Object does not implement Interfaces::IString interface!");
    EXPECT_EQ(ErrorOf([&] { small.GetDateTime(); }), dateTimeType);
    EXPECT_EQ(ErrorOf([&] { number.GetDateTime(); }), dateTimeType);
    EXPECT_EQ(ErrorOf([&] { json.GetDateTime(); }), "Object does not implement Interfaces::IDateTime interface!");
    EXPECT_EQ(ErrorOf([&] { small.GetJsonDocument(); }), jsonType);
    EXPECT_EQ(ErrorOf([&] { longString.GetJsonDocument(); }),
              "Object does not implement Interfaces::IJsonDocument interface!");
    // An inline string gives the conversion message for the XML and error getters, but the type
    // message for the date and JSON getters above. Callers can see this difference, so one shared
    // check for all getters would break the test.
    EXPECT_EQ(ErrorOf([&] { small.GetXmlDocument(); }), toPrimitive);
    EXPECT_EQ(ErrorOf([&] { number.GetXmlDocument(); }), xmlType);
    EXPECT_EQ(ErrorOf([&] { json.GetXmlDocument(); }), "Object does not implement Interfaces::IXmlDocument interface!");
    EXPECT_EQ(ErrorOf([&] { small.GetErrorCode(); }), toPrimitive);
    EXPECT_EQ(ErrorOf([&] { number.GetErrorCode(); }), errorType);
    EXPECT_EQ(ErrorOf([&] { json.GetErrorCode(); }), "Object does not implement Core::IErrorCode interface!");
    EXPECT_EQ(ErrorOf([&] { number.GetObject(); }), "Must be reference type! Meaning: Must implement Core::IObject interface");

    // An uncounted pointer is cast only when it carries the getter's type.
    auto dateTime = Core::MakeObject<TestDateTime>(0, "");
    _VARIANT record = Record(ValueType::DateTime, ValueKind::Pointer, static_cast<Core::IObject*>(dateTime.GetRaw()));
    // For the kind Pointer the type code alone decides. The date getter accepts it, the JSON
    // getter refuses without querying the object, and GetObject refuses it although the pointer is
    // to a Core::IObject.
    Variant borrowed(&record);
    EXPECT_EQ(borrowed.GetDateTime(), dateTime.GetRaw());
    EXPECT_EQ(ErrorOf([&] { borrowed.GetJsonDocument(); }), jsonType);
    EXPECT_EQ(ErrorOf([&] { borrowed.GetObject(); }), "Must be reference type! Meaning: Must implement Core::IObject interface");

    // Null and empty references give null.
    Variant null;
    Variant empty = Variant::FromObject(nullptr);
    // Record's pointer argument defaults to null, so this is a Pointer that points to nothing.
    _VARIANT emptyPointerRecord = Record(ValueType::Pointer, ValueKind::Pointer);
    Variant emptyPointer(&emptyPointerRecord);
    // Three different forms of nothing: the Null type, a Reference without an object and a Pointer
    // without an address. Each getter must test for them before it checks the type, or the type
    // messages above would be thrown.
    for (const Variant* v : {&null, &empty, &emptyPointer}) {
        EXPECT_EQ(v->GetObject(), nullptr);
        EXPECT_EQ(v->GetStringInterface(), nullptr);
        EXPECT_EQ(v->GetDateTime(), nullptr);
        EXPECT_EQ(v->GetJsonDocument(), nullptr);
        EXPECT_EQ(v->GetXmlDocument(), nullptr);
        EXPECT_EQ(v->GetErrorCode(), nullptr);
    }
}

TEST(Variant, OwningGettersOfNothingGiveNewOrEmptyObjects) {
    Variant null;
    Variant empty = Variant::FromObject(nullptr);
    for (const Variant* v : {&null, &empty}) {
        // Arrays and object lists come back as newly made, empty objects, so a caller can use the
        // result without a null check.
        Data::Array array = v->ToArray();
        ASSERT_FALSE(array.GetInterface().IsEmpty());
        EXPECT_EQ(array.GetSize(), 0u);
        Data::ObjectList list = v->ToObjectList();
        ASSERT_FALSE(list.GetInterface().IsEmpty());
        EXPECT_EQ(list.GetCount(), 0u);
        // There is no new object for errors and documents: the wrapper comes back empty, and
        // callers have to test for that.
        EXPECT_TRUE(v->ToErrorCode().IsEmpty());
        EXPECT_TRUE(v->ToJsonDocument().IsEmpty());
        EXPECT_TRUE(v->ToXmlDocument().IsEmpty());
        EXPECT_TRUE(v->ToStringInterfaceOrNull().IsEmpty());
        // The two string getters differ only for nothing: this one makes a string of length 0,
        // while the OrNull form returns an empty Ptr.
        Core::Ptr<Data::Interfaces::IString> string = v->ToStringInterface();
        ASSERT_FALSE(string.IsEmpty());
        EXPECT_EQ(string->GetLength(), 0u);
    }
    // ToObject tells the two forms of nothing apart: a Reference without an object gives an empty
    // Ptr, but the Null type is a plain value and is refused.
    EXPECT_TRUE(empty.ToObject().IsEmpty());
    EXPECT_EQ(ErrorOf([&] { null.ToObject(); }), MustBeReference);
}

TEST(Variant, OwningGettersHandOutTheirOwnReference) {
    auto xml = Core::MakeObject<TestXmlDocument>("<a/>", true);
    Variant v = Variant::FromObject(xml);
    {
        Data::XmlDocument document = v.ToXmlDocument();
        EXPECT_EQ(document.GetInterface().GetRaw(), xml.GetRaw());
        // The holders are xml, v and the document wrapper. When the wrapper goes, its reference
        // goes too and the count returns to 2.
        EXPECT_EQ(xml->GetReferenceCount(), 3);
    }
    EXPECT_EQ(xml->GetReferenceCount(), 2);

    Core::Ptr<Data::Interfaces::IArray> raw;
    Data_CreateArray(raw.GetAddressOf());
    // The arguments after the data are element size and count: 3 elements of 2 bytes take the 6
    // bytes compared below.
    raw->Assign("abcdef", 2, 3);
    // The Variant is a temporary that is gone after this line, so the array can be read below only
    // because the wrapper has a reference of its own.
    Data::Array array = Variant::FromObject(raw).ToArray();
    EXPECT_EQ(array.GetInterface().GetRaw(), raw.GetRaw());
    EXPECT_EQ(array.GetElementSize(), 2u);
    EXPECT_EQ(array.GetCount(), 3u);
    EXPECT_EQ(std::memcmp(array.GetData(), "abcdef", 6), 0);

    auto list = MakeList({xml.GetRaw()});
    Data::ObjectList wrapped = Variant::FromObject(list).ToObjectList();
    EXPECT_EQ(wrapped.GetCount(), 1u);
    EXPECT_EQ(wrapped.GetAt(0).GetRaw(), static_cast<Core::IObject*>(xml.GetRaw()));

    // Both the Variant and the Ptr from MakeError are temporaries here. The message can still be
    // read because the ErrorCode holds the object itself.
    Core::ErrorCode error = Variant::FromErrorCode(Core::MakeError(2, "bad")).ToErrorCode();
    EXPECT_EQ(error.GetMessage(), "bad");
}

TEST(Variant, OwningGettersRefuseValuesAndOtherInterfaces) {
    Variant number(5);
    Variant small = Variant::FromString("abc");
    // An inline string is a value like the number, so both fail the reference check before any
    // interface is asked for.
    for (const Variant* v : {&number, &small}) {
        EXPECT_EQ(ErrorOf([&] { v->ToArray(); }), MustBeReference);
        EXPECT_EQ(ErrorOf([&] { v->ToObjectList(); }), MustBeReference);
        EXPECT_EQ(ErrorOf([&] { v->ToErrorCode(); }), MustBeReference);
        EXPECT_EQ(ErrorOf([&] { v->ToJsonDocument(); }), MustBeReference);
        EXPECT_EQ(ErrorOf([&] { v->ToXmlDocument(); }), MustBeReference);
        EXPECT_EQ(ErrorOf([&] { v->ToObject(); }), MustBeReference);
    }
    // Only the number is tried here, since an inline string can be turned into a string object.
    EXPECT_EQ(ErrorOf([&] { number.ToStringInterface(); }), MustBeReference);

    Variant string = Variant::FromString("a string that is long");
    // This string is long enough to be held by reference, so it passes the reference check and
    // fails in the interface query, whose message names the interface that was wanted.
    EXPECT_EQ(ErrorOf([&] { string.ToArray(); }),
              "Cannot cast to desired interface: Interface: struct Core::IObject Implementation: struct "
              "Data::Interfaces::IArray");
    EXPECT_EQ(ErrorOf([&] { string.ToJsonDocument(); }),
              "Cannot cast to desired interface: Interface: struct Core::IObject Implementation: struct "
              "Data::Interfaces::IJsonDocument");
}

TEST(Variant, StringInterfaces) {
    Variant small = Variant::FromString("abc");
    // An inline text has no string object to share, so the getter builds a new one and returns it
    // owned.
    Core::Ptr<Data::Interfaces::IString> made = small.ToStringInterface();
    EXPECT_STREQ(made->GetUtf8(), "abc");
    EXPECT_STREQ(small.ToStringInterfaceOrNull()->GetUtf8(), "abc");

    Variant held = Variant::FromString("a string that is long");
    // A string held by reference is shared and not copied: the owning getter returns the same
    // object that the borrowing getter lends.
    EXPECT_EQ(held.ToStringInterface().GetRaw(), held.GetStringInterface());
    EXPECT_EQ(held.ToStringInterfaceOrNull().GetRaw(), held.GetStringInterface());

    // The OrNull form still refuses other types. A number fails on its type, while the JSON
    // document is a reference and fails on the missing interface instead.
    EXPECT_EQ(ErrorOf([] { Variant(5).ToStringInterfaceOrNull(); }),
              "Variant is neither null nor value type string nor reference type string!");
    Variant json = Variant::FromObject(Core::MakeObject<TestJsonDocument>("{}", true));
    EXPECT_EQ(ErrorOf([&] { json.ToStringInterfaceOrNull(); }),
              "Object does not implement Interfaces::IString interface!");
}

TEST(Variant, SizeIsTheValuesByteCount) {
    EXPECT_EQ(Variant(Data::Int128{1, 2}).Size(), 16u);
    // One byte is reported although a Bool occupies 32 bits of the area, so Size is not the number
    // of bytes stored.
    EXPECT_EQ(Variant(true).Size(), 1u);
    EXPECT_EQ(Variant().Size(), 0u);
    // Held by reference, yet Size gives the 26 bytes of the text and not the size of the pointer.
    EXPECT_EQ(Variant::FromString("a longer text than fifteen").Size(), 26u);
    // An error object has no byte count, so Size throws instead of returning 0, which is the
    // answer for Null.
    EXPECT_THROW(Variant::FromErrorCode(Core::MakeError(1, "x")).Size(), std::runtime_error);
}
