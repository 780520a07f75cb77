#pragma once

#include <ZR/Api/Data/Filter.h>
#include <ZR/Data/Sql/SqlStatements.h>
#include <ZR/Data/Sql/TableDescriptor.h>

#include <Core/IObject.h>
#include <Core/Ptr.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ZR::Interfaces {
struct ICrs;
struct ICrsTransformation;
struct IShapeLayer;
struct IShapeObject;
struct IShapeLayerMetadata;
} // namespace ZR::Interfaces

namespace ZR::Database::impl {

class DbLayerStatementImpl;

// The layer object of one spatial transaction: binds a shape layer to one table and
// writes shape operations as statements of the table's dialect into a batch that
// Execute runs. Declared here so that the connection base can build its spatial
// actions; the spatial share and the kinds' layers implement it.
class DbLayerBaseImpl : public Core::IObject {
public:
    using ShapePtr = Core::Ptr<ZR::Interfaces::IShapeObject>;
    using Transformation = std::pair<Core::Ptr<ZR::Interfaces::ICrsTransformation>, bool>;

    virtual void SetInsertGeometryTransform(Core::Ptr<ZR::Interfaces::ICrs> tableCrs) = 0;
    virtual void Drop() = 0;
    virtual void Create() = 0;
    virtual void CreateSpatialIndex(const std::string& column) = 0;
    virtual void CreateIndex(const std::string& column) = 0;
    virtual void UpdateMany(const std::vector<ShapePtr>& shapes) = 0;
    virtual void Update(ShapePtr shape) = 0;
    virtual void UpdateModified() = 0;
    virtual void InsertMany(const std::vector<ShapePtr>& shapes) = 0;
    virtual void Insert(ShapePtr shape) = 0;
    virtual void InsertAll() = 0;
    virtual void DeleteMany(const std::vector<ShapePtr>& shapes) = 0;
    virtual void Delete(ShapePtr shape) = 0;
    virtual void DeleteAll() = 0;
    virtual void LoadFiltered(std::uint64_t offset, std::uint64_t count, ZR::Api::Data::Filter filter) = 0;
    virtual void LoadRange(std::uint64_t offset, std::uint64_t count) = 0;
    virtual void Load() = 0;
    virtual void LoadIntersects(ShapePtr geometry, std::int32_t srid, std::uint64_t offset, std::uint64_t count,
                                ZR::Api::Data::Filter filter) = 0;
    virtual void LoadIntersectsWkt(const std::string& wkt, std::int32_t srid, std::uint64_t offset,
                                   std::uint64_t count) = 0;
    virtual void LoadCustom(const std::string& sql) = 0;
    virtual std::uint64_t Count(ZR::Api::Data::Filter filter) = 0;
    virtual std::uint64_t CountIntersects(const std::string& wkt, std::int32_t srid, ZR::Api::Data::Filter filter) = 0;
    virtual std::uint64_t MaxId() = 0;
    virtual void Execute() = 0;
    virtual void ExecutePrepared(DbLayerStatementImpl& statement) = 0;
    virtual Core::Ptr<ZR::Interfaces::IShapeLayer> GetShapeLayer() = 0;
    virtual const ZR::Data::Sql::TableDescriptor* GetTableInfo() = 0;
    virtual Transformation GetInsertGeometryTransform() = 0;
    virtual ZR::Data::Sql::SqlStatements* GetStatements() = 0;
    virtual Core::Ptr<DbLayerStatementImpl> PrepareInsert() = 0;
    virtual std::int32_t GetTableCrs() = 0;
    virtual Core::Ptr<ZR::Interfaces::IShapeLayerMetadata> GetMetadata() = 0;

protected:
    ~DbLayerBaseImpl() override = default;
};

} // namespace ZR::Database::impl
