// The variant: objects borrowed from and owned out of the record.
#include <Data/Variant.h>

#include "VariantRecord.h"

#include <Data/Array.h>
#include <Data/ObjectList.h>
#include <Data/Table.h>

namespace Data {

using namespace VariantRecord;
using Structures::_VARIANT;
using Structures::ValueType;

// --- borrowed objects ---

Core::IObject* Variant::GetObject() const {
    // An empty record gives nullptr before its kind is looked at, so the error below is left for
    // records that hold something other than a counted reference. An uncounted pointer ends there
    // too, even one whose type code is IObject.
    if (IsNullOrEmpty(*this))
        return nullptr;
    if (IsReference(*this))
        return static_cast<Core::IObject*>(AddressOf(*this));
    Fail("Must be reference type! Meaning: Must implement Core::IObject interface");
}

namespace {

// The borrowing getters: a reference is cast whatever its type code; an uncounted
// pointer must carry the wanted type code; an inline value holds no object.
template <class X>
X* Borrow(const _VARIANT& v, ValueType wanted, const char* notImplemented, const char* typeMessage,
          bool smallStringFirst) {
    if (RecordType(v) == ValueType::Null)
        return nullptr;
    // Inline text would fail the type test further down as well; with this flag set it gets the
    // message about strings and primitives instead of the getter's own.
    if (smallStringFirst && IsSmallString(v))
        Fail(StringToPrimitive);
    // This has to come before the type test: an empty reference or pointer yields nullptr whatever
    // its type code, so an empty String record asked for a DateTime is no error.
    if (IsEmptyReference(v))
        return nullptr;
    // For example, an uncounted pointer coded DateTime passes for GetDateTime and fails for
    // GetJsonDocument, while a counted reference with that code goes on to the cast, where the
    // object itself decides.
    if (!IsReference(v) && (RecordType(v) != wanted || !IsPointer(v)))
        Fail(typeMessage);
    // The untyped address is first turned back into Core::IObject, because dynamic_cast needs a
    // polymorphic type to start from.
    X* cast = dynamic_cast<X*>(static_cast<Core::IObject*>(AddressOf(v)));
    if (cast == nullptr)
        Fail(notImplemented);
    // No reference is added, so the result must not be used after the object's last owner, often
    // this variant, has let go of it.
    return cast;
}

} // namespace

Interfaces::IString* Variant::GetStringInterface() const {
    return Borrow<Interfaces::IString>(
        *this, ValueType::String, "Object does not implement Interfaces::IString interface!",
        "Must be string type! Meaning: Must implement Data::IString interface. If type is SmallString then this "
        "exception can also occur due SmallString being of ValueType. Use as_string_view() or ToString() methods or "
        "std::string or std::string_view operator to properly handle strings.",
        false);
}

Interfaces::IDateTime* Variant::GetDateTime() const {
    return Borrow<Interfaces::IDateTime>(
        *this, ValueType::DateTime, "Object does not implement Interfaces::IDateTime interface!",
        "Must be datetime type! Meaning: Must implement Data::IDateTime interface", false);
}

Interfaces::IJsonDocument* Variant::GetJsonDocument() const {
    return Borrow<Interfaces::IJsonDocument>(
        *this, ValueType::JsonDocument, "Object does not implement Interfaces::IJsonDocument interface!",
        "Must be json type! Meaning: Must implement Data::IJsonDocument interface", false);
}

Interfaces::IXmlDocument* Variant::GetXmlDocument() const {
    return Borrow<Interfaces::IXmlDocument>(
        *this, ValueType::XmlDocument, "Object does not implement Interfaces::IXmlDocument interface!",
        "Must be xml type! Meaning: Must implement Data::IXmlDocument interface", true);
}

Core::IErrorCode* Variant::GetErrorCode() const {
    return Borrow<Core::IErrorCode>(*this, ValueType::ErrorCode,
                                    "Object does not implement Core::IErrorCode interface!",
                                    "Must be ErrorCode type! Meaning: Must implement Core::IErrorCode interface", true);
}

// --- owned objects ---

namespace {

// The owning getters: null for Null and empty references (the caller decides what
// that becomes), the held reference cast with an added reference, else an error.
template <class X>
Core::Ptr<X> Own(const _VARIANT& v) {
    if (IsNullOrEmpty(v))
        return Core::Ptr<X>();
    if (!IsReference(v))
        Fail(MustBeReference);
    return Core::Ptr<X>(static_cast<Core::IObject*>(AddressOf(v)));
}

} // namespace

Core::Ptr<Core::IObject> Variant::ToObject() const {
    // The kind is tested before emptiness, so a record that is not a counted reference throws here
    // even when it is Null, whereas ToArray and ToObjectList give a default wrapper for it.
    if (!IsReference(*this))
        Fail(MustBeReference);
    if (IsNullOrEmpty(*this))
        return Core::Ptr<Core::IObject>();
    return Core::Ptr<Core::IObject>(static_cast<Core::IObject*>(AddressOf(*this)));
}

Array Variant::ToArray() const {
    if (IsNullOrEmpty(*this))
        return Array();
    return Array(Own<Interfaces::IArray>(*this));
}

Table Variant::ToTable() const { return Table::FromVariant(*this); }

ObjectList Variant::ToObjectList() const {
    if (IsNullOrEmpty(*this))
        return ObjectList();
    return ObjectList(Own<Interfaces::IObjectList>(*this));
}

// Own gives a null pointer for an empty record, and the three wrappers from here on are built
// around it with no test of their own.
Core::ErrorCode Variant::ToErrorCode() const { return Core::ErrorCode(Own<Core::IErrorCode>(*this)); }
JsonDocument Variant::ToJsonDocument() const { return JsonDocument(Own<Interfaces::IJsonDocument>(*this)); }
XmlDocument Variant::ToXmlDocument() const { return XmlDocument(Own<Interfaces::IXmlDocument>(*this)); }

Core::Ptr<Interfaces::IString> Variant::ToStringInterface() const {
    // Null becomes a new empty string object here, while ToStringInterfaceOrNull keeps it as a
    // null pointer.
    if (IsNullOrEmpty(*this))
        return NewString(std::string_view());
    if (IsSmallString(*this))
        return NewString(SmallStringView(*this));
    return Own<Interfaces::IString>(*this);
}

Core::Ptr<Interfaces::IString> Variant::ToStringInterfaceOrNull() const {
    if (IsNullOrEmpty(*this))
        return Core::Ptr<Interfaces::IString>();
    // The detour through GetStringInterface checks that the object really is a string and throws
    // its message if not.
    if (IsReference(*this))
        return Core::Ptr<Interfaces::IString>(GetStringInterface());
    if (IsSmallString(*this))
        return NewString(SmallStringView(*this));
    Fail("Variant is neither null nor value type string nor reference type string!");
}

Core::Ptr<Interfaces::IString> Variant::GetIString() const {
    // An uncounted, non-null string pointer is refused here with its own message;
    // ToStringInterfaceOrNull has no branch for that kind and would refuse it with a different
    // one.
    if (IsPointer(*this) && GetType() == ValueType::String && AddressOf(*this) != nullptr)
        Fail(MustBeStringJsonXml);
    return ToStringInterfaceOrNull();
}

} // namespace Data
