#pragma once

#include <ZR/Interfaces/IShapeLayer.h>

// The overrides of the layer interfaces, declared once for every class that
// implements them: write the macros in the class body, in this order.

// ZR::Interfaces::IShapeLayer
#define ZR_SHAPE_LAYER_OVERRIDES                                                                                       \
    ::ZR::Interfaces::IShapeObject* GetShapeObject(std::int32_t index) override;                                       \
    ::ZR::Interfaces::IShapeObject* CreateShapeObject() override;                                                      \
    ::ZR::Interfaces::IShapeObject* CreateShapeObjectFromWkb(const std::uint8_t* wkb, std::uint64_t size) override;    \
    ::ZR::Interfaces::IShapeObject* CreateShapeObjectFromWkt(const char* text, std::uint64_t length) override;         \
    ::ZR::Interfaces::IShapeObject* CreateShapeObjectFromText(const char* text, std::uint64_t length) override;        \
    ::ZR::Interfaces::IShapeObject* AddShapeObjectCopy(::ZR::Interfaces::IShapeObject* source) override;               \
    bool AddShapeObjectsFromShapeLayer(::ZR::Interfaces::IShapeLayer* source, ::Data::Interfaces::IObjectList** out,   \
                                       ::Core::IErrorCode** error) override;                                           \
    bool RemoveShapeObject(::ZR::Interfaces::IShapeObject* shape) override;                                            \
    bool GetExtent(::ZR::Interfaces::IBoundingBox3d** out) override;                                                   \
    void ClearShapeObjects() override;                                                                                 \
    void RecalculateExtent() override;                                                                                 \
    std::int32_t GetBaseGeometryType() override;                                                                       \
    std::int32_t GetGeometryType() override;                                                                           \
    std::int32_t GetEffectiveGeometryType() override;                                                                  \
    std::int32_t GetEffectiveGeometryTypeWithZ() override;                                                             \
    std::int32_t GetZFlag() override;                                                                                  \
    std::int32_t GetShapeObjectCount() override;                                                                       \
    std::int32_t GetAttributeCount() override;                                                                         \
    bool BeginShapeInsertion(::Core::IErrorCode** error) override;                                                     \
    bool EndShapeInsertion(::Core::IErrorCode** error) override;                                                       \
    ::ZR::Interfaces::IShapeObject* GetShapeObjectAt(std::int32_t index) override;                                     \
    std::uint32_t GetShapeObjectsByAttributeValue(::ZR::Interfaces::IAttributeHeader* header,                          \
                                                  const ::Data::Structures::_VARIANT* value,                           \
                                                  ::Data::Interfaces::IObjectList** out) override;                     \
    std::uint32_t GetShapeObjectsInBoundingBox(double x1, double y1, double x2, double y2,                             \
                                               ::Data::Interfaces::IObjectList** out) override;                        \
    ::ZR::Interfaces::ICrs* GetSpareCrs() override;                                                                    \
    ::ZR::Interfaces::ICrs* GetSourceCrs() override;                                                                   \
    ::ZR::Interfaces::ICrs* GetTargetCrs() override;                                                                   \
    bool ContainsShapeObject(::ZR::Interfaces::IShapeObject* shape) override;                                          \
    std::int32_t IndexOf(::ZR::Interfaces::IShapeObject* shape) override;                                              \
    void SetSourceCrs(::ZR::Interfaces::ICrs* crs) override;                                                           \
    void SetTargetCrs(::ZR::Interfaces::ICrs* crs) override;                                                           \
    void ChangeShapeType(std::int32_t geometryType) override;                                                          \
    void RemoveAllAttributes() override;                                                                               \
    ::ZR::Interfaces::IAttributeHeader* AddAttributeHeader(const char* name, std::int32_t valueType,                   \
                                                           ::Core::IErrorCode** error) override;                       \
    bool RemoveAttributeHeader(const char* name) override;                                                             \
    ::ZR::Interfaces::IAttributeHeader* GetAttributeHeader(const char* name) override;                                 \
    bool GetAttributeHeaders(::Data::Interfaces::IObjectList** out) override;                                          \
    bool ContainsAttribute(const char* name) override;                                                                 \
    bool CreateSchema(::Data::Interfaces::ISchema** out, ::Core::IErrorCode** error) override;                         \
    bool SetAttributeSchema(::Data::Interfaces::ISchema* schema, ::Core::IErrorCode** error) override;                 \
    bool GetAttributeSchema(::Data::Interfaces::ISchema** out, ::Core::IErrorCode** error) override;                   \
    const char* GetName() override;                                                                                    \
    const char* GetLayerKind() override;                                                                               \
    const char* GetUuidText() override;                                                                                \
    const char* GetIdentifierName() override;                                                                          \
    void SetName(const char* name) override;                                                                           \
    void SetLayerKind(const char* kind) override;                                                                      \
    void SetUuidText(const char* text) override;                                                                       \
    void SetIdentifierName(const char* name) override;                                                                 \
    void Clone(bool withShapes, ::ZR::Interfaces::IShapeLayer** out) override;                                         \
    void HitTestPoint(double x, double y, ::Data::Interfaces::IArray** out) override;                                  \
    void HitTestBox(double x1, double y1, double x2, double y2, ::Data::Interfaces::IArray** out) override;            \
    void HitTestPolygon(const double* points, std::int32_t count, ::Data::Interfaces::IArray** out) override;          \
    void HitTestPolyline(const double* points, std::int32_t count, ::Data::Interfaces::IArray** out) override;         \
    bool GetIntersectedObjects(::Data::Interfaces::IObjectList* shapes, ::Data::Interfaces::IArray** out,              \
                               ::Core::IErrorCode** error) override;                                                   \
    bool ContainsAlias(const char* alias) override;                                                                    \
    bool AddAlias(::ZR::Interfaces::IAttributeHeader* header, const char* alias) override;                             \
    bool RemoveAlias(const char* alias) override;                                                                      \
    void RemoveAliasesOf(::ZR::Interfaces::IAttributeHeader* header) override;                                         \
    void RemoveAllAliases() override;                                                                                  \
    bool GetAliases(::Data::Interfaces::IObjectList** out) override;                                                   \
    bool GetShapeObjectsByExpression(const char* expression, ::Data::Interfaces::IObjectList** out,                    \
                                     ::Core::IErrorCode** error) override;                                             \
    bool RenameAttributeHeader(const char* oldName, const char* newName, ::Core::IErrorCode** error) override;         \
    bool SetAttributeHeaderType(const char* name, std::int32_t valueType, ::Core::IErrorCode** error) override;        \
    ::ZR::Interfaces::IShapeStyle* GetStyle() override;                                                                \
    bool ApplyStyleDocument(::Data::Interfaces::IJsonDocument* document, ::Core::IErrorCode** error) override;         \
    bool GetStyleDocument(::Data::Interfaces::IJsonDocument** out, ::Core::IErrorCode** error) override;               \
    bool GetClosestShapeHits(double x, double y, double z, double dx, double dy, double dz,                            \
                             ::Data::Interfaces::IArray** out, ::Core::IErrorCode** error) override;                   \
    bool GetShapeObjectsByFilter(::ZR::Interfaces::IFilter* filter, ::Data::Interfaces::IObjectList** out,             \
                                 ::Core::IErrorCode** error) override;                                                 \
    bool ColorizeShapesWithColorMap(const char* columnName, ::ZR::Interfaces::IColorMap* colorMap,                     \
                                    ::Core::IErrorCode** error) override;                                              \
    bool RecolorizeShapes(::ZR::Interfaces::IColorMap* colorMap, ::Core::IErrorCode** error) override;                 \
    bool ResetShapeDisplay(::Core::IErrorCode** error) override;                                                       \
    ::ZR::Interfaces::IShapeHeader* GetShapeHeader() override;                                                         \
    bool ColorizeShapes(const char* columnName, ::Core::IErrorCode** error) override;                                  \
    bool ColorizeShapesByValues(const char* columnName, ::Data::Interfaces::IVariantPairList* values,                  \
                                ::Core::IErrorCode** error) override;                                                  \
    bool RefreshColorization(::Core::IErrorCode** error) override;

