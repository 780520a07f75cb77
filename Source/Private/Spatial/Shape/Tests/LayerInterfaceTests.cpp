// The layer interface as other libraries see it: layers made in a shared library of
// their own (ZR.Tests.ShapeLayerProbe) reached only through their interface pointers,
// the slot order of the entries, the error conventions and the entries with bodies
// of their own.
#include "InterfaceCalls.h"

#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <Core/ErrorCode.h>
#include <Data/Exports.h>
#include <ZR/Data/FilterImpl.h>
#include <ZR/Spatial/Projection/Exports.h>
#include <ZrTesting/Errors.h>
#include <ZrTesting/Exceptions.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace ShapeInterfaceCalls;
using ZR::Interfaces::IShapeLayer;
using ZR::Interfaces::IShapeLayer2;
using ZR::Interfaces::IShapeObject;

namespace {

// The entry has no error out-parameter, so a refused geometry arrives as an exception;
// ShapesOfAnotherKindAreRefusedNotConverted expects it to pass through this helper. Callers
// release nothing, because the shape belongs to the layer.
IShapeObject* AddWkt(IShapeLayer* layer, const std::string& wkt) {
    return layer->CreateShapeObjectFromWkt(wkt.c_str(), wkt.size());
}

// The value is handed over by address and the error out-parameter comes from Core::CallChecked, so
// the tests that fill columns need no error slot of their own.
void SetValue(IShapeObject* shape, const char* name, const ::Data::Variant& value) {
    Core::CallChecked([&](Core::IErrorCode** error) { shape->SetAttributeValueByNameOrAlias(name, &value, error); });
}

::Data::Variant GetValue(IShapeObject* shape, const char* name) {
    ::Data::Variant value;
    // The name may be an alias as well as a column. The variant starts empty and is filled through
    // its address; the caller gets it by value.
    Core::CallChecked([&](Core::IErrorCode** error) { shape->GetAttributeVariantByNameOrAlias(name, &value, error); });
    return value;
}

// The three helpers build the exact texts the entries raise, with the type name taken from
// Core::TypeName so that it need not be spelled out in each case. This one is for an out-parameter
// whose address is null.
template <class T>
std::string NullOut() {
    return "Pointer to a pointer of " + Core::TypeName<T>() + " must not be null! Address of return must be specified!";
}
// For an out-parameter that already points to an object. Entries with this rule refuse it, since
// writing over the pointer would lose the reference it holds.
template <class T>
std::string FullOut() {
    return "Pointer of " + Core::TypeName<T>() + " must be null in order to avoid memory leaks!";
}
template <class T>
std::string NullIn() {
    return "Pointer of " + Core::TypeName<T>() + " must not be null!";
}

// A pair list whose count throws something that is not a standard exception.
class ThrowingPairList final : public Core::impl::ObjectImpl<::Data::Interfaces::IVariantPairList> {
public:
    bool GetAt(std::size_t, ::Data::Structures::_VARIANT*, ::Data::Structures::_VARIANT*, Core::IErrorCode**) override {
        return false;
    }
    bool Add(const ::Data::Structures::_VARIANT*, const ::Data::Structures::_VARIANT*, Core::IErrorCode**) override {
        return false;
    }
    bool IsEmpty() const override { return false; }
    bool Clear() override { return false; }
    // An int is not a std::exception, so a handler for standard exceptions lets it through and a
    // general one has to catch it.
    std::size_t GetCount() const override { throw 42; }
};

} // namespace

TEST(ShapeLayerInterface, EntriesInSlotOrder) {
// Pairs the text of the name, for the failure message, with the slot number that SlotOf derives
// from the member pointer.
#define ENTRY(Interface, Name) std::pair<const char*, std::ptrdiff_t>(#Name, SlotOf(&Interface::Name))
    // The list is the expected order of the binary interface. Callers built elsewhere reach an
    // entry by its position, so an entry that is inserted, moved or dropped shifts the ones after
    // it and breaks such callers without a compile error.
    const std::vector<std::pair<const char*, std::ptrdiff_t>> entries = {
        ENTRY(IShapeLayer, GetShapeObject),
        ENTRY(IShapeLayer, CreateShapeObject),
        ENTRY(IShapeLayer, CreateShapeObjectFromWkb),
        ENTRY(IShapeLayer, CreateShapeObjectFromWkt),
        ENTRY(IShapeLayer, CreateShapeObjectFromText),
        ENTRY(IShapeLayer, AddShapeObjectCopy),
        ENTRY(IShapeLayer, AddShapeObjectsFromShapeLayer),
        ENTRY(IShapeLayer, RemoveShapeObject),
        ENTRY(IShapeLayer, GetExtent),
        ENTRY(IShapeLayer, ClearShapeObjects),
        ENTRY(IShapeLayer, RecalculateExtent),
        ENTRY(IShapeLayer, GetBaseGeometryType),
        ENTRY(IShapeLayer, GetGeometryType),
        ENTRY(IShapeLayer, GetEffectiveGeometryType),
        ENTRY(IShapeLayer, GetEffectiveGeometryTypeWithZ),
        ENTRY(IShapeLayer, GetZFlag),
        ENTRY(IShapeLayer, GetShapeObjectCount),
        ENTRY(IShapeLayer, GetAttributeCount),
        ENTRY(IShapeLayer, BeginShapeInsertion),
        ENTRY(IShapeLayer, EndShapeInsertion),
        ENTRY(IShapeLayer, GetShapeObjectAt),
        ENTRY(IShapeLayer, GetShapeObjectsByAttributeValue),
        ENTRY(IShapeLayer, GetShapeObjectsInBoundingBox),
        ENTRY(IShapeLayer, GetSpareCrs),
        ENTRY(IShapeLayer, GetSourceCrs),
        ENTRY(IShapeLayer, GetTargetCrs),
        ENTRY(IShapeLayer, ContainsShapeObject),
        ENTRY(IShapeLayer, IndexOf),
        ENTRY(IShapeLayer, SetSourceCrs),
        ENTRY(IShapeLayer, SetTargetCrs),
        ENTRY(IShapeLayer, ChangeShapeType),
        ENTRY(IShapeLayer, RemoveAllAttributes),
        ENTRY(IShapeLayer, AddAttributeHeader),
        ENTRY(IShapeLayer, RemoveAttributeHeader),
        ENTRY(IShapeLayer, GetAttributeHeader),
        ENTRY(IShapeLayer, GetAttributeHeaders),
        ENTRY(IShapeLayer, ContainsAttribute),
        ENTRY(IShapeLayer, CreateSchema),
        ENTRY(IShapeLayer, SetAttributeSchema),
        ENTRY(IShapeLayer, GetAttributeSchema),
        ENTRY(IShapeLayer, GetName),
        ENTRY(IShapeLayer, GetLayerKind),
        ENTRY(IShapeLayer, GetUuidText),
        ENTRY(IShapeLayer, GetIdentifierName),
        ENTRY(IShapeLayer, SetName),
        ENTRY(IShapeLayer, SetLayerKind),
        ENTRY(IShapeLayer, SetUuidText),
        ENTRY(IShapeLayer, SetIdentifierName),
        ENTRY(IShapeLayer, Clone),
        ENTRY(IShapeLayer, HitTestPoint),
        ENTRY(IShapeLayer, HitTestBox),
        ENTRY(IShapeLayer, HitTestPolygon),
        ENTRY(IShapeLayer, HitTestPolyline),
        ENTRY(IShapeLayer, GetIntersectedObjects),
        ENTRY(IShapeLayer, ContainsAlias),
        ENTRY(IShapeLayer, AddAlias),
        ENTRY(IShapeLayer, RemoveAlias),
        ENTRY(IShapeLayer, RemoveAliasesOf),
        ENTRY(IShapeLayer, RemoveAllAliases),
        ENTRY(IShapeLayer, GetAliases),
        ENTRY(IShapeLayer, GetShapeObjectsByExpression),
        ENTRY(IShapeLayer, RenameAttributeHeader),
        ENTRY(IShapeLayer, SetAttributeHeaderType),
        ENTRY(IShapeLayer, GetStyle),
        ENTRY(IShapeLayer, ApplyStyleDocument),
        ENTRY(IShapeLayer, GetStyleDocument),
        ENTRY(IShapeLayer, GetClosestShapeHits),
        ENTRY(IShapeLayer, GetShapeObjectsByFilter),
        ENTRY(IShapeLayer, ColorizeShapesWithColorMap),
        ENTRY(IShapeLayer, RecolorizeShapes),
        ENTRY(IShapeLayer, ResetShapeDisplay),
        ENTRY(IShapeLayer, GetShapeHeader),
        ENTRY(IShapeLayer, ColorizeShapes),
        ENTRY(IShapeLayer, ColorizeShapesByValues),
        ENTRY(IShapeLayer, RefreshColorization),
        ENTRY(IShapeLayer2, HitTestPoints),
        ENTRY(IShapeLayer2, GetShapeObjectsTouchingPoints),
        ENTRY(IShapeLayer2, GetShapeObjectsInBox),
        ENTRY(IShapeLayer2, GetShapeObjectsTouchingPolygon),
        ENTRY(IShapeLayer2, GetShapeObjectsTouchingPolyline),
        ENTRY(IShapeLayer2, GetClosestShapes),
        ENTRY(IShapeLayer2, Copy),
        ENTRY(IShapeLayer2, SortShapes),
        ENTRY(IShapeLayer2, RebuildSpatialIndex),
        ENTRY(IShapeLayer2, SetLayerUuid),
        ENTRY(IShapeLayer2, GetLayerUuid),
        ENTRY(IShapeLayer2, SetModified),
        ENTRY(IShapeLayer2, IsModified),
        ENTRY(IShapeLayer2, SetReadOnly),
        ENTRY(IShapeLayer2, IsReadOnly),
        ENTRY(IShapeLayer2, SetModificationLock),
        ENTRY(IShapeLayer2, IsModificationLocked),
        ENTRY(IShapeLayer2, GetShapeCounter),
    };
#undef ENTRY
    // 75 entries of IShapeLayer and 18 of IShapeLayer2. With seven slots before them
    // GetShapeObject has slot 7, HitTestPoints slot 82 and GetShapeCounter slot 99, so the second
    // interface continues the table of the first.
    ASSERT_EQ(entries.size(), 75u + 18u);
    // Five object operations and the two destructor slots of this ABI come first.
    for (std::size_t i = 0; i < entries.size(); ++i)
        EXPECT_EQ(entries[i].second, static_cast<std::ptrdiff_t>(7 + i)) << entries[i].first;
    // The second interface of a layer from the other library is reached by a cast.
    Core::Ptr<IShapeLayer> layer = ProbeLayer(1);
    // A null here would mean that the interface identity does not hold across the library border,
    // and later tests use the result of this cast without a check.
    EXPECT_NE(Core::PtrCast<IShapeLayer2>(layer), nullptr);
}

