#pragma once

#include <ZR/Data/SQLite/SQLite.h>
#include <ZR/Services/DirectDatabaseAccessServices.h>

#include <Core/Ptr.h>
#include <Data/Interfaces/IArray.h>
#include <Platform/Threading/AsyncTask.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ZR::Database {

// The largest answer image of the direct database access service that is opened.
inline constexpr std::uint64_t MaxAnswerImageBytes = std::uint64_t{1} << 30;

namespace impl {

// The SQLite database image a service batch answers with, opened read-only over the
// answer's bytes in place; the bytes stay alive as long as the image.
class AnswerImage {
public:
    // Waits for the task (running posted functions of this thread meanwhile) and opens
    // its bytes; a failed task raises its message.
    static AnswerImage FromTask(const Platform::Threading::AsyncTask& task);
    // Fails with "Answer image exceeds the limit of %llu bytes!" above MaxAnswerImageBytes.
    explicit AnswerImage(Core::Ptr<::Data::Interfaces::IArray> bytes);

    AnswerImage(AnswerImage&&) noexcept = default;
    AnswerImage& operator=(AnswerImage&&) noexcept = default;
    AnswerImage(const AnswerImage&) = delete;
    AnswerImage& operator=(const AnswerImage&) = delete;
    ~AnswerImage();

    const ZR::Data::SQLite::SQLite& GetHandle() const noexcept { return m_sqlite; }

private:
    Core::Ptr<::Data::Interfaces::IArray> m_bytes;
    ZR::Data::SQLite::SQLite m_sqlite;
};

// Waits for a service task, running posted functions of this thread meanwhile; a
// failed task raises its message.
::Data::Variant AwaitServiceTask(const Platform::Threading::AsyncTask& task);

} // namespace impl

namespace Helpers {
// Reads "__RESULTSTATUS" of an answer image: one ERROR line per failed statement (its
// text cut short; the whole text at DEBUG), then "Query execution failed for {}
// queries. Check log for more details." at FATAL and as the thrown error.
void HandleErrors(const std::string& name, const ZR::Data::SQLite::SQLite& sqlite,
                  const std::vector<ZR::Api::Services::DdaStatement>& statements);
} // namespace Helpers

} // namespace ZR::Database
