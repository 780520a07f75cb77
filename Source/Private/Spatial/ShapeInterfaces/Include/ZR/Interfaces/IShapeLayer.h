#pragma once

#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <Data/Interfaces/IArray.h>
#include <Data/Interfaces/IJsonDocument.h>
#include <Data/Interfaces/IObjectList.h>
#include <Data/Interfaces/ISchema.h>
#include <Data/Interfaces/IVariantPairList.h>
#include <Data/Structures/Uuid.h>
#include <Data/Structures/Variant.h>
#include <ZR/Interfaces/IAttributeHeader.h>
#include <ZR/Interfaces/IBoundingBox.h>
#include <ZR/Interfaces/IColorMap.h>
#include <ZR/Interfaces/ICrs.h>
#include <ZR/Interfaces/IFilter.h>
#include <ZR/Interfaces/IShapeHeader.h>
#include <ZR/Interfaces/IShapeObject.h>
#include <ZR/Interfaces/IShapeStyle.h>

#include <cstdint>

namespace ZR::Interfaces {

// The binary interface of a vector layer. The order of the entries is the
// interface: append, never reorder. Texts are UTF-8; interfaces and texts returned
// without an out-parameter are borrowed; point arrays are x, y, z triples; hit
// arrays hold 48-byte shape hit records. An object out-parameter must be given and
// empty, and receives a new object with one reference for the caller. An entry with an
// error out-parameter reports every failure there (code 2 with the failure's text,
// code 1 "Uncaught exception") and returns false, null or 0.
struct ZR_INTERFACE IShapeLayer : Core::IObject {
    virtual IShapeObject* GetShapeObject(std::int32_t index) = 0;
    virtual IShapeObject* CreateShapeObject() = 0;
    virtual IShapeObject* CreateShapeObjectFromWkb(const std::uint8_t* wkb, std::uint64_t size) = 0;
    virtual IShapeObject* CreateShapeObjectFromWkt(const char* text, std::uint64_t length) = 0;
    virtual IShapeObject* CreateShapeObjectFromText(const char* text, std::uint64_t length) = 0;
    virtual IShapeObject* AddShapeObjectCopy(IShapeObject* source) = 0;
    virtual bool AddShapeObjectsFromShapeLayer(IShapeLayer* source, ::Data::Interfaces::IObjectList** out,
                                               Core::IErrorCode** error) = 0;
    virtual bool RemoveShapeObject(IShapeObject* shape) = 0;
    // False, without raising, for a null or non-empty out-parameter.
    virtual bool GetExtent(IBoundingBox3d** out) = 0;
    virtual void ClearShapeObjects() = 0;
    virtual void RecalculateExtent() = 0;
    virtual std::int32_t GetBaseGeometryType() = 0;
    virtual std::int32_t GetGeometryType() = 0;
    virtual std::int32_t GetEffectiveGeometryType() = 0;
    virtual std::int32_t GetEffectiveGeometryTypeWithZ() = 0;
    virtual std::int32_t GetZFlag() = 0;
    virtual std::int32_t GetShapeObjectCount() = 0;
    virtual std::int32_t GetAttributeCount() = 0;
    virtual bool BeginShapeInsertion(Core::IErrorCode** error) = 0;
    virtual bool EndShapeInsertion(Core::IErrorCode** error) = 0;
    virtual IShapeObject* GetShapeObjectAt(std::int32_t index) = 0;
    // 0 on any failure, and for a column the layer lacks (the list stays null).
    virtual std::uint32_t GetShapeObjectsByAttributeValue(IAttributeHeader* header,
                                                          const ::Data::Structures::_VARIANT* value,
                                                          ::Data::Interfaces::IObjectList** out) = 0;
    // Corners in any order; 0, without raising, for a null or non-empty out-parameter.
    virtual std::uint32_t GetShapeObjectsInBoundingBox(double x1, double y1, double x2, double y2,
                                                       ::Data::Interfaces::IObjectList** out) = 0;
    virtual ICrs* GetSpareCrs() = 0;
    virtual ICrs* GetSourceCrs() = 0;
    virtual ICrs* GetTargetCrs() = 0;
    virtual bool ContainsShapeObject(IShapeObject* shape) = 0;
    virtual std::int32_t IndexOf(IShapeObject* shape) = 0;
    virtual void SetSourceCrs(ICrs* crs) = 0;
    virtual void SetTargetCrs(ICrs* crs) = 0;
    virtual void ChangeShapeType(std::int32_t geometryType) = 0;
    virtual void RemoveAllAttributes() = 0;
    virtual IAttributeHeader* AddAttributeHeader(const char* name, std::int32_t valueType,
                                                 Core::IErrorCode** error) = 0;
    virtual bool RemoveAttributeHeader(const char* name) = 0;
    virtual IAttributeHeader* GetAttributeHeader(const char* name) = 0;
    // False without columns (the list is still given) and for a bad out-parameter.
    virtual bool GetAttributeHeaders(::Data::Interfaces::IObjectList** out) = 0;
    virtual bool ContainsAttribute(const char* name) = 0;
    virtual bool CreateSchema(::Data::Interfaces::ISchema** out, Core::IErrorCode** error) = 0;
    virtual bool SetAttributeSchema(::Data::Interfaces::ISchema* schema, Core::IErrorCode** error) = 0;
    virtual bool GetAttributeSchema(::Data::Interfaces::ISchema** out, Core::IErrorCode** error) = 0;
    virtual const char* GetName() = 0;
    virtual const char* GetLayerKind() = 0;
    virtual const char* GetUuidText() = 0;
    virtual const char* GetIdentifierName() = 0;
    virtual void SetName(const char* name) = 0;
    virtual void SetLayerKind(const char* kind) = 0;
    virtual void SetUuidText(const char* text) = 0;
    virtual void SetIdentifierName(const char* name) = 0;
    virtual void Clone(bool withShapes, IShapeLayer** out) = 0;
    // The four hit tests do nothing for a null out-parameter and replace an array
    // that the out-parameter already holds.
    virtual void HitTestPoint(double x, double y, ::Data::Interfaces::IArray** out) = 0;
    virtual void HitTestBox(double x1, double y1, double x2, double y2, ::Data::Interfaces::IArray** out) = 0;
    virtual void HitTestPolygon(const double* points, std::int32_t count, ::Data::Interfaces::IArray** out) = 0;
    virtual void HitTestPolyline(const double* points, std::int32_t count, ::Data::Interfaces::IArray** out) = 0;
    virtual bool GetIntersectedObjects(::Data::Interfaces::IObjectList* shapes, ::Data::Interfaces::IArray** out,
                                       Core::IErrorCode** error) = 0;
    virtual bool ContainsAlias(const char* alias) = 0;
    virtual bool AddAlias(IAttributeHeader* header, const char* alias) = 0;
    virtual bool RemoveAlias(const char* alias) = 0;
    virtual void RemoveAliasesOf(IAttributeHeader* header) = 0;
    virtual void RemoveAllAliases() = 0;
    // The aliases as string objects (::Data::Interfaces::IString), in no fixed order.
    virtual bool GetAliases(::Data::Interfaces::IObjectList** out) = 0;
    // A rule failure still delivers the list, with an error of code -1.
    virtual bool GetShapeObjectsByExpression(const char* expression, ::Data::Interfaces::IObjectList** out,
                                             Core::IErrorCode** error) = 0;
    virtual bool RenameAttributeHeader(const char* oldName, const char* newName, Core::IErrorCode** error) = 0;
    virtual bool SetAttributeHeaderType(const char* name, std::int32_t valueType, Core::IErrorCode** error) = 0;
    virtual IShapeStyle* GetStyle() = 0;
    virtual bool ApplyStyleDocument(::Data::Interfaces::IJsonDocument* document, Core::IErrorCode** error) = 0;
    virtual bool GetStyleDocument(::Data::Interfaces::IJsonDocument** out, Core::IErrorCode** error) = 0;
    virtual bool GetClosestShapeHits(double x, double y, double z, double dx, double dy, double dz,
                                     ::Data::Interfaces::IArray** out, Core::IErrorCode** error) = 0;
    virtual bool GetShapeObjectsByFilter(IFilter* filter, ::Data::Interfaces::IObjectList** out,
                                         Core::IErrorCode** error) = 0;
    virtual bool ColorizeShapesWithColorMap(const char* columnName, IColorMap* colorMap, Core::IErrorCode** error) = 0;
    virtual bool RecolorizeShapes(IColorMap* colorMap, Core::IErrorCode** error) = 0;
    virtual bool ResetShapeDisplay(Core::IErrorCode** error) = 0;
    virtual IShapeHeader* GetShapeHeader() = 0;
    virtual bool ColorizeShapes(const char* columnName, Core::IErrorCode** error) = 0;
    virtual bool ColorizeShapesByValues(const char* columnName, ::Data::Interfaces::IVariantPairList* values,
                                        Core::IErrorCode** error) = 0;
    virtual bool RefreshColorization(Core::IErrorCode** error) = 0;
};

// The extension of the layer interface; reach it by an interface cast.
struct ZR_INTERFACE IShapeLayer2 : IShapeLayer {
    virtual bool HitTestPoints(const double* points, std::int32_t count, ::Data::Interfaces::IArray** out,
                               Core::IErrorCode** error) = 0;
    virtual bool GetShapeObjectsTouchingPoints(const double* points, std::int32_t count,
                                               ::Data::Interfaces::IObjectList** out, Core::IErrorCode** error) = 0;
    virtual bool GetShapeObjectsInBox(double x1, double y1, double x2, double y2, ::Data::Interfaces::IObjectList** out,
                                      Core::IErrorCode** error) = 0;
    virtual bool GetShapeObjectsTouchingPolygon(const double* points, std::int32_t count,
                                                ::Data::Interfaces::IObjectList** out, Core::IErrorCode** error) = 0;
    virtual bool GetShapeObjectsTouchingPolyline(const double* points, std::int32_t count,
                                                 ::Data::Interfaces::IObjectList** out, Core::IErrorCode** error) = 0;
    virtual bool GetClosestShapes(double x, double y, double z, double dx, double dy, double dz,
                                  ::Data::Interfaces::IObjectList** out, Core::IErrorCode** error) = 0;
    virtual bool Copy(bool copyShapes, bool copyStyles, bool copyColumns, IShapeLayer** out,
                      Core::IErrorCode** error) = 0;
    virtual bool SortShapes(const char* columnName, bool descending, Core::IErrorCode** error) = 0;
    virtual bool RebuildSpatialIndex(Core::IErrorCode** error) = 0;
    virtual void SetLayerUuid(const ::Data::Structures::_UUID* uuid) = 0;
    virtual bool GetLayerUuid(::Data::Structures::_UUID* out) = 0;
    virtual void SetModified(bool value) = 0;
    virtual bool IsModified() = 0;
    virtual void SetReadOnly(bool value) = 0;
    virtual bool IsReadOnly() = 0;
    virtual void SetModificationLock(bool value) = 0;
    virtual bool IsModificationLocked() = 0;
    virtual std::uint64_t GetShapeCounter() = 0;
};

// The layer's selection, style record, colour groups and bulk-load room, after the entries of
// IShapeLayer2; reach it by an interface cast. A shape argument must be one of the layer's own.
struct ZR_INTERFACE IShapeLayer3 : IShapeLayer2 {
    // Adds the shape to the selection (a selected shape leaves it when toggle is set); a null
    // shape clears the selection. A shape of another layer is refused.
    virtual bool SelectShapeObject(IShapeObject* shape, bool toggle, Core::IErrorCode** error) = 0;
    // Takes the shape out of the selection; a null shape or one of another layer is refused.
    virtual bool DeselectShapeObject(IShapeObject* shape, Core::IErrorCode** error) = 0;
    virtual void SelectAllShapeObjects() = 0;
    virtual void DeselectAllShapeObjects() = 0;
    virtual bool IsShapeObjectSelected(IShapeObject* shape) = 0;
    virtual std::uint64_t CountSelectedShapeObjects() = 0;
    // The selected shapes, in the order they were selected.
    virtual bool GetSelectedShapeObjects(::Data::Interfaces::IObjectList** out, Core::IErrorCode** error) = 0;
    // Replaces the layer's style record and tells the style handlers which symbols changed
    // (GetStyle gives the record to read).
    virtual bool SetStyleRecord(const Structures::_STYLE* record, Core::IErrorCode** error) = 0;
    // Makes the shape a member of the group of a column's value, the column joining the
    // group-by columns; a new group takes a copy of the style. Refused for a column the layer
    // lacks and for a value whose text is empty (a null value has a group of its own).
    virtual bool AddShapeObjectToGroup(const char* columnName, const ::Data::Structures::_VARIANT* value,
                                       const Structures::_STYLE* style, IShapeObject* shape,
                                       Core::IErrorCode** error) = 0;
    // Room for count more shapes (bulk loads); the layer does not change.
    virtual void ReserveShapeObjects(std::uint64_t count) = 0;
    // The shapes whose boxes meet the box, each once, in layer order, with no test of their
    // geometry; a box of one point gives the shapes that the point meets, as the hit tests'
    // search does. Minimum corner first; none for an inverted box.
    virtual bool GetShapeObjectsMeetingBox(double minX, double minY, double maxX, double maxY,
                                           ::Data::Interfaces::IObjectList** out, Core::IErrorCode** error) = 0;
};

} // namespace ZR::Interfaces
