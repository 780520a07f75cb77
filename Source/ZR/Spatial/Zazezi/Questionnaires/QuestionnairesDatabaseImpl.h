#pragma once

#include "../Source/TableAccess.h"

#include <ZR/Interfaces/IConnection.h>
#include <ZR/Interfaces/IDatabase.h>
#include <ZR/Interfaces/IFilter.h>
#include <ZR/Interfaces/IQuestionnairesDatabase.h>

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Data/Table.h>
#include <Data/Variant.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace ZR::Api::Spatial::Questionnaires::impl {

// One table of the questionnaire database: its definition with the rows read from the
// database, the rows made in memory and not yet stored, and the key the next new row gets.
struct TableConfig {
    ::Data::Table Table;
    ::Data::Table NewRows;
    std::int64_t NextId = 1;
    bool GenerateIds = true;
    // Lookups keep no rows they read from the database and always ask it.
    bool Uncached = false;
};

// The key a question gets from its text: ASCII letters lower-cased, "?-_!." removed,
// spaces turned into dashes.
std::string MakeQuestionKey(const std::string& text);

// The questionnaire database: ten SQLite tables behind a write-back cache.
class QuestionnairesDatabaseImpl final : public Core::impl::ObjectImpl<ZR::Interfaces::IQuestionnairesDatabase1> {
public:
    using RowPtr = ZR::Spatial::Zazezi::RowPtr;
    using FilterPtr = Core::Ptr<ZR::Interfaces::IFilter>;

    // A private in-memory database.
    QuestionnairesDatabaseImpl();
    // The SQLite file at path; writable creates a missing file and missing tables.
    QuestionnairesDatabaseImpl(const std::string& path, bool writable);
    // Over the caller's database object; missing tables are created in it.
    explicit QuestionnairesDatabaseImpl(Core::Ptr<ZR::Interfaces::IDatabase> database);

    bool AddVariable(const char* name, std::int32_t variableType, IRow** out, Core::IErrorCode** error) override;
    bool GetVariableByName(const char* name, IRow** out, Core::IErrorCode** error) override;
    bool GetVariableById(std::int64_t variableId, IRow** out, Core::IErrorCode** error) override;
    bool GetVariables(bool includeDeprecated, IObjectList** out, Core::IErrorCode** error) override;
    std::int64_t GetVariableCount(bool includeDeprecated, Core::IErrorCode** error) override;

    bool AddQuestionWithKey(const char* key, const char* text, IRow** out, Core::IErrorCode** error) override;
    bool AddQuestion(const char* text, IRow** out, Core::IErrorCode** error) override;
    bool GetQuestionKey(const char* text, IString** out, Core::IErrorCode** error) override;
    bool GetQuestionById(std::int64_t questionId, IRow** out, Core::IErrorCode** error) override;
    bool GetQuestionByKey(const char* key, IRow** out, Core::IErrorCode** error) override;
    bool GetQuestions(bool includeDeprecated, IObjectList** out, Core::IErrorCode** error) override;
    std::int64_t GetQuestionCount(bool includeDeprecated, Core::IErrorCode** error) override;

    bool AddSection(const char* name, IRow** out, Core::IErrorCode** error) override;
    bool GetSectionByName(const char* name, IRow** out, Core::IErrorCode** error) override;
    bool GetSectionById(std::int64_t sectionId, IRow** out, Core::IErrorCode** error) override;
    bool GetSections(bool includeDeprecated, IObjectList** out, Core::IErrorCode** error) override;
    std::int64_t GetSectionAttributeCount(bool includeDeprecated, Core::IErrorCode** error) override;
    bool AddSectionAttribute(std::int64_t sectionId, std::int64_t variableId, IRow** out,
                             Core::IErrorCode** error) override;
    bool GetSectionAttribute(std::int64_t sectionId, std::int64_t variableId, IRow** out,
                             Core::IErrorCode** error) override;
    bool DeleteSectionAttribute(std::int64_t sectionId, std::int64_t variableId, Core::IErrorCode** error) override;
    bool GetSectionAttributesOfVariable(std::int64_t variableId, bool includeDeprecated, IObjectList** out,
                                        Core::IErrorCode** error) override;
    bool GetSectionAttributes(std::int64_t sectionId, IObjectList** out, Core::IErrorCode** error) override;

