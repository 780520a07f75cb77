#include "TarselServicesImpl.h"

#include <Core/ErrorCode.h>
#include <Core/ObjectImpl.h>
#include <Core/StringFunctions.h>
#include <Core/TypeName.h>
#include <Platform/Fatal.h>
#include <Platform/Logger.h>
#include <Platform/Threading/AsyncTask.h>
#include <Tarsel/ITarselDatabase.h>

#include <stdexcept>
#include <string>

namespace Tarsel::impl {

namespace {

constexpr const char* SourceFile = "Tarsel.Shared/Source/TarselDatabaseImpl.cpp";
constexpr std::int32_t ColumnKind = 7;

[[noreturn]] void Fail(std::int32_t line, const std::string& message) {
    Platform::Logger::Fatal("Tarsel::impl::TarselDatabaseImpl::TarselDatabaseImpl", SourceFile, line, message);
}

std::string ErrorText(const Core::Ptr<Core::IErrorCode>& error, const char* otherwise) {
    if (!error.IsEmpty() && error->GetMessage() != nullptr && *error->GetMessage() != '\0')
        return error->GetMessage();
    return otherwise;
}

} // namespace

class TarselDatabaseImpl final : public Core::impl::ObjectImpl<ITarselDatabase> {
public:
    explicit TarselDatabaseImpl(Core::Ptr<ZR::Interfaces::IDatabase> database) : m_database(std::move(database)) {
        Refresh();
        if (const ZR::Interfaces::IDatabaseObject* restrictions = GetRestrictionsTable()) {
            MarkJson(*restrictions, "Validity");
            MarkJson(*restrictions, "Metadata");
        }
        ReadServerName();
    }

    const ZR::Interfaces::IDatabaseObject* GetBasemapsTable() override { return Table("Basemaps"); }
    const ZR::Interfaces::IDatabaseObject* GetDatabasesTable() override { return Table("Databases"); }
    const ZR::Interfaces::IDatabaseObject* GetConfigurationTable() override { return Table("Configuration"); }
    const ZR::Interfaces::IDatabaseObject* GetLidarTable() override { return Table("Lidar"); }
    const ZR::Interfaces::IDatabaseObject* GetRestrictionsTable() override { return Table("Restrictions"); }
    const ZR::Interfaces::IDatabaseObject* GetClearancesTable() override { return Table("Clearances"); }
    const ZR::Interfaces::IDatabaseObject* GetSpanClearancesTable() override { return Table("SpanClearances"); }
    const ZR::Interfaces::IDatabaseObject* GetDtmTable() override { return Table("Dtm"); }
    const ZR::Interfaces::IDatabaseObject* GetChmTable() override { return Table("Chm"); }
    const ZR::Interfaces::IDatabaseObject* GetSourcesTable() override { return Table("Sources"); }
    const ZR::Interfaces::IDatabaseObject* GetTasksTable() override { return Table("Tasks"); }
    const ZR::Interfaces::IDatabaseObject* GetWorkOrdersTable() override { return Table("WorkOrders"); }
    const ZR::Interfaces::IDatabaseObject* GetLayersTable() override { return Table("Layers"); }
    const ZR::Interfaces::IDatabaseObject* GetUsersTable() override { return Table("Users"); }
    const ZR::Interfaces::IDatabaseObject* GetActivitiesTable() override { return Table("Activities"); }
    const ZR::Interfaces::IDatabaseObject* GetActivityLinkTable() override { return Table("ActivityLink"); }
    ZR::Interfaces::IDatabase* GetDatabase() override { return m_database.GetRaw(); }
    const char* GetServerName() override { return m_serverName.c_str(); }

private:
    void Refresh() {
        Core::Ptr<Platform::Interfaces::IAsyncTask> task;
        Core::Ptr<Core::IErrorCode> error;
        if (!m_database->_abi_RefreshAsync(task.GetAddressOf(), error.GetAddressOf()) || task.IsEmpty())
            Fail(__LINE__, ErrorText(error, "Database refresh failed"));
        const Platform::Threading::AsyncTask refresh(std::move(task));
        refresh.WaitAlertable(true);
        if (refresh.IsFailed() || refresh.IsCancelled()) {
            const std::string message = refresh.GetErrorMessage();
            Fail(__LINE__, message.empty() ? std::string("Database refresh failed") : message);
        }
    }

    const ZR::Interfaces::IDatabaseObject* Table(const char* name) {
        Core::Ptr<Core::IErrorCode> error;
        const std::string path = std::string("*::dbo::") + name;
        // A lookup error gives no table.
        return m_database->_abi_FindObject(path.c_str(), false, error.GetAddressOf());
    }

    static void MarkJson(const ZR::Interfaces::IDatabaseObject& table, const char* columnName) {
        const ZR::Interfaces::IDatabaseObject* column = nullptr;
        for (std::uint64_t i = 0; i < table.GetChildCount() && column == nullptr; ++i) {
            const ZR::Interfaces::IDatabaseObject* child = table._abi_GetChild(static_cast<std::int32_t>(i), nullptr);
            if (child != nullptr && child->GetName() != nullptr && std::string(child->GetName()) == columnName)
                column = child;
        }
        if (column == nullptr)
            Fail(__LINE__, "Column not found!");
        if (column->GetType() != ColumnKind)
            Fail(__LINE__, "Object is not a column!");
        Core::Ptr<Core::IErrorCode> error;
        // The catalogue's objects are the database's; marking a column is what its setter is for.
        auto* writable = const_cast<ZR::Interfaces::IDatabaseObject*>(column);
        if (!writable->_abi_SetProperty("user_type", "json", error.GetAddressOf()))
            Fail(__LINE__, ErrorText(error, "Setting the column's property failed"));
    }

    void ReadServerName() {
        std::string text;
        try {
            text = RevealSecureString(Core::Ptr<Data::Interfaces::ISecureString>(m_database->GetConnectionString()));
        } catch (const std::exception&) {
            // No connection string names no server.
            return;
        }
        std::size_t start = 0;
        while (start <= text.size()) {
            std::size_t end = text.find(';', start);
            if (end == std::string::npos)
                end = text.size();
            const std::string part = text.substr(start, end - start);
            if (part.size() >= 7 && Core::ToLower(part.substr(0, 7)) == "server=")
                m_serverName = part.substr(7);
            start = end + 1;
        }
        WipeText(text);
    }

    Core::Ptr<ZR::Interfaces::IDatabase> m_database;
    std::string m_serverName = "Unknown";
};

} // namespace Tarsel::impl

namespace Tarsel {

Core::Ptr<ITarselDatabase> CreateTarselDatabase(const Core::Ptr<ZR::Interfaces::IDatabase>& database) {
    if (database.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IDatabase>());
    return Core::MakeObject<impl::TarselDatabaseImpl>(database);
}

} // namespace Tarsel