TEST(ShapeLayerInterface, ErrorConventions) {
    Core::Ptr<IShapeLayer> layer = ProbeLayer(3);
    // A schema, an array and a list are made in advance: the first two serve as out-parameters
    // that are already full, the list as a valid input, so that a case has one thing wrong and not
    // two.
    Core::Ptr<::Data::Interfaces::ISchema> held;
    ASSERT_TRUE(layer->CreateSchema(held.GetAddressOf(), nullptr));
    Core::Ptr<::Data::Interfaces::IArray> array;
    ASSERT_TRUE(Data_CreateArray(array.GetAddressOf()));
    ::Data::Interfaces::IArray* heldArray = array.GetRaw();
    Core::Ptr<::Data::Interfaces::IObjectList> emptyList;
    ASSERT_TRUE(Data_CreateObjectList(emptyList.GetAddressOf()));
    auto* layer2 = Core::PtrCast<IShapeLayer2>(layer);

    // Entry returns true on success whatever the layer's own entry returns, so one that gives a
    // pointer is wrapped with a comparison to nullptr. The lambdas refer to locals of the test and
    // are called while these live.
    struct Case {
        const char* Name;
        std::function<bool(Core::IErrorCode**)> Entry;
        std::string Message;
    };
    const std::vector<Case> cases = {
        {"AddAttributeHeader null name",
         [&](Core::IErrorCode** e) { return layer->AddAttributeHeader(nullptr, 4, e) != nullptr; }, NullIn<char>()},
        {"CreateSchema null out", [&](Core::IErrorCode** e) { return layer->CreateSchema(nullptr, e); },
         NullOut<::Data::Interfaces::ISchema>()},
        {"CreateSchema full out",
         [&](Core::IErrorCode** e) {
             ::Data::Interfaces::ISchema* out = held.GetRaw();
             // The copy of the pointer takes no reference. The entry must neither release nor
             // replace the schema, which held goes on owning.
             return layer->CreateSchema(&out, e);
         },
         FullOut<::Data::Interfaces::ISchema>()},
        {"SetAttributeSchema null", [&](Core::IErrorCode** e) { return layer->SetAttributeSchema(nullptr, e); },
         NullIn<::Data::Interfaces::ISchema>()},
        {"GetAttributeSchema null out", [&](Core::IErrorCode** e) { return layer->GetAttributeSchema(nullptr, e); },
         NullOut<::Data::Interfaces::ISchema>()},
        {"AddShapeObjectsFromShapeLayer null source",
         [&](Core::IErrorCode** e) {
             ::Data::Interfaces::IObjectList* out = nullptr;
             return layer->AddShapeObjectsFromShapeLayer(nullptr, &out, e);
         },
         NullIn<IShapeLayer>()},
        {"GetShapeObjectsByExpression null text",
         [&](Core::IErrorCode** e) {
             ::Data::Interfaces::IObjectList* out = nullptr;
             return layer->GetShapeObjectsByExpression(nullptr, &out, e);
         },
         NullIn<char>()},
        {"RenameAttributeHeader null name",
         [&](Core::IErrorCode** e) { return layer->RenameAttributeHeader(nullptr, "b", e); }, NullIn<char>()},
        {"SetAttributeHeaderType null name",
         [&](Core::IErrorCode** e) { return layer->SetAttributeHeaderType(nullptr, 13, e); }, NullIn<char>()},
        {"ApplyStyleDocument null", [&](Core::IErrorCode** e) { return layer->ApplyStyleDocument(nullptr, e); },
         NullIn<::Data::Interfaces::IJsonDocument>()},
        {"ColorizeShapesByValues null list",
         [&](Core::IErrorCode** e) { return layer->ColorizeShapesByValues("a", nullptr, e); },
         NullIn<::Data::Interfaces::IVariantPairList>()},
        {"GetIntersectedObjects full out",
         [&](Core::IErrorCode** e) {
             ::Data::Interfaces::IArray* out = heldArray;
             return layer->GetIntersectedObjects(emptyList.GetRaw(), &out, e);
         },
         FullOut<::Data::Interfaces::IArray>()},
        {"GetClosestShapeHits null out",
         [&](Core::IErrorCode** e) { return layer->GetClosestShapeHits(0, 0, 0, 1, 1, 1, nullptr, e); },
         NullOut<::Data::Interfaces::IArray>()},
        {"HitTestPoints null points",
         [&](Core::IErrorCode** e) {
             ::Data::Interfaces::IArray* out = nullptr;
             return layer2->HitTestPoints(nullptr, 1, &out, e);
         },
         NullIn<double>()},
        {"Copy full out",
         [&](Core::IErrorCode** e) {
             IShapeLayer* out = layer.GetRaw();
             return layer2->Copy(true, true, true, &out, e);
         },
         FullOut<IShapeLayer>()},
        {"EndShapeInsertion without begin", [&](Core::IErrorCode** e) { return layer->EndShapeInsertion(e); },
         "BeginShapeInsertion was not called before"},
    };
    // Each failure has to show in three places: the returned value, the standard error code and
    // the exact text. The second call with a null error slot shows that failing needs nowhere to
    // report to. EndShapeInsertion is in the list too, so no insertion may be open yet.
    for (const Case& c : cases) {
        const Outcome outcome = Call(c.Entry);
        EXPECT_FALSE(outcome.Result) << c.Name;
        EXPECT_EQ(outcome.Code, Core::ErrorCodeStandard) << c.Name;
        EXPECT_EQ(outcome.Message, c.Message) << c.Name;
        // Without an error out-parameter the entry still returns its failure value.
        EXPECT_FALSE(c.Entry(nullptr)) << c.Name;
    }

    // A second begin reports the failure; an error that is already set is kept.
    EXPECT_TRUE(Call([&](Core::IErrorCode** e) { return layer->BeginShapeInsertion(e); }).Result);
    // The refused second call leaves the open insertion as it was: EndShapeInsertion below still
    // succeeds.
    const Outcome twice = Call([&](Core::IErrorCode** e) { return layer->BeginShapeInsertion(e); });
    EXPECT_FALSE(twice.Result);
    EXPECT_EQ(twice.Code, Core::ErrorCodeStandard);
    EXPECT_EQ(twice.Message, "BeginShapeInsertion was already called!");
    // The entry fails here for the same reason as before, yet the slot still points to the earlier
    // object: the first error wins, and its owner stays responsible for it.
    Core::Ptr<Core::IErrorCode> earlier = Core::MakeError(7, "earlier");
    Core::IErrorCode* kept = earlier.GetRaw();
    EXPECT_FALSE(layer->BeginShapeInsertion(&kept));
    EXPECT_EQ(kept, earlier.GetRaw());
    EXPECT_TRUE(layer->EndShapeInsertion(nullptr));

    // Anything but a standard exception becomes code 1.
    Core::Ptr<ThrowingPairList> pairs = Core::MakeObject<ThrowingPairList>();
    // The count of the pair list throws an int inside the entry. It must not cross the library
    // border, so the caller gets a false result, the code for uncaught exceptions and a fixed text
    // with no detail of the cause.
    const Outcome uncaught =
        Call([&](Core::IErrorCode** e) { return layer->ColorizeShapesByValues("a", pairs.GetRaw(), e); });
    EXPECT_FALSE(uncaught.Result);
    EXPECT_EQ(uncaught.Code, Core::ErrorCodeUncaught);
    EXPECT_EQ(uncaught.Message, "Uncaught exception");

    // Entries that answer a bad out-parameter with false or 0 without raising.
    EXPECT_FALSE(layer->GetExtent(nullptr));
    Core::Ptr<ZR::Interfaces::IBoundingBox3d> box;
    ASSERT_TRUE(layer->GetExtent(box.GetAddressOf()));
    ZR::Interfaces::IBoundingBox3d* heldBox = box.GetRaw();
    EXPECT_FALSE(layer->GetExtent(&heldBox));
    EXPECT_EQ(heldBox, box.GetRaw());
    EXPECT_EQ(layer->GetShapeObjectsInBoundingBox(0, 0, 1, 1, nullptr), 0u);
    EXPECT_FALSE(layer->GetAttributeHeaders(nullptr));
    Core::Ptr<::Data::Interfaces::IObjectList> list;
    ASSERT_TRUE(Data_CreateObjectList(list.GetAddressOf()));
    ::Data::Interfaces::IObjectList* heldList = list.GetRaw();
    EXPECT_FALSE(layer->GetAliases(&heldList));
    EXPECT_EQ(heldList, list.GetRaw());
}

