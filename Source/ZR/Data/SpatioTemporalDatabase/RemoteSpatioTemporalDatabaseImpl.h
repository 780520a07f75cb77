#pragma once

// The service's headers name ::Data unqualified: they come before ZR::Data is declared.
#include <ZR/Core/Exports.h>
#include <ZR/Interfaces/IDirectDatabaseAccessServices.h>

#include "TSpatioTemporalDatabaseImpl.h"

#include <Core/Ptr.h>
#include <Data/Interfaces/ISecureString.h>
#include <Data/Table.h>
#include <Platform/Threading/AsyncTask.h>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ZR::Api::Services {

// One statement of a batch sent to the direct database access service.
struct DdaStatement {
    std::string Query;
    std::string ResultName;
};

} // namespace ZR::Api::Services

namespace ZR::Data::SpatioTemporal::impl {

// The spatio-temporal database in a database of the direct database access service.
// Reads are single-statement query batches whose answer, an SQLite image, keeps the
// stored value types; a save is one batch in one transaction. Values reach the SQL
// text only through one literal renderer, names only from the fixed table layouts.
class RemoteSpatioTemporalDatabaseImpl final : public TSpatioTemporalDatabaseImpl<RemoteSpatioTemporalDatabaseImpl> {
public:
    // From a URL ".../databases/<name>" and an optional API key.
    RemoteSpatioTemporalDatabaseImpl(std::string_view url, ::Data::Interfaces::ISecureString* apiKey, bool writable);
    // Over an existing client; the name is used as given.
    RemoteSpatioTemporalDatabaseImpl(Core::Ptr<ZR::Interfaces::IDirectDatabaseAccessServices> client,
                                     std::string database, bool writable);

    bool IsReadOnlyStore() const noexcept override { return m_readOnly; }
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

    // Sends a write batch; refused on a store opened read-only.
    Platform::Threading::AsyncTask ExecuteWriteQueriesAsync(const std::vector<ZR::Api::Services::DdaStatement>& batch);

    // What a failed statement of a batch was: the operation and its table.
    struct StatementLabel {
        std::string Operation;
        std::string Table;
    };
    // How the service reports one statement of a batch.
    struct StatementStatus {
        bool Succeeded = false;
        std::string Error;
    };
    // Logs every failed statement ("{} FAILED ({}): Row: {}, Message: {}"); the first
    // line, or empty when none failed.
    static std::string LogErrors(const std::vector<StatementStatus>& statuses,
                                 const std::vector<StatementLabel>& labels);

protected:
    bool CanExport(std::int32_t) const noexcept override { return false; }
    Core::Ptr<::Data::Interfaces::IArray> Export(std::int32_t format) override;

private:
    ~RemoteSpatioTemporalDatabaseImpl() override;

    void Init();
    // Runs SELECT statements as one query batch: one result table per statement, or
    // the statement's error text.
    struct Result {
        std::optional<::Data::Table> Table;
        std::string Error;
    };
    std::vector<Result> QueryAll(const std::vector<std::string>& queries);
    ::Data::Table Query(const std::string& sql);
    // A query that was answered ahead (with the opening or a save), else run now.
    std::optional<::Data::Table> Prefetched(const std::string& sql);
    // Sends a write batch and fails, after logging each one, when one of its first
    // `writes` statements failed; the rest are queries answered ahead.
    void Execute(const std::vector<ZR::Api::Services::DdaStatement>& batch, const std::vector<StatementLabel>& labels,
                 std::size_t writes);
    std::string ServiceUrlText() const;

    Core::Ptr<ZR::Interfaces::IDirectDatabaseAccessServices> m_client;
    std::string m_database;
    std::unordered_set<std::string> m_tables;
    bool m_readOnly = true;
    // Reads answered ahead, by their SQL text: the tables and largest keys that the
    // working set reads next, as it opens or reloads after a save. Each is used once.
    std::unordered_map<std::string, Result> m_prefetched;
    bool m_opened = false;
};

} // namespace ZR::Data::SpatioTemporal::impl
