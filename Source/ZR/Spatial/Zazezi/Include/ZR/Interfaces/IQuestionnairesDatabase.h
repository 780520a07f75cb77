/*
 * Gives callers one abstract entry point to survey questionnaires, from the reusable catalogue to
 * the answers of a single filled-in instance. Control runs in that order: catalogue entries come
 * first, a questionnaire is composed from them as a table of items, and instantiating it yields an
 * instance row together with a state table. Answers then travel either as such tables or as JSON
 * documents. Single entries pass as IRow objects, several as object lists or tables, and a derived
 * interface extends the base without touching its slots.
 */
#pragma once

#include <ZR/Interfaces/IDatabase.h>

#include <Core/Export.h>
#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <Data/Interfaces/IJsonDocument.h>
#include <Data/Interfaces/IObjectList.h>
#include <Data/Interfaces/IRow.h>
#include <Data/Interfaces/IString.h>
#include <Data/Interfaces/ITable.h>
#include <Data/Structures/Uuid.h>
#include <Data/Structures/Variant.h>

#include <cstdint>

namespace ZR::Interfaces {

// Field-survey questionnaires kept in SQLite behind a write-back cache: the catalogue
// (variables, questions, sections, lists), the questionnaires composed from it and their
// filled-in instances. What is added or changed stays in memory until SaveChanges. The
// slot order is fixed. Every operation takes the error out-parameter last and returns
// false (a count: 0) on failure.
struct ZR_INTERFACE IQuestionnairesDatabase : Core::IObject {
    using IRow = ::Data::Interfaces::IRow;
    using ITable = ::Data::Interfaces::ITable;
    using IObjectList = ::Data::Interfaces::IObjectList;
    using IJsonDocument = ::Data::Interfaces::IJsonDocument;
    using IString = ::Data::Interfaces::IString;
    using UUID = ::Data::Structures::_UUID;
    using VARIANT = ::Data::Structures::_VARIANT;

    // Variables that answers are measured against.
    virtual bool AddVariable(const char* name, std::int32_t variableType, IRow** out, Core::IErrorCode** error) = 0;
    // Yields a single row, so a name has to lead to one variable.
    virtual bool GetVariableByName(const char* name, IRow** out, Core::IErrorCode** error) = 0;
    virtual bool GetVariableById(std::int64_t variableId, IRow** out, Core::IErrorCode** error) = 0;
    virtual bool GetVariables(bool includeDeprecated, IObjectList** out, Core::IErrorCode** error) = 0;
    // Agrees with the length of GetVariables only when both get the same includeDeprecated value.
    // Zero can also mean a failure, which the error tells apart from an empty catalogue.
    virtual std::int64_t GetVariableCount(bool includeDeprecated, Core::IErrorCode** error) = 0;

    // Questions under a text key.
    virtual bool AddQuestionWithKey(const char* key, const char* text, IRow** out, Core::IErrorCode** error) = 0;
    // No key is passed here. GetQuestionKey gives the key that belongs to a text, and
    // GetQuestionByKey takes that key.
    virtual bool AddQuestion(const char* text, IRow** out, Core::IErrorCode** error) = 0;
    virtual bool GetQuestionKey(const char* text, IString** out, Core::IErrorCode** error) = 0;
    virtual bool GetQuestionById(std::int64_t questionId, IRow** out, Core::IErrorCode** error) = 0;
    virtual bool GetQuestionByKey(const char* key, IRow** out, Core::IErrorCode** error) = 0;
    virtual bool GetQuestions(bool includeDeprecated, IObjectList** out, Core::IErrorCode** error) = 0;
    virtual std::int64_t GetQuestionCount(bool includeDeprecated, Core::IErrorCode** error) = 0;