TEST(ShapeLayerInterface, ShapesFlagsAndTextsThroughTheInterface) {
    Core::Ptr<IShapeLayer> layer = ProbeLayer(3);
    auto* layer2 = Core::PtrCast<IShapeLayer2>(layer);
    EXPECT_EQ(layer->GetBaseGeometryType(), 3);
    EXPECT_EQ(layer->GetGeometryType(), 3);
    IShapeObject* first = AddWkt(layer.GetRaw(), "POLYGON((0 0,4 0,4 4,0 4,0 0))");
    IShapeObject* second = AddWkt(layer.GetRaw(), "POLYGON((20 20,24 20,24 24,20 24,20 20))");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const std::string text = "POLYGON((40 40,44 40,44 44,40 40)) trailing text cut by the length";
    // The polygon itself takes 34 characters; 35 ends after the blank behind it. The parser must
    // stop at the given length and not at the terminating zero, or it would run into the trailing
    // words.
    EXPECT_NE(layer->CreateShapeObjectFromText(text.c_str(), 35), nullptr);
    EXPECT_EQ(layer->GetShapeObjectCount(), 3);
    // Valid indexes run from 0 to 2 with three shapes. Both accessors answer -1 and 3 with null
    // instead of failing.
    EXPECT_EQ(layer->GetShapeObject(-1), nullptr);
    EXPECT_EQ(layer->GetShapeObject(3), nullptr);
    EXPECT_EQ(layer->GetShapeObjectAt(-1), nullptr);
    EXPECT_EQ(layer->GetShapeObjectAt(3), nullptr);
    EXPECT_EQ(layer->GetShapeObjectAt(1), second);
    EXPECT_EQ(layer->IndexOf(second), 1);
    EXPECT_TRUE(layer->ContainsShapeObject(first));
    EXPECT_FALSE(layer->ContainsShapeObject(nullptr));
    EXPECT_EQ(layer->IndexOf(nullptr), -1);
    EXPECT_GE(layer2->GetShapeCounter(), 3u);

    // A shape of another layer is foreign.
    Core::Ptr<IShapeLayer> other = ProbeLayer(3);
    // This shape is first in its own layer. IndexOf must answer -1 for it here, not 0, the place
    // it has there, and the refused removal must leave the count as it was.
    IShapeObject* foreign = AddWkt(other.GetRaw(), "POLYGON((0 0,1 0,1 1,0 0))");
    EXPECT_FALSE(layer->RemoveShapeObject(foreign));
    EXPECT_FALSE(layer->RemoveShapeObject(nullptr));
    EXPECT_FALSE(layer->ContainsShapeObject(foreign));
    EXPECT_EQ(layer->IndexOf(foreign), -1);
    EXPECT_EQ(layer->GetShapeObjectCount(), 3);

    // Box corners in any order.
    Core::Ptr<::Data::Interfaces::IObjectList> forward, backward;
    EXPECT_EQ(layer->GetShapeObjectsInBoundingBox(0, 0, 10, 10, forward.GetAddressOf()), 1u);
    EXPECT_EQ(layer->GetShapeObjectsInBoundingBox(10, 10, 0, 0, backward.GetAddressOf()), 1u);
    EXPECT_EQ(forward->GetAt(0), backward->GetAt(0));
    // The list holds plain objects, so the shape pointer is cast to its IObject base before the
    // addresses are compared.
    EXPECT_EQ(forward->GetAt(0), static_cast<Core::IObject*>(first));

    // Texts: null gives the empty text.
    layer->SetName("parcels");
    layer->SetLayerKind(nullptr);
    layer->SetUuidText("{id}");
    EXPECT_STREQ(layer->GetName(), "parcels");
    EXPECT_STREQ(layer->GetLayerKind(), "");
    EXPECT_STREQ(layer->GetUuidText(), "{id}");
    EXPECT_STREQ(layer->GetShapeHeader()->GetName(), "parcels");
    EXPECT_NE(layer->GetStyle(), nullptr);
    EXPECT_EQ(layer->GetSpareCrs(), nullptr);

    // Layer identifier.
    ::Data::Structures::_UUID uuid{};
    // False means that no identifier is set. Setting one turns the answer to true, a null address
    // takes it away again, and a null out-parameter is allowed when just the answer is wanted.
    EXPECT_FALSE(layer2->GetLayerUuid(&uuid));
    ::Data::Structures::_UUID set{};
    set.Data1 = 0x12345678;
    layer2->SetLayerUuid(&set);
    EXPECT_TRUE(layer2->GetLayerUuid(nullptr));
    EXPECT_TRUE(layer2->GetLayerUuid(&uuid));
    EXPECT_EQ(uuid.Data1, 0x12345678u);
    layer2->SetLayerUuid(nullptr);
    EXPECT_FALSE(layer2->GetLayerUuid(&uuid));

    // Modified, read-only and lock switches.
    EXPECT_TRUE(layer2->IsModified());
    layer2->SetReadOnly(true);
    EXPECT_TRUE(layer2->IsReadOnly());
    layer2->SetModified(false);
    EXPECT_TRUE(layer2->IsModified());
    layer2->SetReadOnly(false);
    layer2->SetModificationLock(true);
    EXPECT_TRUE(layer2->IsModificationLocked());
    layer2->SetModified(false);
    EXPECT_TRUE(layer2->IsModified());
    layer2->SetModificationLock(false);
    layer2->SetModified(false);
    EXPECT_FALSE(layer2->IsModified());
    EXPECT_TRUE(layer2->RebuildSpatialIndex(nullptr));
}

