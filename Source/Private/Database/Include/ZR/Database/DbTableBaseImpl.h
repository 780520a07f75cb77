#pragma once

#include <ZR/Api/Data/Filter.h>
#include <ZR/Data/Sql/SqlStatements.h>
#include <ZR/Data/Sql/TableDescriptor.h>

#include <Core/IObject.h>
#include <Data/Row.h>
#include <Data/Table.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ZR::Database::impl {

// The table object one work item opens over one database table: edits write
// statements into a batch that ExecuteBatch sends, selections replace the held
// table. The connection base only calls these operations; the kinds' tables
// implement them.
class DbTableBaseImpl : public Core::IObject {
public:
    virtual void DropTable() = 0;
    virtual void CreateTable() = 0;
    virtual void CreateSpatialIndex(const std::string& column) = 0;
    virtual void CreateIndex(const std::string& column) = 0;
    virtual void UpdateRows(const std::vector<::Data::Row>& rows) = 0;
    virtual void UpdateRow(::Data::Row row) = 0;
    virtual bool UpdateChangedRows() = 0;
    virtual void InsertRows(const std::vector<::Data::Row>& rows) = 0;
    virtual void InsertRow(::Data::Row row) = 0;
    virtual void InsertAllRows() = 0;
    virtual void DeleteRows(const std::vector<::Data::Row>& rows) = 0;
    virtual void DeleteRow(::Data::Row row) = 0;
    virtual void DeleteAllRows() = 0;
    virtual void Select(const ZR::Api::Data::Filter& filter) = 0;
    virtual void Select(std::uint64_t offset, std::uint64_t count, const ZR::Api::Data::Filter& filter) = 0;
    virtual void Select(std::uint64_t offset, std::uint64_t count) = 0;
    virtual void SelectAll() = 0;
    virtual void LoadCustom(const std::string& sql) = 0;
    virtual std::uint64_t Count() = 0;
    virtual void ExecuteBatch() = 0;
    virtual ::Data::Table GetTable() = 0;

protected:
    ~DbTableBaseImpl() override = default;
};

} // namespace ZR::Database::impl
