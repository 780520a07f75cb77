// Module states: each module's application and resources under its own state, windows
// handling their messages in the state they were made under, and states unwinding.

#include "TestModule.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace {

class ProgramApp : public CWinApp {
public:
    ProgramApp() : CWinApp(u"Program") {}
};
// A CWinApp enters itself in the current module state when constructed, so this global is the
// program's application before main starts.
ProgramApp g_program;

// Set by a global's constructor, so it is in place before a test makes a window.
struct OffscreenBackend {
    OffscreenBackend() { setenv("ZR_WINDOW_BACKEND", "offscreen", 1); }
} g_backend;

// Looks in the resources of the current module state, so the same id gives different text under
// each module.
CString Loaded(UINT id) {
    CString text;
    text.LoadString(id);
    return text;
}

TEST(ModuleState, EachModuleAnswersWithItsOwnApplicationAndStrings) {
    ASSERT_NE(TestModuleA_State(), TestModuleB_State());
    EXPECT_EQ(AfxGetStaticModuleState(), AfxGetAppModuleState());
    EXPECT_EQ(AfxGetApp(), &g_program);
    EXPECT_EQ(Loaded(1), u"Program");
    {
        // The macro declares a local guard, so the braces decide how long module A's state lasts.
        AFX_MANAGE_STATE(TestModuleA_State());
        EXPECT_EQ(AfxGetApp(), TestModuleA_App());
        EXPECT_EQ(Loaded(1), u"Module A");
        EXPECT_EQ(CString(AfxGetApp()->m_pszAppName), u"Module A");
        {
            AFX_MANAGE_STATE(TestModuleB_State());
            EXPECT_EQ(AfxGetApp(), TestModuleB_App());
            EXPECT_EQ(Loaded(1), u"Module B");
        }
        EXPECT_EQ(Loaded(1), u"Module A");
    }
    EXPECT_EQ(AfxGetApp(), &g_program);
    EXPECT_EQ(AfxGetModuleState(), AfxGetAppModuleState());
}

TEST(ModuleState, StatesUnwindOnExceptions) {
    try {
        AFX_MANAGE_STATE(TestModuleA_State());
        // Unwinding destroys the guards in reverse: from B back to A, then to the program's state.
        AFX_MAINTAIN_STATE2 inner(TestModuleB_State());
        throw std::runtime_error("out");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(AfxGetModuleState(), AfxGetAppModuleState());
    EXPECT_EQ(Loaded(1), u"Program");
}

TEST(ModuleState, EachThreadStartsInTheProgramsState) {
    AFX_MANAGE_STATE(TestModuleA_State());
    AFX_MODULE_STATE* other = nullptr;
    // The current state is kept per thread, so the guard above does not reach the new one.
    std::thread([&] { other = AfxGetModuleState(); }).join();
    EXPECT_EQ(other, AfxGetAppModuleState());
    EXPECT_EQ(AfxGetModuleState(), TestModuleA_State());
}

TEST(ModuleState, AWindowHandlesItsMessagesInTheStateItWasMadeUnder) {
    AFX_MODULE_STATE* handledIn = nullptr;
    CWnd* window = TestModuleA_MakeWindow(&handledIn);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->m_pModuleState, TestModuleA_State());
    {
        // The sender stands in module B, so handledIn can be A's state only if the window switches
        // for its handler, and B's must be back afterwards.
        AFX_MANAGE_STATE(TestModuleB_State());
        EXPECT_EQ(::SendMessageW(window->m_hWnd, WM_APP + 1, 0, 0), 7);
        EXPECT_EQ(handledIn, TestModuleA_State());
        EXPECT_EQ(AfxGetModuleState(), TestModuleB_State());
    }
    // No delete may follow, and the pointer is dead after this call.
    window->DestroyWindow(); // deletes itself after its last message
}

} // namespace
