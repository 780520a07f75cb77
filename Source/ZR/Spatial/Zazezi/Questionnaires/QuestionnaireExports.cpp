#include "QuestionnairesDatabaseImpl.h"

#include <ZR/Spatial/Zazezi/Exports.h>

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>

namespace {

using ZR::Api::Spatial::Questionnaires::impl::QuestionnairesDatabaseImpl;
using QuestionnairesPtr = Core::Ptr<ZR::Interfaces::IQuestionnairesDatabase>;

QuestionnairesPtr Built(Core::Ptr<QuestionnairesDatabaseImpl> database) {
    return QuestionnairesPtr(static_cast<ZR::Interfaces::IQuestionnairesDatabase*>(database.GetRaw()));
}

} // namespace

ZR_EXPORT bool
ZRSpatialQuestionnaires_CreateInMemoryQuestionnairesDatabase(ZR::Interfaces::IQuestionnairesDatabase** out,
                                                             Core::IErrorCode** error) {
    return Core::CallBoundary(
        error,
        [&] {
            Core::CheckOutPointer(out);
            QuestionnairesPtr database = Built(Core::MakeObject<QuestionnairesDatabaseImpl>());
            database.MoveTo(out);
            return true;
        },
        false);
}

ZR_EXPORT bool ZRSpatialQuestionnaires_CreateQuestionnairesDatabase(const char* path, bool writable,
                                                                    ZR::Interfaces::IQuestionnairesDatabase** out,
                                                                    Core::IErrorCode** error) {
    return Core::CallBoundary(
        error,
        [&] {
            Core::CheckNotNull(path);
            Core::CheckOutPointer(out);
            QuestionnairesPtr database =
                Built(Core::MakeObject<QuestionnairesDatabaseImpl>(std::string(path), writable));
            database.MoveTo(out);
            return true;
        },
        false);
}

ZR_EXPORT bool ZRSpatialQuestionnaires_CreateQuestionnairesDatabaseFromDatabaseInstance(
    ZR::Interfaces::IDatabase* database, ZR::Interfaces::IQuestionnairesDatabase** out, Core::IErrorCode** error) {
    return Core::CallBoundary(
        error,
        [&] {
            Core::CheckNotNull(database);
            // Built (and its tables created) before the result pointer is looked at.
            QuestionnairesPtr built =
                Built(Core::MakeObject<QuestionnairesDatabaseImpl>(Core::Ptr<ZR::Interfaces::IDatabase>(database)));
            built.MoveTo(out);
            return true;
        },
        false);
}