TEST(ShapeLayerInterface, ColumnsAndAliases) {
    Core::Ptr<IShapeLayer> layer = ProbeLayer(1);
    ZR::Interfaces::IAttributeHeader* id = layer->AddAttributeHeader("ID", 5, nullptr);
    ASSERT_NE(id, nullptr);
    // Column names are compared without case: adding id gives back the header of ID, and the count
    // is two after Name, not three.
    EXPECT_EQ(layer->AddAttributeHeader("id", 5, nullptr), id);
    ASSERT_NE(layer->AddAttributeHeader("Name", 19, nullptr), nullptr);
    EXPECT_EQ(layer->GetAttributeCount(), 2);
    EXPECT_EQ(layer->GetAttributeHeader("NAME"), layer->GetAttributeHeader("Name"));
    EXPECT_EQ(layer->GetAttributeHeader(nullptr), nullptr);
    EXPECT_TRUE(layer->ContainsAttribute("name"));

    // Aliases, unlike column names, are compared with their case: Key is found and key is not. An
    // alias also answers for the column name in ContainsAttribute and GetAttributeHeader.
    EXPECT_TRUE(layer->AddAlias(id, "Key"));
    EXPECT_TRUE(layer->ContainsAlias("Key"));
    EXPECT_FALSE(layer->ContainsAlias("key"));
    EXPECT_TRUE(layer->ContainsAttribute("Key"));
    EXPECT_EQ(layer->GetAttributeHeader("Key"), id);
    EXPECT_TRUE(layer->AddAlias(id, "Number"));
    Core::Ptr<::Data::Interfaces::IObjectList> aliases;
    ASSERT_TRUE(layer->GetAliases(aliases.GetAddressOf()));
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < aliases->GetCount(); ++i)
        texts.emplace_back(Core::Ptr<Core::IObject>(aliases->GetAt(i)).Cast<::Data::Interfaces::IString>()->GetUtf8());
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"Key", "Number"}));
    EXPECT_TRUE(layer->RemoveAlias("Number"));
    EXPECT_FALSE(layer->RemoveAlias("Number"));
    layer->RemoveAliasesOf(id);
    EXPECT_FALSE(layer->ContainsAlias("Key"));
    EXPECT_TRUE(layer->AddAlias(id, "Key"));
    layer->RemoveAllAliases();
    EXPECT_FALSE(layer->ContainsAlias("Key"));

    // The identifier follows a rename that differs only in case.
    layer->SetIdentifierName("ID");
    // The column is ID, the rename asks for id, and the stored identifier name must still become
    // Key; left at ID it would name a column that is gone.
    EXPECT_TRUE(Call([&](Core::IErrorCode** e) { return layer->RenameAttributeHeader("id", "Key", e); }).Result);
    EXPECT_STREQ(layer->GetIdentifierName(), "Key");
    // The identifier column cannot be removed on its own, whereas RemoveAllAttributes further down
    // takes it along with the others.
    EXPECT_FALSE(layer->RemoveAttributeHeader("Key"));

    // Retyping: Float is refused and leaves the column as it was.
    ZR::Interfaces::IAttributeHeader* name = layer->GetAttributeHeader("Name");
    // The refusal must leave no trace: the header taken beforehand still says 19. Type 13 is
    // accepted, and the header is fetched again by name for that check.
    const Outcome refused = Call([&](Core::IErrorCode** e) { return layer->SetAttributeHeaderType("Name", 14, e); });
    EXPECT_FALSE(refused.Result);
    EXPECT_EQ(refused.Message, "Unsupported value type! Header type was not modified");
    EXPECT_EQ(name->GetDataType(), 19);
    EXPECT_TRUE(Call([&](Core::IErrorCode** e) { return layer->SetAttributeHeaderType("Name", 13, e); }).Result);
    EXPECT_EQ(layer->GetAttributeHeader("Name")->GetDataType(), 13);

    // Removing every column, the identifier column included.
    AddWkt(layer.GetRaw(), "POINT(1 2)");
    layer->RemoveAllAttributes();
    EXPECT_EQ(layer->GetAttributeCount(), 0);
    Core::Ptr<::Data::Interfaces::IObjectList> headers;
    // With no columns the answer is false, yet an empty list is made. A caller must not take false
    // as a sign that the pointer is still null, and has to release the list either way.
    EXPECT_FALSE(layer->GetAttributeHeaders(headers.GetAddressOf()));
    ASSERT_TRUE(headers);
    EXPECT_EQ(headers->GetCount(), 0u);
    EXPECT_NE(layer->AddAttributeHeader("Again", 4, nullptr), nullptr);
    // The shape was there before the column. It still has a value for it, and that value reads as
    // 0.
    EXPECT_EQ(GetValue(layer->GetShapeObject(0), "Again").ToInt64(), 0);
}

