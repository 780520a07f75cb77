#pragma once

#include <ZR/Interfaces/IDatabase.h>
#include <ZR/Interfaces/IIndicatorDatabase.h>
#include <ZR/Interfaces/IQuestionnairesDatabase.h>

#include <Core/Export.h>
#include <Core/IErrorCode.h>

// The exported functions of ZR.Spatial.Zazezi. Each returns false on failure and reports
// it through the last parameter; a result out-parameter must be non-null and empty.

// A new indicator database in a private in-memory SQLite database of its own.
ZR_EXPORT bool ZRSpatialIndicators_CreateInMemoryIndicatorDatabase(ZR::Interfaces::IIndicatorDatabase** out,
                                                                   Core::IErrorCode** error);
// An indicator database in the SQLite file at path: writable opens it for reading and
// writing (created when missing, tables too); otherwise the file must exist with its tables.
ZR_EXPORT bool ZRSpatialIndicators_CreateIndicatorDatabase(const char* path, bool writable,
                                                           ZR::Interfaces::IIndicatorDatabase** out,
                                                           Core::IErrorCode** error);
// An indicator database over a database object the caller holds; its tables must exist.
ZR_EXPORT bool ZRSpatialIndicators_CreateIndicatorDatabaseFromDatabaseInstance(ZR::Interfaces::IDatabase* database,
                                                                               ZR::Interfaces::IIndicatorDatabase** out,
                                                                               Core::IErrorCode** error);
// Does nothing: the library writes to the one application logger.
ZR_EXPORT void ZRSpatialZazezi_SetLogger(void* logger);

// A new questionnaire database in a private in-memory SQLite database of its own.
ZR_EXPORT bool
ZRSpatialQuestionnaires_CreateInMemoryQuestionnairesDatabase(ZR::Interfaces::IQuestionnairesDatabase** out,
                                                             Core::IErrorCode** error);
// A questionnaire database in the SQLite file at path: writable opens it for reading and
// writing (created when missing, tables too); otherwise the file must exist with its tables.
ZR_EXPORT bool ZRSpatialQuestionnaires_CreateQuestionnairesDatabase(const char* path, bool writable,
                                                                    ZR::Interfaces::IQuestionnairesDatabase** out,
                                                                    Core::IErrorCode** error);
// A questionnaire database over a database object the caller holds; missing tables are
// created in it, also when the result pointer then turns out to be unusable.
ZR_EXPORT bool ZRSpatialQuestionnaires_CreateQuestionnairesDatabaseFromDatabaseInstance(
    ZR::Interfaces::IDatabase* database, ZR::Interfaces::IQuestionnairesDatabase** out, Core::IErrorCode** error);

// The questionnaire as its JSON document: every question, or those that apply to the
// instance with the UUID.
ZR_EXPORT bool ZRSpatialQuestionnaires_SerializeQuestionnaireToJson(ZR::Interfaces::IQuestionnairesDatabase* database,
                                                                    std::int64_t questionnaireId,
                                                                    Data::Interfaces::IJsonDocument** json,
                                                                    Core::IErrorCode** error);
ZR_EXPORT bool ZRSpatialQuestionnaires_SerializeQuestionnaireToJson2(ZR::Interfaces::IQuestionnairesDatabase* database,
                                                                     std::int64_t questionnaireId,
                                                                     const Data::Structures::_UUID* instanceUuid,
                                                                     Data::Interfaces::IJsonDocument** json,
                                                                     Core::IErrorCode** error);