    bool AddList(const char* name, std::int32_t listType, const std::int64_t* variableId, IRow** out,
                 Core::IErrorCode** error) override;
    bool GetListByName(const char* name, IRow** out, Core::IErrorCode** error) override;
    bool GetListById(std::int64_t listId, IRow** out, Core::IErrorCode** error) override;
    bool GetLists(bool includeDeprecated, IObjectList** out, Core::IErrorCode** error) override;
    std::int64_t GetListCount(bool includeDeprecated, Core::IErrorCode** error) override;
    bool AddListItem(IRow* list, const VARIANT* value, IRow** out, Core::IErrorCode** error) override;
    bool GetListItems(IRow* list, bool includeDeprecated, IObjectList** out, Core::IErrorCode** error) override;
    std::int64_t GetListItemCount(IRow* list, bool includeDeprecated, Core::IErrorCode** error) override;

    bool AddQuestionnaire(const UUID* uuid, const char* name, IRow** out, Core::IErrorCode** error) override;
    bool GetQuestionnaireByUuid(const UUID* uuid, IRow** out, Core::IErrorCode** error) override;
    bool GetQuestionnaireById(std::int64_t questionnaireId, IRow** out, Core::IErrorCode** error) override;
    bool GetQuestionnaires(bool includeDeprecated, IObjectList** out, Core::IErrorCode** error) override;
    std::int64_t GetQuestionnaireCount(bool includeDeprecated, Core::IErrorCode** error) override;
    bool CreateQuestionnaireItemsTable(ITable** out, Core::IErrorCode** error) override;
    bool SetQuestionnaireItems(ITable* items, Core::IErrorCode** error) override;
    bool DeleteQuestionnaireItems(std::int64_t questionnaireId, Core::IErrorCode** error) override;
    bool GetQuestionnaireItems(std::int64_t questionnaireId, ITable** out, Core::IErrorCode** error) override;

    bool InstantiateQuestionnaire(std::int64_t questionnaireId, const UUID* uuid, IRow** instance, ITable** state,
                                  Core::IErrorCode** error) override;
    bool UpdateAnswers(ITable* states, Core::IErrorCode** error) override;
    bool SetAnswers(std::int64_t questionnaireInstanceId, IJsonDocument* answers, Core::IErrorCode** error) override;
    bool GetAnswers(std::int64_t questionnaireInstanceId, IJsonDocument** answers, Core::IErrorCode** error) override;
    bool ValidateAnswer(IRow* variable, const VARIANT* value, Core::IErrorCode** error) override;
    bool ConvertAnswerToJson(IRow* variable, const VARIANT* value, IJsonDocument** json,
                             Core::IErrorCode** error) override;
    bool ConvertJsonToAnswer(IRow* variable, IJsonDocument* json, VARIANT* value, Core::IErrorCode** error) override;
    bool GetQuestionnaireInstanceByUuid(const UUID* uuid, IRow** out, Core::IErrorCode** error) override;
    bool GetQuestionnaireInstances(std::int64_t questionnaireId, IObjectList** out, Core::IErrorCode** error) override;
    bool GetQuestionnaireInstanceState(std::int64_t questionnaireInstanceId, ITable** out,
                                       Core::IErrorCode** error) override;

    bool EnableWriteAheadLog(bool enable, Core::IErrorCode** error) override;

    bool ReservedOperation1(Core::IErrorCode** error) override;
    bool ReservedOperation2(Core::IErrorCode** error) override;
    bool ReservedOperation3(Core::IErrorCode** error) override;

    bool SaveChanges(Core::IErrorCode** error) override;
    bool ClearCache(Core::IErrorCode** error) override;
    bool GetDatabase(ZR::Interfaces::IDatabase** database, Core::IErrorCode** error) override;

    bool InstantiateQuestionnaireWithAnswers(std::int64_t questionnaireId, ITable* answers, const UUID* uuid,
                                             IRow** instance, ITable** state, Core::IErrorCode** error) override;
    bool IsQuestionApplicable(IRow* instance, IRow* item, ITable* state, Core::IErrorCode** error) override;

    // The table access of the working set; each throws on failure.
    TableConfig& Config(const std::string& name);
    std::int64_t GetNextId(const TableConfig& config);
    void LoadTable(TableConfig& config, bool includeDeprecated);
    void ListRows(TableConfig& config, bool includeDeprecated, IObjectList** out);
    std::int64_t CountRows(TableConfig& config, bool includeDeprecated);
    RowPtr FindRowById(std::int64_t key, const TableConfig& config);
    RowPtr GetRowByColumnValue(const std::string& column, const ::Data::Variant& value, TableConfig& config);
    std::vector<RowPtr> GetRowsByColumnValue(const std::string& column, const ::Data::Variant& value,
                                             TableConfig& config);
    std::vector<RowPtr> GetRowsByFilter(const FilterPtr& filter, TableConfig& config);
    RowPtr NewRow(TableConfig& config);
    void RemoveRows(const FilterPtr& filter, TableConfig& config);
    ZR::Interfaces::IConnection& GetConnection() const { return *Connection; }

private:
    ~QuestionnairesDatabaseImpl() override = default;