TEST(ShapeLayerInterface, ShapesByAttributeValue) {
    Core::Ptr<IShapeLayer> layer = ProbeLayer(1);
    ZR::Interfaces::IAttributeHeader* code = layer->AddAttributeHeader("CODE", 5, nullptr);
    // Two shapes share the value 1, at index 0 and 2, so the results can be checked for number and
    // for shape order.
    for (std::int64_t value : {1, 2, 1}) {
        IShapeObject* shape = AddWkt(layer.GetRaw(), "POINT(1 2)");
        SetValue(shape, "CODE", ::Data::Variant(value));
    }
    const ::Data::Variant one(std::int64_t{1});
    Core::Ptr<::Data::Interfaces::IObjectList> found;
    EXPECT_EQ(layer->GetShapeObjectsByAttributeValue(code, &one, found.GetAddressOf()), 2u);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->GetAt(0), static_cast<Core::IObject*>(layer->GetShapeObject(0)));
    EXPECT_EQ(found->GetAt(1), static_cast<Core::IObject*>(layer->GetShapeObject(2)));

    // A column of another layer counts by its name; an unknown name gives 0 and no list.
    Core::Ptr<IShapeLayer> other = ProbeLayer(1);
    ZR::Interfaces::IAttributeHeader* same = other->AddAttributeHeader("code", 5, nullptr);
    ZR::Interfaces::IAttributeHeader* missing = other->AddAttributeHeader("MISSING", 5, nullptr);
    Core::Ptr<::Data::Interfaces::IObjectList> byName, none;
    EXPECT_EQ(layer->GetShapeObjectsByAttributeValue(same, &one, byName.GetAddressOf()), 2u);
    EXPECT_EQ(layer->GetShapeObjectsByAttributeValue(missing, &one, none.GetAddressOf()), 0u);
    EXPECT_FALSE(none);
    // The same question as an attribute filter; an empty filter selects every shape.
    Core::Ptr<ZR::Data::impl::FilterImpl> filter =
        Core::MakeObject<ZR::Data::impl::FilterImpl>("CODE", 1, ::Data::Variant(std::int64_t{1}));
    Core::Ptr<::Data::Interfaces::IObjectList> filtered, everything;
    ASSERT_TRUE(layer->GetShapeObjectsByFilter(filter.GetRaw(), filtered.GetAddressOf(), nullptr));
    ASSERT_EQ(filtered->GetCount(), 2u);
    EXPECT_EQ(filtered->GetAt(1), static_cast<Core::IObject*>(layer->GetShapeObject(2)));
    Core::Ptr<ZR::Data::impl::FilterImpl> empty =
        Core::MakeObject<ZR::Data::impl::FilterImpl>("", 0, ::Data::Variant());
    ASSERT_TRUE(layer->GetShapeObjectsByFilter(empty.GetRaw(), everything.GetAddressOf(), nullptr));
    EXPECT_EQ(everything->GetCount(), 3u);

    ::Data::Structures::_VARIANT undefined{};
    // A variant of a type the layer does not know must give 0 without raising and, like a null
    // value, without making a list; none is still null from the earlier query, so it can be passed
    // again.
    undefined.TypeAndKind = 99;
    EXPECT_EQ(layer->GetShapeObjectsByAttributeValue(code, &undefined, none.GetAddressOf()), 0u);
    EXPECT_EQ(layer->GetShapeObjectsByAttributeValue(code, nullptr, none.GetAddressOf()), 0u);
    EXPECT_FALSE(none);
}

TEST(ShapeLayerInterface, CopyOfAShapeFromAnotherLibrary) {
    // The source comes from the probe library and the target is made here, so the copy has to read
    // the polygon through the interface and cannot rely on its class.
    Core::Ptr<IShapeLayer> source = ProbeLayer(3);
    source->AddAttributeHeader("A", 19, nullptr);
    source->AddAttributeHeader("B", 5, nullptr);
    // The second ring is a hole, so the copy must keep two parts, which of them is outer, and the
    // closing point: the hole has five points.
    IShapeObject* polygon = AddWkt(source.GetRaw(), "POLYGON((0 0,10 0,10 10,0 10,0 0),(2 2,3 2,3 3,2 3,2 2))");
    ASSERT_NE(polygon, nullptr);
    SetValue(polygon, "A", ::Data::Variant::FromString("text"));
    SetValue(polygon, "B", ::Data::Variant(std::int64_t{9}));

    Core::Ptr<ZR::Spatial::Shape::impl::ShapeLayerImpl> target = ZR::Spatial::Shape::impl::CreateShapeLayer(3);
    // The columns agree in part. A finds a in spite of the case, B has no partner and is left out,
    // and C has no source, so it reads as 0 in the copy.
    target->AddAttributeHeader("a", 19, nullptr);
    target->AddAttributeHeader("C", 5, nullptr);
    IShapeObject* copy = target->AddShapeObjectCopy(polygon);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->CountParts(), 2u);
    EXPECT_TRUE(copy->IsOuterPart(0));
    EXPECT_FALSE(copy->IsOuterPart(1));
    EXPECT_EQ(copy->CountPartPoints(1), 5u);
    EXPECT_EQ(copy->GetStyle(), polygon->GetStyle());
    EXPECT_EQ(GetValue(copy, "a").ToString(), "text");
    EXPECT_EQ(GetValue(copy, "C").ToInt64(), 0);
    EXPECT_FALSE(copy->IsModified());
    EXPECT_EQ(target->GetShapeObjectCount(), 1);
    // This entry has no error out-parameter, so the null is reported by an exception.
    ZR_EXPECT_THROW_MESSAGE(target->AddShapeObjectCopy(nullptr), NullIn<IShapeObject>());
}

