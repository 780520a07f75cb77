#pragma once

#include <Core/ObjectImpl.h>
#include <Platform/Interfaces/IFileEvents.h>

#include <memory>
#include <thread>

namespace Platform::Windows::IO::impl {

class FileWatch;

// Watches a directory tree with inotify: one watch per folder, new folders added as
// they appear, one reader thread that calls the handlers and is stopped through an eventfd.
class FileEvents final : public Core::impl::ObjectImpl<Platform::Interfaces::IFileEvents> {
public:
    FileEvents() = default;

    bool Start(const char* path, int notifyFilter, Platform::Interfaces::FileEventCallback onEvent,
               const Data::Structures::_VARIANT* eventUserData, Platform::Interfaces::FileEventErrorCallback onError,
               const Data::Structures::_VARIANT* errorUserData,
               Platform::Interfaces::FileEventStoppedCallback onStopped,
               const Data::Structures::_VARIANT* stoppedUserData, Core::IErrorCode** error) override;
    void Stop() override;

private:
    ~FileEvents() override;

    bool m_started = false;
    std::shared_ptr<FileWatch> m_watch;
    std::thread m_thread;
};

} // namespace Platform::Windows::IO::impl