    std::vector<TableConfig*> Configs();
    void OpenConnection();
    void SetUpTables();
    void DefineTable(TableConfig& config, std::size_t index);
    void PrepareTable(TableConfig& config);
    // The rows of the file that pass the filter, read with bound values.
    ::Data::Table SelectFromFile(const FilterPtr& filter, const TableConfig& config);
    // Writes the table's changed and new rows; SaveChanges runs it for every table in one
    // transaction and drops the written rows once all are stored.
    void WriteBack(const TableConfig& config, const std::vector<RowPtr>& modified, const std::vector<RowPtr>& added);
    void AddQuestionRow(const std::string& key, const std::string& text, IRow** out);
    std::vector<RowPtr> SectionAttributesOfVariable(std::int64_t variableId, bool includeDeprecated);
    std::vector<RowPtr> ListItemsOf(IRow* list, bool includeDeprecated, bool build);
    // Drops a questionnaire's items from memory and deletes the stored ones at the next save.
    void DropItemsOf(std::int64_t questionnaireId);
    // The state rows of an instance, stored then new.
    std::vector<RowPtr> StateRowsOf(std::int64_t instanceId);
    // This object as the database its records hold.
    Core::Ptr<ZR::Interfaces::IQuestionnairesDatabase> Self();

    Core::Ptr<ZR::Interfaces::IDatabase> Database;
    Core::Ptr<ZR::Interfaces::IConnection> Connection;
    std::unordered_map<::Data::Interfaces::ITable*, bool> LoadedTables;
    // Table, column, then the read values in a text form that tells the types apart.
    std::unordered_map<::Data::Interfaces::ITable*, std::unordered_map<std::string, std::map<std::string, bool>>>
        LoadedValues;
    TableConfig Variables;
    TableConfig Questions;
    TableConfig Sections;
    TableConfig SectionAttributes;
    TableConfig Lists;
    TableConfig ListItems;
    TableConfig Questionnaires;
    TableConfig QuestionnaireItems;
    TableConfig QuestionnaireInstances;
    TableConfig QuestionnaireInstanceState;
    // Tables of rows handed out from outside the working set (rows read from uncached
    // tables, a dynamic list's items): a row leaves a table that is gone, so each stays
    // until the next SaveChanges or ClearCache.
    std::vector<::Data::Table> HeldResults;
    // Questionnaires whose stored items the next save deletes before it writes new ones.
    std::set<std::int64_t> PendingItemDeletes;
    // Where each key stands in a cached table: the first row position of every key, over the
    // rows up to Indexed. Rows are added at the end; a hit is checked against the row there,
    // and a stale index is built again.
    struct KeyIndex {
        std::unordered_map<std::int64_t, std::int64_t> Positions;
        std::int64_t Indexed = 0;
    };
    std::unordered_map<::Data::Interfaces::ITable*, KeyIndex> KeyIndexes;
    RowPtr FindByKeyIndex(const ::Data::Table& table, std::int64_t key);
    // Where each text stands in a column of a cached table: the row positions of every text,
    // over the rows up to Indexed, taken when the table's change count was Changes. Rows
    // added since are taken on; any other change (a cell written through a row handed out,
    // rows removed or cleared) builds it again.
    struct TextIndex {
        std::unordered_map<std::string, std::vector<std::int64_t>> Positions;
        std::int64_t Indexed = 0;
        std::uint64_t Changes = 0;
        bool Built = false;
    };
    std::unordered_map<::Data::Interfaces::ITable*, std::unordered_map<std::string, TextIndex>> TextIndexes;
    // The first row of the table whose cell in the column is the text; found is false for a
    // table that keeps no change count, which the caller scans.
    RowPtr FindByTextIndex(const ::Data::Table& table, const std::string& column, const ::Data::Variant& text,
                           bool& found);
    // The rows appended to the table since its count was before are the only ones written:
    // its indexes stay as they are and take them on at the next lookup.
    void KeepTextIndexes(const ::Data::Table& table, std::uint64_t before);
    static std::uint64_t ChangeCount(const ::Data::Table& table);
};

} // namespace ZR::Api::Spatial::Questionnaires::impl
