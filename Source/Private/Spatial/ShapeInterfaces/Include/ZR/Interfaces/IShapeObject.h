#pragma once

#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <Data/Interfaces/IArray.h>
#include <Data/Interfaces/IJsonDocument.h>
#include <Data/Interfaces/IProperties.h>
#include <Data/Interfaces/IString.h>
#include <Data/Interfaces/IXmlDocument.h>
#include <Data/Structures/Variant.h>
#include <Geometry/Point.h>
#include <ZR/Interfaces/IAttributeHeader.h>
#include <ZR/Interfaces/IAttributeValue.h>
#include <ZR/Interfaces/IBoundingBox.h>
#include <ZR/Interfaces/ICrsTransformation.h>
#include <ZR/Interfaces/IShapeHeader.h>
#include <ZR/Interfaces/IShapePart.h>
#include <ZR/Interfaces/IShapeStyle.h>

#include <cstdint>

namespace ZR::Interfaces {

struct IShapeLayer;

// One feature of a vector layer: parts, attribute values, style and properties.
// Locking a shape locks its layer. Interfaces returned without an out-parameter
// are borrowed.
struct ZR_INTERFACE IShapeObject : Core::IObject {
    virtual IShapeLayer* GetShapeLayer() = 0;
    virtual bool GetPart(std::int32_t index, IShapePart** out) = 0;
    virtual const Geometry::Point3<double>* GetPartPoints(std::int32_t index) = 0;
    virtual bool IsOuterPart(std::int32_t index) const = 0;
    virtual const Geometry::Point3<double>* GetPartPointsConst(std::int32_t index) const = 0;
    virtual std::uint64_t CountPartPoints(std::int32_t index) const = 0;
    virtual bool AddPartPoints(const Geometry::Point3<double>* points, std::int32_t count, bool innerRing) = 0;
    virtual bool SetPartPoints(std::int32_t partIndex, const Geometry::Point3<double>* points, std::int32_t n3DPoints,
                               Core::IErrorCode** error) = 0;
    virtual bool AddPartObject(IShapePart* part) = 0;
    virtual bool RemovePart(std::int32_t index) = 0;
    virtual std::uint64_t CountParts() const = 0;
    virtual bool GetAttributeValueByHeader(IAttributeHeader* header, IAttributeValue** out,
                                           Core::IErrorCode** error) = 0;
    virtual bool SetAttributeValueByHeader(IAttributeHeader* header, const ::Data::Structures::_VARIANT* value,
                                           Core::IErrorCode** error) = 0;
    virtual bool GetBoundingBox(IBoundingBox3d** out) = 0;
    virtual bool GetWkb(::Data::Interfaces::IArray** out) = 0;
    virtual bool GetWktString(ICrsTransformation* transformation, std::uint32_t geometryType,
                              ::Data::Interfaces::IString** out) = 0;
    virtual bool GetEwktString(ICrsTransformation* transformation, std::uint32_t geometryType,
                               ::Data::Interfaces::IString** out, Core::IErrorCode** error) = 0;
    virtual bool GetGml(::Data::Interfaces::IXmlDocument** out, std::int32_t unused, Core::IErrorCode** error) = 0;
    virtual bool GetGeoJson(::Data::Interfaces::IJsonDocument** out) = 0;
    virtual std::uint32_t GetGeometryType() const = 0;
    virtual std::uint32_t GetZFlag() const = 0;
    virtual std::uint32_t GetGeometryTypeWithZ() const = 0;
    virtual void RemoveAllParts() = 0;
    virtual void InitializeAttributeValues() = 0;
    virtual bool IsMulti() const = 0;
    virtual double GetArea() const = 0;
    virtual double GetMeanZ() const = 0;
    virtual double GetMaxZ() const = 0;
    virtual double GetMinZ() const = 0;
    virtual std::int32_t GetIndex() const = 0;
    virtual void UpdateBoundingBox() = 0;
    virtual bool GetGeoJsonGeometry(::Data::Interfaces::IJsonDocument** out) = 0;
    virtual bool GetGeoJsonProperties(::Data::Interfaces::IJsonDocument** out) = 0;
    virtual bool GetGeoJsonCrs(::Data::Interfaces::IJsonDocument** out) = 0;
    virtual bool GetAttributeValueByNameOrAlias(const char* name, IAttributeValue** out, Core::IErrorCode** error) = 0;
    virtual bool SetAttributeValueByNameOrAlias(const char* name, const ::Data::Structures::_VARIANT* value,
                                                Core::IErrorCode** error) = 0;
    virtual std::int32_t GetTriangles(::Data::Interfaces::IArray** out, Core::IErrorCode** error) = 0;
    virtual IShapeStyle* GetStyle() = 0;
    virtual bool SetStyle(IShapeStyle* style, Core::IErrorCode** error) = 0;
    virtual bool IsModified() const = 0;
    virtual void SetModified(bool value) = 0;
    virtual IShapeHeader* GetShapeHeader() = 0;
    virtual ::Data::Interfaces::IProperties* GetProperties() = 0;
    virtual void SetProperties(::Data::Interfaces::IProperties* properties) = 0;
    virtual bool GetAttributeVariantByHeader(IAttributeHeader* header, ::Data::Structures::_VARIANT* out,
                                             Core::IErrorCode** error) = 0;
    virtual bool GetAttributeVariantByNameOrAlias(const char* name, ::Data::Structures::_VARIANT* out,
                                                  Core::IErrorCode** error) = 0;
    virtual bool GetIdentifier(::Data::Structures::_VARIANT* out, Core::IErrorCode** error) = 0;
    virtual bool Simplify(double tolerance, Core::IErrorCode** error) = 0;
};

// The extension of the shape interface; reach it by an interface cast.
struct ZR_INTERFACE IShapeObject2 : IShapeObject {
    // The label: the texts of the values whose columns the layer's schema marks as display
    // attributes, in column order, joined by ", "; without such columns the shape's own name.
    virtual bool GetLabelText(::Data::Interfaces::IString** out, Core::IErrorCode** error) = 0;
    // Writes the value of a column (by name or alias) through the layer's validators and change
    // handlers, as SetAttributeValueByNameOrAlias does, but leaves the modified marks of shape and
    // layer as they are and runs no update expressions. False, without an error, for a column the
    // layer lacks and for a value a validator refused.
    virtual bool SetAttributeValueUnmarked(const char* name, const ::Data::Structures::_VARIANT* value,
                                           Core::IErrorCode** error) = 0;
};

} // namespace ZR::Interfaces
