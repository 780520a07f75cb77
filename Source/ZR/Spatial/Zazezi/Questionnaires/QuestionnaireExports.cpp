/*
 * Exported entry points that create a questionnaires database and turn a stored questionnaire into
 * a JSON document. Each body runs inside Core::CallBoundary, which is given the caller's error
 * pointer and the false to return on failure. A result is built in a local smart pointer and moved
 * to the caller's pointer as the last step, so a throw before that leaves nothing half made in the
 * caller's hands. The JSON exports look up the records, compose them into a tree and write one
 * element per question. Passing an instance narrows the questions to those applicable to it.
 */
#include "QuestionnaireTree.h"
#include "QuestionnairesDatabaseImpl.h"

#include <ZR/Spatial/Zazezi/Exports.h>

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Core/StringFormat.h>
#include <Core/StringFunctions.h>
#include <Core/TypeName.h>
#include <Data/JsonObject.h>
#include <Data/Row.h>
#include <Data/Uuid.h>

#include <cmath>
#include <limits>
#include <optional>

namespace {

using ZR::Api::Spatial::Questionnaires::impl::QuestionnairesDatabaseImpl;
using QuestionnairesPtr = Core::Ptr<ZR::Interfaces::IQuestionnairesDatabase>;

// The static_cast converts the implementation pointer to its interface base before the smart
// pointer is built on it. The by-value parameter keeps the object referenced until the returned
// pointer exists.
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
            // Checked before construction, so that a rejected result pointer fails before a
            // database is made.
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
            // Must come before std::string(path) below, because building a std::string from a null
            // pointer is undefined behaviour.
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

// --- Questionnaire JSON -------------------------------------------------------------------

namespace {

namespace Q = ZR::Api::Spatial::Questionnaires;

// Walks from the question's parent up to the root and puts each name in front of the path so far,
// which gives outermost-first order. For a node B under a root A the path grows from "B / " to "A
// / B / ", and the trim leaves "A / B". Trimming also removes the separator left in front when the
// root has an empty name.
std::string FullGroupName(const Q::QuestionNode& question) {
    std::string path;
    for (const Q::QuestionnaireNode* node = &question.GetParent(); node != nullptr; node = node->parent)
        path = node->DisplayName() + " / " + path;
    path = Core::Trim(path, "/ ");
    return path;
}

// A bound truncated toward zero; the ends of the range past them.
std::int64_t TruncatedBound(double bound) {
    // A double outside the int64 range, or NaN, must not reach the cast at the end, since that
    // conversion is undefined. Within the range 7.9 gives 7 and -7.9 gives -7.
    const double truncated = std::trunc(bound);
    // NaN needs its own test: it compares false with both limits below and would fall through to
    // the cast.
    if (std::isnan(truncated))
        return 0;
    // As a double this literal is rounded up to 2^63, one more than the int64 maximum. The
    // comparison therefore has to be >=, so that 2^63 itself is caught; the next smaller double
    // still fits.
    if (truncated >= 9223372036854775807.0)
        return std::numeric_limits<std::int64_t>::max();
    if (truncated <= -9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(truncated);
}

// Bounds, tag and unit are written only for numeric and integer variables, and then only when they
// have a value. Readers of the JSON must expect these members to be absent rather than null.
Data::JsonObject VariableObject(const Q::VariableRecord& variable) {
    Data::JsonObject object = Data::JsonObject::CreateObject();
    object.AddMember("variableId", variable.VariableId());
    object.AddMember("variableName", variable.VariableName());
    object.AddMember("variableType", Q::VariableTypeName(static_cast<std::int32_t>(variable.VariableType())));
    object.AddMember("variableDescription", variable.VariableDescription());
    object.AddMember("isPersonal", variable.IsPersonal());
    object.AddMember("isSensitive", variable.IsSensitive());
    if (Q::IsNumericOrIntegerType(variable.VariableType())) {
        // This constructor throws for any other variable type, so it has to stay inside the type
        // check above.
        const Q::NumericVariableRecord numeric(variable);
        const bool floating = variable.VariableType() == Q::VariableType::Numeric;
        // Writes one bound, or nothing when it is unset. A Numeric bound of 2.5 stays 2.5, while
        // on an Integer variable it is written as 2.
        auto bound = [&](const char* name, const std::optional<double>& value) {
            if (!value)
                return;
            if (floating)
                object.AddMember(name, *value);
            else
                object.AddMember(name, TruncatedBound(*value));
        };
        bound("minValue", numeric.MinValue());
        bound("maxValue", numeric.MaxValue());
        if (const std::optional<std::string> tag = numeric.VariablePropertyTag())
            object.AddMember("propertyTag", *tag);
        if (const std::optional<std::string> unit = numeric.VariablePropertyUnit())
            object.AddMember("propertyUnit", *unit);
    }
    return object;
}

// Every item gets the same five members whatever its type, with the value both in its own JSON
// type and as text. The order of the items is the one GetItems returns.
Data::JsonObject ListObject(const Q::ListRecord& list) {
    Data::JsonObject object = Data::JsonObject::CreateObject();
    object.AddMember("listId", list.ListId());
    object.AddMember("listName", list.ListName());
    object.AddMember("listDescription", list.ListDescription());
    object.AddMember("listType", Q::ListTypeName(static_cast<std::int32_t>(list.ListType())));
    Data::JsonObject items = Data::JsonObject::CreateArray();
    for (const Q::ListItemRecord& item : list.GetItems()) {
        Data::JsonObject element = Data::JsonObject::CreateObject();
        element.AddMember("id", item.ListItemId());
        const std::int32_t type = item.ItemType();
        element.AddMember("type", Q::ListItemTypeName(type));
        // ListItemRecord::Value throws for a type it does not support. Testing the code first lets
        // such an item through with a null value instead of failing the whole questionnaire.
        if (type >= 1 && type <= 4) {
            const Data::Variant value = item.Value();
            switch (static_cast<Q::ListItemType>(type)) {
            case Q::ListItemType::Text:
                element.AddMember("value", value.ToString());
                element.AddMember("valueString", value.ToString());
                break;
            case Q::ListItemType::Integer:
                element.AddMember("value", value.ToInt64());
                element.AddMember("valueString", value.ToString());
                break;
            case Q::ListItemType::Numeric:
                element.AddMember("value", value.ToDouble());
                element.AddMember("valueString", value.ToString());
                break;
            // Only Boolean is left here, as the range check admits nothing else. Value gives it as
            // 0 or 1, which is turned into a real JSON boolean and the text "true" or "false".
            default:
                element.AddMember("value", value.ToInt64() != 0);
                element.AddMember("valueString", value.ToInt64() != 0 ? "true" : "false");
                break;
            }
        } else {
            // The member is written as an explicit null, so that it is present for unsupported
            // types too.
            element.AddNullMember("value");
            element.AddMember("valueString", "");
        }
        element.AddMember("description", item.ListItemDescription());
        items.Append(element);
    }
    object.AddMember("listItems", items);
    return object;
}

// Shared by both JSON exports. Without an instance all questions of the tree are written; with
// one, only those GetApplicableQuestions selects for it.
Core::Ptr<Data::Interfaces::IJsonDocument>
SerializeQuestionnaire(const Q::QuestionnaireRecord& record,
                       const std::optional<Q::QuestionnaireInstanceRecord>& instance) {
    // The question pointers collected below refer to nodes of this tree, so root has to stay alive
    // until the last element is written.
    const std::unique_ptr<Q::QuestionnaireNode> root = Q::ComposeQuestionnaire(record);
    Data::JsonObject document = Data::JsonObject::CreateObject();
    document.AddMember("id", record.QuestionnaireId());
    document.AddMember("uuid", Data::Uuid(record.QuestionnaireUuid()).ToString());
    document.AddMember("name", record.QuestionnaireName());
    document.AddMember("description", record.QuestionnaireDescription());
    document.AddMember("privacyConsent", record.QuestionnairePrivacyConsent());
    document.AddMember("privacyConsentUrl", record.QuestionnairePrivacyConsentUrl());
    document.AddMember("isPublished", record.IsPublished());
    document.AddMember("isDeprecated", record.IsDeprecated());
    // Both flags are worked out on the whole tree, not on the filtered questions, so an instance
    // does not narrow what they cover.
    document.AddMember("collectsPersonalData", Q::CollectsPersonalData(*root));
    document.AddMember("collectsSensitiveData", Q::CollectsSensitiveData(*root));
    const std::vector<const Q::QuestionNode*> questions =
        instance ? Q::GetApplicableQuestions(*root, *instance) : Q::GetQuestions(*root);
    Data::JsonObject elements = Data::JsonObject::CreateArray();
    for (const Q::QuestionNode* question : questions) {
        Data::JsonObject element = Data::JsonObject::CreateObject();
        element.AddMember("questionId", question->question.QuestionId());
        element.AddMember("questionOrder", question->sequence);
        element.AddMember("questionKey", question->question.QuestionKey());
        element.AddMember("questionText", question->question.QuestionText());
        element.AddMember("questionDescription", question->question.QuestionDescription());
        element.AddMember("isOptional", question->isOptional);
        element.AddMember("answerType", Q::AnswerTypeName(question->answerType));
        element.AddMember("fullGroupName", FullGroupName(*question));
        const Q::QuestionnaireNode& holder = question->GetParent();
        // The section member appears only when the node that holds the question carries a section;
        // otherwise it is left out.
        if (holder.section) {
            Data::JsonObject section = Data::JsonObject::CreateObject();
            section.AddMember("sectionId", holder.section->SectionId());
            section.AddMember("sectionName", holder.section->SectionName());
            section.AddMember("sectionDescription", holder.section->SectionDescription());
            element.AddMember("section", section);
        }
        // A variable is mandatory: one question without it fails the whole serialization, and no
        // partial document is returned. A list is optional and merely left out.
        if (!question->variable)
            throw std::runtime_error("Object is null: " + Core::TypeName<Q::VariableRecord>());
        element.AddMember("variable", VariableObject(*question->variable));
        if (question->list)
            element.AddMember("list", ListObject(*question->list));
        elements.Append(element);
    }
    document.AddMember("questionnaireElements", elements);
    return document.ToJsonDocument().GetInterface();
}

} // namespace

ZR_EXPORT bool ZRSpatialQuestionnaires_SerializeQuestionnaireToJson(ZR::Interfaces::IQuestionnairesDatabase* database,
                                                                    std::int64_t questionnaireId,
                                                                    Data::Interfaces::IJsonDocument** json,
                                                                    Core::IErrorCode** error) {
    return Core::CallBoundary(
        error,
        [&] {
            Core::CheckNotNull(database);
            // The record keeps the database pointer it was found with, which the later steps use
            // to read further rows.
            const Q::QuestionnaireRecord record = Q::GetQuestionnaire(QuestionnairesPtr(database), questionnaireId);
            Core::Ptr<Data::Interfaces::IJsonDocument> document = SerializeQuestionnaire(record, std::nullopt);
            document.MoveTo(json);
            return true;
        },
        false);
}

ZR_EXPORT bool ZRSpatialQuestionnaires_SerializeQuestionnaireToJson2(ZR::Interfaces::IQuestionnairesDatabase* database,
                                                                     std::int64_t questionnaireId,
                                                                     const Data::Structures::_UUID* instanceUuid,
                                                                     Data::Interfaces::IJsonDocument** json,
                                                                     Core::IErrorCode** error) {
    return Core::CallBoundary(
        error,
        [&] {
            Core::CheckNotNull(database);
            Core::CheckNotNull(instanceUuid);
            // One held pointer serves both lookups and the instance record, so all of them read
            // from the same database.
            const QuestionnairesPtr held(database);
            const Q::QuestionnaireInstanceRecord found = Q::GetQuestionnaireInstance(held, *instanceUuid);
            const Q::QuestionnaireRecord record = Q::GetQuestionnaire(held, questionnaireId);
            // An instance of another questionnaire would be served questions it never had.
            const std::int64_t owner = Data::Row(found.row).GetValue("QuestionnaireId", Data::Variant()).ToInt64();
            // For example, an instance whose row names questionnaire 7 is refused when
            // questionnaire 9 is requested. The check comes before the tree is composed, so a
            // mismatch costs only the two lookups.
            if (owner != record.QuestionnaireId())
                throw std::runtime_error(Core::StringFormat(
                    "Questionnaire instance %s belongs to questionnaire %lld, not to questionnaire %lld!",
                    Data::Uuid(*instanceUuid).ToString(), static_cast<long long>(owner),
                    static_cast<long long>(record.QuestionnaireId())));
            // Reuses the row and state table already fetched, so the state is not queried a second
            // time.
            const Q::QuestionnaireInstanceRecord instance(found.row, found.state, held);
            Core::Ptr<Data::Interfaces::IJsonDocument> document = SerializeQuestionnaire(record, instance);
            document.MoveTo(json);
            return true;
        },
        false);
}