    // Sections and the attribute values they carry per variable.
    virtual bool AddSection(const char* name, IRow** out, Core::IErrorCode** error) = 0;
    virtual bool GetSectionByName(const char* name, IRow** out, Core::IErrorCode** error) = 0;
    virtual bool GetSectionById(std::int64_t sectionId, IRow** out, Core::IErrorCode** error) = 0;
    virtual bool GetSections(bool includeDeprecated, IObjectList** out, Core::IErrorCode** error) = 0;
    virtual std::int64_t GetSectionAttributeCount(bool includeDeprecated, Core::IErrorCode** error) = 0;
    virtual bool AddSectionAttribute(std::int64_t sectionId, std::int64_t variableId, IRow** out,
                                     Core::IErrorCode** error) = 0;
    // Section and variable together address one attribute value, which is why a pair of ids yields
    // a single row.
    virtual bool GetSectionAttribute(std::int64_t sectionId, std::int64_t variableId, IRow** out,
                                     Core::IErrorCode** error) = 0;
    // Takes the same pair of ids as the lookup, so the row need not be fetched before it is
    // deleted.
    virtual bool DeleteSectionAttribute(std::int64_t sectionId, std::int64_t variableId, Core::IErrorCode** error) = 0;
    // Cuts across the sections for one variable, whereas GetSectionAttributes cuts across the
    // variables of one section.
    virtual bool GetSectionAttributesOfVariable(std::int64_t variableId, bool includeDeprecated, IObjectList** out,
                                                Core::IErrorCode** error) = 0;
    virtual bool GetSectionAttributes(std::int64_t sectionId, IObjectList** out, Core::IErrorCode** error) = 0;

    // Static answer lists with typed items, and dynamic lists fed by section attributes.
    virtual bool AddList(const char* name, std::int32_t listType, const std::int64_t* variableId, IRow** out,
                         Core::IErrorCode** error) = 0;
    virtual bool GetListByName(const char* name, IRow** out, Core::IErrorCode** error) = 0;
    virtual bool GetListById(std::int64_t listId, IRow** out, Core::IErrorCode** error) = 0;
    virtual bool GetLists(bool includeDeprecated, IObjectList** out, Core::IErrorCode** error) = 0;
    virtual std::int64_t GetListCount(bool includeDeprecated, Core::IErrorCode** error) = 0;
    // The value comes as a variant, so one method serves lists of different item types. The list
    // is passed as its row, not as its id.
    virtual bool AddListItem(IRow* list, const VARIANT* value, IRow** out, Core::IErrorCode** error) = 0;
    virtual bool GetListItems(IRow* list, bool includeDeprecated, IObjectList** out, Core::IErrorCode** error) = 0;
    // Pass the same includeDeprecated value as to GetListItems, or the count and the list can
    // differ.
    virtual std::int64_t GetListItemCount(IRow* list, bool includeDeprecated, Core::IErrorCode** error) = 0;

    // Questionnaires and their ordered items.
    virtual bool AddQuestionnaire(const UUID* uuid, const char* name, IRow** out, Core::IErrorCode** error) = 0;
    // A questionnaire has two identities: the UUID that the caller passes to AddQuestionnaire, and
    // an integer id, which the item and instance methods take.
    virtual bool GetQuestionnaireByUuid(const UUID* uuid, IRow** out, Core::IErrorCode** error) = 0;
    virtual bool GetQuestionnaireById(std::int64_t questionnaireId, IRow** out, Core::IErrorCode** error) = 0;
    virtual bool GetQuestionnaires(bool includeDeprecated, IObjectList** out, Core::IErrorCode** error) = 0;
    virtual std::int64_t GetQuestionnaireCount(bool includeDeprecated, Core::IErrorCode** error) = 0;
    // The starting point for composing a questionnaire: take this table, fill in its rows, then
    // pass it to SetQuestionnaireItems. That spares the caller from building the columns by hand.
    virtual bool CreateQuestionnaireItemsTable(ITable** out, Core::IErrorCode** error) = 0;
    // There is no questionnaire id among the arguments, so the rows themselves have to tell which
    // questionnaire they belong to.
    virtual bool SetQuestionnaireItems(ITable* items, Core::IErrorCode** error) = 0;
    virtual bool DeleteQuestionnaireItems(std::int64_t questionnaireId, Core::IErrorCode** error) = 0;
    // Gives the items back as a table, the same type that SetQuestionnaireItems accepts.
    virtual bool GetQuestionnaireItems(std::int64_t questionnaireId, ITable** out, Core::IErrorCode** error) = 0;

