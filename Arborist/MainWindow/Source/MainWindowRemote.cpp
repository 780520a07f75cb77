/*
 * Sends command lists to the server and empties the raster tile caches on disk. The id of each
 * started task goes into remoteTaskIds, which the status poll later compares with the running
 * tasks to choose its interval. Cache folders are named by the layers, so each one is checked
 * against the tile cache root before it is deleted, and the map layers are refreshed after the
 * deletions.
 */
#include <Arb/MainInstance.h>
#include <Core/LogRecord.h>
#include <Core/Utf.h>
#include <Outside/User/User.h>

#include <exception>
#include <filesystem>
#include <system_error>

namespace Arb {

using Platform::Logger::LevelError;
using Platform::Logger::LevelInfo;
using Platform::Logger::LogRecord;

namespace {

constexpr const char* SourceFile = "Arborist/MainWindow/MainWindowRemote";

// Whether the folder lies beneath the root once both are made absolute and normal (the
// folder need not exist; a symbolic link on the way is resolved as far as it exists).
bool IsBeneath(const std::filesystem::path& folder, const std::filesystem::path& root) {
    // The overloads with an error code report a path that cannot be resolved through that code.
    // The answer is then false, so the caller leaves the folder alone.
    std::error_code error;
    const std::filesystem::path a = std::filesystem::weakly_canonical(folder, error);
    if (error)
        return false;
    const std::filesystem::path b = std::filesystem::weakly_canonical(root, error);
    if (error)
        return false;
    // The paths are compared part by part, not as text. With the root /cache/tiles, the folder
    // /cache/tiles2 fails at its last part although its text begins with the root's.
    auto part = a.begin();
    for (auto rootPart = b.begin(); rootPart != b.end(); ++rootPart, ++part) {
        if (rootPart->empty())
            continue;
        if (part == a.end() || *part != *rootPart)
            return false;
    }
    // The root itself is no folder beneath it.
    for (; part != a.end(); ++part)
        if (!part->empty())
            return true;
    return false;
}

} // namespace

int MainInstance::ShowMessageBox(HWND owner, const std::string& text, const std::string& caption, unsigned type) {
    // A handler in the context takes the place of the real box, and its result is returned as the
    // user's answer.
    if (m_context.messageBox)
        return m_context.messageBox(owner, text, caption, type);
    return MessageBoxW(owner, Core::Utf::ToUtf16(text).c_str(), Core::Utf::ToUtf16(caption).c_str(), type);
}

std::string MainInstance::RunRemoteCommands(const std::vector<Tarsel::CommandItem>& commands) {
    try {
        const Core::Ptr<Tarsel::ITarselServices> services = moduleInstance->GetServices();
        if (!services)
            throw std::runtime_error("No server connection");
        const std::string taskId = services->PostWork(commands);
        // UpdateRemoteTaskStatus looks for this id among the running tasks. Without it the next
        // status answer would put the timer back to the slow interval.
        remoteTaskIds.insert(taskId);
        if (window->ChangeTimer(static_cast<std::uint64_t>(taskTimerId), 1000))
            m_taskTimerInterval = 1000;
        return taskId;
    } catch (const std::exception& error) {
        LogRecord(LevelError, "Arb::MainInstance::RunRemoteCommands", SourceFile, __LINE__, "%s", error.what());
        ShowMessageBox(window->GetHandle(),
                       "Napaka pri izvajanju ukazov na strežniku! Kontaktirajte administratorja sistema Brambor",
                       "Posodobitev podatkov na strežniku", MB_OK | MB_ICONERROR);
        // The empty id tells the caller that there is no task to report and that the user has
        // already seen the error box.
        return {};
    }
}

void MainInstance::DropRasterProductsCache() {
    LogRecord(LevelInfo, "Arb::MainInstance::DropRasterProductsCache", SourceFile, __LINE__,
              "Detected gis restart. Dropping cache and refreshing visuals");
    const std::filesystem::path root = GetTileCacheRoot();
    for (const auto& [name, layer] : rasterMapLayers) {
        if (!layer)
            continue;
        const std::filesystem::path folder = layer->GetServiceCacheDirPath();
        // Only the tile caches of this program are removed, whatever folder a layer names.
        if (!IsBeneath(folder, root)) {
            LogRecord(LevelError, "Arb::MainInstance::DropRasterProductsCache", SourceFile, __LINE__,
                      "Not removed, outside the tile cache: %s", folder.string().c_str());
            continue;
        }
        LogRecord(LevelInfo, "Arb::MainInstance::DropRasterProductsCache", SourceFile, __LINE__, "Removing: %s",
                  folder.string().c_str());
        // A folder that does not exist is no error for remove_all, so a layer without a cache yet,
        // or two layers naming the same folder, do not stop the loop.
        std::filesystem::remove_all(folder);
    }
    RefreshComponentLayers();
}

} // namespace Arb
