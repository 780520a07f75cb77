/*
 * Exported entry points that open a task scheduler on a database file or in memory, and that
 * compute a recurrence's run times without any database. The two openers build an SQLiteImpl, wrap
 * it in a TaskSchedulerImpl, whose constructor prepares the tables, and move the result to the
 * caller's pointer. The plan export translates date objects to ticks and back around
 * BuildTaskPlan.
 */
#include <ZR/Data/Exports.h>

#include "TaskPlan.h"
#include "TaskSchedulerImpl.h"

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Core/StringFormat.h>
#include <Data/DateTime.h>
#include <Data/Exports.h>
#include <Data/ObjectList.h>
#include <Data/Uuid.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>

using ZR::Data::impl::SQLiteImpl;
using ZR::Data::impl::TaskSchedulerImpl;

ZR_EXPORT bool ZRData_OpenTaskSchedulerDatabase(const char* path, bool writable, ZR::Interfaces::ITaskScheduler** out,
                                                Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(path);
        Core::CheckOutPointer(out);
        std::error_code ignored;
        // The error_code overload makes a failed lookup count as a missing file instead of
        // throwing a filesystem error.
        if (!writable && !std::filesystem::exists(std::filesystem::u8path(path), ignored))
            throw std::runtime_error(Core::StringFormat("File does not exists %s", path));
        // A caller's path is a file name, never an SQLite URI: "file:" names go
        // through an explicit relative path.
        std::string name = path;
        // For example "file:tasks.db" becomes "./file:tasks.db", which names a file in the current
        // directory.
        if (name.rfind("file:", 0) == 0)
            name = "./" + name;
        // The second argument is the read-only flag, hence the negation. TaskSchedulerImpl later
        // asks the database for it to decide which tables it may create.
        auto db = Core::MakeObject<SQLiteImpl>(name, !writable);
        if (writable)
            db->EnableWriteAheadLog();
        Core::Ptr<ZR::Interfaces::ITaskScheduler>(Core::MakeObject<TaskSchedulerImpl>(db)).MoveTo(out);
        return true;
    });
}

ZR_EXPORT bool ZRData_CreateInMemoryTaskSchedulerlDatabase(ZR::Interfaces::ITaskScheduler** out,
                                                           Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        Data::Structures::_UUID id{};
        Data_NewUuid(&id);
        // The fresh UUID gives each call its own database name. This name is meant to be a URI, so
        // it does not go through the "file:" rewriting used for caller paths.
        auto db = Core::MakeObject<SQLiteImpl>("file:" + Data::Uuid(id).ToString() + "?mode=memory", false);
        Core::Ptr<ZR::Interfaces::ITaskScheduler>(Core::MakeObject<TaskSchedulerImpl>(db)).MoveTo(out);
        return true;
    });
}

ZR_EXPORT bool ZRData_BuildTaskPlan(std::int32_t pattern, std::int32_t amount, std::int32_t repetitions,
                                    std::int32_t bitField, Data::Interfaces::IDateTime* rangeStart,
                                    Data::Interfaces::IDateTime* rangeEnd, Data::Interfaces::IDateTime* windowStart,
                                    Data::Interfaces::IDateTime* windowEnd, Data::Interfaces::IObjectList** out,
                                    Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(windowStart);
        Core::CheckNotNull(windowEnd);
        ZR::Data::impl::TaskPlanRequest request;
        request.Pattern = pattern;
        request.Amount = amount;
        request.Repetitions = repetitions;
        request.BitField = bitField;
        // A null range end stays unset and does not limit the plan. With no range start, hourly
        // pattern 0, amount 6 and a window opening at 05:00, counting begins at midnight and the
        // first run is 06:00.
        if (rangeStart != nullptr)
            request.RangeStart = rangeStart->GetTicks();
        if (rangeEnd != nullptr)
            request.RangeEnd = rangeEnd->GetTicks();
        request.WindowStart = windowStart->GetTicks();
        request.WindowEnd = windowEnd->GetTicks();
        const std::vector<std::int64_t> plan = ZR::Data::impl::BuildTaskPlan(request);
        Data::ObjectList list;
        for (const std::int64_t ticks : plan) {
            // Plan ticks count 100 ns from 1601, the same base as a file time, so no offset is
            // added.
            const Data::DateTime entry = Data::DateTime::FromFileTime(static_cast<std::uint64_t>(ticks));
            list.GetInterface()->Add(entry.GetInterface().GetRaw());
        }
        Core::CheckOutPointer(out);
        Core::Ptr<Data::Interfaces::IObjectList>(list.GetInterface()).MoveTo(out);
        return true;
    });
}
