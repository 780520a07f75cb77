#pragma once

#include "IndicatorTestSupport.h"

#include <ZR/Interfaces/IQuestionnairesDatabase.h>
#include <ZR/Spatial/Zazezi/Exports.h>

#include <functional>
#include <string>

namespace QuestionnaireTesting {

using IndicatorTesting::Checked;
using IndicatorTesting::Int;
using IndicatorTesting::IsNull;
using IndicatorTesting::ListPtr;
using IndicatorTesting::RowPtr;
using IndicatorTesting::Rows;
using IndicatorTesting::Set;
using IndicatorTesting::Sqlite;
using IndicatorTesting::Text;
using ZR::Interfaces::IQuestionnairesDatabase;
using QuestionnairesPtr = Core::Ptr<IQuestionnairesDatabase>;

inline QuestionnairesPtr InMemory() {
    QuestionnairesPtr database;
    Checked([&](Core::IErrorCode** e) {
        return ZRSpatialQuestionnaires_CreateInMemoryQuestionnairesDatabase(database.GetAddressOf(), e);
    });
    return database;
}

inline QuestionnairesPtr OnFile(const std::string& path, bool writable = true) {
    QuestionnairesPtr database;
    Checked([&](Core::IErrorCode** e) {
        return ZRSpatialQuestionnaires_CreateQuestionnairesDatabase(path.c_str(), writable, database.GetAddressOf(), e);
    });
    return database;
}

// The error text of a call that must fail; empty when it succeeded.
inline std::string FailureOf(const std::function<void(Core::IErrorCode**)>& call) {
    return ZrTesting::ErrorCodeOf(call);
}

inline RowPtr AddVariable(IQuestionnairesDatabase& database, const char* name, std::int32_t type = 1) {
    RowPtr row;
    Checked([&](Core::IErrorCode** e) { return database.AddVariable(name, type, row.GetAddressOf(), e); });
    return row;
}

inline RowPtr AddSection(IQuestionnairesDatabase& database, const char* name) {
    RowPtr row;
    Checked([&](Core::IErrorCode** e) { return database.AddSection(name, row.GetAddressOf(), e); });
    return row;
}

inline RowPtr AddAttribute(IQuestionnairesDatabase& database, std::int64_t section, std::int64_t variable) {
    RowPtr row;
    Checked(
        [&](Core::IErrorCode** e) { return database.AddSectionAttribute(section, variable, row.GetAddressOf(), e); });
    return row;
}

inline RowPtr AddList(IQuestionnairesDatabase& database, const char* name, std::int32_t type,
                      const std::int64_t* variable = nullptr) {
    RowPtr row;
    Checked([&](Core::IErrorCode** e) { return database.AddList(name, type, variable, row.GetAddressOf(), e); });
    return row;
}

inline RowPtr AddItem(IQuestionnairesDatabase& database, const RowPtr& list, const Data::Variant& value) {
    RowPtr row;
    Checked([&](Core::IErrorCode** e) { return database.AddListItem(list.GetRaw(), &value, row.GetAddressOf(), e); });
    return row;
}

inline void Save(IQuestionnairesDatabase& database) {
    Checked([&](Core::IErrorCode** e) { return database.SaveChanges(e); });
}

inline ListPtr Variables(IQuestionnairesDatabase& database, bool includeDeprecated) {
    ListPtr list;
    Checked([&](Core::IErrorCode** e) { return database.GetVariables(includeDeprecated, list.GetAddressOf(), e); });
    return list;
}

inline RowPtr VariableByName(IQuestionnairesDatabase& database, const char* name) {
    RowPtr row;
    Checked([&](Core::IErrorCode** e) { return database.GetVariableByName(name, row.GetAddressOf(), e); });
    return row;
}

inline std::vector<std::int64_t> Ids(const ListPtr& list, const std::string& column) {
    std::vector<std::int64_t> ids;
    for (const RowPtr& row : Rows(list))
        ids.push_back(Int(row, column));
    return ids;
}

} // namespace QuestionnaireTesting
