#include <Arb/MainInstance.h>
#include <Arb/MainWindow/DeepLinks.h>
#include <Core/LogRecord.h>
#include <Core/StringFunctions.h>
#include <Platform/ApplicationInstance.h>

#include <memory>
#include <utility>

namespace Arb {

using Platform::Logger::LevelError;
using Platform::Logger::LevelInfo;
using Platform::Logger::LogRecord;

namespace {

constexpr const char* SourceFile = "MainInstance";

} // namespace

void MainInstance::ParseIpcMessage(const std::string& message) {
    // Only the copy crosses threads; a window released meanwhile is skipped.
    PostToUiThread([this, message] { ParseIpcMessageInternal(message); });
}

void MainInstance::BringToFront() {
    PostToUiThread([this] {
        if (window)
            window->SetForeground();
    });
}

void MainInstance::ParseIpcMessageInternal(const std::string& message) {
    // A link that comes while the start's data are loading is followed once they are applied.
    if (m_loading.HoldLink(message))
        return;
    const char* function = "Arb::MainInstance::ParseIpcMessageInternal";
    const ParsedLink link = ParseLink(message);
    if (link.outcome == ParsedLink::Ignored)
        return;
    if (link.outcome == ParsedLink::FormatError) {
        LogRecord(LevelError, function, SourceFile, __LINE__, "Invalid message format: %s",
                  EscapeControlCharacters(message).c_str());
        LogRecord(LevelError, function, SourceFile, __LINE__,
                  "Message format must be following: component?arg1=val1&arg2=val2");
        return;
    }
    if (!link.unread.empty())
        LogRecord(LevelError, function, SourceFile, __LINE__, "The link does not read at: %s",
                  EscapeControlCharacters(link.unread).c_str());
    if (!activeComponent)
        return;
    for (const LinkAction& action : link.actions) {
        if (action.kind == LinkAction::Extent) {
            // Only the map components have a canvas and a shape drawing; IUIComponent carries neither.
            if (auto* map = Components::AsMapUIComponentBaseImpl(activeComponent.GetRaw()))
                map->ZoomToExtent(action.extent);
            window->SetForeground();
        } else {
            ApplyLinkRasters(action.rasters);
        }
    }
}

void MainInstance::ApplyLinkRasters(const std::vector<std::string>& names) {
    rasterProductVisibility.SetAllOff();
    for (const std::string& name : names) {
        LogRecord(LevelInfo, "Arb::MainInstance::ParseIpcMessageInternal", SourceFile, __LINE__, "%s",
                  EscapeControlCharacters(name).c_str());
        // Links are typed by people: the catalogue's name is found without letter case.
        rasterProductVisibility.SetOnWhere(
            [&name](const std::string& product) { return Core::EqualsIgnoreCase(product, name); });
    }
    if (m_context.refreshRasterProducts) {
        m_context.refreshRasterProducts();
        return;
    }
    // The components' rasters and the toggles follow the visibility just set.
    UpdateComponentRasters();
    for (const auto& [command, entries] : GetRasterProductCommands())
        ribbon->InvalidateValue(command);
}

} // namespace Arb
