# Checks the dynamic symbol table of libZR.Spatial.Zazezi.so.
# Usage: cmake -DNM=<nm> -DLIBRARY=<path> -P CheckExports.cmake
# Fails when the library exports a function other than those below, or when one of them
# is missing; type information only of the interfaces that cross the boundary.

cmake_minimum_required(VERSION 3.25)

# The exported functions of the library; every new export is added here.
set(expected_exports
    ZRSpatialIndicators_CreateInMemoryIndicatorDatabase
    ZRSpatialIndicators_CreateIndicatorDatabase
    ZRSpatialIndicators_CreateIndicatorDatabaseFromDatabaseInstance
    ZRSpatialZazezi_SetLogger
    ZRSpatialQuestionnaires_CreateInMemoryQuestionnairesDatabase
    ZRSpatialQuestionnaires_CreateQuestionnairesDatabase
    ZRSpatialQuestionnaires_CreateQuestionnairesDatabaseFromDatabaseInstance
    ZRSpatialQuestionnaires_SerializeQuestionnaireToJson
    ZRSpatialQuestionnaires_SerializeQuestionnaireToJson2
)

set(exact_exports TRUE)
set(function_pattern "^ZRSpatial(Indicators|Questionnaires|Zazezi)_[A-Za-z0-9_]+$")
set(typeinfo_pattern "^_ZT[IS]N(4Core|4Data|2ZR10Interfaces)")
include("${CMAKE_CURRENT_LIST_DIR}/../../../../../cmake/CheckExportSurface.cmake")