TEST(ShapeLayerInterface, CopiesOfTheShapesOfALayer) {
    // Writes to a column named ID, so the layer needs one before the call. The shapes differ in
    // this value alone; the geometry is the same for all.
    auto line = [](IShapeLayer* layer, std::int64_t id) {
        IShapeObject* shape = AddWkt(layer, "LINESTRING(0 0,1 1)");
        SetValue(shape, "ID", ::Data::Variant(id));
    };
    // Into an empty layer without kind: it takes the line type and every shape.
    Core::Ptr<IShapeLayer> source = ProbeLayer(2);
    source->AddAttributeHeader("ID", 5, nullptr);
    for (std::int64_t id : {2, 3, 3})
        line(source.GetRaw(), id);
    // Neither layer has an identifier at this point, so nothing is skipped, and the columns ID and
    // id count as the same.
    Core::Ptr<IShapeLayer> empty = ProbeLayer(0);
    empty->AddAttributeHeader("id", 5, nullptr);
    Core::Ptr<::Data::Interfaces::IObjectList> all;
    EXPECT_TRUE(empty->AddShapeObjectsFromShapeLayer(source.GetRaw(), all.GetAddressOf(), nullptr));
    EXPECT_EQ(empty->GetGeometryType(), 2);
    EXPECT_EQ(empty->GetShapeObjectCount(), 3);
    EXPECT_EQ(all->GetCount(), 3u);

    // With an identifier: known identifiers are skipped, repeated new ones all copied.
    source->SetIdentifierName("ID");
    Core::Ptr<IShapeLayer> target = ProbeLayer(2);
    target->AddAttributeHeader("ID", 5, nullptr);
    target->SetIdentifierName("ID");
    // The target holds 1 and 2, the source 2, 3 and 3. The 2 is skipped, both 3s are new against
    // what the target held before the call, so two shapes are added and four are held.
    line(target.GetRaw(), 1);
    line(target.GetRaw(), 2);
    Core::Ptr<::Data::Interfaces::IObjectList> added;
    EXPECT_TRUE(target->AddShapeObjectsFromShapeLayer(source.GetRaw(), added.GetAddressOf(), nullptr));
    ASSERT_EQ(added->GetCount(), 2u);
    EXPECT_EQ(target->GetShapeObjectCount(), 4);
    EXPECT_EQ(GetValue(target->GetShapeObject(2), "ID").ToInt64(), 3);
    EXPECT_EQ(GetValue(target->GetShapeObject(3), "ID").ToInt64(), 3);

    // An identifier name that differs in case makes the layers differ.
    Core::Ptr<IShapeLayer> lower = ProbeLayer(2);
    // The columns match without case, but the identifier names are compared with it, so id against
    // ID is refused before anything is copied, and no list is made.
    lower->AddAttributeHeader("id", 5, nullptr);
    lower->SetIdentifierName("id");
    Core::Ptr<::Data::Interfaces::IObjectList> nothing;
    const Outcome differs = Call([&](Core::IErrorCode** e) {
        return lower->AddShapeObjectsFromShapeLayer(source.GetRaw(), nothing.GetAddressOf(), e);
    });
    EXPECT_FALSE(differs.Result);
    EXPECT_EQ(differs.Code, Core::ErrorCodeStandard);
    EXPECT_EQ(differs.Message,
              "Layers are not same. Geometry and attributes must match. Also Id attribute must be the same");
    EXPECT_EQ(lower->GetShapeObjectCount(), 0);
    EXPECT_FALSE(nothing);

    // An empty source gives an empty list.
    Core::Ptr<IShapeLayer> none = ProbeLayer(2);
    Core::Ptr<::Data::Interfaces::IObjectList> emptyList;
    // The source has neither column nor identifier, so the layers do not match, yet an empty
    // source is answered with success before that counts.
    EXPECT_TRUE(lower->AddShapeObjectsFromShapeLayer(none.GetRaw(), emptyList.GetAddressOf(), nullptr));
    EXPECT_EQ(emptyList->GetCount(), 0u);
}

TEST(ShapeLayerInterface, ResetShapeDisplayShowsEveryShape) {
    Core::Ptr<ZR::Spatial::Shape::impl::ShapeLayerImpl> layer = ZR::Spatial::Shape::impl::CreateShapeLayer(1);
    const std::string wkt = "POINT(1 1)";
    // Cast to the class because SetVisible and IsVisible are called on it directly; this is valid
    // as the layer was made in this library and not by the probe.
    auto* shape = static_cast<ZR::Spatial::Shape::impl::ShapeObjectImpl*>(
        layer->CreateShapeObjectFromWkt(wkt.c_str(), wkt.size()));
    shape->SetVisible(false);
    EXPECT_TRUE(layer->ResetShapeDisplay(nullptr));
    EXPECT_TRUE(shape->IsVisible());
    EXPECT_EQ(shape->GetStyle(), layer->GetStyle());
}

TEST(ShapeLayerInterface, QueriesAndEditsThroughTheInterface) {
    Core::Ptr<IShapeLayer> layer = ProbeLayer(3);
    auto* layer2 = Core::PtrCast<IShapeLayer2>(layer);
    IShapeObject* square = AddWkt(layer.GetRaw(), "POLYGON((0 0,10 0,10 10,0 10,0 0),(4 4,6 4,6 6,4 6,4 4))");
    IShapeObject* far = AddWkt(layer.GetRaw(), "POLYGON((20 20,30 20,30 30,20 30,20 20))");
    EXPECT_EQ(layer->GetEffectiveGeometryType(), 3);
    EXPECT_EQ(layer->GetZFlag(), 0);
    EXPECT_EQ(layer->GetEffectiveGeometryTypeWithZ(), 3);

    // Hits as arrays of 48-byte records; a null out-parameter changes nothing.
    layer->HitTestPoint(0, 0, nullptr);
    Core::Ptr<::Data::Interfaces::IArray> hits;
    layer->HitTestPoint(10, 0, hits.GetAddressOf());
    ASSERT_TRUE(hits);
    EXPECT_EQ(hits->GetElementSize(), 48u);
    ASSERT_EQ(hits->GetCount(), 1u);
    IShapeObject* hitShape = nullptr;
    // Each record begins with the pointer to its shape. It is copied out of the byte buffer
    // instead of being read through a cast of the buffer's address.
    std::memcpy(&hitShape, hits->GetBuffer(), sizeof hitShape);
    EXPECT_EQ(hitShape, square);
    // An array already held is replaced.
    ::Data::Interfaces::IArray* replaced = hits.Detach();
    layer->HitTestPoint(5, 5, &replaced);
    hits = Core::Ptr<::Data::Interfaces::IArray>::Adopt(replaced);
    EXPECT_EQ(hits->GetCount(), 0u);

    Core::Ptr<::Data::Interfaces::IObjectList> inBox;
    // The corners are given from high to low. The box from 19 to 25 overlaps the far polygon,
    // which starts at 20, but not the square, which ends at 10.
    ASSERT_TRUE(layer2->GetShapeObjectsInBox(25, 25, 19, 19, inBox.GetAddressOf(), nullptr));
    ASSERT_EQ(inBox->GetCount(), 1u);
    EXPECT_EQ(inBox->GetAt(0), static_cast<Core::IObject*>(far));

    // Points are x, y, z triples, and the count is in points: 4 for 12 numbers. The closed
    // triangle starts inside the square at 8 8 and has 22 22 inside the far polygon, so it touches
    // both.
    const double ring[] = {8, 8, 0, 22, 8, 0, 22, 22, 0, 8, 8, 0};
    Core::Ptr<::Data::Interfaces::IObjectList> touching;
    ASSERT_TRUE(layer2->GetShapeObjectsTouchingPolygon(ring, 4, touching.GetAddressOf(), nullptr));
    EXPECT_EQ(touching->GetCount(), 2u);
    Core::Ptr<::Data::Interfaces::IArray> polygonHits;
    layer->HitTestPolygon(ring, 4, polygonHits.GetAddressOf());
    EXPECT_GT(polygonHits->GetCount(), 0u);

    Core::Ptr<::Data::Interfaces::IArray> closest;
    // The point is 0.5 beyond the right edge of the square, x = 10, and far from the other
    // polygon. Several hit records for one shape would do here; the list of shapes below has the
    // square once.
    ASSERT_TRUE(layer->GetClosestShapeHits(10.5, 0.2, 0, 1, 1, 0, closest.GetAddressOf(), nullptr));
    ASSERT_GE(closest->GetCount(), 1u);
    std::memcpy(&hitShape, closest->GetBuffer(), sizeof hitShape);
    EXPECT_EQ(hitShape, square);
    Core::Ptr<::Data::Interfaces::IObjectList> closestShapes;
    ASSERT_TRUE(layer2->GetClosestShapes(10.5, 0.2, 0, 1, 1, 0, closestShapes.GetAddressOf(), nullptr));
    ASSERT_EQ(closestShapes->GetCount(), 1u);
    EXPECT_EQ(closestShapes->GetAt(0), static_cast<Core::IObject*>(square));

    // Intersections need a reference system on the layer.
    Core::Ptr<::Data::Interfaces::IObjectList> given;
    Core::Ptr<::Data::Interfaces::IArray> intersected;
    ASSERT_TRUE(Data_CreateObjectList(given.GetAddressOf()));
    // The list is empty, yet the missing reference system is still reported. The text ends with
    // the layer's name, which is not set here.
    const Outcome noCrs = Call([&](Core::IErrorCode** e) {
        return layer->GetIntersectedObjects(given.GetRaw(), intersected.GetAddressOf(), e);
    });
    EXPECT_FALSE(noCrs.Result);
    EXPECT_EQ(noCrs.Code, Core::ErrorCodeStandard);
    EXPECT_EQ(noCrs.Message, "SourceCrs or TargetCrs must be set on layer: ");

    // Copies, removal and emptying.
    Core::Ptr<IShapeLayer> clone;
    layer->Clone(true, clone.GetAddressOf());
    ASSERT_TRUE(clone);
    EXPECT_EQ(clone->GetShapeObjectCount(), 2);
    // Removing a shape closes the gap: the far polygon moves from index 1 to 0. The pointer square
    // is not used after this call.
    EXPECT_TRUE(layer->RemoveShapeObject(square));
    EXPECT_EQ(layer->GetShapeObjectCount(), 1);
    EXPECT_EQ(layer->IndexOf(far), 0);
    layer->ClearShapeObjects();
    EXPECT_EQ(layer->GetShapeObjectCount(), 0);
    clone->ChangeShapeType(2);
    EXPECT_EQ(clone->GetBaseGeometryType(), 2);
}

