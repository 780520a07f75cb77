#pragma once

#include "TSpatioTemporalDatabaseImpl.h"

#include <ZR/Data/SQLite/SQLiteImpl.h>

#include <Core/Ptr.h>

namespace ZR::Data::SpatioTemporal::impl {

// The spatio-temporal database in SQLite: a file or an in-memory database named by
// an SQLite URI. Every statement binds its values; identifiers come from the fixed
// table layouts only.
class SpatioTemporalDatabaseImpl final : public TSpatioTemporalDatabaseImpl<SpatioTemporalDatabaseImpl> {
public:
    // Reads the tables, creating the missing ones on a writable connection.
    explicit SpatioTemporalDatabaseImpl(Core::Ptr<ZR::Data::SQLite::impl::SQLiteImpl> connection);

    bool IsReadOnlyStore() const noexcept override { return m_db ? m_db->IsReadOnly() : false; }
    std::optional<::Data::Table> ReadTable(const TableSpec& spec) override;
    bool CreateTable(const TableSpec& spec) override;
    std::optional<std::int64_t> MaxKey(const TableSpec& spec) override;
    ::Data::Table SelectObservations(const ObservationQuery& query) override;
    ::Data::Table SelectLatestObservations(const std::optional<::Data::Variant>& locationId) override;
    ::Data::Table SelectLatestObservationsOfStreams(const std::vector<::Data::Variant>& datastreamIds) override;
    ::Data::Table SelectNewestObservationOfEach(const std::vector<std::int64_t>& datastreamIds,
                                                const ::Data::Table& columns) override;
    void WriteChanges(const SaveSet& changes) override;
    void ExecuteIndexStatement(const std::string& sql) override;

protected:
    bool CanExport(std::int32_t format) const noexcept override { return format == 0; }
    Core::Ptr<::Data::Interfaces::IArray> Export(std::int32_t format) override;

private:
    ~SpatioTemporalDatabaseImpl() override;

    void WriteEntityChanges(const TableChanges& changes);

    Core::Ptr<ZR::Data::SQLite::impl::SQLiteImpl> m_db;
};

} // namespace ZR::Data::SpatioTemporal::impl
