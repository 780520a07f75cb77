// zrext: loads the extensions of a folder through the exports of ZR.Core and prints the
// number of implementations found, so that outside tools can watch the search. With
// --hot-reload it watches a source folder through a cache folder, prints the log lines
// and, after each reload, the name of the implementation it is given; it ends when stdin closes.
#include <Core/ErrorCode.h>
#include <Core/LogRecord.h>
#include <Data/String.h>
#include <Data/Uuid.h>
#include <Data/VariantList.h>
#include <Outside/System/ThreadContext.h>
#include <ZR/Core/Exports.h>

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

void PrintLine(std::int32_t level, const char*, const char*, std::int32_t, const char* message) {
    std::printf("[%d] %s\n", level, message);
    std::fflush(stdout);
}

Data::Structures::_UUID g_watched{};

// The name of the watched implementation, or "none" while no loaded extension offers it.
void PrintImplementations(ZR::Interfaces::IExtensionContext* context) {
    Core::Ptr<Data::Interfaces::IString> name;
    if (context->GetImplementation(&g_watched, nullptr, name.GetAddressOf(), nullptr, nullptr, nullptr, nullptr) &&
        name)
        std::printf("implementation: %s\n", Data::String::ToStdString(name.GetRaw()).c_str());
    else
        std::printf("implementation: none\n");
    std::fflush(stdout);
}

ZR::Interfaces::IExtensionContext* g_context = nullptr;

void OnLoad(Core::IObject*, Platform::Interfaces::IDll*, Core::IErrorCode**) { PrintImplementations(g_context); }

int HotReload(const char* source, const char* cache) {
    Platform::Logger::SetLogHook(&PrintLine);
    Core::Ptr<ZR::Interfaces::IExtensionContext> context;
    Core::Ptr<ZR::Interfaces::IExtensionHotReload> reload;
    Core::ErrorCode error;
    if (!ZRCore_CreateExtensionContext(context.GetAddressOf(), error.GetAddressOf()) ||
        !ZRCore_CreateExtensionHotReload(context.GetRaw(), source, cache, nullptr, reload.GetAddressOf(),
                                         error.GetAddressOf()) ||
        !reload->EnableHotReload(error.GetAddressOf())) {
        std::fprintf(stderr, "%s\n", std::string(error.GetMessage()).c_str());
        return 1;
    }
    g_context = context.GetRaw();
    reload->RegisterLoadHandler(nullptr, &OnLoad, nullptr);
    PrintImplementations(context.GetRaw());
    std::printf("ready\n");
    std::fflush(stdout);
    // The reload runs in this thread's alertable waits; stdin ends the loop when it closes.
    ZRSystem_SetInputSource(STDIN_FILENO);
    for (;;) {
        const std::uint32_t result =
            ZRSystem_Wait(nullptr, ZRSYSTEM_INFINITE, ZRSYSTEM_WAIT_ALERTABLE | ZRSYSTEM_WAIT_INPUTAVAILABLE);
        if (result != ZRSYSTEM_WAIT_INPUT)
            continue;
        char buffer[256];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0)
            break;
    }
    ZRSystem_SetInputSource(-1);
    reload->DisableHotReload(nullptr);
    Platform::Logger::SetLogHook(nullptr);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--hot-reload") == 0) {
        g_watched = Data::Uuid::FromString(argv[4]).GetValue();
        return HotReload(argv[2], argv[3]);
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: zrext <extension folder>\n       zrext --hot-reload <source folder> <cache "
                             "folder> <implementation id>\n");
        return 2;
    }
    Core::Ptr<ZR::Interfaces::IExtensionContext> context;
    Core::ErrorCode error;
    if (!ZRCore_CreateExtensionContextFromPath(argv[1], "", context.GetAddressOf(), error.GetAddressOf())) {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(error.GetMessage().size()), error.GetMessage().data());
        return 1;
    }
    Core::Ptr<Data::Interfaces::IVariantList> implementations;
    if (!context->GetImplementations(implementations.GetAddressOf(), nullptr))
        return 1;
    std::printf("implementations: %zu\n", implementations->GetCount());
    return 0;
}