// Every entry once through the probe's interface pointer with ordinary arguments. The
// entries over operations the layer does not carry yet answer with the error rule
// (false and a code-2 error); all others with their result.
TEST(ShapeLayerInterface, EveryEntryAnswers) {
    Core::Ptr<IShapeLayer> layer = ProbeLayer(2);
    auto* layer2 = Core::PtrCast<IShapeLayer2>(layer);
    // Accepts success or a well-formed failure: the standard code together with a text. A failure
    // without a text or with the code for uncaught exceptions does not pass.
    auto answered = [](const Outcome& outcome) {
        return outcome.Result || (outcome.Code == Core::ErrorCodeStandard && !outcome.Message.empty());
    };
    ZR::Interfaces::IAttributeHeader* type = layer->AddAttributeHeader("Type", 5, nullptr);
    ASSERT_NE(type, nullptr);
    IShapeObject* empty = layer->CreateShapeObject();
    ASSERT_NE(empty, nullptr);
    std::vector<std::uint8_t> wkb{1, 2, 0, 0, 0, 2, 0, 0, 0};
    // The coordinates are appended as the raw bytes of each double, which fits the header above on
    // a little-endian machine.
    for (double value : {0.0, 0.0, 3.0, 4.0}) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&value);
        wkb.insert(wkb.end(), bytes, bytes + sizeof value);
    }
    IShapeObject* line = layer->CreateShapeObjectFromWkb(wkb.data(), wkb.size());
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->CountPartPoints(0), 2u);
    layer->RecalculateExtent();
    Core::Ptr<ZR::Interfaces::IBoundingBox3d> extent;
    ASSERT_TRUE(layer->GetExtent(extent.GetAddressOf()));
    // The layer also holds a shape without points. It must not disturb the extent, whose largest x
    // is that of the line's end at 3 4.
    EXPECT_EQ(extent->GetBox()->max.x, 3.0);

    // Reference systems.
    Core::Ptr<ZR::Interfaces::IEpsg> registry;
    ASSERT_TRUE(ZRSpatialProjection_CreateDefaultEpsg(registry.GetAddressOf()));
    Core::Ptr<ZR::Interfaces::ICrs> crs;
    registry->CreateCrs(3794, crs.GetAddressOf());
    layer->SetSourceCrs(crs.GetRaw());
    layer->SetTargetCrs(crs.GetRaw());
    EXPECT_EQ(layer->GetSourceCrs(), crs.GetRaw());
    EXPECT_EQ(layer->GetTargetCrs(), crs.GetRaw());

    // Schema, style document and display.
    Core::Ptr<::Data::Interfaces::ISchema> schema;
    ASSERT_TRUE(layer->CreateSchema(schema.GetAddressOf(), nullptr));
    EXPECT_TRUE(layer->SetAttributeSchema(schema.GetRaw(), nullptr));
    Core::Ptr<::Data::Interfaces::ISchema> attached;
    EXPECT_TRUE(layer->GetAttributeSchema(attached.GetAddressOf(), nullptr));
    // Attaching keeps the schema object itself, so asking again returns the same pointer.
    EXPECT_EQ(attached.GetRaw(), schema.GetRaw());
    Core::Ptr<::Data::Interfaces::IJsonDocument> style;
    ASSERT_TRUE(layer->GetStyleDocument(style.GetAddressOf(), nullptr));
    EXPECT_TRUE(layer->ApplyStyleDocument(style.GetRaw(), nullptr));
    EXPECT_TRUE(layer->ResetShapeDisplay(nullptr));
    layer->SetIdentifierName("Type");
    EXPECT_STREQ(layer->GetIdentifierName(), "Type");

    // Queries over lines.
    const double path[] = {0, 0, 0, 3, 4, 0};
    // Runs from 0 4 to 3 0 and crosses the line from 0 0 to 3 4 once, at 1.5 2. The array path has
    // the end points of the line itself, so its points are hits.
    const double crossing[] = {0, 4, 0, 3, 0, 0};
    Core::Ptr<::Data::Interfaces::IArray> lineHits, pointHits, boxHits;
    layer->HitTestPolyline(crossing, 2, lineHits.GetAddressOf());
    EXPECT_EQ(lineHits->GetCount(), 1u);
    layer->HitTestBox(-1, -1, 1, 1, boxHits.GetAddressOf());
    EXPECT_EQ(boxHits->GetCount(), 1u);
    EXPECT_TRUE(layer2->HitTestPoints(path, 2, pointHits.GetAddressOf(), nullptr));
    EXPECT_GT(pointHits->GetCount(), 0u);
    Core::Ptr<::Data::Interfaces::IObjectList> onLine, atPoints;
    EXPECT_TRUE(layer2->GetShapeObjectsTouchingPolyline(crossing, 2, onLine.GetAddressOf(), nullptr));
    EXPECT_EQ(onLine->GetCount(), 1u);
    EXPECT_TRUE(layer2->GetShapeObjectsTouchingPoints(path, 1, atPoints.GetAddressOf(), nullptr));
    EXPECT_EQ(atPoints->GetCount(), 1u);

    // Entries whose operation may be missing still follow the error rule.
    Core::Ptr<::Data::Interfaces::IObjectList> byExpression, byFilter;
    Core::Ptr<IShapeLayer> copy;
    // The elements of a braced list are evaluated in the order written, so the calls that colour
    // by Type come before RefreshColorization, and SortShapes and Copy see the layer after them.
    // The index printed on failure is the place in this list.
    const Outcome outcomes[] = {
        Call([&](Core::IErrorCode** e) {
            return layer->GetShapeObjectsByExpression("Type = 0", byExpression.GetAddressOf(), e);
        }),
        Call([&](Core::IErrorCode** e) { return layer->ColorizeShapes("Type", e); }),
        Call([&](Core::IErrorCode** e) { return layer->ColorizeShapesWithColorMap("Type", nullptr, e); }),
        Call([&](Core::IErrorCode** e) { return layer->RecolorizeShapes(nullptr, e); }),
        Call([&](Core::IErrorCode** e) { return layer->RefreshColorization(e); }),
        Call([&](Core::IErrorCode** e) { return layer2->SortShapes("Type", true, e); }),
        Call([&](Core::IErrorCode** e) { return layer2->Copy(true, true, true, copy.GetAddressOf(), e); }),
    };
    for (std::size_t i = 0; i < std::size(outcomes); ++i)
        EXPECT_TRUE(answered(outcomes[i])) << i << ": " << outcomes[i].Message;
    const Outcome nullFilter =
        Call([&](Core::IErrorCode** e) { return layer->GetShapeObjectsByFilter(nullptr, byFilter.GetAddressOf(), e); });
    EXPECT_EQ(nullFilter.Message, NullIn<ZR::Interfaces::IFilter>());
    // Without a group-by column the colour refreshes have nothing to do.
    Core::Ptr<IShapeLayer> ungrouped = ProbeLayer(1);
    EXPECT_TRUE(ungrouped->RefreshColorization(nullptr));
    EXPECT_TRUE(ungrouped->RecolorizeShapes(nullptr, nullptr));
    EXPECT_TRUE(layer->RemoveShapeObject(empty));
    EXPECT_EQ(layer->GetShapeObjectCount(), 1);
}

