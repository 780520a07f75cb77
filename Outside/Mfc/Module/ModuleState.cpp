// The module state of the module this is linked into: its instance and resources are the
// module's own, found from an address inside it.

#include <Outside/Mfc/Afx.h>

namespace {

HINSTANCE OwnModule() {
    static const int marker = 0;
    MEMORY_BASIC_INFORMATION where{};
    if (VirtualQuery(&marker, &where, sizeof where) == 0)
        return nullptr;
    return reinterpret_cast<HINSTANCE>(where.AllocationBase);
}

AFX_MODULE_STATE& OwnState() {
    static AFX_MODULE_STATE* state = [] {
        // The program's state is the process's first one.
        if (OwnModule() == reinterpret_cast<HINSTANCE>(GetModuleHandleW(nullptr)))
            return AfxGetAppModuleState();
        auto* made = new AFX_MODULE_STATE(true);
        made->m_hCurrentInstanceHandle = OwnModule();
        made->m_hCurrentResourceHandle = made->m_hCurrentInstanceHandle;
        AfxRegisterModuleState(made);
        return made;
    }();
    return *state;
}

// Registered before the module's own static objects (its application) are made.
__attribute__((constructor(101))) void RegisterOwnState() { OwnState(); }

} // namespace

AFX_MODULE_STATE* AfxGetStaticModuleState() { return &OwnState(); }
