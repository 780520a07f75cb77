#pragma once

// What the two test modules export: their own state, their application, a window made
// under their state that records the state each message is handled in.

#include <Outside/Mfc/AfxWin.h>

#define ZR_TEST_EXPORT extern "C" __attribute__((visibility("default")))

ZR_TEST_EXPORT AFX_MODULE_STATE* TestModuleA_State();
ZR_TEST_EXPORT CWinApp* TestModuleA_App();
ZR_TEST_EXPORT CWnd* TestModuleA_MakeWindow(AFX_MODULE_STATE** handledIn);
ZR_TEST_EXPORT AFX_MODULE_STATE* TestModuleB_State();
ZR_TEST_EXPORT CWinApp* TestModuleB_App();
ZR_TEST_EXPORT CWnd* TestModuleB_MakeWindow(AFX_MODULE_STATE** handledIn);
