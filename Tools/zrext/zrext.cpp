// zrext: loads the extensions of a folder through the exports of ZR.Core and prints the
// number of implementations found, so that outside tools can watch the search.
#include <Core/ErrorCode.h>
#include <Data/VariantList.h>
#include <ZR/Core/Exports.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zrext <extension folder>\n");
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