    // Instances and their answers.
    virtual bool InstantiateQuestionnaire(std::int64_t questionnaireId, const UUID* uuid, IRow** instance,
                                          ITable** state, Core::IErrorCode** error) = 0;
    // As with the items, no instance id is passed, so the table has to carry it.
    // InstantiateQuestionnaire and GetQuestionnaireInstanceState hand out state tables.
    virtual bool UpdateAnswers(ITable* states, Core::IErrorCode** error) = 0;
    // The JSON way of setting answers; here the instance is named by its id and not by the content
    // of the document.
    virtual bool SetAnswers(std::int64_t questionnaireInstanceId, IJsonDocument* answers, Core::IErrorCode** error) = 0;
    virtual bool GetAnswers(std::int64_t questionnaireInstanceId, IJsonDocument** answers,
                            Core::IErrorCode** error) = 0;
    // The return value and the error are the only results, so a rejected value and a check that
    // could not run both show up there.
    virtual bool ValidateAnswer(IRow* variable, const VARIANT* value, Core::IErrorCode** error) = 0;
    // The variable is needed because it says what an answer is measured against;
    // ConvertJsonToAnswer takes the same variable for the way back.
    virtual bool ConvertAnswerToJson(IRow* variable, const VARIANT* value, IJsonDocument** json,
                                     Core::IErrorCode** error) = 0;
    // The result goes into a variant that the caller provides, unlike the results handed out as
    // new objects through double pointers.
    virtual bool ConvertJsonToAnswer(IRow* variable, IJsonDocument* json, VARIANT* value, Core::IErrorCode** error) = 0;
    virtual bool GetQuestionnaireInstanceByUuid(const UUID* uuid, IRow** out, Core::IErrorCode** error) = 0;
    // One questionnaire can have several instances, hence a list here and a single row in the
    // lookup by UUID.
    virtual bool GetQuestionnaireInstances(std::int64_t questionnaireId, IObjectList** out,
                                           Core::IErrorCode** error) = 0;
    virtual bool GetQuestionnaireInstanceState(std::int64_t questionnaireInstanceId, ITable** out,
                                               Core::IErrorCode** error) = 0;

    // Switches SQLite's write-ahead log, which lets readers go on while one connection writes. The
    // mode is recorded in the database file; an in-memory database cannot use it.
    virtual bool EnableWriteAheadLog(bool enable, Core::IErrorCode** error) = 0;

    // Holds its place in the virtual table. Taking it out would move SaveChanges and the slots
    // after it, and clients that are already built would call the wrong method.
    virtual bool ReservedOperation1(Core::IErrorCode** error) = 0;
    virtual bool ReservedOperation2(Core::IErrorCode** error) = 0;
    virtual bool ReservedOperation3(Core::IErrorCode** error) = 0;

    // The database as a whole.
    virtual bool SaveChanges(Core::IErrorCode** error) = 0;
    // What was not saved exists only in memory, so call SaveChanges first when it has to be kept.
    virtual bool ClearCache(Core::IErrorCode** error) = 0;
    virtual bool GetDatabase(IDatabase** database, Core::IErrorCode** error) = 0;
};

// Adds instantiation with given answers and the applicability of one question.
struct ZR_INTERFACE IQuestionnairesDatabase1 : IQuestionnairesDatabase {
    // The slots of a derived interface follow those of its base, so clients that know only the
    // base keep working. A further method belongs after the last one here, not in the base.
    virtual bool InstantiateQuestionnaireWithAnswers(std::int64_t questionnaireId, ITable* answers, const UUID* uuid,
                                                     IRow** instance, ITable** state, Core::IErrorCode** error) = 0;
    // False means that the question does not apply or that the test failed; the error tells which.
    virtual bool IsQuestionApplicable(IRow* instance, IRow* item, ITable* state, Core::IErrorCode** error) = 0;
};

} // namespace ZR::Interfaces
