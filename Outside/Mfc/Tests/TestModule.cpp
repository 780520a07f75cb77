// A module with its own application and strings (built twice, as A and B).

#include "TestModule.h"

// Two steps are needed because ## joins its operands unexpanded; ZR_JOIN lets ZR_TEST_MODULE
// expand first. With that set to A, ZR_EXPORTED(State) becomes TestModuleA_State.
#define ZR_JOIN2(a, b) a##b
#define ZR_JOIN(a, b) ZR_JOIN2(a, b)
#define ZR_EXPORTED(name) ZR_JOIN(ZR_JOIN(TestModule, ZR_TEST_MODULE), _##name)

namespace {

class ModuleApp : public CWinApp {
public:
    ModuleApp() : CWinApp(u"Module " ZR_TEST_MODULE_NAME) {}
};
ModuleApp g_app;

// Records the state its messages run under.
class Recorder : public CWnd {
public:
    // The slot belongs to the caller and must stay valid as long as probe messages can arrive.
    explicit Recorder(AFX_MODULE_STATE** handledIn) : m_handledIn(handledIn) {}
    LRESULT OnProbe(WPARAM, LPARAM) {
        *m_handledIn = AfxGetModuleState();
        return 7;
    }
    void PostNcDestroy() override { delete this; }

private:
    AFX_MODULE_STATE** m_handledIn;
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Recorder, CWnd)
ON_MESSAGE(WM_APP + 1, OnProbe)
END_MESSAGE_MAP()

} // namespace

AFX_MODULE_STATE* ZR_EXPORTED(State)() { return AfxGetStaticModuleState(); }

CWinApp* ZR_EXPORTED(App)() { return &g_app; }

CWnd* ZR_EXPORTED(MakeWindow)(AFX_MODULE_STATE** handledIn) {
    // Has to come before the class registration and the creation, so that both run under this
    // module's state; the former state returns at the end of the scope.
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    auto* window = new Recorder(handledIn);
    if (!window->CreateEx(0, AfxRegisterWndClass(0), u"Recorder", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr)) {
        delete window;
        return nullptr;
    }
    return window;
}
