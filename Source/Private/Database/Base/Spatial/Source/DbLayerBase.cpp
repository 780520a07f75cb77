/*
 * Sets up the state a database layer starts with: its shapes, the names of its table and columns,
 * and the function that picks a coordinate transformation. One constructor derives the names from
 * the shapes, the other two take them ready made. No transformation is chosen during construction,
 * since the constructors store just the function's address.
 */
#include <ZR/Database/DbLayerBaseImpl.h>

#include <ZR/Interfaces/ICrs.h>
#include <ZR/Interfaces/ICrsTransformation.h>
#include <ZR/Interfaces/IShapeLayer.h>
#include <ZR/Spatial/Shape/CrsTransformationChoice.h>

// The layer base's construction: the table named after the layer and the insert
// transformation chosen by the shape library.

namespace ZR::Database::impl {

namespace {

// The layer must not be null, as it is dereferenced at once. A null layer name becomes an empty
// table name.
DbLayerBaseImpl::TableInfo InfoOfLayer(const Core::Ptr<ZR::Interfaces::IShapeLayer>& layer, const std::string& schema,
                                       const std::string& geometryColumn) {
    ZR::Interfaces::IShapeLayer& shapes = *layer;
    const char* name = shapes.GetName();
    const char* id = shapes.GetIdentifierName();
    DbLayerBaseImpl::TableInfo info;
    info.TableName = name != nullptr ? name : "";
    info.SchemaName = schema;
    info.GeometryColumn = geometryColumn;
    // A null or empty identifier falls back to "gid", while "fid" stays "fid".
    info.IdColumn = id != nullptr && *id != '\0' ? id : "gid";
    return info;
}

// The transformation from the layer's system to the table's, or a no-op one.
DbLayerBaseImpl::Transformation ChooseTransformation(ZR::Interfaces::ICrs* source, ZR::Interfaces::ICrs* target) {
    ZR::Spatial::Shape::CrsTransformationChoice choice = ZR::Spatial::Shape::CreateCrsTransformation(source, target);
    Core::Ptr<ZR::Interfaces::ICrsTransformation> transformation;
    if (choice.HasTransformation())
        transformation = Core::Ptr<ZR::Interfaces::ICrsTransformation>(choice.GetTransformation());
    // The flag goes along with the pointer because an empty pointer alone would not tell whether
    // the choice was a no-op.
    return {std::move(transformation), choice.IsNoOp()};
}

} // namespace

// The pointer is copied into the member, not moved, because InfoOfLayer reads the same parameter.
DbLayerBaseImpl::DbLayerBaseImpl(Core::Ptr<ZR::Interfaces::IShapeLayer> layer, const std::string& schema,
                                 const std::string& geometryColumn)
    : m_layer(layer), m_tableInfo(InfoOfLayer(layer, schema, geometryColumn)),
      m_chooseTransformation(&ChooseTransformation) {}

DbLayerBaseImpl::DbLayerBaseImpl(Core::Ptr<ZR::Interfaces::IShapeLayer> layer, const TableInfo& tableInfo)
    : m_layer(std::move(layer)), m_tableInfo(tableInfo), m_chooseTransformation(&ChooseTransformation) {}

// Leaves m_layer empty: this layer knows its table but holds no shapes yet.
DbLayerBaseImpl::DbLayerBaseImpl(const TableInfo& tableInfo)
    : m_tableInfo(tableInfo), m_chooseTransformation(&ChooseTransformation) {}

} // namespace ZR::Database::impl
