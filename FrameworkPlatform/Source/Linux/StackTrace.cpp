#include <Platform/RichError.h>

#include <Core/StringFormat.h>

#include <elfutils/libdwfl.h>
#include <execinfo.h>
#include <unistd.h>

#include <atomic>
#include <cinttypes>
#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Platform::Windows {

namespace {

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

// Separate debug files are looked up locally by build id only: the standard lookup
// would also ask debuginfod servers, putting a network fetch behind a stack trace.
const Dwfl_Callbacks g_callbacks = {
    dwfl_linux_proc_find_elf,
    dwfl_build_id_find_debuginfo,
    nullptr,
    nullptr,
};

// Reports the modules mapped now, so libraries loaded since the last capture are known.
void RefreshModules(SymbolEngine& engine) {
    if (engine.Session == nullptr)
        engine.Session = dwfl_begin(&g_callbacks);
    if (engine.Session == nullptr)
        return;
    dwfl_report_begin(engine.Session);
    dwfl_linux_proc_report(engine.Session, getpid());
    dwfl_report_end(engine.Session, nullptr, nullptr);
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
            engine.Session = dwfl_begin(&g_callbacks);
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
        Dwfl_Module* module = engine.Session != nullptr ? dwfl_addrmodule(engine.Session, lookup) : nullptr;
        const char* symbol = module != nullptr ? dwfl_module_addrname(module, lookup) : nullptr;
        const char* modulePath =
            module != nullptr ? dwfl_module_info(module, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)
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
        dwfl_end(engine.Session);
        engine.Session = nullptr;
    }
}

} // namespace Platform::Windows
