#include <Platform/RichError.h>

#include <Core/StringFormat.h>

#include <elfutils/libdwfl.h>

#include <dlfcn.h>
#include <execinfo.h>
#include <unistd.h>

#include <atomic>
#include <cinttypes>
#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

namespace Platform::Windows {

namespace {

// elfutils, loaded by its soname at the first capture: a program that never writes a stack
// trace does not pay for loading it and libelf at its start. All null when it cannot be
// loaded; the frames then have no symbols.
struct Elfutils {
    decltype(&::dwfl_begin) Begin = nullptr;
    decltype(&::dwfl_report_begin) ReportBegin = nullptr;
    decltype(&::dwfl_linux_proc_report) ProcReport = nullptr;
    decltype(&::dwfl_report_end) ReportEnd = nullptr;
    decltype(&::dwfl_addrmodule) AddressModule = nullptr;
    decltype(&::dwfl_module_addrname) AddressName = nullptr;
    decltype(&::dwfl_module_info) ModuleInfo = nullptr;
    decltype(&::dwfl_end) End = nullptr;
    // Separate debug files are looked up locally by build id only: the standard lookup
    // would also ask debuginfod servers, putting a network fetch behind a stack trace.
    Dwfl_Callbacks Callbacks{};
};

const Elfutils& LoadElfutils() {
    // Never unloaded: captures may run while other objects are torn down at exit.
    static const Elfutils* const loaded = [] {
        auto* functions = new Elfutils;
        void* library = ::dlopen(ZR_LIBDW_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return functions;
        auto find = [library](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(library, name));
            return function != nullptr;
        };
        Elfutils all;
        const bool found = find(all.Begin, "dwfl_begin") && find(all.ReportBegin, "dwfl_report_begin") &&
                           find(all.ProcReport, "dwfl_linux_proc_report") && find(all.ReportEnd, "dwfl_report_end") &&
                           find(all.AddressModule, "dwfl_addrmodule") &&
                           find(all.AddressName, "dwfl_module_addrname") && find(all.ModuleInfo, "dwfl_module_info") &&
                           find(all.End, "dwfl_end") && find(all.Callbacks.find_elf, "dwfl_linux_proc_find_elf") &&
                           find(all.Callbacks.find_debuginfo, "dwfl_build_id_find_debuginfo");
        if (found)
            *functions = all;
        return functions;
    }();
    return *loaded;
}

// The symbol tables of the process, read through elfutils; not safe for concurrent use.
struct SymbolEngine {
    std::mutex Mutex;
    Dwfl* Session = nullptr;
};

SymbolEngine& Engine() {
    // Never destroyed: captures may run while other objects are torn down at exit.
    static SymbolEngine* engine = new SymbolEngine;
    return *engine;
}

std::atomic<int> g_initialized{0};

Dwfl* BeginSession() {
    const Elfutils& elfutils = LoadElfutils();
    return elfutils.Begin != nullptr ? elfutils.Begin(&elfutils.Callbacks) : nullptr;
}

// Reports the modules mapped now, so libraries loaded since the last capture are known.
void RefreshModules(SymbolEngine& engine) {
    if (engine.Session == nullptr)
        engine.Session = BeginSession();
    if (engine.Session == nullptr)
        return;
    const Elfutils& elfutils = LoadElfutils();
    elfutils.ReportBegin(engine.Session);
    elfutils.ProcReport(engine.Session, getpid());
    elfutils.ReportEnd(engine.Session, nullptr, nullptr);
}

std::string FileNameOf(const char* path) {
    std::string text = path != nullptr ? path : "";
    const auto slash = text.rfind('/');
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

// Module name as the image name without its shared-library suffix.
std::string ModuleNameOf(const std::string& image) {
    const auto suffix = image.find(".so");
    if (suffix != std::string::npos && (suffix + 3 == image.size() || image[suffix + 3] == '.'))
        return image.substr(0, suffix);
    return image;
}

std::string Demangle(const char* name) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return status == 0 && demangled ? std::string(demangled.get()) : std::string(name);
}

} // namespace

std::string CaptureStackTrace(std::int32_t skip, std::int32_t depth) {
    if (skip < 0)
        skip = 0;
    if (depth < 0)
        depth = 0;

    SymbolEngine& engine = Engine();
    int expected = 0;
    if (g_initialized.compare_exchange_strong(expected, 1)) {
        std::lock_guard lock(engine.Mutex);
        if (engine.Session == nullptr)
            engine.Session = BeginSession();
    }

    // Per-thread frame buffer, grown to the largest depth asked for on this thread.
    thread_local std::vector<void*> frames(64);
    const std::size_t wanted = static_cast<std::size_t>(skip) + static_cast<std::size_t>(depth);
    if (frames.size() < wanted)
        frames.resize(wanted);
    const int captured = wanted == 0 ? 0 : backtrace(frames.data(), static_cast<int>(wanted));
    const int count = captured > skip ? captured - skip : 0;

    std::string text;
    std::lock_guard lock(engine.Mutex);
    RefreshModules(engine);
    for (int i = 0; i < count; ++i) {
        void* address = frames[static_cast<std::size_t>(skip + i)];
        text += Core::StringFormat("\t[%d]. [0x%016" PRIXPTR "]", i, reinterpret_cast<std::uintptr_t>(address));
        // A return address points past its call; look up the call itself.
        const Dwarf_Addr lookup = reinterpret_cast<Dwarf_Addr>(address) - (skip + i > 0 ? 1 : 0);
        const Elfutils& elfutils = LoadElfutils();
        Dwfl_Module* module = engine.Session != nullptr ? elfutils.AddressModule(engine.Session, lookup) : nullptr;
        const char* symbol = module != nullptr ? elfutils.AddressName(module, lookup) : nullptr;
        const char* modulePath = module != nullptr ? elfutils.ModuleInfo(module, nullptr, nullptr, nullptr, nullptr,
                                                                         nullptr, nullptr, nullptr)
                                                   : nullptr;
        if (symbol != nullptr && modulePath != nullptr) {
            const std::string image = FileNameOf(modulePath);
            text += Core::StringFormat(", [%s], %s!%s", ModuleNameOf(image), image, Demangle(symbol));
        } else {
            text += ", (Symbols not loaded)";
        }
        text += "\n";
    }
    return text;
}

void CleanupSymbols() noexcept {
    if (g_initialized.load() == 0)
        return;
    SymbolEngine& engine = Engine();
    std::lock_guard lock(engine.Mutex);
    if (engine.Session != nullptr) {
        LoadElfutils().End(engine.Session);
        engine.Session = nullptr;
    }
}

} // namespace Platform::Windows