TEST(ShapeLayerInterface, CopiesDuringBulkInsertionWaitForItsEnd) {
    Core::Ptr<IShapeLayer> source = ProbeLayer(2);
    IShapeObject* line = AddWkt(source.GetRaw(), "LINESTRING(0 0,5 5)");
    Core::Ptr<IShapeLayer> target = ProbeLayer(2);
    ASSERT_TRUE(target->BeginShapeInsertion(nullptr));
    // The copy is made while the insertion is open, and its points can be read at once. The box
    // query and the extent are asked after EndShapeInsertion, when the box from 4 to 6 must find
    // the line ending at 5 5.
    IShapeObject* copy = target->AddShapeObjectCopy(line);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->CountPartPoints(0), 2u);
    ASSERT_TRUE(target->EndShapeInsertion(nullptr));
    Core::Ptr<::Data::Interfaces::IObjectList> found;
    EXPECT_EQ(target->GetShapeObjectsInBoundingBox(4, 4, 6, 6, found.GetAddressOf()), 1u);
    Core::Ptr<ZR::Interfaces::IBoundingBox3d> extent;
    ASSERT_TRUE(target->GetExtent(extent.GetAddressOf()));
    EXPECT_EQ(extent->GetBox()->max.x, 5.0);
}

TEST(ShapeLayerInterface, ShapesOfAnotherKindAreRefusedNotConverted) {
    // Builds little-endian WKB: the byte order mark 1, the type word, then the coordinates. The
    // type is written lowest byte first, so 1002, hex 3EA, becomes EA 03 00 00.
    auto wkb = [](std::uint32_t type, std::initializer_list<double> values) {
        std::vector<std::uint8_t> bytes{1};
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<std::uint8_t>(type >> (8 * i)));
        // A point has no count in WKB, so its coordinates follow the type directly; the other
        // types get a count of one byte padded to four.
        if (type != 1)
            bytes.insert(bytes.end(), {static_cast<std::uint8_t>(values.size() / 2), 0, 0, 0});
        for (double value : values) {
            const auto* raw = reinterpret_cast<const std::uint8_t*>(&value);
            bytes.insert(bytes.end(), raw, raw + sizeof value);
        }
        return bytes;
    };
    // Layer is the kind of the layer: 1 point, 2 line, 3 polygon. Multi forms are taken by the
    // layer of their base kind. An SRID prefix does not show in the message, while the Z does.
    struct Case {
        std::int32_t Layer;
        const char* Text;
        const char* Error; // empty when the shape is taken
    } cases[] = {
        {3, "POINT(5 5)", "The layer holds POLYGON geometries; a POINT cannot be added to it"},
        {3, "LINESTRING(0 0,1 1)", "The layer holds POLYGON geometries; a LINESTRING cannot be added to it"},
        {1, "POLYGON((0 0,1 0,1 1,0 0))", "The layer holds POINT geometries; a POLYGON cannot be added to it"},
        {1, "MULTILINESTRING((0 0,1 1))", "The layer holds POINT geometries; a MULTILINESTRING cannot be added to it"},
        {2, "SRID=3794;POINT Z (1 2 3)", "The layer holds LINESTRING geometries; a POINT Z cannot be added to it"},
        {1, "MULTIPOINT(1 2,3 4)", ""},
        {3, "MULTIPOLYGON(((0 0,1 0,1 1,0 0)))", ""},
        {2, "LINESTRING(0 0,1 1)", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        // Each case runs twice, because insertion in bulk may leave work for EndShapeInsertion.
        // The kind must still be checked when the shape is created: the refusal comes from AddWkt
        // in both rounds.
        for (bool bulk : {false, true}) {
            Core::Ptr<IShapeLayer> layer = ProbeLayer(c.Layer);
            if (bulk) {
                ASSERT_TRUE(layer->BeginShapeInsertion(nullptr));
            }
            if (*c.Error != 0) {
                ZR_EXPECT_THROW_MESSAGE(AddWkt(layer.GetRaw(), c.Text), c.Error);
            } else {
                EXPECT_NE(AddWkt(layer.GetRaw(), c.Text), nullptr);
            }
            if (bulk) {
                ASSERT_TRUE(layer->EndShapeInsertion(nullptr));
            }
            // A refused shape leaves nothing behind, neither at once nor through
            // EndShapeInsertion, which still succeeds after it.
            EXPECT_EQ(layer->GetShapeObjectCount(), *c.Error != 0 ? 0 : 1);
        }
    }
    // The same rule for WKB, in ISO and extended type words.
    Core::Ptr<IShapeLayer> polygons = ProbeLayer(3), points = ProbeLayer(1);
    const auto point = wkb(1, {5, 5});
    ZR_EXPECT_THROW_MESSAGE(polygons->CreateShapeObjectFromWkb(point.data(), point.size()),
                            "The layer holds POLYGON geometries; a POINT (WKB) cannot be added to it");
    // Without the top bit 0x80000002 is 2, a line, and 1002 less 1000 is 2 as well. Both type
    // words come down to the same base type, and the message names it without the Z.
    const auto line = wkb(0x80000002u, {0, 0, 0, 1, 1, 1});
    ZR_EXPECT_THROW_MESSAGE(points->CreateShapeObjectFromWkb(line.data(), line.size()),
                            "The layer holds POINT geometries; a LINESTRING (WKB) cannot be added to it");
    const auto lineZ = wkb(1002, {0, 0, 0, 1, 1, 1});
    ZR_EXPECT_THROW_MESSAGE(polygons->CreateShapeObjectFromWkb(lineZ.data(), lineZ.size()),
                            "The layer holds POLYGON geometries; a LINESTRING (WKB) cannot be added to it");
    EXPECT_EQ(polygons->GetShapeObjectCount(), 0);
    EXPECT_EQ(points->GetShapeObjectCount(), 0);
    // The same bytes are taken by the point layer, so the refusal above was about the kind and not
    // about the data.
    EXPECT_NE(points->CreateShapeObjectFromWkb(point.data(), point.size()), nullptr);
    EXPECT_EQ(points->GetShapeObjectCount(), 1);
}
