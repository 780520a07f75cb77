#include "FileEvents.h"

#include "FileWatch.h"

#include <Core/ErrorCode.h>
#include <Core/LogRecord.h>
#include <Core/StringFormat.h>
#include <Data/Variant.h>
#include <Platform/FileEvents.h>
#include <Platform/RichError.h>

#include <stdexcept>

namespace Platform::Windows::IO::impl {

namespace {

constexpr const char* EventFunction =
    "Platform::Windows::IO::impl::FileEvents::_abi_Start::<lambda_1>::()::<lambda_1>::operator ()";
constexpr const char* ErrorFunction =
    "Platform::Windows::IO::impl::FileEvents::_abi_Start::<lambda_1>::()::<lambda_2>::operator ()";
constexpr const char* StoppedFunction =
    "Platform::Windows::IO::impl::FileEvents::_abi_Start::<lambda_1>::()::<lambda_3>::operator ()";

Data::Variant CopyUserData(const Data::Structures::_VARIANT* userData) {
    if (userData == nullptr)
        return Data::Variant();
    if (Data::Structures::TypeOf(*userData) > 27)
        throw std::runtime_error("Variant type is undefined! Did you forget to zero out the VARIANT structure? It "
                                 "appears uninitialized!");
    return Data::Variant(userData);
}

void LogReturnedError(const Core::ErrorCode& error, const char* function, std::int32_t line) {
    if (error)
        Platform::Logger::Log(Platform::Logger::LevelError, function, __FILE__, line,
                              std::string(error.GetMessage()).c_str());
}

void ReportFailure(Platform::Interfaces::FileEventErrorCallback onError, const Data::Variant& errorData,
                   const RichError& failure) {
    const std::string kindText = failure.GetMessage();
    if (onError == nullptr) {
        const std::string text =
            Core::StringFormat("HRESULT (%x) %s", static_cast<unsigned>(failure.GetCode()), kindText);
        Platform::Logger::Log(Platform::Logger::LevelError, ErrorFunction, __FILE__, 255, text.c_str());
        return;
    }
    Core::Ptr<Core::IErrorCode> value = Core::MakeError(failure.GetCode(), kindText);
    Core::ErrorCode returned;
    onError(&errorData, value.GetRaw(), returned.GetAddressOf());
    LogReturnedError(returned, ErrorFunction, 262);
}

// Handlers run on the reader thread: nothing they raise may end it.
template <class F>
void Guarded(const char* function, std::int32_t line, F&& body) noexcept {
    try {
        body();
    } catch (const std::exception& e) {
        Platform::Logger::Log(Platform::Logger::LevelError, function, __FILE__, line, e.what());
    } catch (...) {
        Platform::Logger::Log(Platform::Logger::LevelError, function, __FILE__, line, "Uncaught exception");
    }
}

} // namespace

FileEvents::~FileEvents() {
    Stop();
    if (m_thread.joinable()) {
        // Released from one of its own handlers: the thread finishes on its own.
        if (m_thread.get_id() == std::this_thread::get_id())
            m_thread.detach();
        else
            m_thread.join();
    }
}

bool FileEvents::Start(const char* path, int notifyFilter, Platform::Interfaces::FileEventCallback onEvent,
                       const Data::Structures::_VARIANT* eventUserData,
                       Platform::Interfaces::FileEventErrorCallback onError,
                       const Data::Structures::_VARIANT* errorUserData,
                       Platform::Interfaces::FileEventStoppedCallback onStopped,
                       const Data::Structures::_VARIANT* stoppedUserData, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(path);
        Data::Variant eventData = CopyUserData(eventUserData);
        Data::Variant errorData = CopyUserData(errorUserData);
        Data::Variant stoppedData = CopyUserData(stoppedUserData);

        FileWatch::EventHandler eventHandler = [onEvent, eventData](int event, const std::string& changed) {
            if (onEvent == nullptr)
                return;
            Guarded(EventFunction, 249, [&] {
                Core::ErrorCode returned;
                onEvent(&eventData, event, changed.data(), static_cast<int>(changed.size()), returned.GetAddressOf());
                LogReturnedError(returned, EventFunction, 249);
            });
        };
        FileWatch::ErrorHandler errorHandler = [onError, errorData](const RichError& failure) {
            Guarded(ErrorFunction, 262, [&] { ReportFailure(onError, errorData, failure); });
        };
        FileWatch::StoppedHandler stoppedHandler = [onStopped, stoppedData](const std::string& folder) {
            if (onStopped == nullptr)
                return;
            Guarded(StoppedFunction, 271, [&] {
                Core::ErrorCode returned;
                onStopped(&stoppedData, folder.data(), static_cast<int>(folder.size()), returned.GetAddressOf());
                LogReturnedError(returned, StoppedFunction, 271);
            });
        };

        if (m_started)
            throw std::runtime_error(RichError(RichError::KindCustom, 1).GetMessage());
        m_started = true;

        auto watch = std::make_shared<FileWatch>(path, notifyFilter, std::move(eventHandler), std::move(errorHandler),
                                                 std::move(stoppedHandler));
        watch->Open();
        m_thread = std::thread(
            [watch] { Guarded("Platform::Windows::IO::impl::FileWatch::Run", __LINE__, [&] { watch->Run(); }); });
        m_watch = std::move(watch);
        return true;
    });
}

void FileEvents::Stop() {
    if (m_watch)
        m_watch->RequestStop();
}

} // namespace Platform::Windows::IO::impl

namespace Platform::IO {

bool CreateFileEvents(Interfaces::IFileEvents** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        Core::MakeObject<Windows::IO::impl::FileEvents>().MoveTo(out);
        return true;
    });
}

} // namespace Platform::IO
