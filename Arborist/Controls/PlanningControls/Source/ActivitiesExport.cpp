#include "PlanningWindow.h"

#include <Core/IErrorCode.h>
#include <Data/Exports.h>
#include <Data/ExportsTableConversion.h>
#include <Tarsel/Modules/ActivityTable.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace Arb::Controls::impl {

namespace {

constexpr int DetectionDateColumn = 15, InsertedColumn = 17, UpdatedColumn = 18;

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
    if (text.IsEmpty() || text->GetUtf8() == nullptr)
        return {};
    return std::string(text->GetUtf8(), static_cast<std::size_t>(text->GetLength()));
}

std::string CsvExportPath(const std::string& path) {
    std::filesystem::path file(path);
    if (file.extension() != ".csv")
        file.replace_extension(".csv");
    return file.string();
}

void WriteFileReplacing(const std::string& path, const std::string& text) {
    const std::filesystem::path target(path);
    std::string pattern = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    const int file = mkstemp(pattern.data());
    if (file < 0)
        throw std::runtime_error("Datoteke " + path + " ni mogoče zapisati: " + std::strerror(errno));
    auto fail = [&](int code) {
        ::close(file);
        ::unlink(pattern.c_str());
        throw std::runtime_error("Datoteke " + path + " ni mogoče zapisati: " + std::strerror(code));
    };
    for (std::size_t written = 0; written < text.size();) {
        const ssize_t n = ::write(file, text.data() + written, text.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
        }
        written += static_cast<std::size_t>(n);
    }
    // A file written over keeps its permissions; a new one is readable by all.
    struct stat existing {};
    const mode_t mode = ::stat(path.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : 0644;
    if (::fchmod(file, mode) != 0 || ::fsync(file) != 0)
        fail(errno);
    if (::close(file) != 0) {
        const int code = errno;
        ::unlink(pattern.c_str());
        throw std::runtime_error("Datoteke " + path + " ni mogoče zapisati: " + std::strerror(code));
    }
    if (::rename(pattern.c_str(), path.c_str()) != 0) {
        const int code = errno;
        ::unlink(pattern.c_str());
        throw std::runtime_error("Datoteke " + path + " ni mogoče zapisati: " + std::strerror(code));
    }
}

} // namespace Arb::Controls::impl