// ZR::Interfaces::IShapeLayer2
#define ZR_SHAPE_LAYER2_OVERRIDES                                                                                      \
    bool HitTestPoints(const double* points, std::int32_t count, ::Data::Interfaces::IArray** out,                     \
                       ::Core::IErrorCode** error) override;                                                           \
    bool GetShapeObjectsTouchingPoints(const double* points, std::int32_t count,                                       \
                                       ::Data::Interfaces::IObjectList** out, ::Core::IErrorCode** error) override;    \
    bool GetShapeObjectsInBox(double x1, double y1, double x2, double y2, ::Data::Interfaces::IObjectList** out,       \
                              ::Core::IErrorCode** error) override;                                                    \
    bool GetShapeObjectsTouchingPolygon(const double* points, std::int32_t count,                                      \
                                        ::Data::Interfaces::IObjectList** out, ::Core::IErrorCode** error) override;   \
    bool GetShapeObjectsTouchingPolyline(const double* points, std::int32_t count,                                     \
                                         ::Data::Interfaces::IObjectList** out, ::Core::IErrorCode** error) override;  \
    bool GetClosestShapes(double x, double y, double z, double dx, double dy, double dz,                               \
                          ::Data::Interfaces::IObjectList** out, ::Core::IErrorCode** error) override;                 \
    bool Copy(bool copyShapes, bool copyStyles, bool copyColumns, ::ZR::Interfaces::IShapeLayer** out,                 \
              ::Core::IErrorCode** error) override;                                                                    \
    bool SortShapes(const char* columnName, bool descending, ::Core::IErrorCode** error) override;                     \
    bool RebuildSpatialIndex(::Core::IErrorCode** error) override;                                                     \
    void SetLayerUuid(const ::Data::Structures::_UUID* uuid) override;                                                 \
    bool GetLayerUuid(::Data::Structures::_UUID* out) override;                                                        \
    void SetModified(bool value) override;                                                                             \
    bool IsModified() override;                                                                                        \
    void SetReadOnly(bool value) override;                                                                             \
    bool IsReadOnly() override;                                                                                        \
    void SetModificationLock(bool value) override;                                                                     \
    bool IsModificationLocked() override;                                                                              \
    std::uint64_t GetShapeCounter() override;
