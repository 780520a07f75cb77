/*
 * Carries out the ribbon's tool commands: opening pages and the log, saving a picture of the map,
 * showing the coverage histogram, starting a synchronization on the server and copying a link to
 * the current view. InitProgramCommands ties the commands to their methods and gives the map
 * components their identify callback. Several steps first look for a handler in m_context and use
 * the desktop, clock or server only without one. Pages go through OpenAddress, which checks the
 * address, and then through OpenOnDesktop, which the log file uses directly.
 */
#include <Arb/Controls/CoverageWindow.h>
#include <Arb/MainInstance.h>
#include <Arb/MainWindow/RibbonCommands.h>
#include <Arb/MainWindow/ToolCommands.h>
#include <Arb/VegetationModuleInstanceImpl.h>
#include <Arb/ViewLink.h>
#include <Core/LogRecord.h>
#include <Core/Utf.h>
#include <Outside/Resources/GlobalMemory.h>
#include <Outside/Shell/ShellApi.h>
#include <Outside/User/CommCtrl.h>
#include <Outside/User/Controls.h>
#include <Outside/User/User.h>
#include <UI/FolderPicker.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <unordered_set>

namespace Arb {

using Platform::Logger::LevelError;
using Platform::Logger::LevelWarn;
using Platform::Logger::LogRecord;

namespace {

constexpr const char* SourceFile = "Arborist/MainWindow/MainWindowTools";

// The tool commands of the ribbon.
constexpr int OpenManagementAppCommand = 164; // IDC_CMD_ADMIN_OPEN_WEB
constexpr int OpenServicesCommand = 165;      // IDC_CMD_ADMIN_OPEN_SERVICES
constexpr int OpenDocumentationCommand = 166; // IDC_CMD_ADMIN_OPEN_DOCS
constexpr int OpenLogCommand = 168;           // IDC_CMD_ADMIN_OPENLOG
constexpr int ExitCommand = 169;              // IDC_CMD_EXIT
constexpr int CoverageCommand = 59;           // IDC_CMD_LIDAR_STATS_HISTOGRAM
constexpr int SynchronizeCommand = 139;       // IDC_CMD_PLANNIG_MX_SYNC_DONE

void ErrorBox(HWND owner, const char* caption, const char* text) {
    MessageBoxW(owner, Core::Utf::ToUtf16(text).c_str(), Core::Utf::ToUtf16(caption).c_str(), MB_OK | MB_ICONERROR);
}

// Yields a null pointer when the group is missing, has no layers or begins with a null entry, so
// callers need a single test for all three. Layers after the first are not looked at.
Core::Ptr<ZR::Interfaces::IShapeLayer>
FirstLayer(const std::map<std::string, std::vector<Core::Ptr<MainInstance::ShapeLayer>>>& groups,
           const std::string& group) {
    const auto found = groups.find(group);
    if (found == groups.end() || found->second.empty() || !found->second.front())
        return {};
    return Core::Ptr<ZR::Interfaces::IShapeLayer>(found->second.front().GetRaw());
}

} // namespace

void MainInstance::InitProgramCommands() {
    using namespace RibbonCommands;
    m_uiDispatcher = Platform::Threading::CreateThreadDispatcher();
    ribbon->SetOnCommandExecute(CopyExtent, [this] { CopyViewLink(); });
    // Entries of m_components can be null and are skipped. The callbacks capture this, so the
    // window object must outlive their use by the components.
    for (const Components::MapComponent& component : m_components)
        if (component)
            component->SetIdentifyAtPointCallback(
                [this](Geometry::Point2<double> point, bool prediction) { IdentifyAtPoint(point, prediction); });
    ribbon->SetOnCommandExecute(OpenManagementAppCommand, [this] { OpenManagementApp(); });
    ribbon->SetOnCommandExecute(OpenServicesCommand, [this] { OpenServicePages(); });
    ribbon->SetOnCommandExecute(OpenDocumentationCommand, [this] { OpenDocumentation(); });
    ribbon->SetOnCommandExecute(OpenLogCommand, [this] { OpenLogFile(); });
    ribbon->SetOnCommandExecute(ExitCommand, [this] { ExitProgram(); });
    ribbon->SetOnCommandExecute(TakeScreenshot, [this] { CaptureMap(); });
    ribbon->SetOnCommandExecute(CoverageCommand, [this] { ShowCoverageHistogram(); });
    ribbon->SetOnCommandExecute(SynchronizeCommand, [this] { SynchronizeExecutedInterventions(); });
}

// An empty result means success and a number is the shell's error code, so callers test for a
// value to find a failure. A handler in the context always counts as success.
std::optional<int> MainInstance::OpenOnDesktop(const std::string& target) {
    if (m_context.openInShell) {
        m_context.openInShell(target);
        return std::nullopt;
    }
    const auto opened = reinterpret_cast<std::intptr_t>(
        ShellExecuteW(nullptr, u"open", Core::Utf::ToUtf16(target).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecuteW returns a number above 32 on success, not a real handle. A result of 42 gives
    // the empty optional, while 2, file not found, is handed back as 2.
    if (opened > 32)
        return std::nullopt;
    return static_cast<int>(opened);
}

void MainInstance::OpenAddress(const std::string& address) {
    // Only web pages go to the desktop: an address of the server's configuration could name
    // any program or file otherwise.
    if (!IsOpenableAddress(address)) {
        LogRecord(LevelWarn, "Arb::MainInstance::OpenAddress", SourceFile, __LINE__,
                  "Not opened: the address is not https (or http to this machine)");
        // A refused address is only logged. The box further down is for an address that passed the
        // check but that the desktop could not open.
        return;
    }
    const std::optional<int> failed = OpenOnDesktop(address);
    if (!failed)
        return;
    // The desktop has no browser for it: the user is given the address.
    LogRecord(LevelWarn, "Arb::MainInstance::OpenAddress", SourceFile, __LINE__,
              "The desktop could not open the address (shell error %d)", *failed);
    ShowMessageBox(window->GetHandle(), "Namizje nima programa, ki bi odprl naslov:\n" + address, "Povezava",
                   MB_OK | MB_ICONINFORMATION);
}

void MainInstance::OpenManagementApp() {
    // The archive, user and addresses are kept by the program's own instance only; the interface does not
    // carry them (a test's instance names its archive by its optional id).
    if (auto* instance = Arb::AsVegetationModuleInstanceImpl(moduleInstance.GetPtr().GetRaw()))
        OpenAddress(instance->GetManagementAppUrl());
}

void MainInstance::OpenServicePages() {
    const Core::Ptr<Tarsel::ITarselServices> services = moduleInstance->GetServices();
    // The address of the live services is preferred; without a connection the one held by the
    // module instance is used, so the pages can still be asked for.
    OpenAddress(ServicePagesUrl(services ? services->GetServiceUrl().url : moduleInstance.GetServiceUrl().url));
}

void MainInstance::OpenDocumentation() {
    // The archive, user and addresses are kept by the program's own instance only; the interface does not
    // carry them (a test's instance names its archive by its optional id).
    if (auto* instance = Arb::AsVegetationModuleInstanceImpl(moduleInstance.GetPtr().GetRaw()))
        OpenAddress(instance->GetDocumentationUrl());
}

void MainInstance::OpenLogFile() {
    const std::string file = moduleInstance->GetLogFile();
    // The log is a file path and not a web address, so it goes straight to OpenOnDesktop; the
    // check in OpenAddress is meant for addresses.
    const std::optional<int> failed = OpenOnDesktop(file);
    if (!failed)
        return;
    // The desktop has no viewer for it: the user is told where the log is.
    LogRecord(LevelWarn, "Arb::MainInstance::OpenLogFile", SourceFile, __LINE__,
              "The desktop could not open the log (shell error %d)", *failed);
    ShowMessageBox(window->GetHandle(),
                   "Namizje nima programa, ki bi odprl dnevnik napak.\nDnevnik je v datoteki:\n" + file,
                   "Dnevnik napak", MB_OK | MB_ICONINFORMATION);
}

void MainInstance::ExitProgram() {
    // With an application object the exit is left to it. Otherwise PostQuitMessage posts the quit
    // request and returns at once, and the program ends when its message loop reads it.
    if (const Core::Ptr<Platform::Interfaces::IInstance> application = moduleInstance->GetApplicationInstance())
        application->Exit(0);
    else
        PostQuitMessage(0);
}

void MainInstance::CaptureMap() {
    // Three outcomes are kept apart: no value for a cancelled picker, an empty list for one that
    // closed without a folder, and a list whose first entry is used.
    std::optional<std::vector<std::string>> folders;
    if (m_context.pickFolders) {
        folders = m_context.pickFolders();
    } else {
        UI::FolderPicker picker;
        picker.owner = window->GetHandle();
        folders = picker.Show(true);
    }
    // Cancel is the user's own choice: nothing to report. A picker that closed without a
    // folder is.
    if (!folders)
        return;
    if (folders->empty()) {
        ErrorBox(window->GetHandle(), "mapa ni bila izbrana", "mapa ni bila izbrana");
        return;
    }
    // The file name is made from this time. A clock in the context makes the name predictable.
    const auto now = m_context.clock ? m_context.clock() : std::chrono::system_clock::now();
    const std::filesystem::path file = std::filesystem::path(folders->front()) / CaptureFileName(now);
    // Only the map components have a canvas and a shape drawing; IUIComponent carries neither.
    auto* map = Components::AsMapUIComponentBaseImpl(activeComponent.GetRaw());
    if (map == nullptr)
        return;
    const Core::Ptr<Graphics::ISwapChain> chain = map->GetCanvasControl()->GetSwapChain();
    Core::Ptr<Graphics::IRenderTarget> target;
    // The tests run from left to right, so the render target is asked for only when there is a
    // swap chain. Both a refused call and a null target end in the exception.
    if (!chain || !chain->GetRenderTarget(target.GetAddressOf()) || !target)
        throw std::runtime_error("The map's picture is not available");
    graphicsDevice.GetImmediateDeviceContext()->SaveRenderTargetToFile(graphicsDevice.GetPtr().GetRaw(),
                                                                       target.GetRaw(), file.c_str());
    // The save call's result is not used here; whether the picture was written is judged by the
    // file being there afterwards.
    if (!std::filesystem::exists(file))
        throw std::runtime_error("The map's picture could not be written to " + file.string());
}

void MainInstance::ShowCoverageHistogram() {
    const Core::Ptr<ZR::Interfaces::IShapeLayer> acquisitions = FirstLayer(shapeLayers, "Lidar");
    // Without acquisitions there is nothing to count, so the user is told and no window opens. The
    // power line axis is looked up only after this test.
    if (!acquisitions) {
        ErrorBox(window->GetHandle(), "Napaka", "V sistemu ni podatkov o snemanjih");
        return;
    }
    Controls::ShowLidarAcqusitionHistogram(
        moduleInstance.GetPtr(), UI::Control(window), *graphicsInfrastructure, rendererDevice, graphicsDevice,
        ZR::Spatial::Shape::ShapeLayer(acquisitions),
        ZR::Spatial::Shape::ShapeLayer(FirstLayer(shapeLayers, "PowerlineSystemAxis")));
}

void MainInstance::SynchronizeExecutedInterventions() {
    const std::vector<Tarsel::CommandItem> commands{{"Tarsel.Module.Planning clearances synchronize", false}};
    // A handler in the context takes over the whole request, so neither the task id nor the
    // message below comes into play.
    if (m_context.runRemoteCommands) {
        m_context.runRemoteCommands(commands);
        return;
    }
    // A failure has its own box; what was started is said, with where its progress shows.
    const std::string task = RunRemoteCommands(commands);
    if (!task.empty())
        ShowMessageBox(window->GetHandle(),
                       "Sinhronizacija izvedenih posegov z MX se izvaja na strežniku (opravilo " + task +
                           "). Napredek je prikazan v vrstici stanja.",
                       "Sinhroniziraj posege", MB_OK | MB_ICONINFORMATION);
}

void MainInstance::CopyViewLink() {
    // Only the map components have a canvas and a shape drawing; IUIComponent carries neither.
    auto* map = Components::AsMapUIComponentBaseImpl(activeComponent.GetRaw());
    // Unlike CaptureMap, which returns quietly without a map, this throws and leaves the report to
    // the caller.
    if (map == nullptr)
        throw std::runtime_error("No active component");
    // GetViewExtent writes its result into this box, which starts out empty. Both ways of building
    // the link get the same extent and the same visible products.
    Components::impl::MapUIComponentBaseImpl::Box2 extent = Components::impl::MapUIComponentBaseImpl::Box2::Empty();
    map->GetGeoreferencer()->GetViewExtent(extent);
    const std::string link = m_context.buildViewLink ? m_context.buildViewLink(extent, GetVisibleRasterProductNames())
                                                     : impl::WriteViewLink(moduleInstance->GetDeploymentTier(), extent,
                                                                           GetVisibleRasterProductNames());
    const std::u16string text = Core::Utf::ToUtf16(link);
    // The clipboard needs movable memory and text that ends in a null character, hence the extra
    // one. A link of 40 UTF-16 units takes (40 + 1) * 2 = 82 bytes.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(char16_t));
    if (block == nullptr)
        return;
    if (void* bytes = GlobalLock(block)) {
        std::memcpy(bytes, text.c_str(), (text.size() + 1) * sizeof(char16_t));
        // The block is unlocked before it is handed over, since the clipboard must not be given
        // locked memory.
        GlobalUnlock(block);
    }
    if (!OpenClipboard(nullptr)) {
        // The block belongs to this method until SetClipboardData succeeds, so it is freed when
        // the clipboard cannot be opened, for example while another program holds it.
        GlobalFree(block);
        return;
    }
    EmptyClipboard();
    // On success the system owns the block and it must not be freed here; only a refused block is
    // still ours to free.
    if (SetClipboardData(CF_UNICODETEXT, block) == nullptr)
        GlobalFree(block);
    // Reached whether or not the data was accepted, because an open clipboard would keep other
    // programs from using it.
    CloseClipboard();
}

std::vector<std::string> MainInstance::GetVisibleRasterProductNames() const {
    // In the catalogue's order, each name once.
    std::vector<std::string> names;
    // The set only tells whether a name was met before; the order comes from the vector. Visible
    // entries B, A, B give B, A. Visibility is tested first, so a hidden product is not entered in
    // the set.
    std::unordered_set<std::string> seen;
    for (const auto& [command, entries] : GetRasterProductCommands())
        for (const ProductVisualizationEntry& entry : entries)
            if (IsRasterProductVisible(entry.productName) && seen.insert(entry.productName).second)
                names.push_back(entry.productName);
    return names;
}

Geometry::Color4<float> MainInstance::GetMarkerColor(const ZR::Structures::_STYLE& style) {
    // The first part that is both enabled and shown gives the colour, in the order point, outline,
    // fill. With the point disabled and the outline and fill both usable, the outline's colour is
    // returned and the fill is not looked at.
    for (const int part :
         {ZR::Structures::_STYLE::Point, ZR::Structures::_STYLE::Outline, ZR::Structures::_STYLE::Fill}) {
        const ZR::Structures::_SYMBOL& symbol = style.Symbols[part];
        if (symbol.Enable && symbol.Show)
            return {symbol.Color.r, symbol.Color.g, symbol.Color.b, symbol.Color.a};
    }
    // When no part is usable the point's colour is returned although it is switched off, so the
    // caller gets a colour for every style.
    const ZR::Structures::_COLOR& point = style.Symbols[ZR::Structures::_STYLE::Point].Color;
    return {point.r, point.g, point.b, point.a};
}

} // namespace Arb
