/*
 * Gives tests two base classes whose overrides all end in one helper, Unused, which throws
 * std::logic_error naming the operation. A test derives from one of them, overrides what the code
 * under test is meant to call and hands the object over as its interface; virtual dispatch then
 * reaches the test's method or lands here. The classes add no fields and none of their methods
 * calls another, so a setter feeds no getter and overriding one operation leaves the rest
 * throwing. The interface names are brought in inside StandIns only, and just the two classes are
 * lifted into ZrTesting at the end.
 */
#pragma once

// Stand-ins for a shape and its layer that other libraries may implement: every
// operation a test does not override fails it when called. Written out from the
// interfaces; each test adds the operations it needs.
#include <ZR/Interfaces/IShapeLayer.h>

#include <stdexcept>
#include <string>

namespace ZrTesting {

namespace StandIns {

using namespace ZR::Interfaces;

// [[noreturn]] is what lets the methods below that return a value have no return statement:
// control never reaches their closing brace. The function must therefore leave by the exception on
// every path; adding one that returns would be undefined behaviour.
[[noreturn]] inline void Unused(const char* operation) {
    // GetPart, for example, gives "operation not used by the test: GetPart". GoogleTest reports an
    // exception that escapes a test as a failure, with this text. Code under test that catches
    // std::exception hides it, and a noexcept function on the way ends the whole program instead.
    // The name must not be null, which holds because the callers pass literals.
    throw std::logic_error(std::string("operation not used by the test: ") + operation);
}

// The operations of a shape, none of them usable.
class UnusedShapeOperations : public ZR::Interfaces::IShapeObject {
public:
    using Point = Geometry::Point3<double>;
    // The throw comes before out is written, here and in the other methods with an out parameter.
    // A caller that catches it finds its variable as it was and has received no object to release.
    bool GetPart(std::int32_t index, IShapePart** out) override { Unused("GetPart"); }
    const Geometry::Point3<double>* GetPartPoints(std::int32_t index) override { Unused("GetPartPoints"); }
    // The const belongs to the signature. A test class that leaves it out, and leaves out the word
    // override too, declares a second function beside this one, and calls through the interface
    // still throw.
    bool IsOuterPart(std::int32_t index) const override { Unused("IsOuterPart"); }
    // The name in the message is typed by hand. The compiler checks the signature against the
    // interface through override, but not this text, so a renamed operation needs both changed.
    bool AddPartPoints(const Geometry::Point3<double>* points, std::int32_t count, bool innerRing) override {
        Unused("AddPartPoints");
    }
    // An error parameter stays untouched as well: the failure travels as an exception, never as an
    // error object. Returning false instead would look like an ordinary refusal, which the code
    // under test may handle quietly, and the unexpected call would go unnoticed.
    bool SetPartPoints(std::int32_t partIndex, const Geometry::Point3<double>* points, std::int32_t n3DPoints,
                       Core::IErrorCode** error) override {
        Unused("SetPartPoints");
    }
    bool AddPartObject(IShapePart* part) override { Unused("AddPartObject"); }
    bool RemovePart(std::int32_t index) override { Unused("RemovePart"); }
    // This lookup hands out an IAttributeValue pointer, while GetAttributeVariantByHeader below
    // fills a _VARIANT that the caller provides. The two are separate operations, as are their
    // ByNameOrAlias forms, so a test overrides the exact one its code calls.
    bool GetAttributeValueByHeader(IAttributeHeader* header, IAttributeValue** out, Core::IErrorCode** error) override {
        Unused("GetAttributeValueByHeader");
    }
    bool SetAttributeValueByHeader(IAttributeHeader* header, const ::Data::Structures::_VARIANT* value,
                                   Core::IErrorCode** error) override {
        Unused("SetAttributeValueByHeader");
    }
    bool GetWkb(::Data::Interfaces::IArray** out) override { Unused("GetWkb"); }
    bool GetWktString(ICrsTransformation* transformation, std::uint32_t geometryType,
                      ::Data::Interfaces::IString** out) override {
        Unused("GetWktString");
    }
    bool GetEwktString(ICrsTransformation* transformation, std::uint32_t geometryType,
                       ::Data::Interfaces::IString** out, Core::IErrorCode** error) override {
        Unused("GetEwktString");
    }
    // The parameter unused and the function Unused differ only in case. Renaming the parameter to
    // match would hide the function and break the call in the body.
    bool GetGml(::Data::Interfaces::IXmlDocument** out, std::int32_t unused, Core::IErrorCode** error) override {
        Unused("GetGml");
    }
    bool GetGeoJson(::Data::Interfaces::IJsonDocument** out) override { Unused("GetGeoJson"); }
    // The three type queries are not derived from each other. A test that overrides
    // GetGeometryType and GetZFlag still gets the exception from GetGeometryTypeWithZ until it
    // overrides that too, and has to keep the three answers consistent itself.
    std::uint32_t GetGeometryType() const override { Unused("GetGeometryType"); }
    std::uint32_t GetZFlag() const override { Unused("GetZFlag"); }
    std::uint32_t GetGeometryTypeWithZ() const override { Unused("GetGeometryTypeWithZ"); }
    // A void method would compile with an empty body, but the call would then pass unseen.
    // Throwing treats it like the operations that return something.
    void RemoveAllParts() override { Unused("RemoveAllParts"); }
    void InitializeAttributeValues() override { Unused("InitializeAttributeValues"); }
    bool IsMulti() const override { Unused("IsMulti"); }
    // No number could mark a call as unexpected here, since 0 is a plausible height. The exception
    // keeps an invented value out of the calculation under test.
    double GetMeanZ() const override { Unused("GetMeanZ"); }
    double GetMaxZ() const override { Unused("GetMaxZ"); }
    double GetMinZ() const override { Unused("GetMinZ"); }
    void UpdateBoundingBox() override { Unused("UpdateBoundingBox"); }
    bool GetGeoJsonGeometry(::Data::Interfaces::IJsonDocument** out) override { Unused("GetGeoJsonGeometry"); }
    bool GetGeoJsonProperties(::Data::Interfaces::IJsonDocument** out) override { Unused("GetGeoJsonProperties"); }
    bool GetGeoJsonCrs(::Data::Interfaces::IJsonDocument** out) override { Unused("GetGeoJsonCrs"); }
    bool GetAttributeValueByNameOrAlias(const char* name, IAttributeValue** out, Core::IErrorCode** error) override {
        Unused("GetAttributeValueByNameOrAlias");
    }
    bool SetAttributeValueByNameOrAlias(const char* name, const ::Data::Structures::_VARIANT* value,
                                        Core::IErrorCode** error) override {
        Unused("SetAttributeValueByNameOrAlias");
    }
    // The result is a number, not a bool, so an override has to settle both the returned value and
    // what it stores in out.
    std::int32_t GetTriangles(::Data::Interfaces::IArray** out, Core::IErrorCode** error) override {
        Unused("GetTriangles");
    }
    IShapeStyle* GetStyle() override { Unused("GetStyle"); }
    bool SetStyle(IShapeStyle* style, Core::IErrorCode** error) override { Unused("SetStyle"); }
    // This one is const, while IsModified of the layer class below is not. A class written for one
    // interface cannot have its override copied to the other unchanged.
    bool IsModified() const override { Unused("IsModified"); }
    void SetModified(bool value) override { Unused("SetModified"); }
    ::Data::Interfaces::IProperties* GetProperties() override { Unused("GetProperties"); }
    void SetProperties(::Data::Interfaces::IProperties* properties) override { Unused("SetProperties"); }
    // Here out is a single pointer to the caller's own _VARIANT, so an override writes into it
    // rather than storing a new pointer.
    bool GetAttributeVariantByHeader(IAttributeHeader* header, ::Data::Structures::_VARIANT* out,
                                     Core::IErrorCode** error) override {
        Unused("GetAttributeVariantByHeader");
    }
    bool GetAttributeVariantByNameOrAlias(const char* name, ::Data::Structures::_VARIANT* out,
                                          Core::IErrorCode** error) override {
        Unused("GetAttributeVariantByNameOrAlias");
    }
    bool GetIdentifier(::Data::Structures::_VARIANT* out, Core::IErrorCode** error) override {
        Unused("GetIdentifier");
    }
    bool Simplify(double tolerance, Core::IErrorCode** error) override { Unused("Simplify"); }
};

// The operations of a layer, none of them usable.
class UnusedLayerOperations : public ZR::Interfaces::IShapeLayer2 {
public:
    // GetShapeObjectAt further down has the same parameter and return type. Overriding one does
    // not serve callers of the other.
    IShapeObject* GetShapeObject(std::int32_t index) override { Unused("GetShapeObject"); }
    IShapeObject* CreateShapeObject() override { Unused("CreateShapeObject"); }
    // The three creators from data get a length beside the pointer. An override should read no
    // further than that and not count on a closing zero byte.
    IShapeObject* CreateShapeObjectFromWkb(const std::uint8_t* wkb, std::uint64_t size) override {
        Unused("CreateShapeObjectFromWkb");
    }
    IShapeObject* CreateShapeObjectFromWkt(const char* text, std::uint64_t length) override {
        Unused("CreateShapeObjectFromWkt");
    }
    // The parameters equal those of CreateShapeObjectFromWkt, so only the name keeps the two
    // apart, and a mix-up in a test compiles without complaint.
    IShapeObject* CreateShapeObjectFromText(const char* text, std::uint64_t length) override {
        Unused("CreateShapeObjectFromText");
    }
    IShapeObject* AddShapeObjectCopy(IShapeObject* source) override { Unused("AddShapeObjectCopy"); }
    bool AddShapeObjectsFromShapeLayer(IShapeLayer* source, ::Data::Interfaces::IObjectList** out,
                                       Core::IErrorCode** error) override {
        Unused("AddShapeObjectsFromShapeLayer");
    }
    bool RemoveShapeObject(IShapeObject* shape) override { Unused("RemoveShapeObject"); }
    void ClearShapeObjects() override { Unused("ClearShapeObjects"); }
    void RecalculateExtent() override { Unused("RecalculateExtent"); }
    std::int32_t GetBaseGeometryType() override { Unused("GetBaseGeometryType"); }
    // The layer returns a signed number from a non-const method, the shape class an unsigned one
    // from a const method. A test comparing the two needs a cast to avoid a comparison of mixed
    // signs.
    std::int32_t GetGeometryType() override { Unused("GetGeometryType"); }
    std::int32_t GetEffectiveGeometryType() override { Unused("GetEffectiveGeometryType"); }
    std::int32_t GetEffectiveGeometryTypeWithZ() override { Unused("GetEffectiveGeometryTypeWithZ"); }
    std::int32_t GetZFlag() override { Unused("GetZFlag"); }
    std::int32_t GetShapeObjectCount() override { Unused("GetShapeObjectCount"); }
    std::int32_t GetAttributeCount() override { Unused("GetAttributeCount"); }
    // Code that calls both this and EndShapeInsertion needs both overridden. With only this one in
    // place the exception comes at the end, after the shapes in between were already handed over.
    bool BeginShapeInsertion(Core::IErrorCode** error) override { Unused("BeginShapeInsertion"); }
    bool EndShapeInsertion(Core::IErrorCode** error) override { Unused("EndShapeInsertion"); }
    IShapeObject* GetShapeObjectAt(std::int32_t index) override { Unused("GetShapeObjectAt"); }
    // The leading :: starts the lookup of Data at the global namespace, so a nearer namespace of
    // that name cannot be picked instead.
    std::uint32_t GetShapeObjectsByAttributeValue(IAttributeHeader* header, const ::Data::Structures::_VARIANT* value,
                                                  ::Data::Interfaces::IObjectList** out) override {
        Unused("GetShapeObjectsByAttributeValue");
    }
    // The three getters throw rather than return null, because null could pass for a layer without
    // that ICrs and send the code under test down a valid branch.
    ICrs* GetSpareCrs() override { Unused("GetSpareCrs"); }
    ICrs* GetSourceCrs() override { Unused("GetSourceCrs"); }
    ICrs* GetTargetCrs() override { Unused("GetTargetCrs"); }
    bool ContainsShapeObject(IShapeObject* shape) override { Unused("ContainsShapeObject"); }
    void SetSourceCrs(ICrs* crs) override { Unused("SetSourceCrs"); }
    void SetTargetCrs(ICrs* crs) override { Unused("SetTargetCrs"); }
    void ChangeShapeType(std::int32_t geometryType) override { Unused("ChangeShapeType"); }
    void RemoveAllAttributes() override { Unused("RemoveAllAttributes"); }
    IAttributeHeader* AddAttributeHeader(const char* name, std::int32_t valueType, Core::IErrorCode** error) override {
        Unused("AddAttributeHeader");
    }
    bool RemoveAttributeHeader(const char* name) override { Unused("RemoveAttributeHeader"); }
    IAttributeHeader* GetAttributeHeader(const char* name) override { Unused("GetAttributeHeader"); }
    bool GetAttributeHeaders(::Data::Interfaces::IObjectList** out) override { Unused("GetAttributeHeaders"); }
    bool ContainsAttribute(const char* name) override { Unused("ContainsAttribute"); }
    bool CreateSchema(::Data::Interfaces::ISchema** out, Core::IErrorCode** error) override { Unused("CreateSchema"); }
    bool SetAttributeSchema(::Data::Interfaces::ISchema* schema, Core::IErrorCode** error) override {
        Unused("SetAttributeSchema");
    }
    bool GetAttributeSchema(::Data::Interfaces::ISchema** out, Core::IErrorCode** error) override {
        Unused("GetAttributeSchema");
    }
    // An override returns a bare pointer, so the text must outlive the call: a literal or a string
    // field of the test's class works, c_str() of a local string dangles.
    const char* GetLayerKind() override { Unused("GetLayerKind"); }
    const char* GetUuidText() override { Unused("GetUuidText"); }
    const char* GetIdentifierName() override { Unused("GetIdentifierName"); }
    // Nothing is stored by these four setters. A test that wants to read a value back overrides
    // the setter and the matching getter together and adds the field itself.
    void SetName(const char* name) override { Unused("SetName"); }
    void SetLayerKind(const char* kind) override { Unused("SetLayerKind"); }
    void SetUuidText(const char* text) override { Unused("SetUuidText"); }
    void SetIdentifierName(const char* name) override { Unused("SetIdentifierName"); }
    void Clone(bool withShapes, IShapeLayer** out) override { Unused("Clone"); }
    // With no return value and no error parameter, the exception is the one sign of failure this
    // method can give.
    void HitTestPoint(double x, double y, ::Data::Interfaces::IArray** out) override { Unused("HitTestPoint"); }
    // The four coordinates share one type, so swapped arguments compile. An override that records
    // them should keep the order x1, y1, x2, y2.
    void HitTestBox(double x1, double y1, double x2, double y2, ::Data::Interfaces::IArray** out) override {
        Unused("HitTestBox");
    }
    void HitTestPolygon(const double* points, std::int32_t count, ::Data::Interfaces::IArray** out) override {
        Unused("HitTestPolygon");
    }
    void HitTestPolyline(const double* points, std::int32_t count, ::Data::Interfaces::IArray** out) override {
        Unused("HitTestPolyline");
    }
    bool GetIntersectedObjects(::Data::Interfaces::IObjectList* shapes, ::Data::Interfaces::IArray** out,
                               Core::IErrorCode** error) override {
        Unused("GetIntersectedObjects");
    }
    bool ContainsAlias(const char* alias) override { Unused("ContainsAlias"); }
    bool AddAlias(IAttributeHeader* header, const char* alias) override { Unused("AddAlias"); }
    bool RemoveAlias(const char* alias) override { Unused("RemoveAlias"); }
    void RemoveAliasesOf(IAttributeHeader* header) override { Unused("RemoveAliasesOf"); }
    void RemoveAllAliases() override { Unused("RemoveAllAliases"); }
    bool GetAliases(::Data::Interfaces::IObjectList** out) override { Unused("GetAliases"); }
    bool GetShapeObjectsByExpression(const char* expression, ::Data::Interfaces::IObjectList** out,
                                     Core::IErrorCode** error) override {
        Unused("GetShapeObjectsByExpression");
    }
    // Both names are plain text of the same type, the old one first; a test that checks them
    // should use two different values, or a swap stays invisible.
    bool RenameAttributeHeader(const char* oldName, const char* newName, Core::IErrorCode** error) override {
        Unused("RenameAttributeHeader");
    }
    bool SetAttributeHeaderType(const char* name, std::int32_t valueType, Core::IErrorCode** error) override {
        Unused("SetAttributeHeaderType");
    }
    IShapeStyle* GetStyle() override { Unused("GetStyle"); }
    bool ApplyStyleDocument(::Data::Interfaces::IJsonDocument* document, Core::IErrorCode** error) override {
        Unused("ApplyStyleDocument");
    }
    bool GetStyleDocument(::Data::Interfaces::IJsonDocument** out, Core::IErrorCode** error) override {
        Unused("GetStyleDocument");
    }
    // Six doubles in a row: x, y, z and then dx, dy, dz. Distinct values in a test show up a
    // swapped pair, which the compiler cannot.
    bool GetClosestShapeHits(double x, double y, double z, double dx, double dy, double dz,
                             ::Data::Interfaces::IArray** out, Core::IErrorCode** error) override {
        Unused("GetClosestShapeHits");
    }
    bool GetShapeObjectsByFilter(IFilter* filter, ::Data::Interfaces::IObjectList** out,
                                 Core::IErrorCode** error) override {
        Unused("GetShapeObjectsByFilter");
    }
    bool ColorizeShapesWithColorMap(const char* columnName, IColorMap* colorMap, Core::IErrorCode** error) override {
        Unused("ColorizeShapesWithColorMap");
    }
    // Takes no column name, unlike ColorizeShapes. An override that needs one has to remember it
    // from an earlier call in a field of its own.
    bool RecolorizeShapes(IColorMap* colorMap, Core::IErrorCode** error) override { Unused("RecolorizeShapes"); }
    bool ResetShapeDisplay(Core::IErrorCode** error) override { Unused("ResetShapeDisplay"); }
    bool ColorizeShapes(const char* columnName, Core::IErrorCode** error) override { Unused("ColorizeShapes"); }
    bool ColorizeShapesByValues(const char* columnName, ::Data::Interfaces::IVariantPairList* values,
                                Core::IErrorCode** error) override {
        Unused("ColorizeShapesByValues");
    }
    bool RefreshColorization(Core::IErrorCode** error) override { Unused("RefreshColorization"); }
    bool HitTestPoints(const double* points, std::int32_t count, ::Data::Interfaces::IArray** out,
                       Core::IErrorCode** error) override {
        Unused("HitTestPoints");
    }
    bool GetShapeObjectsTouchingPoints(const double* points, std::int32_t count, ::Data::Interfaces::IObjectList** out,
                                       Core::IErrorCode** error) override {
        Unused("GetShapeObjectsTouchingPoints");
    }
    bool GetShapeObjectsInBox(double x1, double y1, double x2, double y2, ::Data::Interfaces::IObjectList** out,
                              Core::IErrorCode** error) override {
        Unused("GetShapeObjectsInBox");
    }
    bool GetShapeObjectsTouchingPolygon(const double* points, std::int32_t count, ::Data::Interfaces::IObjectList** out,
                                        Core::IErrorCode** error) override {
        Unused("GetShapeObjectsTouchingPolygon");
    }
    bool GetShapeObjectsTouchingPolyline(const double* points, std::int32_t count,
                                         ::Data::Interfaces::IObjectList** out, Core::IErrorCode** error) override {
        Unused("GetShapeObjectsTouchingPolyline");
    }
    // Clone above is a separate operation with one flag and no result; this one has three flags of
    // the same type in a row, where order alone tells them apart.
    bool Copy(bool copyShapes, bool copyStyles, bool copyColumns, IShapeLayer** out,
              Core::IErrorCode** error) override {
        Unused("Copy");
    }
    bool SortShapes(const char* columnName, bool descending, Core::IErrorCode** error) override {
        Unused("SortShapes");
    }
    bool RebuildSpatialIndex(Core::IErrorCode** error) override { Unused("RebuildSpatialIndex"); }
    // The binary identifier and the text of SetUuidText are not linked: nothing here converts one
    // into the other.
    void SetLayerUuid(const ::Data::Structures::_UUID* uuid) override { Unused("SetLayerUuid"); }
    bool GetLayerUuid(::Data::Structures::_UUID* out) override { Unused("GetLayerUuid"); }
    void SetModified(bool value) override { Unused("SetModified"); }
    bool IsModified() override { Unused("IsModified"); }
    void SetReadOnly(bool value) override { Unused("SetReadOnly"); }
    bool IsReadOnly() override { Unused("IsReadOnly"); }
    void SetModificationLock(bool value) override { Unused("SetModificationLock"); }
    bool IsModificationLocked() override { Unused("IsModificationLocked"); }
    // Unsigned and 64 bits wide, while GetShapeObjectCount is a signed 32-bit number, so an
    // override of one cannot simply stand for the other.
    std::uint64_t GetShapeCounter() override { Unused("GetShapeCounter"); }
};

} // namespace StandIns

using StandIns::UnusedLayerOperations;
using StandIns::UnusedShapeOperations;

} // namespace ZrTesting
