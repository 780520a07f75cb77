/*
 * Turns a list of activities into CSV text, settles the name of the target file and writes it. The
 * three steps are independent functions, so a caller passes the text and the path from one to the
 * next. Conversion and write failures leave as std::runtime_error with a readable message.
 */
#include "PlanningWindow.h"

#include <Core/IErrorCode.h>
#include <Core/ReplaceFile.h>
#include <Data/Exports.h>
#include <Data/ExportsTableConversion.h>
#include <Tarsel/Modules/ActivityTable.h>

#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>

namespace Arb::Controls::impl {

namespace {

// Zero-based positions in the table that ActivitiesToTable builds; they must change together with
// its column order.
constexpr int DetectionDateColumn = 15, InsertedColumn = 17, UpdatedColumn = 18;

// The fallback covers a missing error object as well as a null or empty message.
std::string ErrorText(Core::IErrorCode* error, const char* fallback) {
    if (error != nullptr && error->GetMessage() != nullptr && error->GetMessage()[0] != '\0')
        return error->GetMessage();
    return fallback;
}

} // namespace

std::string ActivitiesToCsv(const std::vector<Tarsel::Activity>& activities) {
    const Data::Table table = Tarsel::Modules::ActivitiesToTable(activities);
    // The dates are written as days, as the list shows them; a missing one is an empty field.
    const auto columns = table.GetColumns();
    // Relies on table row i belonging to activities[i]; the dates are read from the activity and
    // overwrite the cells of that row.
    for (std::size_t i = 0; i < activities.size(); ++i) {
        const Data::Row row = table.GetRow(static_cast<std::int64_t>(i));
        const Tarsel::Activity& a = activities[i];
        const std::pair<int, const Data::DateTime*> dates[] = {
            {DetectionDateColumn, &a.detectionDate}, {InsertedColumn, &a.inserted}, {UpdatedColumn, &a.updated}};
        for (const auto& [column, date] : dates) {
            const std::string text = DateText(*date);
            row.SetValue(Data::Column(columns.at(static_cast<std::size_t>(column))),
                         text.empty() ? Data::Variant() : Data::Variant::FromString(text));
        }
    }
    Core::Ptr<Data::Interfaces::IString> text;
    Core::Ptr<Core::IErrorCode> error;
    if (!Data_ConvertTableToCsv(table.GetInterface().GetRaw(), ",", false, text.GetAddressOf(), error.GetAddressOf()))
        throw std::runtime_error(ErrorText(error.GetRaw(), "The activities could not be written as CSV"));
    // A conversion that succeeds without giving any text yields an empty string.
    if (text.IsEmpty() || text->GetUtf8() == nullptr)
        return {};
    return std::string(text->GetUtf8(), static_cast<std::size_t>(text->GetLength()));
}

std::string CsvExportPath(const std::string& path) {
    std::filesystem::path file(path);
    // The comparison is case-sensitive: "list.txt" and "list" both become "list.csv", and
    // "list.CSV" becomes "list.csv".
    if (file.extension() != ".csv")
        file.replace_extension(".csv");
    return file.string();
}

void WriteFileReplacing(const std::string& path, const std::string& text) {
    // A file written over keeps its permissions; a new one is readable by all.
    struct stat existing {};
    // The mask 07777 keeps the permission bits and drops the file type that st_mode also carries.
    const mode_t mode = ::stat(path.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : 0644;
    try {
        Core::ReplaceFile(path, text, mode);
    } catch (const std::system_error& error) {
        throw std::runtime_error("Datoteke " + path + " ni mogoče zapisati: " + error.code().message());
    }
}

} // namespace Arb::Controls::impl
